// kt9-theme: draws every image of the assistant's theme.
//
//   kt9-theme OUTPUT_DIR
//   kt9-theme --sheet FILE.png   every image at 2x on one sheet, for review
//
// Writes each image at 1x and as name@2x.png at twice the size (Qt picks the
// @2x file on high-density screens), the window icon as a multi-size .ico,
// and OUTPUT_DIR/theme.qrc listing them under their resource paths. The
// sizes below fit together: see README.md for how the window is assembled.

#include "painter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QMap>
#include <QPainterPath>
#include <QTextStream>

#include <cstdio>
#include <functional>
#include <vector>

using namespace theme;

namespace {

// Geometry of the main window (logical pixels).
constexpr int kWindowW = 1000;
constexpr int kTitleH = 40;
constexpr int kStatusH = 28;
constexpr int kBodySideW = 6;
constexpr int kContainerW = 976; // a tab container; width of its sub-tab strip
constexpr int kFrameW = 6;       // frame of the "Basic" container
constexpr int kHelpW = 240;      // help view beside the gimbal page
constexpr int kPageH = 448;      // height of every page area
constexpr int kStripH = 34;      // sub-page tab strip
constexpr int kTabRowBorder = 4; // above and below the main tab row
constexpr int kTabItemW = 120, kTabItemH = 36;
constexpr int kSubTabW = 112;
constexpr int kSubScrollW = 24;
constexpr int kTabScrollW = 20;
constexpr int kContentW = kContainerW + 2 * kFrameW;                    // 988
constexpr int kTabRowH = kTabItemH + 2 * kTabRowBorder;                 // 44
constexpr int kBodyH = kTabRowH + kStripH + kFrameW + kPageH + kFrameW; // 538
static_assert(kBodySideW * 2 + kContentW == kWindowW, "body must fill the window width");

using Draw = std::function<void(QPainter&, const QSizeF&)>;

struct Image {
    QString path; // resource path without the leading ":/"
    int w, h;
    Draw draw;
};

std::vector<Image> g_images;

void add(const QString& path, int w, int h, Draw draw)
{
    g_images.push_back({path, w, h, std::move(draw)});
}

QString util(const QString& name)
{
    return QStringLiteral("Utility/res/") + name;
}

// --- window frame -----------------------------------------------------------

void addFrame()
{
    add(util("title_stelvar.png"), kWindowW, kTitleH, [](QPainter& p, const QSizeF& s) {
        fillRect(p, QRectF(QPointF(0, 0), s), kChrome);
        hLine(p, 0, s.width(), s.height() - 1, QColor(48, 48, 48));
    });
    add(util("status_stelvar.png"), kWindowW, kStatusH, [](QPainter& p, const QSizeF& s) {
        fillRect(p, QRectF(QPointF(0, 0), s), kChrome);
        hLine(p, 0, s.width(), 0, QColor(52, 52, 52));
    });
    for (const char* side : {"left", "right"}) {
        const bool left = QByteArray(side) == "left";
        add(util(QStringLiteral("body_%1_stelvar.png").arg(side)), kBodySideW, kBodyH,
            [left](QPainter& p, const QSizeF& s) {
                fillRect(p, QRectF(QPointF(0, 0), s), kChrome);
                vLine(p, left ? s.width() - 1 : 0, 0, s.height(), QColor(44, 44, 44));
            });
    }
    add(util("logo_KT9.png"), 150, kTitleH, [](QPainter& p, const QSizeF& s) {
        glyphMark(p, QRectF(10, 7, 26, 26), kAccent, kGlyphLight);
        p.setFont(themeFont(19, true));
        p.setPen(Qt::white);
        p.drawText(QRectF(44, 0, 60, s.height() - 2), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("KT9"));
        QFont small = themeFont(8);
        small.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
        p.setFont(small);
        p.setPen(kGlyphDim);
        p.drawText(QRectF(88, 0, 62, s.height() - 2), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("STELVAR"));
    });

    struct WinButton {
        const char* name;
        bool exit;
    };
    for (const WinButton& b : {WinButton{"minimize", false}, WinButton{"exit", true}}) {
        for (const char* state : {"normal", "hover", "focus"}) {
            const QByteArray st(state);
            add(util(QStringLiteral("%1_%2_stelvar.png").arg(b.name, state)), 40, 32,
                [b, st](QPainter& p, const QSizeF& s) {
                    const QRectF r(QPointF(0, 0), s);
                    QColor bg = kChrome, fg = QColor(190, 190, 190);
                    if (st == "hover") {
                        bg = b.exit ? kRed : kChromeHover;
                        fg = Qt::white;
                    } else if (st == "focus") {
                        bg = b.exit ? kRed.darker(125) : kAccentDeep;
                        fg = Qt::white;
                    }
                    fillRect(p, r, bg);
                    const QRectF glyph(s.width() / 2 - 10, s.height() / 2 - 10, 20, 20);
                    if (b.exit)
                        glyphCross(p, glyph, fg, 1.8);
                    else
                        glyphMinimize(p, glyph, fg, 1.8);
                });
        }
    }
}

// --- main tab row -------------------------------------------------------------

void addTabRow()
{
    const int rowW = kContentW - 2 * kBodySideW; // between the row's side borders
    add(util("page_tab_border_top_stelvar.png"), rowW, kTabRowBorder,
        [](QPainter& p, const QSizeF& s) { fillRect(p, QRectF(QPointF(0, 0), s), kChrome); });
    add(util("page_tab_border_bottom_stelvar.png"), rowW, kTabRowBorder, [](QPainter& p, const QSizeF& s) {
        fillRect(p, QRectF(QPointF(0, 0), s), kChrome);
        hLine(p, 0, s.width(), s.height() - 1, kChromeLine);
    });
    for (const char* side : {"left", "right"}) {
        add(util(QStringLiteral("page_tab_border_%1_stelvar.png").arg(side)), kBodySideW, kTabRowH,
            [](QPainter& p, const QSizeF& s) {
                fillRect(p, QRectF(QPointF(0, 0), s), kChrome);
                hLine(p, 0, s.width(), s.height() - 1, kChromeLine);
            });
    }
    add(util("tab_content_stelvar.png"), rowW, kTabItemH,
        [](QPainter& p, const QSizeF& s) { fillRect(p, QRectF(QPointF(0, 0), s), kChromeRaised.darker(110)); });
    for (const char* state : {"normal", "hover", "focus"}) {
        const QByteArray st(state);
        add(util(QStringLiteral("page_tab_item_%1_stelvar.png").arg(state)), kTabItemW, kTabItemH,
            [st](QPainter& p, const QSizeF& s) {
                const QRectF r(QPointF(0, 0), s);
                if (st == "normal") {
                    fillRect(p, r, kChromeRaised.darker(110));
                } else if (st == "hover") {
                    fillVGradient(p, r, kChromeHover, kChromeRaised);
                    hLine(p, 0, s.width(), s.height() - 2, QColor(11, 163, 212, 140), 2);
                } else {
                    fillVGradient(p, r, kChromeFocus, QColor(50, 50, 50));
                    hLine(p, 0, s.width(), s.height() - 3, kAccent, 3);
                }
                vLine(p, s.width() - 1, 6, s.height() - 6, kChromeLine);
            });
    }
    for (const char* dir : {"up", "down"}) {
        const Dir d = QByteArray(dir) == "up" ? Dir::Left : Dir::Right;
        add(util(QStringLiteral("scroll_%1_normal_stelvar.png").arg(dir)), kTabScrollW, kTabItemH,
            [d](QPainter& p, const QSizeF& s) {
                fillRect(p, QRectF(QPointF(0, 0), s), kChromeRaised.darker(110));
                chevron(p, QRectF(0, 0, s.width(), s.height()).adjusted(2, 8, -2, -8), d, kGlyphDim, 1.8);
            });
        add(util(QStringLiteral("scroll_%1_hover.png").arg(dir)), kTabScrollW, kTabItemH,
            [d](QPainter& p, const QSizeF& s) {
                fillRect(p, QRectF(QPointF(0, 0), s), kChromeHover);
                chevron(p, QRectF(0, 0, s.width(), s.height()).adjusted(2, 8, -2, -8), d, kAccent, 2.0);
            });
    }

    // Icons of the main tabs, drawn inside the tab item: dim, accent on hover,
    // white when the tab is chosen (the label styles use the same colours).
    using Glyph = void (*)(QPainter&, const QRectF&, const QColor&);
    struct PageIcon {
        const char* name;
        Glyph glyph;
    };
    const PageIcon icons[] = {{"setup", glyphGear},   {"parameters", glyphSliders}, {"advanced", glyphDial},
                              {"tools", glyphWrench}, {"upgrade", glyphUpgrade},    {"info", glyphInfo}};
    for (const PageIcon& icon : icons) {
        for (const char* state : {"normal", "hover", "focus"}) {
            const QByteArray st(state);
            const QColor c = st == "normal" ? kGlyphDim : st == "hover" ? kAccent : QColor(Qt::white);
            add(util(QStringLiteral("page_%1_%2_t.png").arg(icon.name, state)), 24, 24,
                [icon, c](QPainter& p, const QSizeF& s) {
                    icon.glyph(p, QRectF(2, 2, s.width() - 4, s.height() - 4), c);
                });
        }
    }
}

// --- tab containers -----------------------------------------------------------

// A marker colour per sub-page tab, so neighbouring tabs are told apart at a
// glance while the strip keeps one look.
const QColor kTabMarkers[10] = {{11, 163, 212}, {0, 170, 150},   {70, 180, 80},  {220, 170, 30}, {230, 120, 40},
                                {210, 70, 120}, {150, 100, 220}, {90, 130, 230}, {140, 190, 40}, {120, 140, 160}};

// The marker is a dot, not a bar: a vertical bar at a tab's edge reads as a
// second, highlighted separator beside the chosen tab.
void markerDot(QPainter& p, const QSizeF& s, const QColor& colour)
{
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QPointF(12, s.height() / 2.0), 2.5, 2.5);
}

void addContainer()
{
    add(util("subtab_background_stelvar.png"), kContainerW, kStripH, [](QPainter& p, const QSizeF& s) {
        fillRect(p, QRectF(QPointF(0, 0), s), kChromeRaised);
        hLine(p, 0, s.width(), s.height() - 1, kChromeLine);
    });
    for (const char* dir : {"up", "down"}) {
        const Dir d = QByteArray(dir) == "up" ? Dir::Left : Dir::Right;
        add(util(QStringLiteral("subpage_scroll_%1_normal_stelvar.png").arg(dir)), kSubScrollW, kStripH,
            [d](QPainter& p, const QSizeF& s) {
                fillRect(p, QRectF(QPointF(0, 0), s), kChromeRaised);
                hLine(p, 0, s.width(), s.height() - 1, kChromeLine);
                chevron(p, QRectF(0, 0, s.width(), s.height()).adjusted(4, 8, -4, -8), d, kGlyphDim, 1.8);
            });
        add(util(QStringLiteral("subpage_scroll_%1_hover.png").arg(dir)), kSubScrollW, kStripH,
            [d](QPainter& p, const QSizeF& s) {
                fillRect(p, QRectF(QPointF(0, 0), s), kChromeHover);
                hLine(p, 0, s.width(), s.height() - 1, kChromeLine);
                chevron(p, QRectF(0, 0, s.width(), s.height()).adjusted(4, 8, -4, -8), d, kAccent, 2.0);
            });
    }
    for (int n = 0; n < 10; ++n) {
        const QColor marker = kTabMarkers[n];
        add(util(QStringLiteral("subpage_tab_item%1_normal_stelvar.png").arg(n)), kSubTabW, kStripH,
            [marker](QPainter& p, const QSizeF& s) {
                fillRect(p, QRectF(QPointF(0, 0), s), kChromeRaised);
                hLine(p, 0, s.width(), s.height() - 1, kChromeLine);
                vLine(p, s.width() - 1, 8, s.height() - 8, kChromeLine);
                markerDot(p, s, marker.darker(130));
            });
        add(util(QStringLiteral("subpage_tab_item%1_hover_stelvar.png").arg(n)), kSubTabW, kStripH,
            [marker](QPainter& p, const QSizeF& s) {
                fillVGradient(p, QRectF(QPointF(0, 0), s), kChromeHover, QColor(46, 46, 46));
                hLine(p, 0, s.width(), s.height() - 2, QColor(11, 163, 212, 140), 2);
                vLine(p, s.width() - 1, 8, s.height() - 8, kChromeLine);
                markerDot(p, s, marker);
            });
    }
    add(util("subpage_tab_item_focus_stelvar.png"), kSubTabW, kStripH, [](QPainter& p, const QSizeF& s) {
        fillVGradient(p, QRectF(QPointF(0, 0), s), kChromeFocus, QColor(52, 52, 52));
        // No separator of its own: the lighter fill already sets the chosen
        // tab apart, and a line at its edge reads as a stray highlight.
        hLine(p, 0, s.width(), s.height() - 3, kAccent, 3);
    });

    // Frame of the "Basic" container: dark sides with a hairline toward the
    // work area, so the help view and the page read as one panel.
    add(util("subpage_border_left_stelvar.png"), kFrameW, kPageH, [](QPainter& p, const QSizeF& s) {
        fillRect(p, QRectF(QPointF(0, 0), s), kChromeRaised);
        vLine(p, s.width() - 1, 0, s.height(), kChromeLine);
    });
    add(util("subpage_border_right_stelvar.png"), kFrameW, kPageH, [](QPainter& p, const QSizeF& s) {
        fillRect(p, QRectF(QPointF(0, 0), s), kChromeRaised);
        vLine(p, 0, 0, s.height(), kChromeLine);
    });
    add(util("subpage_border_top_stelvar.png"), kContentW, kFrameW, [](QPainter& p, const QSizeF& s) {
        fillRect(p, QRectF(QPointF(0, 0), s), kChromeRaised);
        hLine(p, kFrameW - 1, s.width() - kFrameW + 1, s.height() - 1, kChromeLine);
    });
    add(util("subpage_border_bottom_stelvar.png"), kContentW, kFrameW, [](QPainter& p, const QSizeF& s) {
        fillRect(p, QRectF(QPointF(0, 0), s), kChromeRaised);
        hLine(p, kFrameW - 1, s.width() - kFrameW + 1, 0, kChromeLine);
    });

    // Work-area backgrounds. Flat on purpose: the page style sheet hands the
    // same image to every child widget, and any feature in it would show
    // seams where children start.
    add(util("subpage_body_content_stelvar.png"), kContainerW - kHelpW, kPageH,
        [](QPainter& p, const QSizeF& s) { fillRect(p, QRectF(QPointF(0, 0), s), kContent); });
    add(util("parameter_background_stelvar.png"), kContainerW, kPageH,
        [](QPainter& p, const QSizeF& s) { fillRect(p, QRectF(QPointF(0, 0), s), kContent); });
}

// --- status bar ----------------------------------------------------------------

void addStatus()
{
    add(util("connect_stelvar.png"), 22, 22,
        [](QPainter& p, const QSizeF& s) { glyphPlug(p, QRectF(QPointF(0, 0), s), kGreen); });
    add(util("disconnect_stelvar.png"), 22, 22, [](QPainter& p, const QSizeF& s) {
        glyphPlug(p, QRectF(QPointF(0, 0), s), QColor(120, 120, 120));
        p.setPen(QPen(kRed, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4, 18), QPointF(18, 4));
    });
    // "send" is the idle picture, "recv" the one that blinks on traffic.
    add(util("send_stelvar.png"), 22, 22, [](QPainter& p, const QSizeF& s) {
        glyphTraffic(p, QRectF(QPointF(0, 0), s), QColor(95, 95, 95), QColor(95, 95, 95));
    });
    add(util("recv_stelvar.png"), 22, 22,
        [](QPainter& p, const QSizeF& s) { glyphTraffic(p, QRectF(QPointF(0, 0), s), kAccent, kGreen); });
}

// --- splash, dialogs, small controls ----------------------------------------

void addWindows()
{
    add(util("splash_background_kt9.png"), 521, 330, [](QPainter& p, const QSizeF& s) {
        const QRectF r(QPointF(0, 0), s);
        QPainterPath outline;
        outline.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p.save();
        p.setClipPath(outline);
        fillVGradient(p, r, QColor(44, 44, 46), QColor(20, 20, 22));
        // Large faint ring behind the mark.
        p.setPen(QPen(QColor(11, 163, 212, 40), 26));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(120, 150), 120, 120);
        hLine(p, 0, s.width(), 0, kAccent, 3);
        fillRect(p, QRectF(0, 280, s.width(), 50), QColor(0, 0, 0, 70));
        p.restore();
        p.setPen(QPen(QColor(70, 70, 70), 1));
        p.drawPath(outline);
        glyphMark(p, QRectF(60, 90, 120, 120), kAccent, kGlyphLight);
        // Only the product's name is drawn here: the splash writes the
        // title and the product line itself, in the user's language.
        p.setFont(themeFont(34, true));
        p.setPen(Qt::white);
        p.drawText(QRectF(210, 96, 300, 44), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("KT9"));
    });
    for (const char* state : {"normal", "focus"}) {
        const bool focus = QByteArray(state) == "focus";
        add(util(QStringLiteral("skip_%1.png").arg(state)), 56, 27, [focus](QPainter& p, const QSizeF& s) {
            const QRectF r = QRectF(QPointF(0, 0), s).adjusted(1, 1, -1, -1);
            p.setPen(QPen(focus ? kAccent : QColor(170, 170, 170), 1));
            p.setBrush(focus ? kAccent : QColor(0, 0, 0, 60));
            // The button draws its (translated) text over this frame.
            p.drawRoundedRect(r, 4, 4);
        });
    }
    add(util("firmware_dlg_bg.png"), 520, 420,
        [](QPainter& p, const QSizeF& s) { dialogPanel(p, QRectF(QPointF(0, 0), s), 36, 8); });
    add(util("login_dlg_bg.png"), 380, 260,
        [](QPainter& p, const QSizeF& s) { dialogPanel(p, QRectF(QPointF(0, 0), s), 36, 8); });
    add(util("software_dlg_bg.png"), 480, 360,
        [](QPainter& p, const QSizeF& s) { dialogPanel(p, QRectF(QPointF(0, 0), s), 36, 8); });
    add(util("newsletter_bg.png"), 640, 480,
        [](QPainter& p, const QSizeF& s) { dialogPanel(p, QRectF(QPointF(0, 0), s), 36, 8); });
    add(QStringLiteral("res/message_win_bg.png"), 300, 220,
        [](QPainter& p, const QSizeF& s) { dialogPanel(p, QRectF(QPointF(0, 0), s), 30, 6); });
    add(QStringLiteral("res/close_button.png"), 16, 16,
        [](QPainter& p, const QSizeF& s) { glyphCross(p, QRectF(QPointF(0, 0), s), QColor(220, 220, 220), 2.4); });

    add(util("ok.png"), 32, 32, [](QPainter& p, const QSizeF& s) {
        p.setPen(Qt::NoPen);
        p.setBrush(kGreen);
        p.drawEllipse(QRectF(QPointF(0, 0), s).adjusted(1, 1, -1, -1));
        glyphCheck(p, QRectF(QPointF(0, 0), s), Qt::white, 2.6);
    });
    add(util("failure.png"), 32, 32, [](QPainter& p, const QSizeF& s) {
        p.setPen(Qt::NoPen);
        p.setBrush(kRed);
        p.drawEllipse(QRectF(QPointF(0, 0), s).adjusted(1, 1, -1, -1));
        glyphCross(p, QRectF(QPointF(0, 0), s), Qt::white, 2.6);
    });

    // The two halves of the on/off switch; the button draws its own text.
    for (const char* side : {"left", "right"}) {
        for (const char* state : {"on", "off"}) {
            const bool left = QByteArray(side) == "left";
            const bool on = QByteArray(state) == "on";
            add(util(QStringLiteral("btn_%1_%2.png").arg(side, state)), 44, 24,
                [left, on](QPainter& p, const QSizeF& s) {
                    const QRectF r = QRectF(QPointF(0, 0), s).adjusted(0.5, 0.5, left ? 0 : -0.5, -0.5);
                    QPainterPath path;
                    path.addRoundedRect(r, 4, 4);
                    QPainterPath square;
                    square.addRect(left ? QRectF(r.center().x(), r.top(), r.width() / 2, r.height())
                                        : QRectF(r.left(), r.top(), r.width() / 2, r.height()));
                    path = path.united(square);
                    p.setPen(QPen(on ? kAccentDeep : QColor(175, 178, 184), 1));
                    p.setBrush(on ? kAccent : QColor(226, 228, 232));
                    p.drawPath(path);
                });
        }
    }
}

// --- slider pictures of the alternative slider style ------------------------

void addSlider()
{
    add(QStringLiteral("mult/res/mult/slider_groove.png"), 120, 8, [](QPainter& p, const QSizeF& s) {
        const QRectF r = QRectF(QPointF(0, 0), s).adjusted(0.5, 1.5, -0.5, -1.5);
        p.setPen(QPen(QColor(160, 164, 170), 1));
        p.setBrush(QColor(214, 217, 222));
        p.drawRoundedRect(r, 2.5, 2.5);
    });
    add(QStringLiteral("mult/res/mult/slider_handler.png"), 14, 22, [](QPainter& p, const QSizeF& s) {
        const QRectF r = QRectF(QPointF(0, 0), s).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(kAccentDeep, 1));
        p.setBrush(kAccent);
        p.drawRoundedRect(r, 3, 3);
        for (int i = 0; i < 3; ++i)
            hLine(p, 4, s.width() - 4, 7.5 + i * 3, QColor(255, 255, 255, 200));
    });
    add(QStringLiteral("mult/res/mult/slider_center.png"), 2, 14,
        [](QPainter& p, const QSizeF& s) { fillRect(p, QRectF(QPointF(0, 0), s), QColor(80, 80, 80)); });
    add(QStringLiteral("mult/res/mult/slider_cali.png"), 10, 7, [](QPainter& p, const QSizeF& s) {
        p.setPen(Qt::NoPen);
        p.setBrush(kAmber);
        p.drawPolygon(QPolygonF() << QPointF(0, 0) << QPointF(s.width(), 0) << QPointF(s.width() / 2, s.height()));
    });
}

// --- rendering ----------------------------------------------------------------

QImage render(const Image& img, int scale)
{
    QImage out(img.w * scale, img.h * scale, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(scale, scale);
    img.draw(p, QSizeF(img.w, img.h));
    p.end();
    return out;
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

QByteArray png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.write(image);
    return bytes;
}

// A window icon wants several sizes in one file. Qt's ico writer stores one
// image per file and leaves padding bytes of the mask unset, which would make
// every regeneration differ, so the directory is written here: 32-bit
// bottom-up DIBs with a zeroed mask (the alpha channel carries the shape).
QByteArray multiSizeIco(const std::vector<QImage>& images)
{
    auto le16 = [](QByteArray& b, quint32 v) { b.append(char(v & 0xff)).append(char((v >> 8) & 0xff)); };
    auto le32 = [&](QByteArray& b, quint32 v) {
        le16(b, v & 0xffff);
        le16(b, v >> 16);
    };
    std::vector<QByteArray> dibs;
    for (const QImage& source : images) {
        const QImage image = source.convertToFormat(QImage::Format_ARGB32);
        const int w = image.width(), h = image.height();
        const int maskStride = ((w + 31) / 32) * 4;
        QByteArray dib;
        le32(dib, 40);
        le32(dib, quint32(w));
        le32(dib, quint32(h * 2)); // colour rows plus mask rows
        le16(dib, 1);
        le16(dib, 32);
        le32(dib, 0);
        le32(dib, quint32(w * h * 4 + maskStride * h));
        for (int i = 0; i < 4; ++i)
            le32(dib, 0);
        for (int y = h - 1; y >= 0; --y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < w; ++x)
                le32(dib, row[x]); // 0xAARRGGBB little-endian is B, G, R, A
        }
        dib.append(QByteArray(maskStride * h, 0));
        dibs.push_back(dib);
    }
    QByteArray out;
    le16(out, 0);
    le16(out, 1);
    le16(out, quint32(dibs.size()));
    quint32 offset = 6 + 16 * quint32(dibs.size());
    for (size_t i = 0; i < dibs.size(); ++i) {
        const int size = images[i].width();
        out.append(char(size >= 256 ? 0 : size)).append(char(size >= 256 ? 0 : size));
        out.append(char(0)).append(char(0));
        le16(out, 1);
        le16(out, 32);
        le32(out, quint32(dibs[i].size()));
        le32(out, offset);
        offset += quint32(dibs[i].size());
    }
    for (const QByteArray& dib : dibs)
        out.append(dib);
    return out;
}

QImage iconImage(int size)
{
    QImage out(size, size, QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0, 0, size, size);
    p.setPen(Qt::NoPen);
    p.setBrush(kChrome);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), size * 0.18, size * 0.18);
    const qreal inset = size * 0.08;
    glyphMark(p, r.adjusted(inset, inset, -inset, -inset), kAccent, kGlyphLight);
    p.end();
    return out;
}

QString qrcBlock(const QString& prefix, const QStringList& files)
{
    QString out;
    QTextStream ts(&out);
    ts << "    <qresource prefix=\"/" << prefix << "\">\n";
    for (const QString& f : files) {
        const QString alias = f.mid(prefix.size() + 1);
        ts << "        <file alias=\"" << alias << "\">" << f << "</file>\n";
    }
    ts << "    </qresource>\n";
    return out;
}

// The small images at 2x on a mid-grey sheet (so both dark and light
// pictures show their edges), each with its name, wrapped into rows. Panels
// and backgrounds are left out: they are plain and would dwarf the rest.
QImage contactSheet()
{
    const int width = 1400, gap = 16, label = 18;
    int x = gap, y = gap, rowH = 0;
    struct Placed {
        QImage image;
        QString name;
        QPoint at;
    };
    std::vector<Placed> placed;
    for (const Image& img : g_images) {
        if (img.w > 300 || img.h > 200)
            continue;
        QImage picture = render(img, 2);
        const int w = qMax(picture.width(), 150);
        if (x + w > width - gap) {
            x = gap;
            y += rowH + label + gap;
            rowH = 0;
        }
        placed.push_back({picture, QFileInfo(img.path).fileName(), QPoint(x, y)});
        x += w + gap;
        rowH = qMax(rowH, picture.height());
    }
    QImage sheet(width, y + rowH + label + gap, QImage::Format_RGB32);
    sheet.fill(QColor(128, 128, 128));
    QPainter p(&sheet);
    p.setFont(themeFont(11));
    p.setPen(Qt::black);
    for (const Placed& pl : placed) {
        p.drawImage(pl.at, pl.image);
        p.drawText(QPoint(pl.at.x(), pl.at.y() + pl.image.height() + 13), pl.name);
    }
    return sheet;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const bool sheet = args.size() == 2 && args[0] == QLatin1String("--sheet");
    if (args.size() != 1 && !sheet) {
        std::fprintf(stderr, "usage: kt9-theme OUTPUT_DIR | kt9-theme --sheet FILE.png\n");
        return 2;
    }

    addFrame();
    addTabRow();
    addContainer();
    addStatus();
    addWindows();
    addSlider();

    if (sheet)
        return contactSheet().save(args[1]) ? 0 : 1;
    const QString outDir = args[0];

    // Resource prefixes, each listing its files with the prefix cut off.
    const QStringList prefixes = {QStringLiteral("Utility/res"), QStringLiteral("res"), QStringLiteral("mult/res/mult"),
                                  QStringLiteral("root/Icons")};
    QMap<QString, QStringList> byPrefix;
    auto file = [&](const QString& rel) {
        for (const QString& prefix : prefixes) {
            if (rel.startsWith(prefix + QLatin1Char('/')) && !rel.mid(prefix.size() + 1).contains(QLatin1Char('/'))) {
                byPrefix[prefix] << rel;
                return;
            }
        }
        std::fprintf(stderr, "no prefix for %s\n", qPrintable(rel));
        std::exit(1);
    };

    int written = 0;
    for (const Image& img : g_images) {
        for (int scale : {1, 2}) {
            QString rel = img.path;
            if (scale == 2)
                rel.replace(QStringLiteral(".png"), QStringLiteral("@2x.png"));
            if (!writeFile(outDir + QLatin1Char('/') + rel, png(render(img, scale))))
                return 1;
            file(rel);
            ++written;
        }
    }
    std::vector<QImage> sizes;
    for (int s : {16, 24, 32, 48, 64, 128})
        sizes.push_back(iconImage(s));
    const QByteArray ico = multiSizeIco(sizes);
    const QString icoRel = QStringLiteral("root/Icons/stelvar_KT9.ico");
    if (ico.isEmpty() || !writeFile(outDir + QLatin1Char('/') + icoRel, ico))
        return 1;
    file(icoRel);
    ++written;

    QString qrc = QStringLiteral(
        "<!DOCTYPE RCC>\n<!-- Written by kt9-theme; regenerate, do not edit. -->\n<RCC version=\"1.0\">\n");
    for (const QString& prefix : prefixes) {
        QStringList files = byPrefix.value(prefix);
        files.sort();
        qrc += qrcBlock(prefix, files);
    }
    qrc += QStringLiteral("</RCC>\n");
    if (!writeFile(outDir + QStringLiteral("/theme.qrc"), qrc.toUtf8()))
        return 1;
    std::printf("kt9-theme: %d files and theme.qrc in %s\n", written, qPrintable(outDir));
    return 0;
}
