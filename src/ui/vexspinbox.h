#pragma once
// Spin boxes that tell keyboard and wheel edits apart from programmatic
// changes: a page can then mark a value as edited by the user, and write it
// when Return is pressed.

#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QTimer>

/// Return/Enter reports edited() at most once per this period, so a held key
/// or a quick double press sends one write.
constexpr int kEditedRearmMs = 300;

class VexSpinBox : public QSpinBox {
    Q_OBJECT
public:
    explicit VexSpinBox(QWidget* parent = nullptr);

signals:
    /// A key other than Return/Enter, or the mouse wheel, changed the box.
    void manualModify();
    /// Return or Enter was pressed.
    void edited();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QTimer m_rearm;
};

class VexDoubleSpinBox : public QDoubleSpinBox {
    Q_OBJECT
public:
    explicit VexDoubleSpinBox(QWidget* parent = nullptr);

signals:
    void edited();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QTimer m_rearm;
};
