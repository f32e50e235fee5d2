#pragma once
// Qt widgets of the UI layer that Qt has no exact match for.
#include <QWidget>

// A static text as the templates mean it: left-aligned, top-aligned, tabs
// expanded, wrapped at word boundaries or kept on one line and cut off at the
// right edge.
class StaticTextWidget : public QWidget {
public:
    StaticTextWidget(const QString& text, bool wrap, QWidget* parent);

    void setText(const QString& text);
    QString text() const { return m_text; }
    bool wraps() const { return m_wrap; }
    // The flags this widget draws with; fitting checks use the same ones.
    static int DrawFlags(bool wrap);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    bool m_wrap;
};

// The text a widget shows: a static's or button's text, an edit box's
// contents, a group box's title, a window's title.
QString AfxWidgetText(const QWidget* widget);
void AfxSetWidgetText(QWidget* widget, const QString& text);
