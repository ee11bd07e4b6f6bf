#pragma once
// A slider that reports its value once the user has let it rest, instead of
// on every step of a drag.

#include <QSlider>
#include <QTimer>

class VexSlider : public QSlider {
    Q_OBJECT
public:
    static constexpr int kTickMs = 300;
    /// Quiet ticks in a row after which the timer stops.
    static constexpr int kQuietTicks = 6;

    explicit VexSlider(Qt::Orientation orientation, QWidget* parent = nullptr);
    explicit VexSlider(QWidget* parent = nullptr) : VexSlider(Qt::Horizontal, parent) {}

    bool isWatching() const { return m_timer.isActive(); }

signals:
    void value_stopChange();

public slots:
    void slot_valueChanged(int value);
    /// One tick of the watch timer.
    void value_set();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer m_timer;
    bool m_seenFirstChange = false;
    int m_reported;
    int m_quiet = 0;
};
