#pragma once
// Lets a frameless window be dragged by its top part (its title band).

#include <QObject>
#include <QPoint>

class QWidget;

class TopDrag : public QObject {
    Q_OBJECT
public:
    /// Watches `window`; presses within `bandHeight` pixels of its top
    /// start a drag.
    TopDrag(QWidget* window, int bandHeight);
    bool dragging() const { return m_dragging; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_window;
    int m_bandHeight;
    bool m_dragging = false;
    QPoint m_offset;
};
