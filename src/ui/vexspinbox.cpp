/*
 * Spin boxes drop auto-repeated keys and report Return or Enter as edited() at most once per
 * re-arm interval. The integer box also reports other keys and wheel turns as manualModify(). Each
 * signal is sent after the base class has applied the event.
 */
#include "ui/vexspinbox.h"

#include <QKeyEvent>

namespace {
bool isEnter(const QKeyEvent* event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

// Emits through `fire` unless the re-arm timer still runs from the last one.
template <class Fire>
void edit(QTimer& rearm, Fire fire)
{
    // A press inside the window is dropped without restarting the timer, so the window always
    // counts from the press that was reported.
    if (rearm.isActive())
        return;
    rearm.start();
    fire();
}
} // namespace

VexSpinBox::VexSpinBox(QWidget* parent) : QSpinBox(parent)
{
    m_rearm.setSingleShot(true);
    m_rearm.setInterval(kEditedRearmMs);
}

void VexSpinBox::keyPressEvent(QKeyEvent* event)
{
    if (event->isAutoRepeat()) {
        event->ignore();
        return;
    }
    QSpinBox::keyPressEvent(event);
    if (isEnter(event))
        edit(m_rearm, [this] { emit edited(); });
    else
        emit manualModify();
}

void VexSpinBox::wheelEvent(QWheelEvent* event)
{
    QSpinBox::wheelEvent(event);
    emit manualModify();
}

VexDoubleSpinBox::VexDoubleSpinBox(QWidget* parent) : QDoubleSpinBox(parent)
{
    m_rearm.setSingleShot(true);
    m_rearm.setInterval(kEditedRearmMs);
}

void VexDoubleSpinBox::keyPressEvent(QKeyEvent* event)
{
    if (event->isAutoRepeat()) {
        event->ignore();
        return;
    }
    QDoubleSpinBox::keyPressEvent(event);
    if (isEnter(event))
        edit(m_rearm, [this] { emit edited(); });
}
