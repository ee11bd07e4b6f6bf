/*
 * Paints the button itself from one of four pixmaps chosen by its current state, with hover
 * tracked through enter and leave events. A state whose image is null falls back to the normal
 * image.
 */
#include "ui/vextoolbutton.h"

#include "ui/setbackgroundimage.h"

VexToolButton::VexToolButton(QWidget* parent) : QToolButton(parent) {}

bool VexToolButton::setImages(const QString& normal, const QString& hover, const QString& pressed,
                              const QString& disabled)
{
    const QString paths[StateCount] = {normal, hover, pressed, disabled};
    bool ok = true;
    for (int i = 0; i < StateCount; ++i) {
        m_images[i] = loadThemePixmap(paths[i]);
        // Every image is still loaded after a failure; the result is false if any of the four came
        // out null.
        ok = ok && !m_images[i].isNull();
    }
    update();
    return ok;
}

VexToolButton::ImageState VexToolButton::shownState() const
{
    // Disabled takes precedence over pressed, and pressed over hover.
    if (!isEnabled())
        return Disabled;
    if (isDown())
        return Pressed;
    return m_hovering ? Hover : Normal;
}

void VexToolButton::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    update();
    QToolButton::enterEvent(event);
}

void VexToolButton::leaveEvent(QEvent* event)
{
    m_hovering = false;
    update();
    QToolButton::leaveEvent(event);
}

void VexToolButton::paintEvent(QPaintEvent*)
{
    const ImageState state = shownState();
    const QPixmap& pixmap = m_images[state].isNull() ? m_images[Normal] : m_images[state];
    paintImageButton(this, pixmap, text());
}
