#pragma once
// Moves a frameless window by its handles (the main window's title and
// status bars): a left press inside one starts a drag, the window follows
// the pointer, the release ends it.

#include <QList>
#include <QObject>
#include <QPoint>

class QWidget;

class FrameDrag : public QObject {
    Q_OBJECT
public:
    /// Watches `window`, whose direct children `handles` start a drag.
    FrameDrag(QWidget* window, QList<QWidget*> handles);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool onHandle(const QPoint& pos) const;

    QWidget* m_window;
    QList<QWidget*> m_handles;
    bool m_dragging = false;
    QPoint m_offset;
};
