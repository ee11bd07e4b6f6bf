/*
 * A push button drawn from five per-state pixmaps. refresh picks the state, in priority order,
 * from enabled, down, checked and hover, and schedules a repaint. Every override that can change
 * one of those inputs calls it. paintEvent draws the chosen pixmap, or the normal one when that
 * state has none, with the text on top.
 */
#include "ui/vexpushbutton.h"

#include "ui/setbackgroundimage.h"

#include <QEvent>

VexPushButton::VexPushButton(QWidget* parent) : QPushButton(parent)
{
    connect(this, &QPushButton::toggled, this, &VexPushButton::checkStateChanged);
}

bool VexPushButton::setImages(const QString& normal, const QString& hover, const QString& pressed,
                              const QString& disabled, const QString& checked)
{
    // The array order matches the ImageState values. All five are loaded even after a failure, so
    // an empty path leaves that state null and makes the result false while painting falls back to
    // Normal.
    const QString paths[StateCount] = {normal, hover, pressed, disabled, checked};
    bool ok = true;
    for (int i = 0; i < StateCount; ++i) {
        m_images[i] = loadThemePixmap(paths[i]);
        ok = ok && !m_images[i].isNull();
    }
    refresh();
    return ok;
}

void VexPushButton::refresh()
{
    // Disabled wins over pressed, pressed over checked and checked over hover; e.g. a checked
    // button under the mouse shows Checked.
    if (!isEnabled())
        m_shown = Disabled;
    else if (isDown())
        m_shown = Pressed;
    else if (isChecked())
        m_shown = Checked;
    else if (m_hovering)
        m_shown = Hover;
    else
        m_shown = Normal;
    update();
}

void VexPushButton::checkStateChanged(bool checked)
{
    if (m_textSwitching)
        setText(checked ? QStringLiteral("NORM") : QStringLiteral("REV"));
    refresh();
}

void VexPushButton::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    refresh();
    QPushButton::enterEvent(event);
}

void VexPushButton::leaveEvent(QEvent* event)
{
    m_hovering = false;
    refresh();
    QPushButton::leaveEvent(event);
}

void VexPushButton::mousePressEvent(QMouseEvent* event)
{
    // The base handler runs first, so isDown() already reflects the press when refresh reads it.
    QPushButton::mousePressEvent(event);
    refresh();
}

void VexPushButton::mouseReleaseEvent(QMouseEvent* event)
{
    QPushButton::mouseReleaseEvent(event);
    refresh();
}

void VexPushButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        refresh();
    QPushButton::changeEvent(event);
}

void VexPushButton::paintEvent(QPaintEvent*)
{
    // If Normal is null as well, paintImageButton skips the image and draws only the text.
    const QPixmap& pixmap = m_images[m_shown].isNull() ? m_images[Normal] : m_images[m_shown];
    paintImageButton(this, pixmap, text());
}
