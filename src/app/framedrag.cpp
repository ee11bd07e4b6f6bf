/*
 * An event filter on the window itself turns a left press on one of the handle widgets into a
 * window move. The window system's own move is used when it accepts one. Otherwise m_dragging and
 * m_offset carry the grab point from the press through each mouse move to the release. Parented to
 * the window, it lives as long as the window does.
 */
#include "app/framedrag.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <utility>

FrameDrag::FrameDrag(QWidget* window, QList<QWidget*> handles)
    : QObject(window), m_window(window), m_handles(std::move(handles))
{
    window->installEventFilter(this);
}

bool FrameDrag::onHandle(const QPoint& pos) const
{
    // Handle geometry is in its parent's coordinates and the press position in the window's, so
    // the test holds only for direct children.
    for (const QWidget* handle : m_handles) {
        if (handle->geometry().contains(pos))
            return true;
    }
    return false;
}

bool FrameDrag::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* press = static_cast<QMouseEvent*>(event);
        // Other buttons and presses off the handles go on to the window untouched.
        if (press->button() != Qt::LeftButton || !onHandle(press->position().toPoint()))
            return false;
        press->accept();
        // Where the window system moves windows itself (Wayland, most X11
        // window managers) let it; elsewhere follow the pointer by hand.
        QWindow* handle = m_window->windowHandle();
        if (handle && handle->startSystemMove())
            return true;
        m_dragging = true;
        // Pointer at (500,300) with the frame at (400,250) gives (100,50); a move to (520,310)
        // then puts the window at (420,260).
        m_offset = press->globalPosition().toPoint() - m_window->frameGeometry().topLeft();
        return true;
    }
    case QEvent::MouseMove:
        // After a system move m_dragging stays false, so later moves and the release are not
        // consumed here.
        if (!m_dragging)
            return false;
        m_window->move(static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - m_offset);
        event->accept();
        return true;
    case QEvent::MouseButtonRelease:
        if (!m_dragging)
            return false;
        m_dragging = false;
        event->accept();
        return true;
    default: return false;
    }
}
