// The custom controls, driven through real events on the offscreen platform.
#include "config/qappmodel.h"
#include "support/waitfor.h"
#include "ui/atticontrol.h"
#include "ui/droparea.h"
#include "ui/messageboxlook.h"
#include "ui/navigation.h"
#include "ui/opaquebackdrop.h"
#include "ui/picturebutton.h"
#include "ui/plainlabel.h"
#include "ui/qimagebutton.h"
#include "ui/qimagebuttonex.h"
#include "ui/qpagebutton.h"
#include "ui/qresources.h"
#include "ui/qstatusslider.h"
#include "ui/setbackgroundimage.h"
#include "ui/sliderstyle.h"
#include "ui/vexpushbutton.h"
#include "ui/vexslider.h"
#include "ui/vexspinbox.h"
#include "ui/vexswitchbox.h"

#include <QApplication>
#include <QBackingStore>
#include <QFrame>
#include <QDropEvent>
#include <QEnterEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QProxyStyle>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleOptionSlider>
#include <QTest>
#include <QUrl>
#include <QPaintEvent>
#include <QScreen>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Qt resource prefix for the theme pictures; every image path in these tests is this prefix joined
// to a file name, for example kRes + "ok.png".
const QString kRes = QStringLiteral(":/Utility/res/");

void sendEnter(QWidget* w)
{
    // Local and scene positions are both (2, 2), and the global position comes from mapToGlobal,
    // so hover code that maps positions sees a point inside the widget. No real cursor is needed.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)));
    // sendEvent delivers at once, so the hover handling has run before the caller's next check.
    QApplication::sendEvent(w, &enter);
}

void sendLeave(QWidget* w)
{
    // A bare Leave event delivered synchronously, the counterpart of sendEnter.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w, &leave);
}

// The image a widget shows as its background (set by setBackgroundImage).
QImage backgroundOf(const QWidget* w)
{
    // When no pixmap brush is set, texture() is a null pixmap and the result is a null image,
    // which cannot equal a loaded theme image. A missing background therefore fails the
    // comparison.
    return w->palette().brush(w->backgroundRole()).texture().toImage();
}

QImage themeImage(const QString& name)
{
    // Converted to QImage so EXPECT_EQ compares pixels rather than pixmap identities; the path is
    // joined the same way as kRes-based paths elsewhere.
    return loadThemePixmap(kRes + name).toImage();
}

// ---------------------------------------------------------------- message boxes

TEST(MessageBoxLook, DarkSurfaceLightTextAndDarkButtons)
{
    // An Information box with a single Ok button, so button(QMessageBox::Ok) below finds it.
    QMessageBox box(QMessageBox::Information, "Info", "Please restart the application!", QMessageBox::Ok);
    applyMessageBoxLook(&box);
    // Polishing and sizing before grab() means the grabbed picture reflects the applied look and a
    // laid-out box, not an unpolished default.
    box.ensurePolished();
    box.adjustSize();
    const QImage img = box.grab().toImage();
    // Lightness runs 0 to 255; (2, 2) samples the surface just inside the corner, away from icon
    // and text.
    EXPECT_LT(QColor(img.pixel(2, 2)).lightness(), 40) << "the surface is the window's dark chrome";

    // qt_msgbox_label is the object name QMessageBox gives its text label, so it is looked up by
    // name.
    auto* text = box.findChild<QLabel*>("qt_msgbox_label");
    ASSERT_NE(text, nullptr);
    text->ensurePolished();
    // Above 200 of 255 means light text on the dark surface.
    EXPECT_GT(text->palette().color(QPalette::WindowText).lightness(), 200);

    QAbstractButton* ok = box.button(QMessageBox::Ok);
    ASSERT_NE(ok, nullptr);
    const QImage button = ok->grab().toImage();
    // Sampled at mid-width, three rows down: on the button face and above the centred text.
    EXPECT_LT(QColor(button.pixel(button.width() / 2, 3)).lightness(), 80) << "no light desktop button";
}

// ---------------------------------------------------------------- PlainLabel

TEST(PlainLabel, DrawsWhatAQLabelDrawsInTheSamePlace)
{
    // Each case is set up on a QLabel and a PlainLabel side by side, in a
    // parent with a style sheet like a page's; the two must match pixel for
    // pixel, whether the label paints itself or leaves it to QLabel.
    QPixmap picture(12, 10);
    // A solid picture with a distinctive colour, so any shift or scaling between the two labels
    // changes pixels.
    picture.fill(QColor(20, 140, 60));
    // Each case is a name for the trace plus a set-up applied identically to both labels.
    struct Case {
        const char* what;
        std::function<void(QLabel&)> setUp;
    };
    const Case cases[] = {
        {"a negative value, right-aligned",
         [](QLabel& l) {
             l.setText(QStringLiteral("-1000"));
             l.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
         }},
        {"centred", [](QLabel& l) { l.setText(QStringLiteral("Disc.")); l.setAlignment(Qt::AlignCenter); }},
        {"disabled", [](QLabel& l) { l.setText(QStringLiteral("731")); l.setEnabled(false); }},
        {"right to left", [](QLabel& l) { l.setText(QStringLiteral("\u05e9\u05dc\u05d5\u05dd 12")); }},
        {"Chinese", [](QLabel& l) { l.setText(QStringLiteral("\u65ad\u5f00")); }},
        {"a colour from a style sheet", [](QLabel& l) {
             l.setText(QStringLiteral("42"));
             l.setStyleSheet(QStringLiteral("color: rgb(200, 0, 0);"));
         }},
        {"a picture", [&](QLabel& l) { l.setPixmap(picture); l.setAlignment(Qt::AlignCenter); }},
        // Left to QLabel: these look wrong if drawn as plain text.
        {"a frame", [](QLabel& l) { l.setText(QStringLiteral("17")); l.setFrameStyle(QFrame::Box | QFrame::Plain); }},
        {"a style sheet's border",
         [](QLabel& l) {
             l.setText(QStringLiteral("17"));
             l.setStyleSheet(QStringLiteral("border: 2px solid blue;"));
         }},
        {"a margin", [](QLabel& l) { l.setText(QStringLiteral("17")); l.setMargin(6); }},
        {"rich text", [](QLabel& l) { l.setText(QStringLiteral("<b>17</b> <i>x</i>")); }},
        {"a disabled picture", [&](QLabel& l) { l.setPixmap(picture); l.setEnabled(false); }},
    };
    // A fresh page per case, so style sheets and states from one case never carry into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget page;
        // With a style sheet on the parent, both labels are drawn through the style-sheet style,
        // as on a page.
        page.setStyleSheet(QStringLiteral("QWidget {background-repeat:no-repeat;}\nQLabel {background-image:url();}"));
        auto* reference = new QLabel(&page);
        auto* plain = new PlainLabel(&page);
        // The same set-up and size go to both labels; the cast gives the initializer list a single
        // element type.
        for (QLabel* l : {reference, static_cast<QLabel*>(plain)}) {
            c.setUp(*l);
            l->resize(90, 30);
        }
        // Placed below the reference (30 high, 40 down), so the two never overlap in the page.
        plain->move(0, 40);
        page.resize(100, 80);
        page.ensurePolished();
        // Both grabs are converted to one format, so the comparison sees pixels only.
        const QImage expected = reference->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage got = plain->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(got, expected);
    }
}

// ---------------------------------------------------------------- qStatusSlider

// Records what the slider asks the style to draw.
class RecordingStyle : public QProxyStyle {
public:
    // For CC_Slider only, the requested state, sub-controls and Window colour are kept, then
    // drawing is passed on unchanged. Each slider paint overwrites the previous record.
    void drawComplexControl(ComplexControl cc, const QStyleOptionComplex* opt, QPainter* p,
                            const QWidget* w) const override
    {
        if (cc == CC_Slider) {
            state = opt->state;
            subControls = opt->subControls;
            window = opt->palette.color(QPalette::Window);
        }
        QProxyStyle::drawComplexControl(cc, opt, p, w);
    }
    // Mutable because drawComplexControl is const; the fields hold the last slider draw and are
    // unset before the first.
    mutable QStyle::State state;
    mutable QStyle::SubControls subControls;
    mutable QColor window;
};

void addModeRanges(qStatusSlider& s)
{
    // Five contiguous ranges covering -1000 to 1000. Those flagged true are painted in kGapColour,
    // as the paint test checks at x = 125.
    ASSERT_TRUE(s.addRange(-1000, -500, "H.Free", false));
    ASSERT_TRUE(s.addRange(-500, -250, "", true));
    ASSERT_TRUE(s.addRange(-250, 250, "Reset", false));
    ASSERT_TRUE(s.addRange(250, 500, "", true));
    ASSERT_TRUE(s.addRange(500, 1000, "H.Trace", false));
}

TEST(StatusSlider, RefusesEmptyAndNonContiguousRanges)
{
    // A fresh slider spans -1000 to 1000 with value 0 and no ranges.
    qStatusSlider s;
    EXPECT_EQ(s.minimum(), -1000);
    EXPECT_EQ(s.maximum(), 1000);
    EXPECT_EQ(s.value(), 0);
    // An empty range (from equal to to) and a reversed one are both refused and leave the count at
    // 0.
    EXPECT_FALSE(s.addRange(10, 10, "empty", false));
    EXPECT_FALSE(s.addRange(20, 10, "backwards", false));
    EXPECT_EQ(s.rangeCount(), 0);

    // The first accepted range replaces the default ends with its own: minimum -1000, maximum
    // -500.
    EXPECT_TRUE(s.addRange(-1000, -500, "H.Free", false));
    // Refused because -400 does not start where the last range ends (-500); the count and ends
    // stay as they were.
    EXPECT_FALSE(s.addRange(-400, 0, "Reset", false));
    EXPECT_EQ(s.rangeCount(), 1);
    EXPECT_EQ(s.minimum(), -1000);
    EXPECT_EQ(s.maximum(), -500);
}

TEST(StatusSlider, FirstRangeAboveTheDefaultMaximumKeepsBothEnds)
{
    qStatusSlider s;
    // A first range lying wholly above the default maximum of 1000 must still set both ends, not
    // just one.
    EXPECT_TRUE(s.addRange(1500, 3000, "", false));
    EXPECT_EQ(s.minimum(), 1500);
    EXPECT_EQ(s.maximum(), 3000);
}

TEST(StatusSlider, RangesAreHalfOpen)
{
    qStatusSlider s;
    addModeRanges(s);
    struct Case {
        int value;
        int range;
    };
    // Each pair is a value and the range index it must fall in. -500 belongs to range 1, not 0,
    // and 1000, the last range's end, belongs to none (-1).
    const Case cases[] = {{-1000, 0}, {-501, 0}, {-500, 1},  {0, 2},    {249, 2},
                          {250, 3},   {999, 4},  {1000, -1}, {1001, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // updateStatus both sets the value and decides the current range.
        s.updateStatus(c.value);
        EXPECT_EQ(s.currentRange(), c.range);
    }
    // After the last case (1001) the slider holds 1000, its maximum.
    EXPECT_EQ(s.value(), 1000) << "a no-signal value is clamped to the maximum";

    // With three ranges, rangeOf answers without touching the value: 999 lies in range 2, 1000 in
    // none.
    qStatusSlider shut;
    ASSERT_TRUE(shut.addRange(-1000, -500, "", false));
    ASSERT_TRUE(shut.addRange(-500, 500, "", true));
    ASSERT_TRUE(shut.addRange(500, 1000, "", false));
    EXPECT_EQ(shut.rangeOf(1000), -1);
    EXPECT_EQ(shut.rangeOf(999), 2);
    EXPECT_EQ(shut.rangeOf(-1000), 0);
}

TEST(StatusSlider, PaintsRangesAndAHandleThatLooksDisabledOutsideThem)
{
    qStatusSlider s;
    addModeRanges(s);
    // Records what the slider asks of the style during grab(); it is reset before `style` goes out
    // of scope.
    RecordingStyle style;
    s.setStyle(&style);
    // At 400 pixels over a span of 2000, x = (value + 1000) / 5. H.Free covers 0 to 100, the first
    // gap 100 to 150, Reset 150 to 250 and H.Trace 300 to 400.
    s.resize(400, 24);

    // 999 lies in H.Trace (range 4), so that range is current and the handle is drawn enabled.
    s.updateStatus(999);
    QImage img = s.grab().toImage();
    EXPECT_TRUE(style.state & QStyle::State_Enabled);
    // Only the handle is asked of the style; the Window colour it is given is black.
    EXPECT_EQ(style.subControls, QStyle::SC_SliderHandle);
    EXPECT_EQ(style.window, QColor(Qt::black));
    // x = (to - min) / span * width: H.Free ends at 100, the first gap at 150.
    EXPECT_EQ(QColor(img.pixel(40, 1)), qStatusSlider::kOtherColour);
    // Row 1 samples the top of the range bar: x = 40 is in H.Free, 125 in the first gap and 320 in
    // H.Trace.
    EXPECT_EQ(QColor(img.pixel(125, 1)), qStatusSlider::kGapColour);
    EXPECT_EQ(QColor(img.pixel(320, 1)), qStatusSlider::kCurrentColour);

    // 1000 is past every range, so the handle is drawn without State_Enabled and H.Trace loses its
    // current colour.
    s.updateStatus(1000);
    img = s.grab().toImage();
    EXPECT_FALSE(style.state & QStyle::State_Enabled);
    EXPECT_EQ(QColor(img.pixel(320, 1)), qStatusSlider::kOtherColour);

    // A page may set the value directly; painting finds the range itself.
    s.setValue(0);
    // 0 lies in Reset, which spans x 150 to 250, so x = 200 shows the current colour.
    img = s.grab().toImage();
    EXPECT_TRUE(style.state & QStyle::State_Enabled);
    EXPECT_EQ(QColor(img.pixel(200, 1)), qStatusSlider::kCurrentColour);
    // The slider is detached from `style`, which is declared after it and so destroyed first.
    s.setStyle(nullptr);
}

TEST(StatusSlider, WithoutRangesDrawsGrooveAndHandle)
{
    qStatusSlider s;
    RecordingStyle style;
    s.setStyle(&style);
    s.resize(200, 20);
    // 300 lies within the default -1000 to 1000 span; with no ranges, both groove and handle are
    // asked of the style.
    s.updateStatus(300);
    s.grab();
    EXPECT_EQ(style.subControls, QStyle::SC_SliderGroove | QStyle::SC_SliderHandle);
    EXPECT_TRUE(style.state & QStyle::State_Enabled);
    s.setStyle(nullptr);
}

TEST(StatusSlider, WithoutAValueNoHandleAndDisabledGreyed)
{
    qStatusSlider bare;
    RecordingStyle style;
    bare.setStyle(&style);
    bare.resize(200, 20);
    // A value is set first, so clearing it is a real change.
    bare.updateStatus(1000);
    bare.clearValue();
    EXPECT_FALSE(bare.hasValue());
    bare.grab();
    // Only the groove is asked for: without a value, no handle is drawn at any position.
    EXPECT_EQ(style.subControls, QStyle::SC_SliderGroove) << "an empty groove, no handle at the far end";
    // A new reading restores hasValue.
    bare.updateStatus(1000);
    EXPECT_TRUE(bare.hasValue());
    bare.setStyle(nullptr);

    qStatusSlider s;
    addModeRanges(s);
    s.resize(400, 24);
    // 700 lies in H.Trace; clearing keeps the number but drops the current range, so x = 320 falls
    // back to kOtherColour.
    s.updateStatus(700);
    s.clearValue();
    EXPECT_EQ(s.value(), 700) << "the value is kept";
    EXPECT_EQ(QColor(s.grab().toImage().pixel(320, 1)), qStatusSlider::kOtherColour) << "no current range";

    s.updateStatus(700);
    // Disabled with a value in H.Trace: the pixel must differ from kCurrentColour and be lighter.
    s.setEnabled(false);
    const QColor greyed(s.grab().toImage().pixel(320, 1));
    EXPECT_NE(greyed, qStatusSlider::kCurrentColour);
    EXPECT_GT(greyed.lightness(), qStatusSlider::kCurrentColour.lightness()) << "washed out";
}

// Highlight-coloured pixels along the groove's middle row, left of x.
int grooveFillLeftOf(const QImage& img, int x)
{
    // A pixel counts if its hue is within 20 degrees of the active Highlight hue and its
    // saturation is above 60 of 255. Grey pixels have saturation 0 and never count.
    const QColor highlight = QApplication::palette().color(QPalette::Active, QPalette::Highlight);
    int count = 0;
    // Only the middle row is scanned, up to x, which is excluded.
    for (int col = 0; col < x; ++col) {
        const QColor c(img.pixel(col, img.height() / 2));
        if (qAbs(c.hue() - highlight.hue()) < 20 && c.saturation() > 60)
            ++count;
    }
    return count;
}

TEST(StatusSlider, ALiveReadingFillsTheGrooveUpToTheHandleEvenAfterBeingGreyed)
{
    // The channel rows start disabled (no reading yet) and are enabled by
    // the first frame: the slider must then draw as one never disabled.
    QWidget row;
    // Parented to row, so row.setEnabled(false) disables the slider as well.
    auto* s = new qStatusSlider(&row);
    s->resize(200, 20);
    s->clearValue();
    row.setEnabled(false);
    // Without a value the groove has no highlighted fill anywhere across its 200 pixels.
    EXPECT_EQ(grooveFillLeftOf(s->grab().toImage(), 200), 0) << "no value, an empty groove";

    row.setEnabled(true);
    // On the default span, 500 maps to three quarters of 200, about x = 150; more than 60 filled
    // pixels left of 130 shows the fill reaches toward the handle.
    s->updateStatus(500); // the handle at three quarters
    const QImage live = s->grab().toImage();
    EXPECT_GT(grooveFillLeftOf(live, 130), 60) << "the groove is filled up to the handle";

    qStatusSlider fresh;
    fresh.resize(200, 20);
    // Never disabled and given the same value and size, so its picture is the reference for the
    // live one.
    fresh.updateStatus(500);
    EXPECT_EQ(live.convertToFormat(QImage::Format_ARGB32),
              fresh.grab().toImage().convertToFormat(QImage::Format_ARGB32))
        << "drawn as a slider that was never greyed";
}

// The regions a widget is asked to paint.
class PaintRecorder : public QObject {
public:
    // Filters the widget's events from construction on, so every paint request after this is
    // recorded.
    explicit PaintRecorder(QWidget* w) { w->installEventFilter(this); }
    // Unites the region of each Paint event and returns false, so the widget still paints
    // normally.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
    QRegion painted;
};

TEST(StatusSlider, RepaintsOnlyWhatAValueChangeAltersAndShowsWhatAFreshOneWould)
{
    // Live channels arrive 20 times a second: a move within the shown range
    // repaints the handle's stretch, a change of colours the whole slider,
    // an unchanged value nothing. The window's pixels must still end up as
    // a slider drawn from scratch would draw them.
    QWidget window;
    // Two 400-wide sliders, one with mode ranges at y = 4 and one without at y = 32, so each
    // change can be checked against the other slider too.
    window.resize(420, 60);
    auto* ranged = new qStatusSlider(&window);
    addModeRanges(*ranged);
    ranged->setGeometry(10, 4, 400, 24);
    auto* stick = new qStatusSlider(&window);
    stick->setGeometry(10, 32, 400, 24);
    PaintRecorder rangedPaint(ranged);
    PaintRecorder stickPaint(stick);
    window.show();
    // Waits until both have painted once, so the first exposure is not counted as a step's
    // repaint.
    ASSERT_TRUE(kt9test::waitFor([&] { return !rangedPaint.painted.isEmpty() && !stickPaint.painted.isEmpty(); }));

    // Nothing: no repaint at all; Stretch: a strip around the handle only; Whole: the full slider
    // rect.
    enum Expect { Nothing, Stretch, Whole };
    struct Step {
        const char* what;
        std::function<void()> change;
        // The slider a step changes and the recorder watching it.
        qStatusSlider* slider;
        PaintRecorder* recorder;
        Expect expect;
    };
    const Step steps[] = {
        {"stick moves", [&] { stick->updateStatus(60); }, stick, &stickPaint, Stretch},
        {"stick moves back over its fill", [&] { stick->updateStatus(-40); }, stick, &stickPaint, Stretch},
        {"stick unchanged", [&] { stick->updateStatus(-40); }, stick, &stickPaint, Nothing},
        // Where the handle lies is worked out once per size: a move after a
        // resize must not leave the handle's old picture behind.
        {"stick narrowed", [&] { stick->resize(260, 24); }, stick, &stickPaint, Whole},
        {"stick moves when narrowed", [&] { stick->updateStatus(60); }, stick, &stickPaint, Stretch},
        {"stick moves back when narrowed", [&] { stick->updateStatus(-20); }, stick, &stickPaint, Stretch},
        {"into Reset", [&] { ranged->updateStatus(0); }, ranged, &rangedPaint, Whole},
        {"moves within Reset", [&] { ranged->updateStatus(120); }, ranged, &rangedPaint, Stretch},
        {"a page sets the value", [&] { ranged->setValue(-100); }, ranged, &rangedPaint, Stretch},
        {"into the gap", [&] { ranged->updateStatus(300); }, ranged, &rangedPaint, Whole},
        {"to H.Trace", [&] { ranged->updateStatus(700); }, ranged, &rangedPaint, Whole},
        {"no signal", [&] { ranged->updateStatus(1001); }, ranged, &rangedPaint, Whole},
        {"no signal again", [&] { ranged->updateStatus(1001); }, ranged, &rangedPaint, Nothing},
        {"back, then cleared",
         [&] {
             ranged->updateStatus(700);
             ranged->clearValue();
         },
         ranged, &rangedPaint, Whole},
        {"the same value after clearing", [&] { ranged->updateStatus(700); }, ranged, &rangedPaint, Whole},
        {"greyed", [&] { ranged->setEnabled(false); }, ranged, &rangedPaint, Whole},
        {"greyed, moving", [&] { ranged->updateStatus(800); }, ranged, &rangedPaint, Stretch},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Both records are cleared before each change, so only that change's paints are seen.
        rangedPaint.painted = QRegion();
        stickPaint.painted = QRegion();
        step.change();
        if (step.expect == Nothing) {
            // One pixel asked for after the change (and after anything it
            // queued) is painted with, or after, whatever the change asked for.
            ASSERT_TRUE(kt9test::waitForQueued(*step.slider));
            // If the change had requested any repaint, the recorded region would be larger than
            // this one pixel, so equality proves nothing else was asked for.
            const QRect marker(0, 0, 1, 1);
            step.slider->update(marker);
            ASSERT_TRUE(kt9test::waitFor([&] { return !step.recorder->painted.isEmpty(); }));
            EXPECT_EQ(step.recorder->painted, QRegion(marker))
                << "painted " << step.recorder->painted.boundingRect().width();
            continue;
        }
        // Waits for the first paint of the change before measuring it.
        ASSERT_TRUE(kt9test::waitFor([&] { return !step.recorder->painted.isEmpty(); }));
        const QRect bounds = step.recorder->painted.boundingRect();
        if (step.expect == Whole) {
            // A colour or size change must repaint exactly the slider's own rect.
            EXPECT_EQ(bounds, step.slider->rect());
        } else {
            // Under a quarter of the width: less than 100 pixels at 400 wide, or 65 at 260.
            EXPECT_LT(bounds.width(), step.slider->width() / 4) << "a move repaints its stretch only";
            // Whichever recorder the step did not use must have seen no paint.
            const PaintRecorder& other = step.recorder == &stickPaint ? rangedPaint : stickPaint;
            EXPECT_TRUE(other.painted.isEmpty()) << "the other slider is left alone";
        }

        // `shown` is the window's pixels as built up by the partial repaints; `fresh` renders the
        // whole window anew. They must match pixel for pixel.
        const QImage shown =
            window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage fresh = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), fresh.size());
        // Differing pixels are counted, and their bounding rect is kept for the failure message.
        int differ = 0;
        QRect where;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (shown.pixel(x, y) != fresh.pixel(x, y)) {
                    ++differ;
                    where |= QRect(x, y, 1, 1);
                }
        EXPECT_EQ(differ, 0) << "the window shows what a full repaint would; differs in " << where.x() << ","
                             << where.y() << " " << where.width() << "x" << where.height();
    }
}

TEST(StatusSlider, TheHandleNeverHidesARangeLabel)
{
    // The glyph pixels of "H.Free" with the handle far away (value -1000
    // puts it at the left end, outside the label's centre) must look the
    // same with the handle right on the label.
    auto render = [](int value, const char* label) {
        // Two ranges meeting at 0 on a 200-wide slider, so x = (value + 1000) / 10 and H.Free's
        // centre is x = 50.
        qStatusSlider s;
        s.addRange(-1000, 0, label, false);
        s.addRange(0, 1000, "", false);
        s.resize(200, 24);
        s.updateStatus(value);
        return s.grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    // Same value, no label: the pixels that differ from this are the label's.
    const QImage plain = render(-1000, "");
    const QImage away = render(-1000, "H.Free");
    // The handle at x = 45, 50 and 55, over the label's centre.
    const QImage over[] = {render(-550, "H.Free"), render(-500, "H.Free"), render(-450, "H.Free")};
    int glyph = 0;
    int hidden = 0;
    for (int y = 0; y < away.height(); ++y) {
        for (int x = 0; x < away.width(); ++x) {
            // Only pixels that differ from `plain` and have qGray of at least 200 count as glyph
            // body.
            if (away.pixel(x, y) == plain.pixel(x, y) || qGray(away.pixel(x, y)) < 200)
                continue; // not the label's light glyph body
            ++glyph;
            for (const QImage& img : over) {
                if (img.pixel(x, y) != away.pixel(x, y)) {
                    ++hidden;
                    break;
                }
            }
        }
    }
    // More than 20 glyph pixels are needed so that hidden = 0 means something.
    ASSERT_GT(glyph, 20);
    EXPECT_EQ(hidden, 0) << hidden << " of " << glyph << " glyph pixels covered by the handle";
}

TEST(StatusSlider, DemoStepWrapsToTheMinimum)
{
    qStatusSlider s;
    ASSERT_TRUE(s.addRange(0, 25, "", false));
    // The demo value is process-wide; step until it wraps once.
    int previous = s.value();
    // Stops at the first step whose value is below the previous one; 400 steps bound the search.
    bool wrapped = false;
    for (int i = 0; i < 400 && !wrapped; ++i) {
        s.timeExample();
        wrapped = s.value() < previous;
        previous = s.value();
    }
    EXPECT_TRUE(wrapped);
    // After wrapping, the value is the single range's minimum, 0.
    EXPECT_EQ(s.value(), 0);
}

// ---------------------------------------------------------------- qPageButton

const QString kLabelStyles[3] = {QStringLiteral("QLabel {font:normal 12px \"Arial\";color:white}"),
                                 QStringLiteral("QLabel {font:normal 12px \"Arial\";color: rgb(11, 163, 212)}"),
                                 QStringLiteral("QLabel {font:bold 13px \"Arial\";color:white}")};
// Normal, hover and focus tab pictures, in the same index order as kLabelStyles and kIcons.
const QString kTabImages[3] = {kRes + "subpage_tab_item2_normal_stelvar.png",
                               kRes + "subpage_tab_item2_hover_stelvar.png",
                               kRes + "subpage_tab_item_focus_stelvar.png"};
const QString kIcons[3] = {kRes + "page_info_normal_t.png", kRes + "page_info_hover_t.png",
                           kRes + "page_info_focus_t.png"};

QLabel* labelOf(qPageButton& b)
{
    // The first QLabel child, which carries the button's text.
    return b.findChild<QLabel*>();
}

TEST(PageButton, SetupTakesTheNormalImageSizeAndText)
{
    // The second argument is the number click() carries, as the gate test checks with 3.
    qPageButton b(nullptr, 4);
    // Size, size hint, minimum and maximum all become the normal tab picture's logical size;
    // whatsThis and the label both take the text.
    ASSERT_TRUE(b.setup("Gimbal", kLabelStyles, kTabImages, kIcons));
    const QSize size = logicalSize(loadThemePixmap(kTabImages[0]));
    EXPECT_EQ(b.size(), size);
    EXPECT_EQ(b.sizeHint(), size);
    EXPECT_EQ(b.minimumSize(), size);
    EXPECT_EQ(b.maximumSize(), size);
    EXPECT_EQ(b.whatsThis(), "Gimbal");
    EXPECT_EQ(labelOf(b)->text(), "Gimbal");
    EXPECT_EQ(labelOf(b)->styleSheet(), kLabelStyles[0]);
    EXPECT_EQ(backgroundOf(&b), themeImage("subpage_tab_item2_normal_stelvar.png"));
}

TEST(PageButton, SetupWithAMissingNormalImageChangesNothing)
{
    qPageButton b(nullptr, 0);
    ASSERT_TRUE(b.setup("Gimbal", kLabelStyles, kTabImages));
    const QString missing[3] = {kRes + "no_such.png", kTabImages[1], kTabImages[2]};
    // With the normal picture missing, setup fails and the earlier text, style and whatsThis are
    // all kept.
    EXPECT_FALSE(b.setup("Other", kLabelStyles, missing));
    EXPECT_EQ(labelOf(b)->text(), "Gimbal");
    EXPECT_EQ(b.whatsThis(), "Gimbal");
}

TEST(PageButton, HoverAndFocusLooks)
{
    qPageButton b(nullptr, 0);
    ASSERT_TRUE(b.setup("Gimbal", kLabelStyles, kTabImages, kIcons));
    QWidget* icon = nullptr;
    // Takes the last child widget that is not a QLabel.
    for (QWidget* child : b.findChildren<QWidget*>())
        if (!qobject_cast<QLabel*>(child))
            icon = child;
    ASSERT_NE(icon, nullptr);

    // Hover switches the label to style 1 and both the tab and the icon to their hover pictures.
    sendEnter(&b);
    EXPECT_EQ(labelOf(b)->styleSheet(), kLabelStyles[1]);
    EXPECT_EQ(backgroundOf(&b), themeImage("subpage_tab_item2_hover_stelvar.png"));
    EXPECT_EQ(backgroundOf(icon), themeImage("page_info_hover_t.png"));
    sendLeave(&b);
    EXPECT_EQ(labelOf(b)->styleSheet(), kLabelStyles[0]);
    EXPECT_EQ(backgroundOf(icon), themeImage("page_info_normal_t.png"));

    // Focus uses index 2 for the label style, tab picture and icon.
    b.setFocused(true);
    EXPECT_TRUE(b.isFocused());
    EXPECT_EQ(labelOf(b)->styleSheet(), kLabelStyles[2]);
    EXPECT_EQ(backgroundOf(&b), themeImage("subpage_tab_item_focus_stelvar.png"));
    EXPECT_EQ(backgroundOf(icon), themeImage("page_info_focus_t.png"));

    // A focused button ignores the mouse passing over it.
    sendEnter(&b);
    EXPECT_EQ(labelOf(b)->styleSheet(), kLabelStyles[2]);
    EXPECT_EQ(backgroundOf(&b), themeImage("subpage_tab_item_focus_stelvar.png"));
    sendLeave(&b);
    EXPECT_EQ(labelOf(b)->styleSheet(), kLabelStyles[2]);
    EXPECT_EQ(backgroundOf(&b), themeImage("subpage_tab_item_focus_stelvar.png"));

    // Unfocusing returns to the normal style and picture, with the mouse no longer over the
    // button.
    b.setFocused(false);
    EXPECT_EQ(labelOf(b)->styleSheet(), kLabelStyles[0]);
    EXPECT_EQ(backgroundOf(&b), themeImage("subpage_tab_item2_normal_stelvar.png"));
}

struct GateCase {
    // Passed to qAppModel::setToolsBusyState before the press.
    int toolsBusy;
    // Assigned to the global navigationEnabled before the press.
    bool navigation;
    const char* title; // "Basic", "Upgrade" or "Internal": the catalogue's titles
    bool clicks;
};

// Gives gtest a readable name for each parameter, for example busy1_nav_Basic, in failure output.
void PrintTo(const GateCase& c, std::ostream* os)
{
    *os << "busy" << c.toolsBusy << (c.navigation ? "_nav_" : "_nonav_") << c.title;
}

class PageButtonGate : public ::testing::TestWithParam<GateCase> {
protected:
    // The busy state and navigationEnabled are process-wide, so each case resets them to 0 and
    // true for whatever runs next.
    void TearDown() override
    {
        qAppModel::instance().setToolsBusyState(0);
        navigationEnabled = true;
    }
};

TEST_P(PageButtonGate, PressClicksOrReportsNavigationDisabled)
{
    const GateCase& c = GetParam();
    const qResources* res = qResources::instance();
    ASSERT_NE(res, nullptr);
    // The case's title word picks the matching title from qResources; anything else falls back to
    // the Basic title.
    const QString title = QByteArray(c.title) == "Upgrade"    ? res->titleUpgrade()
                          : QByteArray(c.title) == "Internal" ? res->titleInternal()
                                                              : res->titleBasic();
    qPageButton b(nullptr, 3);
    ASSERT_TRUE(b.setup(title, kLabelStyles, kTabImages));
    qAppModel::instance().setToolsBusyState(c.toolsBusy);
    navigationEnabled = c.navigation;

    // A press either emits click with the button's number or emits s_navigator_disabled on the
    // gate, never both.
    QSignalSpy clicks(&b, &qPageButton::click);
    QSignalSpy refused(&NavigationGate::instance(), &NavigationGate::s_navigator_disabled);
    // A press and release at (5, 5), inside the button.
    QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(5, 5));
    if (c.clicks) {
        ASSERT_EQ(clicks.count(), 1);
        EXPECT_EQ(clicks.at(0).at(0).toInt(), 3);
        EXPECT_EQ(refused.count(), 0);
    } else {
        EXPECT_EQ(clicks.count(), 0);
        EXPECT_EQ(refused.count(), 1);
    }
}

// In this table, any busy state refuses, and navigation off refuses only the Basic title; Upgrade
// and Internal still click.
INSTANTIATE_TEST_SUITE_P(Cases, PageButtonGate,
                         ::testing::Values(GateCase{0, true, "Basic", true}, GateCase{1, true, "Basic", false},
                                           GateCase{1, true, "Upgrade", false}, GateCase{1, false, "Internal", false},
                                           GateCase{0, false, "Basic", false}, GateCase{0, false, "Upgrade", true},
                                           GateCase{0, false, "Internal", true}));

// ---------------------------------------------------------------- qImageButton

QImage iconImage(const QPushButton& b)
{
    // Rendered at iconSize, so two states compare as pictures of the same size.
    return b.icon().pixmap(b.iconSize()).toImage();
}

TEST(ImageButton, MissingHoverImageKeepsTheIconButStillResizes)
{
    qImageButton b;
    // The normal picture sets the button's size.
    ASSERT_TRUE(
        b.setImages(kRes + "scroll_up_normal_stelvar.png", kRes + "scroll_up_hover.png", kRes + "scroll_up_hover.png"));
    const QSize arrow = logicalSize(loadThemePixmap(kRes + "scroll_up_normal_stelvar.png"));
    EXPECT_EQ(b.size(), arrow);
    // cacheKey identifies the icon object, so an unchanged key means setImages left the icon
    // alone.
    const qint64 icon = b.icon().cacheKey();

    // A different normal image with a missing hover image: refused, icon
    // unchanged, but the button takes the new normal image's size.
    EXPECT_FALSE(b.setImages(kRes + "subpage_scroll_up_normal_stelvar.png", kRes + "no_such_hover.png",
                             kRes + "subpage_scroll_up_hover.png"));
    EXPECT_EQ(b.icon().cacheKey(), icon);
    const QSize sub = logicalSize(loadThemePixmap(kRes + "subpage_scroll_up_normal_stelvar.png"));
    // The two normal pictures must differ in size, or the size checks below would prove nothing.
    ASSERT_NE(sub, arrow);
    EXPECT_EQ(b.size(), sub);
    EXPECT_EQ(b.sizeHint(), sub);
    EXPECT_EQ(b.minimumSizeHint(), sub);
}

TEST(ImageButton, HoverPressAndInactive)
{
    qImageButton b;
    // Three distinct pictures, so normal, hover and pressed can be told apart.
    ASSERT_TRUE(b.setImages(kRes + "ok.png", kRes + "failure.png", kRes + "skip_focus.png"));
    const QImage normal = iconImage(b);
    QSignalSpy clicked(&b, &QPushButton::clicked);
    QSignalSpy released(&b, &QPushButton::released);

    sendEnter(&b);
    EXPECT_TRUE(b.isHovering());
    const QImage hover = iconImage(b);
    EXPECT_NE(hover, normal);
    // Pressed shows a third picture, different from hover.
    QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_NE(iconImage(b), hover);
    QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(3, 3));
    // One click and one release are reported for the press-release pair.
    EXPECT_EQ(iconImage(b), hover) << "released while hovering shows the hover image";
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(released.count(), 1);
    sendLeave(&b);
    EXPECT_FALSE(b.isHovering());
    EXPECT_EQ(iconImage(b), normal);

    // Inactive, the button ignores enter: no hovering, normal picture.
    b.setActive(false);
    sendEnter(&b);
    EXPECT_FALSE(b.isHovering());
    EXPECT_EQ(iconImage(b), normal);
}

// ---------------------------------------------------------------- library controls

TEST(VexSpinBox, KeysWheelAndTheEditedRearm)
{
    VexSpinBox box;
    box.setRange(0, 100);
    QSignalSpy manual(&box, &VexSpinBox::manualModify);
    QSignalSpy edited(&box, &VexSpinBox::edited);

    // The last argument marks the key as an auto-repeat.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(&box, &repeat);
    EXPECT_EQ(box.value(), 0) << "auto-repeats are ignored";
    EXPECT_EQ(manual.count(), 0);

    // A real click of Up steps from 0 to 1 and reports manualModify once.
    QTest::keyClick(&box, Qt::Key_Up);
    EXPECT_EQ(box.value(), 1);
    EXPECT_EQ(manual.count(), 1);

    // Return and then Enter, back to back: only the first reports edited(), and neither counts as
    // manualModify.
    QTest::keyClick(&box, Qt::Key_Return);
    QTest::keyClick(&box, Qt::Key_Enter);
    EXPECT_EQ(edited.count(), 1) << "one edited() per re-arm period";
    EXPECT_EQ(manual.count(), 1);
    // Return is pressed on each poll until a second edited() arrives, so the re-arm period must
    // end within the wait given to waitFor.
    EXPECT_TRUE(kt9test::waitFor(
        [&] {
            QTest::keyClick(&box, Qt::Key_Return);
            return edited.count() == 2;
        },
        2000));

    // An angle delta of 120 is one wheel notch upward.
    QWheelEvent wheel(QPointF(5, 5), box.mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&box, &wheel);
    // A wheel step counts as a manual change, the second one.
    EXPECT_EQ(manual.count(), 2);
}

TEST(VexDoubleSpinBox, EnterReportsEditedOncePerPeriod)
{
    VexDoubleSpinBox box;
    QSignalSpy edited(&box, &VexDoubleSpinBox::edited);
    QTest::keyClick(&box, Qt::Key_Return);
    // Both presses fall in one period, so edited() fires once.
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_EQ(edited.count(), 1);
}

TEST(VexSlider, ReportsRestingValuesAndStopsWhenQuiet)
{
    VexSlider s;
    s.setRange(-100, 100);
    QSignalSpy reports(&s, &VexSlider::value_stopChange);

    // The first value set does not start watching.
    s.setValue(10); // the page loading the device's value
    EXPECT_FALSE(s.isWatching());

    // A later change starts watching; value_set is called by hand here as the timer's tick.
    s.setValue(20);
    EXPECT_TRUE(s.isWatching());
    s.setValue(30);
    s.value_set();
    // One tick reports the resting value 30 once.
    EXPECT_EQ(reports.count(), 1);
    s.value_set();
    EXPECT_EQ(reports.count(), 1) << "an unchanged value is not reported again";
    // Together with the tick above, this makes kQuietTicks ticks without a change.
    for (int i = 1; i < VexSlider::kQuietTicks; ++i)
        s.value_set();
    EXPECT_FALSE(s.isWatching()) << "six quiet ticks stop the timer";
    EXPECT_EQ(reports.count(), 1);
}

TEST(VexSwitchBox, SwitchesWithItsStylesAndKeepsEqualHalves)
{
    VexSwitchBox box;
    QSignalSpy changed(&box, &VexSwitchBox::statusChanged);
    // Clicking the on half reports true and swaps both halves' border images.
    QTest::mouseClick(box.onButton(), Qt::LeftButton);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_TRUE(changed.at(0).at(0).toBool());
    EXPECT_TRUE(box.onButton()->isChecked());
    EXPECT_FALSE(box.offButton()->isChecked());
    EXPECT_EQ(box.onButton()->styleSheet(), "border-image:url(:/Utility/res/btn_left_on.png);");
    EXPECT_EQ(box.offButton()->styleSheet(), "border-image:url(:/Utility/res/btn_right_off.png);");

    // The off half reverses both images and reports false.
    QTest::mouseClick(box.offButton(), Qt::LeftButton);
    ASSERT_EQ(changed.count(), 2);
    EXPECT_FALSE(changed.at(1).at(0).toBool());
    EXPECT_EQ(box.onButton()->styleSheet(), "border-image:url(:/Utility/res/btn_left_off.png);");
    EXPECT_EQ(box.offButton()->styleSheet(), "border-image:url(:/Utility/res/btn_right_on.png);");

    box.show();
    // An odd width of 101 ends up as 102, split into two halves of 51 with the off half starting
    // at x = 51.
    box.resize(101, 24);
    // Waited for because the width settles only after the resize is handled.
    EXPECT_TRUE(kt9test::waitFor([&] { return box.width() == 102; }));
    EXPECT_EQ(box.onButton()->width(), 51);
    EXPECT_EQ(box.offButton()->geometry(), QRect(51, 0, 51, 24));
}

TEST(VexPushButton, ImagesFollowStateAndTextSwitches)
{
    VexPushButton b;
    b.setCheckable(true);
    // Five pictures, with failure.png in fourth place, so that image is distinct from the rest.
    EXPECT_TRUE(b.setImages(kRes + "ok.png", kRes + "ok.png", kRes + "ok.png", kRes + "failure.png", kRes + "ok.png"));
    EXPECT_EQ(b.shownState(), VexPushButton::Normal);
    // Checking switches the text to NORM and unchecking to REV.
    b.setChecked(true);
    EXPECT_EQ(b.text(), "NORM");
    EXPECT_EQ(b.shownState(), VexPushButton::Checked);
    b.setChecked(false);
    EXPECT_EQ(b.text(), "REV");
    // Disabled overrides the shown state; on re-enabling, hover applies.
    b.setEnabled(false);
    EXPECT_EQ(b.shownState(), VexPushButton::Disabled);
    b.setEnabled(true);
    sendEnter(&b);
    EXPECT_EQ(b.shownState(), VexPushButton::Hover);

    // With switching off, checking keeps the caller's text.
    b.setTextSwitching(false);
    b.setText("keep");
    b.setChecked(true);
    EXPECT_EQ(b.text(), "keep");
}

TEST(ImageButtonEx, HoverUnlessFocusedAndClickOnRelease)
{
    // Inside a window whose focus sits elsewhere, as on a page.
    QWidget window;
    // Another button in the same window takes focus, so the image button starts unfocused.
    auto* other = new QPushButton("other", &window);
    auto* bp = new qImageButtonEx(&window);
    bp->move(0, 40);
    qImageButtonEx& b = *bp;
    const QString styles[3] = {"color:white", "color:blue", "color:red"};
    b.setup("Login", kIcons, styles);
    window.show();
    // Focus only works in an exposed window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    other->setFocus();
    ASSERT_TRUE(kt9test::waitFor([&] { return other->hasFocus(); }));
    EXPECT_EQ(b.shownState(), qImageButtonEx::Normal);
    QSignalSpy click(&b, &qImageButtonEx::click);
    sendEnter(&b);
    EXPECT_EQ(b.shownState(), qImageButtonEx::Hover);
    // The press gives the button focus, which is awaited rather than assumed immediate; click is
    // not emitted until release.
    QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_TRUE(kt9test::waitFor([&] { return b.shownState() == qImageButtonEx::Focus; }));
    EXPECT_EQ(click.count(), 0);
    QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(click.count(), 1);
    sendLeave(&b);
    // Focused, leaving does not return to hover or normal, and the label keeps the focus style
    // (index 2).
    EXPECT_EQ(b.shownState(), qImageButtonEx::Focus) << "focused: leave changes nothing";
    EXPECT_EQ(b.textLabel()->styleSheet(), "color:red");
}

TEST(AttiControl, LeftAndRightChoices)
{
    AttiControl c;
    // Unselected and selected pictures for each side; cacheKey comparisons below check which
    // pixmap each button now shows.
    const QPixmap ln = loadThemePixmap(kRes + "btn_left_off.png"), ls = loadThemePixmap(kRes + "btn_left_on.png");
    const QPixmap rn = loadThemePixmap(kRes + "btn_right_off.png"), rs = loadThemePixmap(kRes + "btn_right_on.png");
    c.setPictures(ln, ls, rn, rs);
    EXPECT_EQ(c.state(), AttiControl::None);
    // A click on the left button selects Left, showing its selected picture and the right one's
    // unselected.
    QTest::mouseClick(c.leftButton(), Qt::LeftButton);
    EXPECT_EQ(c.state(), AttiControl::Left);
    EXPECT_EQ(c.leftButton()->picture().cacheKey(), ls.cacheKey());
    EXPECT_EQ(c.rightButton()->picture().cacheKey(), rn.cacheKey());
    // receiveRightEvent switches to Right and swaps both pictures.
    c.receiveRightEvent();
    EXPECT_EQ(c.state(), AttiControl::Right);
    EXPECT_EQ(c.leftButton()->picture().cacheKey(), ln.cacheKey());
    EXPECT_EQ(c.rightButton()->picture().cacheKey(), rs.cacheKey());
}

TEST(DropArea, ListsDroppedFilesAndClears)
{
    DropArea area;
    EXPECT_EQ(area.text(), "<drag Hex in here>");
    QSignalSpy files(&area, &DropArea::dropFile);
    QSignalSpy cleared(&area, qOverload<>(&DropArea::changed));

    QMimeData many;
    QList<QUrl> urls;
    // Forty local file URLs, more than kMaxListedFiles.
    for (int i = 0; i < 40; ++i)
        urls << QUrl::fromLocalFile(QStringLiteral("/tmp/fw%1.hex").arg(i));
    many.setUrls(urls);
    // Without text/plain, only the URL list describes the drag.
    many.removeFormat("text/plain");
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &many, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&area, &enter);
    // Entering with files switches the background role to Highlight.
    EXPECT_EQ(area.backgroundRole(), QPalette::Highlight);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &many, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&area, &drop);
    // Only the first kMaxListedFiles paths are listed, one per line in drop order, each also
    // reported through dropFile.
    EXPECT_EQ(area.text().split('\n').size(), DropArea::kMaxListedFiles);
    EXPECT_TRUE(area.text().startsWith("/tmp/fw0.hex\n/tmp/fw1.hex"));
    EXPECT_EQ(files.count(), DropArea::kMaxListedFiles);

    QMimeData odd;
    // A format with neither URLs nor text.
    odd.setData("application/x-unknown", "x");
    QDragEnterEvent enterOdd(QPoint(5, 5), Qt::CopyAction, &odd, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&area, &enterOdd);
    QDropEvent dropOdd(QPointF(5, 5), Qt::CopyAction, &odd, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&area, &dropOdd);
    EXPECT_EQ(area.text(), "Cannot display data");

    // clear() restores the prompt and emits the no-argument changed() once; qOverload<> selects
    // that overload for the spy.
    area.clear();
    EXPECT_EQ(area.text(), "<drag Hex in here>");
    EXPECT_EQ(cleared.count(), 1);
}

TEST(SliderStyle, DrawsFromItsPictures)
{
    SliderStyle style;
    // The handle picture's logical size; it must be non-empty for the checks below.
    const QSize handle = logicalSize(loadThemePixmap(SliderStyle::kHandle));
    ASSERT_FALSE(handle.isEmpty());
    for (const char* image : {SliderStyle::kGroove, SliderStyle::kCentre, SliderStyle::kCali})
        EXPECT_FALSE(loadThemePixmap(image).isNull()) << image;
    // The slider length reported to Qt equals the handle picture's width.
    EXPECT_EQ(style.pixelMetric(QStyle::PM_SliderLength), handle.width());

    QSlider slider(Qt::Horizontal);
    slider.setStyle(&style);
    slider.setRange(-100, 100);
    slider.setValue(100);
    slider.setProperty("caliValue", 20);
    slider.resize(200, 30);
    // An option built by hand with the slider's range and position, so subControlRect sees the
    // same geometry as painting.
    QStyleOptionSlider option;
    option.initFrom(&slider);
    option.orientation = Qt::Horizontal;
    option.minimum = -100;
    option.maximum = 100;
    option.sliderPosition = 100;
    const QRect h = style.subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider);
    EXPECT_EQ(h.size(), handle);
    // right() of a 200-wide rect is 199, so the handle ends exactly at the slider's edge.
    EXPECT_EQ(h.right(), 199) << "the maximum puts the handle at the right end";
    const QImage img = slider.grab().toImage();
    // Three rows into the handle, at its centre column, the picture's blue shows.
    EXPECT_EQ(img.pixelColor(h.center().x(), h.top() + 3), QColor(11, 163, 212)) << "the handle picture is drawn";
    // The slider is detached from the stack style before teardown.
    slider.setStyle(nullptr);
}

} // namespace

// A row on a translucent styled box over a gradient, the way the Basic tab's
// channel rows sit: with the backdrop the screen must show exactly what it
// shows without, after the copy is taken, after a child changes and after
// the row has moved.
namespace {
// Two instances are built, one with and one without the backdrop; the tests compare their screens.
struct BackdropScene {
    QWidget window;
    QWidget* box = nullptr;
    QWidget* row = nullptr;
    QLabel* value = nullptr;
    // Null unless the scene was built with the backdrop.
    OpaqueBackdrop* backdrop = nullptr;

    explicit BackdropScene(bool withBackdrop)
    {
        window.setFixedSize(220, 120);
        // A picture with no two neighbours alike, as the pages' pictures.
        QImage picture(220, 120, QImage::Format_RGB32);
        // Each channel varies with x and y, so a copy shifted by one pixel anywhere differs.
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb((x * 7 + y * 3) & 0xFF, (x * 5 + y * 11) & 0xFF, (x ^ y) & 0xFF));
        QPalette palette = window.palette();
        palette.setBrush(QPalette::Window, QBrush(QPixmap::fromImage(picture)));
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        // A translucent border and fill, so the box shows the picture beneath blended, not hidden.
        window.setStyleSheet(QStringLiteral("QFrame#box {border: 3px solid rgba(255, 255, 255, 120);"
                                            " border-radius: 6px; background: rgba(0, 0, 0, 60);}"));
        auto* frame = new QFrame(&window);
        frame->setObjectName(QStringLiteral("box"));
        // The box at (10, 10), the row inside it at (12, 30), and the label near the row's right
        // end.
        frame->setGeometry(10, 10, 200, 100);
        box = frame;
        row = new QWidget(box);
        row->setGeometry(12, 30, 170, 30);
        value = new QLabel(QStringLiteral("-1000"), row);
        value->setGeometry(100, 4, 60, 22);
        if (withBackdrop)
            backdrop = OpaqueBackdrop::install(row);
        window.show();
    }
    /// What the window shows once the pending updates are painted: only
    /// their regions, as on screen.
    QImage screen()
    {
        // Posted events (including update requests) are delivered first, then processed, so
        // pending paints reach the backing store.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // The cast holds only while the backing store paints into a QImage, which the test
        // asserts; copy() detaches the result from later paints.
        return static_cast<QImage*>(window.backingStore()->paintDevice())->copy();
    }
};
} // namespace

TEST(OpaqueBackdrop, ShowsWhatTheLayersBeneathWouldShow)
{
    // Two scenes built the same way, one with the backdrop and one without.
    BackdropScene plain(false), opaque(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plain.window));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&opaque.window));
    // The screen() cast relies on an image-backed store.
    ASSERT_EQ(opaque.window.backingStore()->paintDevice()->devType(), QInternal::Image);
    EXPECT_EQ(opaque.screen(), plain.screen());
    // Checked after the first comparison: without a taken copy, equal screens would prove nothing.
    ASSERT_TRUE(opaque.backdrop->isOpaque()) << "no copy was taken: the comparison proves nothing";

    const struct {
        const char* name;
        std::function<void(BackdropScene&)> change;
    } steps[] = {
        {"a child's text", [](BackdropScene& s) { s.value->setText(QStringLiteral("7")); }},
        {"the row moved", [](BackdropScene& s) { s.row->move(20, 50); }},
        {"its box moved", [](BackdropScene& s) { s.box->move(4, 16); }},
        {"resized", [](BackdropScene& s) { s.row->resize(150, 26); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // The same change goes to both scenes before comparing.
        step.change(plain);
        step.change(opaque);
        // A moved ancestor is seen at the next paint: one more paint settles it.
        opaque.screen();
        EXPECT_EQ(opaque.screen(), plain.screen());
        // Full renders must also match, not only the repainted regions.
        EXPECT_EQ(opaque.window.grab().toImage(), plain.window.grab().toImage());
        // The backdrop must still be using its copy after each change.
        EXPECT_TRUE(opaque.backdrop->isOpaque());
    }
}
