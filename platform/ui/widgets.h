#pragma once
// Qt widgets of the UI layer that Qt has no exact match for.
#include <QWidget>

// A static text as the templates mean it: left-aligned, top-aligned, tabs
// expanded, and wrapped at word boundaries, or kept on one line and cut off
// at the right edge, or (a path) kept on one line and elided in the middle,
// so that both its beginning and its file name show, with the whole text as
// a tooltip.
class StaticTextWidget : public QWidget {
public:
    enum class Fit { Wrap, CutOff, ElideMiddle };
    StaticTextWidget(const QString& text, Fit fit, QWidget* parent);

    void setText(const QString& text);
    QString text() const { return m_text; }
    // What is drawn: the text, or an elided text for ElideMiddle.
    QString shownText() const;
    bool wraps() const { return m_fit == Fit::Wrap; }
    // The flags this widget draws with; fitting checks use the same ones.
    static int DrawFlags(bool wrap);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    Fit m_fit;
};

// The text a widget shows: a static's or button's text, an edit box's
// contents, a group box's title, a window's title.
QString AfxWidgetText(const QWidget* widget);
void AfxSetWidgetText(QWidget* widget, const QString& text);
