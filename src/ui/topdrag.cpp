/*
 * Moves a frameless window while the left button is held after a press in its top band. A press
 * records the offset from the cursor to the frame's top-left corner, each move places the frame so
 * that offset holds, and a release ends the drag. Events that start, continue or end a drag are
 * consumed.
 */
#include "ui/topdrag.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>

TopDrag::TopDrag(QWidget* window, int bandHeight) : QObject(window), m_window(window), m_bandHeight(bandHeight)
{
    window->installEventFilter(this);
}

bool TopDrag::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // position() is in window coordinates: with a band of 30, a press at y 29 starts a drag
        // and one at y 30 does not.
        if (mouse->button() != Qt::LeftButton || mouse->position().y() >= m_bandHeight)
            return false;
        m_dragging = true;
        // E.g. cursor at (500, 300) and frame at (450, 280) give offset (50, 20); a move to (600,
        // 320) puts the window at (550, 300).
        m_offset = mouse->globalPosition().toPoint() - m_window->frameGeometry().topLeft();
        return true;
    }
    case QEvent::MouseMove:
        if (!m_dragging)
            return false;
        m_window->move(static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - m_offset);
        return true;
    case QEvent::MouseButtonRelease:
        if (!m_dragging)
            return false;
        m_dragging = false;
        return true;
    default: return false;
    }
}
