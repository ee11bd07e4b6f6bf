#pragma once
// Lets a widget that sits on translucent layers (a styled group box over a
// page's picture) paint opaquely: on its first full paint it keeps a copy of
// what those layers painted beneath it, and from then on paints that copy
// itself and tells the toolkit it covers its area. An update of one of its
// children then repaints the child and the copy, not every layer beneath.
//
// The copy is taken anew whenever the widget is resized, moved against its
// window or restyled; until then, and where the paint device cannot be read
// back, the widget paints as before.

#include <QObject>
#include <QPixmap>
#include <QPoint>

class QPaintEvent;
class QWidget;

class OpaqueBackdrop : public QObject {
    Q_OBJECT
public:
    /// Installs the backdrop on `widget`, which owns it.
    static OpaqueBackdrop* install(QWidget* widget);

    /// Whether a copy is held and the widget paints opaquely.
    bool isOpaque() const { return !m_copy.isNull(); }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit OpaqueBackdrop(QWidget* widget);
    /// Drops the copy: the next paint lets the layers beneath draw again.
    void invalidate();
    void paint(QPaintEvent* event);

    QWidget* m_widget;
    QPixmap m_copy;
    QPoint m_copiedAt;
};
