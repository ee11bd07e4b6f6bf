#pragma once
// A slider that shows which of a row of labelled value ranges holds its value:
// the channel display of the gimbal page. Ranges are contiguous and
// half-open; a gap range is a dead band drawn without emphasis.

#include <QPalette>
#include <QPixmap>
#include <QStyleOptionSlider>
#include <QSlider>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

class qStatusSlider : public QSlider {
    Q_OBJECT
public:
    explicit qStatusSlider(QWidget* parent = nullptr);

    /// Appends the range [from, to). Refused when it is empty or does not
    /// start where the last range ends. The first range sets the slider's
    /// minimum, every range moves its maximum to `to`.
    bool addRange(int from, int to, const QString& label, bool gap);

    /// Index of the range holding v (first match), or -1.
    int rangeOf(int v) const;
    /// Range index of the value last given to updateStatus() (-1 for none).
    int currentRange() const { return m_current; }
    int rangeCount() const { return static_cast<int>(m_ranges.size()); }
    /// False after clearValue() until the next value: the slider then shows
    /// its ranges without a handle, since it has nothing to point at.
    bool hasValue() const { return m_hasValue; }
    /// Shows no value (no handle, no current range) until the next value;
    /// the slider's value itself is kept.
    void clearValue();
    /// Starts the demonstration: timeExample() every 15 ms.
    void startDemo();

    static const QColor kCurrentColour;
    static const QColor kOtherColour;
    static const QColor kGapColour;

public slots:
    /// Sets the value and the current range; repaints when the range changes.
    void updateStatus(int value);
    /// Demonstration step: advances a process-wide demo value by 10 and shows
    /// it, wrapping to the minimum once it passes the maximum.
    void timeExample();

protected:
    void paintEvent(QPaintEvent* event) override;
    /// A move within the shown range repaints only the stretch the handle
    /// left and reached; anything that changes colours repaints it all.
    void sliderChange(SliderChange change) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QStyleOptionSlider styleOptionAt(int position) const;
    QRect handleStretch(int from, int to) const;
    /// Left edge of the handle at `position`.
    int handleLeftAt(int position) const;
    const QPixmap& labelLayer(const QFont& font, int labelTop, int labelPixels);

    QStringList m_labels;
    std::vector<std::pair<int, int>> m_ranges;
    std::vector<bool> m_gaps;
    int m_current = -1;
    bool m_hasValue = true;
    // The palette painting hands to the style, made once per widget palette:
    // the style caches its drawings by the palette's key, so a palette
    // changed anew for every paint would miss that cache every time.
    QPalette m_paintPalette;
    qint64 m_paintPaletteFrom = -1;
    // What the last painting showed, so a value change can tell whether
    // only the handle moved.
    int m_shownPosition = 0;
    int m_shownRange = -1;
    bool m_shownHasValue = false;
    bool m_painted = false;
    // The handle's rectangle at the two ends of the range, asked of the
    // style once per size, range or style: in between it moves in a
    // straight line, and a live channel asks where it went on every frame.
    mutable QRect m_handleAtMinimum;
    mutable QRect m_handleAtMaximum;
    mutable bool m_handleEndsKnown = false;
    mutable bool m_handleEndsUpsideDown = false;
    // The range labels rendered once: outlining text is the dearest part of
    // a painting, and the labels only change with the size or the font.
    QPixmap m_labelLayer;
    bool m_labelLayerValid = false;
};
