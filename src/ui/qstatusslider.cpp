#include "ui/qstatusslider.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>

const QColor qStatusSlider::kCurrentColour(255, 0, 0);
const QColor qStatusSlider::kOtherColour(100, 100, 100);
const QColor qStatusSlider::kGapColour(168, 168, 168);

qStatusSlider::qStatusSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    setRange(-1000, 1000);
    setValue(0);
}

bool qStatusSlider::addRange(int from, int to, const QString& label, bool gap)
{
    if (from >= to)
        return false;
    if (!m_ranges.empty()) {
        if (from != m_ranges.back().second)
            return false;
        setMaximum(to);
    } else {
        // Maximum first: setting a minimum above the old maximum would drag
        // the maximum along and lose it.
        setMaximum(to);
        setMinimum(from);
    }
    m_ranges.emplace_back(from, to);
    m_labels << label;
    m_gaps.push_back(gap);
    return true;
}

int qStatusSlider::rangeOf(int v) const
{
    for (size_t i = 0; i < m_ranges.size(); ++i) {
        if (m_ranges[i].first <= v && v < m_ranges[i].second)
            return static_cast<int>(i);
    }
    return -1;
}

void qStatusSlider::updateStatus(int value)
{
    const int range = rangeOf(value);
    if (range != m_current)
        update();
    m_current = range;
    setValue(value);
}

void qStatusSlider::timeExample()
{
    static int demoValue = 0;
    demoValue += 10;
    if (demoValue > maximum())
        demoValue = minimum();
    updateStatus(demoValue);
}

void qStatusSlider::startDemo()
{
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &qStatusSlider::timeExample);
    timer->start(15);
}

void qStatusSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const qint64 span = qint64(maximum()) - minimum();
    const int w = width();
    const int h = height();
    const int labelPixels = static_cast<int>(h * 2 / 4.0);
    const int labelTop = static_cast<int>(h / 4.5);

    // Pages may set the value directly, so the range is worked out afresh.
    m_current = rangeOf(value());

    if (labelPixels > 0) {
        QFont font = painter.font();
        font.setPixelSize(labelPixels);
        painter.setFont(font);
    }
    painter.setPen(Qt::white);

    int x0 = 0;
    for (size_t i = 0; i < m_ranges.size() && span > 0; ++i) {
        const int x1 = static_cast<int>(double(qint64(m_ranges[i].second) - minimum()) / double(span) * w);
        const QColor colour = m_gaps[i] ? kGapColour : (int(i) == m_current ? kCurrentColour : kOtherColour);
        painter.fillRect(QRect(x0, 0, x1 - x0, h), colour);
        const QString& label = m_labels[int(i)];
        if (!label.isEmpty() && labelPixels > 0)
            painter.drawText(QRect(x0, labelTop, x1 - x0, labelPixels), Qt::AlignCenter, label);
        x0 = x1;
    }

    QStyleOptionSlider option;
    initStyleOption(&option);
    option.minimum = minimum();
    option.maximum = maximum();
    option.sliderPosition = value();
    option.sliderValue = value();
    // The handle looks disabled while the value lies outside every range
    // (no signal). A slider without ranges has nothing to fall outside of,
    // so it follows the widget's own enabled state.
    const bool live = m_ranges.empty() ? isEnabled() : m_current != -1;
    option.state = live ? QStyle::State_Enabled : QStyle::State_None;
    if (orientation() == Qt::Horizontal)
        option.state |= QStyle::State_Horizontal;
    if (m_paintPaletteFrom != palette().cacheKey()) {
        m_paintPalette = palette();
        m_paintPalette.setColor(QPalette::Window, Qt::black);
        m_paintPaletteFrom = palette().cacheKey();
    }
    option.palette = m_paintPalette;
    option.subControls = m_ranges.empty() ? (QStyle::SC_SliderGroove | QStyle::SC_SliderHandle) : QStyle::SC_SliderHandle;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
}
