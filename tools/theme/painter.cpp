/*
 * Draws the theme's shapes on a QPainter: flat and vertical-gradient fills, hairlines, a rounded
 * dialog panel, chevrons and a set of small glyphs built from paths, polygons and strokes. Each
 * glyph function first creates a Grid, which saves the painter, maps a 24 by 24 design space onto
 * the given box and restores the painter when the function returns, so pen, brush and transform
 * changes inside a glyph do not reach the caller. chevron, centredText and the outline step of
 * dialogPanel do not save the painter, so the pen, brush or font they set stays set afterwards.
 * dialogPanel combines the other helpers and ends by placing glyphMark in its title band.
 */
#include "painter.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QtMath>

namespace theme {

QFont themeFont(qreal pixelSize, bool bold)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    // setPixelSize takes an int, so the size is rounded, e.g. 13.6 becomes 14.
    f.setPixelSize(qRound(pixelSize));
    f.setBold(bold);
    // Without hinting the outlines are not snapped to the pixel grid, so text keeps its shape when
    // the caller scales the painter.
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

void fillRect(QPainter& p, const QRectF& r, const QColor& c)
{
    p.fillRect(r, c);
}

void fillVGradient(QPainter& p, const QRectF& r, const QColor& top, const QColor& bottom)
{
    // The gradient runs from the top-left to the bottom-left corner, so colour changes only with
    // y: stop 0 is the top edge and stop 1 the bottom edge.
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(r, g);
}

void hLine(QPainter& p, qreal x0, qreal x1, qreal y, const QColor& c, qreal thickness)
{
    // This is a filled rectangle, not a stroked line, so y is the top edge and the line grows
    // downward: x0 10, x1 30, y 5, thickness 2 covers x 10 to 30 and y 5 to 7.
    p.fillRect(QRectF(x0, y, x1 - x0, thickness), c);
}

void vLine(QPainter& p, qreal x, qreal y0, qreal y1, const QColor& c, qreal thickness)
{
    p.fillRect(QRectF(x, y0, thickness, y1 - y0), c);
}

void dialogPanel(QPainter& p, const QRectF& r, qreal titleHeight, qreal radius)
{
    QPainterPath outline;
    // The outline is inset by half a pixel on each side so the 1-pixel stroke drawn later lies on
    // whole pixels, e.g. r 0,0,200,100 gives a path from 0.5,0.5 that is 199 by 99.
    outline.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    // The clip is set inside save/restore so it is gone before the outline is stroked; otherwise
    // the outer half of that stroke would be clipped away.
    p.save();
    p.setClipPath(outline);
    // The body is filled first and the band is painted over its top; the clip rounds the corners
    // of both.
    fillRect(p, r, kContent);
    const QRectF band(r.left(), r.top(), r.width(), titleHeight);
    fillVGradient(p, band, QColor(38, 38, 38), kChrome);
    // The accent line fills the band's bottom 2 pixels, from titleHeight - 2 to titleHeight below
    // r's top.
    hLine(p, r.left(), r.right(), band.bottom() - 2, kAccent, 2);
    p.restore();
    // This pen and brush stay set on the painter after the function returns.
    p.setPen(QPen(kChromeLine, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline);
    // The mark is 60% of the title height, 10 pixels in from the left, centred on the band and
    // raised by 1 pixel: titleHeight 30 gives an 18-pixel box whose top is 15 - 9 - 1 = 5 below
    // r's top.
    const qreal markSize = titleHeight * 0.6;
    glyphMark(p, QRectF(r.left() + 10, band.center().y() - markSize / 2 - 1, markSize, markSize), kAccent, kGlyphLight);
}

void chevron(QPainter& p, const QRectF& r, Dir d, const QColor& c, qreal stroke)
{
    // s is half the shorter side. Arms reach s/4 either side of the centre along the pointing axis
    // and s/2 across it: r 20 by 16 gives s 8, so a Left chevron runs from (m.x+2, m.y-4) through
    // the tip (m.x-2, m.y) to (m.x+2, m.y+4).
    const qreal s = qMin(r.width(), r.height()) * 0.5;
    const QPointF m = r.center();
    QPolygonF poly;
    switch (d) {
    case Dir::Left:
        poly << QPointF(m.x() + s / 4, m.y() - s / 2) << QPointF(m.x() - s / 4, m.y())
             << QPointF(m.x() + s / 4, m.y() + s / 2);
        break;
    case Dir::Right:
        poly << QPointF(m.x() - s / 4, m.y() - s / 2) << QPointF(m.x() + s / 4, m.y())
             << QPointF(m.x() - s / 4, m.y() + s / 2);
        break;
    case Dir::Up:
        poly << QPointF(m.x() - s / 2, m.y() + s / 4) << QPointF(m.x(), m.y() - s / 4)
             << QPointF(m.x() + s / 2, m.y() + s / 4);
        break;
    case Dir::Down:
        poly << QPointF(m.x() - s / 2, m.y() - s / 4) << QPointF(m.x(), m.y() + s / 4)
             << QPointF(m.x() + s / 2, m.y() - s / 4);
        break;
    }
    p.setPen(QPen(c, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // A polyline is left open, so only the two arms are stroked.
    p.drawPolyline(poly);
}

// Glyphs are designed on a 24 x 24 grid and mapped onto the box.
namespace {
// Because a Grid is created as each glyph's first local, the transform is in force for the whole
// body and is undone on return. x and y are scaled separately, so a box that is not square
// stretches the glyph. Widths given in grid units scale too: a 1.8 stroke in a 48-pixel box draws
// 3.6 pixels wide.
class Grid {
public:
    Grid(QPainter& p, const QRectF& box) : m_p(p)
    {
        m_p.save();
        m_p.translate(box.topLeft());
        m_p.scale(box.width() / 24.0, box.height() / 24.0);
    }
    ~Grid() { m_p.restore(); }

private:
    QPainter& m_p;
};

QPen strokePen(const QColor& c, qreal w)
{
    return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}
} // namespace

void glyphGear(QPainter& p, const QRectF& box, const QColor& c)
{
    Grid g(p, box);
    QPainterPath body;
    // The body is a disc of radius 7.2. Each tooth spans 5.6 to 10.6 units from the centre, so it
    // overlaps the disc by 1.6 and is merged into one outline.
    body.addEllipse(QPointF(12, 12), 7.2, 7.2);
    for (int i = 0; i < 8; ++i) {
        QPainterPath tooth;
        tooth.addRoundedRect(QRectF(-1.9, -10.6, 3.8, 5), 0.8, 0.8);
        QTransform t;
        t.translate(12, 12);
        // With translate before rotate, the tooth is turned about the origin and then moved to the
        // centre. 8 steps of 45 degrees go once around.
        t.rotate(i * 45.0);
        body = body.united(t.map(tooth));
    }
    QPainterPath hole;
    hole.addEllipse(QPointF(12, 12), 3.0, 3.0);
    // The hole is cut after the teeth are merged, so nothing that was united fills it again.
    body = body.subtracted(hole);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(body);
}

void glyphSliders(QPainter& p, const QRectF& box, const QColor& c)
{
    Grid g(p, box);
    const qreal ys[3] = {6, 12, 18};
    const qreal knobs[3] = {8, 15, 10};
    for (int i = 0; i < 3; ++i) {
        // The pen is set again on each pass because the knob step below switches it to NoPen.
        p.setPen(strokePen(c, 1.8));
        p.drawLine(QPointF(3, ys[i]), QPointF(21, ys[i]));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QPointF(knobs[i], ys[i]), 2.8, 2.8);
    }
}

void glyphDial(QPainter& p, const QRectF& box, const QColor& c)
{
    Grid g(p, box);
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    // Angles are in sixteenths of a degree. The arc starts at -45 degrees and turns 270 degrees
    // counter-clockwise to 225, leaving a 90-degree gap at the bottom.
    p.drawArc(QRectF(3, 3, 18, 18), -45 * 16, 270 * 16);
    for (int i = 0; i <= 4; ++i) {
        // i from 0 to 4 gives five ticks at 225, 157.5, 90, 22.5 and -45 degrees, matching the
        // arc's ends. y is subtracted because screen y grows downward.
        const qreal a = qDegreesToRadians(225.0 - i * 67.5);
        p.drawLine(QPointF(12 + 6.2 * qCos(a), 12 - 6.2 * qSin(a)), QPointF(12 + 7.6 * qCos(a), 12 - 7.6 * qSin(a)));
    }
    p.setPen(strokePen(c, 2.2));
    // The needle points up and to the right at 45 degrees, about 5.9 units long.
    p.drawLine(QPointF(12, 12), QPointF(16.2, 7.8));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(12, 12), 2.2, 2.2);
}

void glyphWrench(QPainter& p, const QRectF& box, const QColor& c)
{
    Grid g(p, box);
    QPainterPath head;
    head.addEllipse(QPointF(15.5, 8.5), 6, 6);
    QPainterPath jaw;
    jaw.addRect(QRectF(-2.2, -8, 4.4, 8));
    QTransform t;
    t.translate(15.5, 8.5);
    // Qt's positive rotation is clockwise on screen, so the jaw, which extends 8 units up from the
    // head's centre, is turned to point up-right and cuts a 4.4-wide notch through the rim there.
    t.rotate(45);
    head = head.subtracted(t.map(jaw));
    QPainterPath handle;
    handle.addRoundedRect(QRectF(-2.4, 0, 4.8, 14), 2.4, 2.4);
    QTransform h;
    h.translate(13.6, 10.4);
    // The handle extends 14 units down from its anchor, so turning it 45 degrees sends it toward
    // the lower left, away from the notch.
    h.rotate(45);
    head = head.united(h.map(handle));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(head);
}

void glyphUpgrade(QPainter& p, const QRectF& box, const QColor& c)
{
    Grid g(p, box);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    QPolygonF arrow;
    // The arrowhead is 14 wide at y 10 with its point at y 2.5. The shaft is 5.2 wide and runs
    // down to y 16, above the bar at 18.5.
    arrow << QPointF(12, 2.5) << QPointF(19, 10) << QPointF(14.6, 10) << QPointF(14.6, 16) << QPointF(9.4, 16)
          << QPointF(9.4, 10) << QPointF(5, 10);
    p.drawPolygon(arrow);
    p.drawRoundedRect(QRectF(4, 18.5, 16, 3), 1.2, 1.2);
}

void glyphInfo(QPainter& p, const QRectF& box, const QColor& c)
{
    Grid g(p, box);
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(12, 12), 9.2, 9.2);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(12, 7.4), 1.5, 1.5);
    p.drawRoundedRect(QRectF(10.7, 10.2, 2.6, 8), 1.2, 1.2);
}

void glyphPlug(QPainter& p, const QRectF& box, const QColor& c)
{
    Grid g(p, box);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(6, 8, 12, 8.5), 2, 2);
    // The prongs run from y 3.5 to 8.5 and overlap the body's top edge at 8 by half a unit, so no
    // gap shows between them.
    p.drawRect(QRectF(8.4, 3.5, 2.2, 5));
    p.drawRect(QRectF(13.4, 3.5, 2.2, 5));
    p.setPen(strokePen(c, 2.2));
    p.drawLine(QPointF(12, 16.5), QPointF(12, 21.5));
}

void glyphTraffic(QPainter& p, const QRectF& box, const QColor& up, const QColor& down)
{
    Grid g(p, box);
    p.setPen(Qt::NoPen);
    // The left arrow points up in `up` and the right arrow points down in `down`. Their heads
    // share x from 11 to 13 but sit at different heights, 3 to 9 and 15 to 21, so they do not
    // overlap.
    p.setBrush(up);
    QPolygonF a;
    a << QPointF(8, 3) << QPointF(13, 9) << QPointF(9.6, 9) << QPointF(9.6, 20) << QPointF(6.4, 20) << QPointF(6.4, 9)
      << QPointF(3, 9);
    p.drawPolygon(a);
    p.setBrush(down);
    QPolygonF b;
    b << QPointF(16, 21) << QPointF(21, 15) << QPointF(17.6, 15) << QPointF(17.6, 4) << QPointF(14.4, 4)
      << QPointF(14.4, 15) << QPointF(11, 15);
    p.drawPolygon(b);
}

void glyphCheck(QPainter& p, const QRectF& box, const QColor& c, qreal stroke)
{
    Grid g(p, box);
    p.setPen(strokePen(c, stroke));
    p.setBrush(Qt::NoBrush);
    QPolygonF tick;
    tick << QPointF(6, 12.5) << QPointF(10.5, 17) << QPointF(18.5, 7.5);
    p.drawPolyline(tick);
}

void glyphCross(QPainter& p, const QRectF& box, const QColor& c, qreal stroke)
{
    Grid g(p, box);
    p.setPen(strokePen(c, stroke));
    p.drawLine(QPointF(7, 7), QPointF(17, 17));
    p.drawLine(QPointF(17, 7), QPointF(7, 17));
}

void glyphMinimize(QPainter& p, const QRectF& box, const QColor& c, qreal stroke)
{
    Grid g(p, box);
    p.setPen(strokePen(c, stroke));
    p.drawLine(QPointF(7, 16), QPointF(17, 16));
}

void glyphMark(QPainter& p, const QRectF& box, const QColor& ring, const QColor& body)
{
    Grid g(p, box);
    // Open ring: the stabiliser's motion around the camera.
    p.setPen(strokePen(ring, 2.4));
    p.setBrush(Qt::NoBrush);
    // The arc starts at 120 degrees and turns 300 degrees, ending at 60 degrees, so the gap is at
    // the top.
    p.drawArc(QRectF(2, 2, 20, 20), 120 * 16, 300 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(ring);
    // The dot sits on the ring's 120-degree end at radius 10, which is (7, about 3.3).
    p.drawEllipse(QPointF(12 + 10 * qCos(qDegreesToRadians(120.0)), 12 - 10 * qSin(qDegreesToRadians(120.0))), 2, 2);
    // Camera body with its lens.
    p.setBrush(body);
    // The body spans y 8.5 to 16. The lens is centred on its middle, 12.25, and the stand hangs
    // from 16 to 18.6.
    p.drawRoundedRect(QRectF(6.5, 8.5, 11, 7.5), 1.6, 1.6);
    p.setBrush(ring);
    p.drawEllipse(QPointF(12, 12.25), 2.4, 2.4);
    p.setBrush(body);
    p.drawRect(QRectF(10.4, 16, 3.2, 2.6));
}

void centredText(QPainter& p, const QRectF& r, const QString& text, const QFont& f, const QColor& c)
{
    p.setFont(f);
    p.setPen(c);
    // The font and pen set here stay on the painter after the call.
    p.drawText(r, Qt::AlignCenter, text);
}

} // namespace theme
