/*
 * A slider that reports user changes through value_stopChange at most once per timer tick. The
 * first valueChanged only sets the baseline. Each later change zeroes the quiet count and starts
 * the kTickMs timer. Each tick emits when the value differs from the last one reported, and stops
 * the timer after kQuietTicks ticks in a row without a difference. When the range goes below zero,
 * a line is painted at value 0 over the base painting.
 */
#include "ui/vexslider.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

VexSlider::VexSlider(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent)
{
    // Baseline for comparison before any change arrives.
    m_reported = value();
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, &VexSlider::value_set);
    connect(this, &QSlider::valueChanged, this, &VexSlider::slot_valueChanged);
}

void VexSlider::slot_valueChanged(int value)
{
    // The first change is the page loading the device's value, not the user.
    if (!m_seenFirstChange) {
        m_seenFirstChange = true;
        m_reported = value;
        return;
    }
    // Zeroing the count keeps the timer running through a continuing drag.
    m_quiet = 0;
    if (!m_timer.isActive())
        m_timer.start();
}

void VexSlider::value_set()
{
    // The first report comes one tick after a change at the earliest, and a drag over several
    // ticks reports each tick on which the value moved.
    if (value() != m_reported) {
        m_reported = value();
        m_quiet = 0;
        emit value_stopChange();
        return;
    }
    if (++m_quiet >= kQuietTicks) {
        m_quiet = 0;
        m_timer.stop();
    }
}

void VexSlider::paintEvent(QPaintEvent* event)
{
    QSlider::paintEvent(event);
    if (minimum() >= 0)
        return;
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::WindowText), 1));
    if (orientation() == Qt::Horizontal) {
        // The span is the track of the handle's centre, e.g. range -50..50 with a groove 220 wide
        // and a handle 20 wide gives span 200, so x = groove.x() + 10 + 100.
        const int span = groove.width() - handle.width();
        const int x = groove.x() + handle.width() / 2 +
                      QStyle::sliderPositionFromValue(minimum(), maximum(), 0, span, option.upsideDown);
        painter.drawLine(x, groove.top(), x, groove.bottom());
    } else {
        const int span = groove.height() - handle.height();
        // upsideDown is inverted because a vertical slider runs from the bottom up by default, so
        // value 0 lands at the right height.
        const int y = groove.y() + handle.height() / 2 +
                      QStyle::sliderPositionFromValue(minimum(), maximum(), 0, span, !option.upsideDown);
        painter.drawLine(groove.left(), y, groove.right(), y);
    }
}
