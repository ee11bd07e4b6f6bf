#pragma once
// Drawing primitives of the theme: colours, panels and the small glyphs the
// images are made of. Everything is drawn in logical pixels; the caller scales
// the painter for the @2x variants, so every shape stays crisp.

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QString>

namespace theme {

// One palette for the whole program: dark chrome around a light work area,
// with the product's accent blue.
inline const QColor kChrome{29, 29, 29};
inline const QColor kChromeRaised{40, 40, 40};
inline const QColor kChromeHover{54, 54, 54};
inline const QColor kChromeFocus{66, 66, 66};
inline const QColor kChromeLine{62, 62, 62};
inline const QColor kAccent{11, 163, 212};
inline const QColor kAccentDeep{7, 118, 156};
inline const QColor kContent{246, 247, 248};
inline const QColor kContentLine{214, 217, 222};
inline const QColor kGlyphDim{160, 160, 160};
inline const QColor kGlyphLight{232, 232, 232};
inline const QColor kGreen{22, 190, 92};
inline const QColor kRed{214, 58, 48};
inline const QColor kAmber{198, 95, 0};

enum class Dir { Left, Right, Up, Down };

/// The font every image uses, so renders do not depend on the desktop's
/// choice of a default family.
QFont themeFont(qreal pixelSize, bool bold = false);

void fillRect(QPainter& p, const QRectF& r, const QColor& c);
void fillVGradient(QPainter& p, const QRectF& r, const QColor& top, const QColor& bottom);
/// A horizontal hairline one logical pixel high at y (top edge of the pixel).
void hLine(QPainter& p, qreal x0, qreal x1, qreal y, const QColor& c, qreal thickness = 1.0);
void vLine(QPainter& p, qreal x, qreal y0, qreal y1, const QColor& c, qreal thickness = 1.0);

/// Rounded dialog panel with a dark title band and a light body.
void dialogPanel(QPainter& p, const QRectF& r, qreal titleHeight, qreal radius);

/// A chevron centred in r pointing in d.
void chevron(QPainter& p, const QRectF& r, Dir d, const QColor& c, qreal stroke);

// Glyphs in a square box; stroke width scales with the box.
void glyphGear(QPainter& p, const QRectF& box, const QColor& c);
void glyphSliders(QPainter& p, const QRectF& box, const QColor& c);
void glyphDial(QPainter& p, const QRectF& box, const QColor& c);
void glyphWrench(QPainter& p, const QRectF& box, const QColor& c);
void glyphUpgrade(QPainter& p, const QRectF& box, const QColor& c);
void glyphInfo(QPainter& p, const QRectF& box, const QColor& c);
void glyphPlug(QPainter& p, const QRectF& box, const QColor& c);
void glyphTraffic(QPainter& p, const QRectF& box, const QColor& up, const QColor& down);
void glyphCheck(QPainter& p, const QRectF& box, const QColor& c, qreal stroke);
void glyphCross(QPainter& p, const QRectF& box, const QColor& c, qreal stroke);
void glyphMinimize(QPainter& p, const QRectF& box, const QColor& c, qreal stroke);
/// The product mark: a stabilised camera inside an open ring.
void glyphMark(QPainter& p, const QRectF& box, const QColor& ring, const QColor& body);

/// Text centred in r.
void centredText(QPainter& p, const QRectF& r, const QString& text, const QFont& f, const QColor& c);

} // namespace theme
