#include "ui/opaquebackdrop.h"

#include <QEvent>
#include <QImage>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

OpaqueBackdrop* OpaqueBackdrop::install(QWidget* widget)
{
    return widget ? new OpaqueBackdrop(widget) : nullptr;
}

OpaqueBackdrop::OpaqueBackdrop(QWidget* widget) : QObject(widget), m_widget(widget)
{
    widget->installEventFilter(this);
}

void OpaqueBackdrop::invalidate()
{
    if (m_copy.isNull())
        return;
    m_copy = QPixmap();
    m_widget->setAttribute(Qt::WA_OpaquePaintEvent, false);
    // The whole area, so that the layers beneath paint all of it again
    // before the next copy is taken.
    m_widget->update();
}

bool OpaqueBackdrop::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_widget)
        return false;
    switch (event->type()) {
    case QEvent::Paint: paint(static_cast<QPaintEvent*>(event)); break;
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::ParentChange:
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
    case QEvent::Show: invalidate(); break;
    default: break;
    }
    return false;
}

void OpaqueBackdrop::paint(QPaintEvent* event)
{
    QPainter painter(m_widget);
    const QPoint inWindow = m_widget->mapTo(m_widget->window(), QPoint());
    if (!m_copy.isNull()) {
        if (inWindow == m_copiedAt && m_copy.deviceIndependentSize().toSize() == m_widget->size()) {
            // Only the stretch asked for: a child's update is a small part
            // of the copy, and the clip alone still walks all of it.
            const QRect part = event->rect() & m_widget->rect();
            const qreal ratio = m_copy.devicePixelRatio();
            // In place of what the device holds there now, which is stale:
            // a copy, not a layer over it.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawPixmap(QRectF(part), m_copy,
                               QRectF(part.x() * ratio, part.y() * ratio, part.width() * ratio, part.height() * ratio));
            return;
        }
        // An ancestor moved: one more paint over the old copy, then the
        // layers beneath draw again and a new copy is taken.
        painter.drawPixmap(0, 0, m_copy);
        invalidate();
        return;
    }
    // Only a paint of the whole area finds the layers beneath freshly drawn
    // under all of it; the device holds them before this widget's children
    // draw.
    if (!event->region().contains(m_widget->rect()))
        return;
    // The painter names the widget; its engine paints on the backing store
    // (or on the picture of a grab), which holds the layers beneath.
    QPaintDevice* device = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
    if (!device)
        return;
    const QRect onDevice = painter.deviceTransform().mapRect(QRectF(m_widget->rect())).toAlignedRect();
    QImage copy;
    if (device->devType() == QInternal::Image)
        copy = static_cast<QImage*>(device)->copy(onDevice);
    else if (device->devType() == QInternal::Pixmap)
        copy = static_cast<QPixmap*>(device)->copy(onDevice).toImage();
    if (copy.isNull() || copy.size() != onDevice.size())
        return;
    copy.setDevicePixelRatio(device->devicePixelRatioF());
    m_copy = QPixmap::fromImage(copy);
    m_copiedAt = inWindow;
    m_widget->setAttribute(Qt::WA_OpaquePaintEvent, true);
}
