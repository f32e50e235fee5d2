/*
 * Draws static texts by hand and gives the UI layer one way to read or write the text of different
 * kinds of widget. A static's text goes from setText through shownText, which may shorten it to
 * the current width, into paintEvent, which draws it with DrawFlags. AfxWidgetText and
 * AfxSetWidgetText test for the same types in the same order, so a new kind of control has to be
 * added to both.
 */
#include "platform/ui/widgets.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

StaticTextWidget::StaticTextWidget(const QString& text, Fit fit, QWidget* parent)
    : QWidget(parent), m_text(text), m_fit(fit) {
    if (m_fit == Fit::ElideMiddle) setToolTip(m_text);
}

void StaticTextWidget::setText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    if (m_fit == Fit::ElideMiddle) setToolTip(m_text);
    update();
}

QString StaticTextWidget::shownText() const {
    if (m_fit != Fit::ElideMiddle) return m_text;
    // Depends on width(), so paintEvent asks again at each paint and a resized widget gets a fresh
    // elision.
    return fontMetrics().elidedText(m_text, Qt::ElideMiddle, width(), Qt::TextExpandTabs);
}

int StaticTextWidget::DrawFlags(bool wrap) {
    int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextExpandTabs;
    return wrap ? flags | Qt::TextWordWrap : flags | Qt::TextSingleLine;
}

void StaticTextWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(rect(), DrawFlags(m_fit == Fit::Wrap), shownText());
}

QString AfxWidgetText(const QWidget* widget) {
    if (!widget) return QString();
    // StaticTextWidget declares no Q_OBJECT, which qobject_cast needs, hence dynamic_cast here and
    // in AfxSetWidgetText.
    if (auto* text = dynamic_cast<const StaticTextWidget*>(widget)) return text->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(widget)) return edit->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
    if (auto* group = qobject_cast<const QGroupBox*>(widget)) return group->title();
    if (auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
    return widget->windowTitle();
}

void AfxSetWidgetText(QWidget* widget, const QString& text) {
    if (!widget) return;
    if (auto* label = dynamic_cast<StaticTextWidget*>(widget)) {
        label->setText(text);
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(text);
        edit->setCursorPosition(0);  // a long path shows its beginning, as edit boxes do
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        group->setTitle(text);
    } else if (auto* plain = qobject_cast<QLabel*>(widget)) {
        plain->setText(text);
    } else {
        // Fallback for other types: the window title.
        widget->setWindowTitle(text);
    }
}
