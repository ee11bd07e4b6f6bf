/*
 * Shows an icon label and a text label side by side, and switches the icon image and the label's
 * style sheet among three looks as the pointer and the focus come and go. setup() stores the three
 * images and three styles, then shows the look that fits the current focus. The event handlers
 * then call showState, and focus outranks hover. A press takes focus, and a click is signalled on
 * release inside the widget.
 */
#include "ui/qimagebuttonex.h"

#include "ui/setbackgroundimage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

qImageButtonEx::qImageButtonEx(QWidget* parent) : QWidget(parent)
{
    m_icon = new QLabel(this);
    m_text = new QLabel(this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(6);
    layout->addWidget(m_icon);
    layout->addWidget(m_text, 1);
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::PointingHandCursor);
}

// A null array leaves all three strings of that kind empty.
void qImageButtonEx::setup(const QString& text, const QString* iconImages, const QString* labelStyles)
{
    for (int i = 0; i < 3; ++i) {
        m_iconImages[i] = iconImages ? iconImages[i] : QString();
        m_labelStyles[i] = labelStyles ? labelStyles[i] : QString();
    }
    m_text->setText(text);
    showState(hasFocus() ? Focus : Normal);
}

void qImageButtonEx::showState(State state)
{
    m_shown = state;
    // When the image for this state fails to load, the icon keeps the pixmap it already had. The
    // icon is hidden only while it has never held one.
    const QPixmap pixmap = loadThemePixmap(m_iconImages[state]);
    if (!pixmap.isNull())
        m_icon->setPixmap(pixmap);
    m_icon->setVisible(!m_icon->pixmap().isNull());
    m_text->setStyleSheet(m_labelStyles[state]);
}

void qImageButtonEx::enterEvent(QEnterEvent* event)
{
    if (!hasFocus())
        showState(Hover);
    QWidget::enterEvent(event);
}

void qImageButtonEx::leaveEvent(QEvent* event)
{
    if (!hasFocus())
        showState(Normal);
    QWidget::leaveEvent(event);
}

void qImageButtonEx::focusInEvent(QFocusEvent* event)
{
    showState(Focus);
    QWidget::focusInEvent(event);
}

void qImageButtonEx::focusOutEvent(QFocusEvent* event)
{
    showState(Normal);
    QWidget::focusOutEvent(event);
}

void qImageButtonEx::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    event->accept();
}

void qImageButtonEx::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // Releasing outside the widget after pressing on it emits nothing.
    if (rect().contains(event->position().toPoint()))
        emit click();
}
