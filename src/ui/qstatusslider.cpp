#include "ui/qstatusslider.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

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
    m_labelLayerValid = false;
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
    if (range != m_current || !m_hasValue) {
        update();
        // A reader hears the range by its label ("H.Trace"), the value itself
        // through the slider's own value; only a change of range costs this.
        setAccessibleDescription(range >= 0 ? m_labels.value(range) : QString());
    }
    m_current = range;
    m_hasValue = true;
    setValue(value);
}

void qStatusSlider::clearValue()
{
    if (m_hasValue) {
        update();
        setAccessibleDescription(QString());
    }
    m_hasValue = false;
}

void qStatusSlider::sliderChange(SliderChange change)
{
    if (change != SliderValueChange) {
        if (change == SliderRangeChange)
            m_labelLayerValid = false;
        m_handleEndsKnown = false;
        QSlider::sliderChange(change);
        return;
    }
    m_hasValue = true;
    // Live channels move a few times a second per pixel: repainting the
    // whole slider (and the group box behind it) for each was most of what
    // the gimbal page cost while it showed them.
    if (!m_painted || !m_shownHasValue || rangeOf(value()) != m_shownRange)
        update();
    else
        update(handleStretch(m_shownPosition, value()));
}

void qStatusSlider::resizeEvent(QResizeEvent* event)
{
    m_labelLayerValid = false;
    m_handleEndsKnown = false;
    QSlider::resizeEvent(event);
}

void qStatusSlider::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        m_labelLayerValid = false;
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::LayoutDirectionChange)
        m_handleEndsKnown = false;
    QSlider::changeEvent(event);
}

QStyleOptionSlider qStatusSlider::styleOptionAt(int position) const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.minimum = minimum();
    option.maximum = maximum();
    option.sliderPosition = position;
    option.sliderValue = position;
    return option;
}

int qStatusSlider::handleLeftAt(int position) const
{
    const bool upsideDown = invertedAppearance() != (layoutDirection() == Qt::RightToLeft);
    if (!m_handleEndsKnown || m_handleEndsUpsideDown != upsideDown) {
        const QStyleOptionSlider lowest = styleOptionAt(minimum());
        m_handleAtMinimum = style()->subControlRect(QStyle::CC_Slider, &lowest, QStyle::SC_SliderHandle, this);
        const QStyleOptionSlider highest = styleOptionAt(maximum());
        m_handleAtMaximum = style()->subControlRect(QStyle::CC_Slider, &highest, QStyle::SC_SliderHandle, this);
        m_handleEndsUpsideDown = upsideDown;
        m_handleEndsKnown = true;
    }
    const int left = std::min(m_handleAtMinimum.left(), m_handleAtMaximum.left());
    const int travel = std::abs(m_handleAtMaximum.left() - m_handleAtMinimum.left());
    return left + QStyle::sliderPositionFromValue(minimum(), maximum(), position, travel,
                                                  m_handleAtMaximum.left() < m_handleAtMinimum.left());
}

QRect qStatusSlider::handleStretch(int from, int to) const
{
    const int a = handleLeftAt(from);
    const int b = handleLeftAt(to);
    // Full height, and a little to each side for the handle's shadow and
    // antialiased edge; between the two handles the groove's fill changes.
    constexpr int kEdgePixels = 3;
    const int left = std::min(a, b) - kEdgePixels;
    const int right = std::max(a, b) + m_handleAtMinimum.width() + kEdgePixels;
    return QRect(left, 0, right - left, height());
}

const QPixmap& qStatusSlider::labelLayer(const QFont& font, int labelTop, int labelPixels)
{
    const qreal ratio = devicePixelRatioF();
    if (m_labelLayerValid && m_labelLayer.size() == size() * ratio)
        return m_labelLayer;
    m_labelLayer = QPixmap(size() * ratio);
    m_labelLayer.setDevicePixelRatio(ratio);
    m_labelLayer.fill(Qt::transparent);
    m_labelLayerValid = true;
    const qint64 span = qint64(maximum()) - minimum();
    if (span <= 0 || labelPixels <= 0)
        return m_labelLayer;

    QPainter painter(&m_labelLayer);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetricsF metrics(font);
    int x0 = 0;
    for (size_t i = 0; i < m_ranges.size(); ++i) {
        const int x1 = static_cast<int>(double(qint64(m_ranges[i].second) - minimum()) / double(span) * width());
        const QString& text = m_labels[int(i)];
        if (!text.isEmpty()) {
            const QRect rect(x0, labelTop, x1 - x0, labelPixels);
            const qreal textWidth = metrics.horizontalAdvance(text);
            const QPointF baseline(rect.x() + (rect.width() - textWidth) / 2.0,
                                   rect.y() + (rect.height() + metrics.ascent() - metrics.descent()) / 2.0);
            QPainterPath path;
            path.addText(baseline, font, text);
            painter.strokePath(path, QPen(QColor(40, 40, 40), 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.fillPath(path, Qt::white);
        }
        x0 = x1;
    }
    return m_labelLayer;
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
    m_current = m_hasValue ? rangeOf(value()) : -1;
    m_painted = true;
    m_shownPosition = value();
    m_shownRange = m_current;
    m_shownHasValue = m_hasValue;

    bool anyLabel = false;
    int x0 = 0;
    for (size_t i = 0; i < m_ranges.size() && span > 0; ++i) {
        const int x1 = static_cast<int>(double(qint64(m_ranges[i].second) - minimum()) / double(span) * w);
        const QColor colour = m_gaps[i] ? kGapColour : (int(i) == m_current ? kCurrentColour : kOtherColour);
        painter.fillRect(QRect(x0, 0, x1 - x0, h), colour);
        anyLabel = anyLabel || !m_labels[int(i)].isEmpty();
        x0 = x1;
    }

    QStyleOptionSlider option = styleOptionAt(m_hasValue ? value() : minimum());
    // Without a value the groove is drawn empty, not filled up to wherever
    // the slider's value happens to rest (the position above).
    // The handle looks disabled while the value lies outside every range
    // (no signal). A slider without ranges has nothing to fall outside of,
    // so it follows the widget's own enabled state.
    const bool live = m_ranges.empty() ? isEnabled() : m_current != -1 && isEnabled();
    option.state = live ? QStyle::State_Enabled : QStyle::State_None;
    if (orientation() == Qt::Horizontal)
        option.state |= QStyle::State_Horizontal;
    const QPalette& current = palette();
    if (m_paintPaletteFrom != current.cacheKey()) {
        m_paintPalette = current;
        m_paintPalette.setColor(QPalette::Window, Qt::black);
        m_paintPaletteFrom = current.cacheKey();
    }
    // The key stays the same when only the widget's enabled state changes,
    // so the colour group is taken afresh: a copy made while the row was
    // disabled would otherwise draw the groove's fill in the disabled colours
    // for good.
    m_paintPalette.setCurrentColorGroup(current.currentColorGroup());
    option.palette = m_paintPalette;
    if (m_ranges.empty())
        option.subControls = m_hasValue ? (QStyle::SC_SliderGroove | QStyle::SC_SliderHandle) : QStyle::SC_SliderGroove;
    else
        option.subControls = m_hasValue ? QStyle::SC_SliderHandle : QStyle::SC_None;
    if (option.subControls != QStyle::SC_None)
        style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);

    // The labels go over the handle, white on a dark outline, so the handle
    // resting on a zone never hides its name.
    if (anyLabel && labelPixels > 0 && span > 0) {
        QFont labelFont = painter.font();
        labelFont.setPixelSize(labelPixels);
        painter.drawPixmap(0, 0, labelLayer(labelFont, labelTop, labelPixels));
    }

    // Greyed while disabled (the gimbal went away): the last reading stays
    // readable but plainly not live.
    if (!isEnabled())
        painter.fillRect(rect(), QColor(255, 255, 255, 150));
}
