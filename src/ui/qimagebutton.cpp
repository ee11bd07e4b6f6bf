/*
 * A flat button drawn only from three theme pictures: normal, hover and pressed. It swaps them in
 * as its icon on enter, leave, press and release. m_hovering records whether the pointer is over
 * the button, so release returns to the hover or normal picture. Hover swaps happen only while
 * m_active is set and the button lacks focus. The button's size is the normal picture's logical
 * size.
 */
#include "ui/qimagebutton.h"

#include "ui/focusmark.h"
#include "ui/setbackgroundimage.h"

#include <QStyleOptionButton>
#include <QStylePainter>

qImageButton::qImageButton(QWidget* parent) : QPushButton(parent)
{
    setFlat(true);
}

bool qImageButton::setImages(const QString& normal, const QString& hover, const QString& pressed)
{
    m_normal = loadThemePixmap(normal);
    m_hover = loadThemePixmap(hover);
    m_pressed = loadThemePixmap(pressed);
    // If any picture fails to load, the function returns false and the icon and icon size stay as
    // they were. The resize to sizeHint still runs.
    const bool ok = !m_normal.isNull() && !m_hover.isNull() && !m_pressed.isNull();
    if (ok) {
        setIconSize(logicalSize(m_normal));
        setIcon(QIcon(m_normal));
    }
    resize(sizeHint());
    return ok;
}

QSize qImageButton::sizeHint() const
{
    return m_normal.isNull() ? QPushButton::sizeHint() : logicalSize(m_normal);
}

QSize qImageButton::minimumSizeHint() const
{
    // With the minimum equal to the hint, a layout cannot squeeze the button below its picture.
    return sizeHint();
}

// A state whose image failed to load keeps the picture shown now rather than
// blanking the button.
void qImageButton::showPixmap(const QPixmap& pixmap)
{
    if (!pixmap.isNull())
        setIcon(QIcon(pixmap));
}

void qImageButton::enterEvent(QEnterEvent* event)
{
    if (!hasFocus() && m_active) {
        showPixmap(m_hover);
        m_hovering = 1;
    }
    QPushButton::enterEvent(event);
}

void qImageButton::leaveEvent(QEvent* event)
{
    if (!hasFocus() && m_active) {
        showPixmap(m_normal);
        m_hovering = 0;
    }
    QPushButton::leaveEvent(event);
}

void qImageButton::mousePressEvent(QMouseEvent* event)
{
    showPixmap(m_pressed);
    QPushButton::mousePressEvent(event);
}

void qImageButton::mouseReleaseEvent(QMouseEvent* event)
{
    // The pressed picture is shown unconditionally. On release, m_hovering chooses the hover
    // picture when the pointer was last recorded over the button.
    showPixmap(m_hovering ? m_hover : m_normal);
    QPushButton::mouseReleaseEvent(event);
}

void qImageButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.features |= QStyleOptionButton::Flat;
    option.state &= ~QStyle::State_HasFocus;
    // The label is laid out in a picture-sized area at the top-left corner, whatever the widget's
    // actual size.
    option.rect = QRect(QPoint(0, 0), sizeHint());
    option.text.clear();
    // Disabled, the picture itself is shown dimmed: the style's generated
    // disabled icon would grey out the picture's own background too.
    if (!isEnabled()) {
        // Marking the option enabled makes the style pick the normal icon. The 0.35 opacity then
        // does the dimming instead.
        option.state |= QStyle::State_Enabled;
        painter.setOpacity(0.35);
    }
    painter.drawControl(QStyle::CE_PushButtonLabel, option);
    if (showsFocusMark(this))
        drawFocusMark(painter, option.rect);
}
