// The calibration page inside the "Basic" container, on a recording
// channel: its form, the commands of its buttons, and what each status
// report does to the message, the buttons and the help view.

#include "basicrig.h"
#include "codec/commandids.h"
#include "pages/basic/qbasicpagebase.h"
#include "pages/basic/qpagegimbal.h"
#include "pages/basic/qtxcali.h"
#include "pages/qhtmlhelper.h"
#include "protocol/qconnector.h"
#include "support/logcapture.h"
#include "support/waitfor.h"
#include "ui/helpview.h"
#include "ui/qpagebutton.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace basictest;
namespace cmd = kel::cmd;
using kt9test::FakeChannel;

namespace {

// Report type bytes: the first data byte after the result byte in the CaliStatus reports built by
// caliReport.
constexpr uint8_t kRange = qTxCali::kTypeRange;
constexpr uint8_t kRotate = qTxCali::kTypeRotate;

/// The container's calibration page (debug mode builds one).
qTxCali* calibrationPageOf(qBasicPageBase& basic)
{
    // Returns the first sub-page that casts to qTxCali. ADD_FAILURE is used because a fatal ASSERT
    // cannot appear in a function that returns a value; null is returned on failure.
    for (int i = 0; i < basic.subPageCount(); ++i) {
        if (auto* page = qobject_cast<qTxCali*>(basic.subPage(i)))
            return page;
    }
    ADD_FAILURE() << "no calibration page in the Basic container";
    return nullptr;
}

// Returns -1 when the page is not among the container's sub-pages.
int indexOf(qBasicPageBase& basic, qPageTemplate* page)
{
    for (int i = 0; i < basic.subPageCount(); ++i) {
        if (basic.subPage(i) == page)
            return i;
    }
    return -1;
}

// Declaration order matters: the channel outlives the container and its
// pages (they leave it when destroyed), the connector outlives the page.
struct CaliRig {
    // page is filled from basic, and basic is declared earlier, so it is already built here. The
    // help spy watches the container's helper, so it catches announcements from every sub-page.
    CaliRig() : page(calibrationPageOf(basic)), help(basic.htmlHelper(), &qHtmlHelper::helpChanged)
    {
        // Never shown: painting would start Qt's image thread pool, whose
        // locks the uninstrumented Qt hides from ThreadSanitizer.
        basic.focusPage(indexOf(basic, page));
        // Focusing the page starts its message tick timer, which test 629 relies on. Anything
        // announced during setup is cleared, so shown() lists only what the test itself causes.
        help.clear();
    }
    template <class W = QWidget>
    W* w(const char* name)
    {
        // findChild searches all descendants by object name. A missing widget is a nonfatal
        // failure that reports the name.
        W* found = page->findChild<W*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QPushButton* button(int n)
    {
        // Button 0 is "pushButton" and the others are "pushButton_n". The qPrintable temporary
        // lives until the end of the full expression, which covers the call to w.
        return w<QPushButton>(n == 0 ? "pushButton" : qPrintable(QStringLiteral("pushButton_%1").arg(n)));
    }
    QString rangeTip() { return w<QLabel>("label_RangeTip")->text(); }
    QString message() { return w<QLabel>("label_message")->text(); }
    // Builds a CaliStatus reply with result 0 and delivers it on the fake channel, as if the
    // device had sent it.
    void report(uint8_t type, uint8_t code) { deliver(channel, caliReport(type, code)); }
    /// Help documents announced through the container, in order.
    QStringList shown()
    {
        // The first argument of each helpChanged emission is the help key, collected in emission
        // order.
        QStringList keys;
        for (const auto& args : help)
            keys << args.at(0).toString();
        return keys;
    }
    QString helpDocument() { return basic.helpView()->documentPath(); }

    // DebugMode and CurrentChannel must come before basic, since the container reads both when it
    // is built. Members are destroyed in reverse order, so the current channel is reset to null
    // before the connector and the channel go.
    FakeChannel channel;
    DebugMode debug{true};
    qConnector connector;
    CurrentChannel current{&channel};
    qBasicPageBase basic;
    qTxCali* page;
    QSignalSpy help;
};

// Visible-ness and enabled states of the four range buttons, 1..4.
struct Buttons {
    // Index n-1 describes pushButton_n.
    bool shown[4];
    bool enabled[4];
};

void expectButtons(CaliRig& rig, const Buttons& expected, const char* where)
{
    SCOPED_TRACE(where);
    for (int n = 1; n <= 4; ++n) {
        // isHidden is used instead of isVisible, because the rig never shows its widgets and
        // isVisible would be false for all of them.
        EXPECT_EQ(!rig.button(n)->isHidden(), expected.shown[n - 1]) << "pushButton_" << n << " shown";
        EXPECT_EQ(rig.button(n)->isEnabled(), expected.enabled[n - 1]) << "pushButton_" << n << " enabled";
    }
}

// ---------------------------------------------------------------- the container

TEST(BasicTab, HoldsTheGimbalPageAndInDebugModeTheCalibrationPage)
{
    // Each pass builds its own channel, mode and container in the same order as CaliRig. Debug
    // mode decides at construction whether the calibration page exists.
    for (bool debug : {false, true}) {
        SCOPED_TRACE(debug);
        FakeChannel channel;
        DebugMode mode(debug);
        qConnector connector;
        CurrentChannel current(&channel);
        qBasicPageBase basic;
        ASSERT_EQ(basic.subPageCount(), debug ? 2 : 1);
        auto* gimbal = qobject_cast<qPageTemplate*>(basic.subPage(0));
        EXPECT_STREQ(gimbal->metaObject()->className(), "qPageGimbal");
        EXPECT_EQ(gimbal->pageKind(), 0);
        EXPECT_EQ(basic.tabButton(0)->text(), "Gimbal");
        EXPECT_EQ(basic.currentSubPage(), 0) << "the gimbal page is shown first";
        EXPECT_TRUE(basic.pageArea()->isAncestorOf(gimbal));
        EXPECT_TRUE(basic.helpView()->documentPath().endsWith("/doc/Gimbal/en_US/Gimbal.html"));
        EXPECT_EQ(gimbal->devIo(), &channel) << "the pages listen where the container does";
        EXPECT_EQ(basic.htmlHelper()->keys().count("channel8"), 1u);
        EXPECT_EQ(basic.tabStripContainer()->isHidden(), !debug) << "one page needs no strip";
        if (debug) {
            auto* cali = qobject_cast<qTxCali*>(basic.subPage(1));
            ASSERT_NE(cali, nullptr);
            EXPECT_EQ(cali->pageKind(), 1);
            EXPECT_EQ(basic.tabButton(1)->text(), "Calibration");
            EXPECT_EQ(cali->devIo(), &channel);
            EXPECT_EQ(basic.htmlHelper()->keys().count("range_record"), 1u);
        }
        // Leaving the tab stops the gimbal page's polling.
        basic.leavePage();
        ASSERT_FALSE(qobject_cast<qPageGimbal*>(gimbal)->pollTimer()->isActive());
        // Flushes queued calls so that any late command would already appear in writtenIds before
        // the emptiness check.
        ASSERT_TRUE(kt9test::waitForQueued(basic));
        EXPECT_TRUE(channel.writtenIds().empty());
    }
}

// ---------------------------------------------------------------- form

TEST(CalibrationPage, FormAndStartState)
{
    CaliRig rig;
    qTxCali& page = *rig.page;
    EXPECT_EQ(page.pageKind(), 1);
    EXPECT_EQ(page.pageTitle(), "Calibration");
    EXPECT_EQ(page.whatsThis(), "Calibration");
    EXPECT_NE(rig.w("widget"), nullptr);
    QGroupBox* rotating = rig.w<QGroupBox>("groupBox");
    QGroupBox* range = rig.w<QGroupBox>("groupBox_2");
    EXPECT_EQ(rotating->title(), "Rotating Calibration");
    EXPECT_EQ(rotating->whatsThis(), "calibration_help");
    EXPECT_EQ(range->title(), "Range Record");
    EXPECT_EQ(range->whatsThis(), "range_record");
    EXPECT_EQ(rig.message(), "--");
    EXPECT_TRUE(rig.w<QLabel>("label_message")->wordWrap());
    EXPECT_EQ(rig.rangeTip(), "--");
    EXPECT_EQ(rig.button(0)->text(), "Start Cali");
    EXPECT_EQ(rig.button(1)->text(), "Tilt up");
    EXPECT_EQ(rig.button(2)->text(), "Tilt down");
    EXPECT_EQ(rig.button(3)->text(), "Start Rec") << "relabelled by the constructor";
    EXPECT_EQ(rig.button(4)->text(), "Roll right");
    // At the start only button 3, "Start Rec", is shown, and all four range buttons are enabled.
    expectButtons(rig, {{false, false, true, false}, {true, true, true, true}}, "start");
    for (int n = 0; n <= 4; ++n)
        EXPECT_TRUE(rotating->isAncestorOf(rig.button(n)) == (n == 0));
    EXPECT_FALSE(page.announceRangeHelp());
    EXPECT_FALSE(page.announceCaliHelp());
    EXPECT_FALSE(page.axisFinished());
    EXPECT_TRUE(page.rotatingMessage().isEmpty());
    // The hover help knows both group keys.
    EXPECT_EQ(rig.basic.htmlHelper()->keys().count("range_record"), 1u);
    EXPECT_EQ(rig.basic.htmlHelper()->keys().count("calibration_help"), 1u);
}

TEST(CalibrationPage, ButtonsSendTheirCommands)
{
    CaliRig rig;
    struct Case {
        int button;
        uint16_t id;
    };
    // Clicks run in table order, so the recorded write order must match the table. Each written
    // frame is expected to be 34 bytes.
    const Case cases[] = {{1, cmd::CaliStep2D0},
                          {2, cmd::CaliStep2D2},
                          {3, cmd::CaliRangeRecord},
                          {4, cmd::CaliStep2D6},
                          {0, cmd::CaliRotate}};
    std::vector<uint16_t> expected;
    for (const Case& c : cases) {
        rig.button(c.button)->click();
        expected.push_back(c.id);
    }
    EXPECT_EQ(rig.channel.writtenIds(), expected);
    for (const auto& frame : rig.channel.written())
        EXPECT_EQ(frame.size(), 34u);
    EXPECT_TRUE(rig.page->announceRangeHelp()) << "only Start Rec / Roll left announces the range help";
    EXPECT_TRUE(rig.page->announceCaliHelp());
    // A click from anything else sends nothing.
    QMetaObject::invokeMethod(rig.page, "onButtonCaliClicked");
    EXPECT_EQ(rig.channel.writtenIds().size(), expected.size());
}

// ---------------------------------------------------------------- range record

TEST(CalibrationPage, StartRecShowsRollHelpOnlyWhenAnAnsweredPress)
{
    CaliRig rig;
    // A 0x63 nobody asked for changes the key but shows no document.
    rig.report(kRange, 0x63);
    EXPECT_TRUE(rig.shown().isEmpty());
    EXPECT_EQ(rig.w("groupBox_2")->whatsThis(), "roll_help");
    EXPECT_TRUE(rig.page->recording());

    // A second rig, built while the first is alive, so that a 0x63 can follow a real press.
    CaliRig pressed;
    pressed.button(3)->click();
    EXPECT_TRUE(pressed.shown().isEmpty()) << "the press alone shows nothing";
    pressed.report(kRange, 0x63);
    EXPECT_EQ(pressed.shown(), QStringList{"roll_help"});
    EXPECT_TRUE(pressed.helpDocument().endsWith("/doc/Calibration/en_US/roll_help.html"))
        << pressed.helpDocument().toStdString();
    // The announcement uses up the press, so the repeated 0x63 below announces nothing.
    EXPECT_FALSE(pressed.page->announceRangeHelp());
    pressed.report(kRange, 0x63);
    EXPECT_EQ(pressed.shown().size(), 1) << "announced once per press";

    EXPECT_EQ(pressed.button(3)->text(), "Roll left");
    // During a roll record all four buttons are shown, and only the roll pair (buttons 3 and 4) is
    // enabled.
    expectButtons(pressed, {{true, true, true, true}, {false, false, true, true}}, "after 0x63");
    EXPECT_TRUE(pressed.w("label_RangeTip")->isVisibleTo(pressed.page));
}

TEST(CalibrationPage, ReportAfterTheRollRecordKeepsTheEnabledStates)
{
    CaliRig rig;
    rig.button(3)->click();
    rig.report(kRange, 0x63);
    // 0x69 ends the roll record. It sets axisFinished and announces pitch_help without a press,
    // then enables only the tilt pair, buttons 1 and 2.
    rig.report(kRange, 0x69);
    EXPECT_EQ(rig.rangeTip(), "The Roll record is finished");
    EXPECT_TRUE(rig.page->axisFinished());
    EXPECT_EQ(rig.shown(), (QStringList{"roll_help", "pitch_help"})) << "0x69 shows its document unasked";
    EXPECT_EQ(rig.w("groupBox_2")->whatsThis(), "pitch_help");
    const Buttons tilt{{true, true, true, true}, {true, true, false, false}};
    expectButtons(rig, tilt, "after 0x69");

    // A dummy label shows whether the following 0x63 relabels button 3.
    rig.button(3)->setText("x");
    // After a finished roll, 0x63 only restores the label. The enabled states and the help key
    // stay as 0x69 left them.
    rig.report(kRange, 0x63);
    expectButtons(rig, tilt, "0x63 after the roll record");
    EXPECT_EQ(rig.button(3)->text(), "Roll left");
    EXPECT_EQ(rig.w("groupBox_2")->whatsThis(), "pitch_help") << "help key untouched";
    EXPECT_EQ(rig.shown().size(), 2);
}

TEST(CalibrationPage, RangeCodesShowTheirMessages)
{
    struct Case {
        uint8_t code;
        const char* message;
    };
    const Case cases[] = {
        {0x64, "The Tilt record is finished"},
        {0x65, "The gimbal is not tilting up enough."},
        {0x66, "Tilting up is recorded,now please tilt down."},
        {0x67, "The gimbal is not tilting down enough"},
        {0x68, "Pitching down record OK, now pitching up"},
        {0x69, "The Roll record is finished"},
        {0x6A, "The gimbal is not rolling left enough."},
        {0x6B, "Rolling left is recorded, now please roll to the \nright side."},
        {0x6C, "The gimbal is not rolling right enough."},
        {0x6D, "Rolling right record OK, now rolling left"},
    };
    // One rig serves every case, so each code must reset the tick count by itself.
    CaliRig rig;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Five ticks first, so that a reset to 0 can be told apart from a count that was never
        // raised.
        for (int i = 0; i < 5; ++i)
            rig.page->onTimeout();
        rig.report(kRange, c.code);
        EXPECT_EQ(rig.rangeTip(), c.message);
        EXPECT_EQ(rig.page->tickCount(), 0);
    }
    // Codes not listed, and other report types, change nothing.
    rig.page->onTimeout();
    const QString before = rig.rangeTip();
    // Neither an unlisted range code nor a report of another type changes the tip or resets the
    // ticks.
    for (auto [type, code] : {std::pair<uint8_t, uint8_t>{kRange, 0x62}, {kRange, 0x6E}, {0x12, 0x64}, {0x00, 1}}) {
        rig.report(type, code);
        EXPECT_EQ(rig.rangeTip(), before);
        EXPECT_EQ(rig.page->tickCount(), 1);
    }
}

TEST(CalibrationPage, TiltFinishedDisablesEverything)
{
    CaliRig rig;
    // The full sequence runs without any press: roll start, roll finished, tilt finished. It ends
    // with every range button disabled and the help key on finish_help.
    rig.report(kRange, 0x63);
    rig.report(kRange, 0x69);
    rig.report(kRange, 0x64);
    expectButtons(rig, {{true, true, true, true}, {false, false, false, false}}, "after 0x64");
    EXPECT_EQ(rig.w("groupBox_2")->whatsThis(), "finish_help");
    EXPECT_TRUE(rig.page->axisFinished());
}

TEST(CalibrationPage, RangeMessageExpiresAfterTenSeconds)
{
    CaliRig rig;
    EXPECT_TRUE(rig.page->messageTickTimer()->isActive()) << "entered by the focus";
    EXPECT_EQ(rig.page->messageTickTimer()->interval(), 100);
    // Stopped so that the timer cannot fire during the test and add ticks the counts below do not
    // expect.
    rig.page->messageTickTimer()->stop(); // ticks driven by hand
    rig.report(kRange, 0x6B);
    // The message survives exactly kMessageTicks ticks and is replaced by "--" on the next one.
    for (int i = 0; i < qTxCali::kMessageTicks; ++i)
        rig.page->onTimeout();
    EXPECT_NE(rig.rangeTip(), "--") << "still there after 100 ticks";
    rig.page->onTimeout();
    EXPECT_EQ(rig.rangeTip(), "--");

    // Leaving the page stops the ticks; entering starts them again.
    rig.page->leavePage();
    EXPECT_FALSE(rig.page->messageTickTimer()->isActive());
    rig.page->enterPage();
    EXPECT_TRUE(rig.page->messageTickTimer()->isActive());
}

// ---------------------------------------------------------------- rotating calibration

TEST(CalibrationPage, RotatingReports)
{
    CaliRig rig;
    // Code 7 first: the previous message, empty at start.
    rig.report(kRotate, 7);
    EXPECT_EQ(rig.message(), "");

    rig.report(kRotate, 1);
    const QString rotate = "Fix the gimbal on aircraft,place the aircraft on a very flat surface,then rotate the "
                           "aircraft around its center axis 2 circles.";
    EXPECT_EQ(rig.message(), rotate);
    EXPECT_EQ(rig.button(0)->text(), "Start Rotate");
    // While rotating, the start button and the whole range group are disabled.
    EXPECT_FALSE(rig.button(0)->isEnabled());
    EXPECT_FALSE(rig.w("groupBox_2")->isEnabled());
    EXPECT_EQ(rig.w("groupBox")->whatsThis(), "start_rotate_help");
    EXPECT_TRUE(rig.shown().isEmpty()) << "no press, no document";

    rig.report(kRotate, 7);
    EXPECT_EQ(rig.message(), rotate) << "an unknown code shows the previous message";
    EXPECT_EQ(rig.button(0)->text(), "Start Rotate");

    rig.report(kRotate, 2);
    EXPECT_EQ(rig.message(), "Calibration is finished,click the button to save data.");
    EXPECT_EQ(rig.button(0)->text(), "Data Save");
    EXPECT_TRUE(rig.button(0)->isEnabled());
    EXPECT_EQ(rig.w("groupBox")->whatsThis(), "save_data_help");

    // The press arms the calibration help, so code 3 announces save_finish_help, while code 2
    // before it announced nothing.
    rig.button(0)->click();
    rig.report(kRotate, 3);
    EXPECT_EQ(rig.message(), "Data saved,please disassemble fixtures then repower the gimbal.");
    EXPECT_EQ(rig.button(0)->text(), "Finished");
    EXPECT_FALSE(rig.button(0)->isEnabled());
    EXPECT_FALSE(rig.w("groupBox_2")->isEnabled());
    EXPECT_EQ(rig.w("groupBox")->whatsThis(), "save_finish_help");
    EXPECT_EQ(rig.shown(), QStringList{"save_finish_help"});
    EXPECT_TRUE(rig.helpDocument().endsWith("/doc/Calibration/en_US/save_finish_help.html"));
}

TEST(CalibrationPage, WrongLengthReportIsLoggedAndIgnored)
{
    CaliRig rig;
    // Kept on the heap for the reason given with captureLog.
    auto log = captureLog();
    // Seven data bytes instead of eight: the length mismatch is logged, and the report changes
    // nothing.
    deliver(rig.channel, reply(cmd::CaliStatus, {kRange, 0x6B, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(log->contains("Ack Len:38,desire Len:39 ,ID = 0x02a9")) << log->text();
    EXPECT_EQ(rig.rangeTip(), "--");
}

// ---------------------------------------------------------------- connection

TEST(CalibrationPage, ConnectionResetsAndTheDelayReturnsTheRangeButtons)
{
    CaliRig rig;
    // A record under way, then a calibration started.
    rig.button(3)->click();
    rig.report(kRange, 0x63);
    rig.report(kRange, 0x69);
    rig.button(0)->click();
    rig.report(kRotate, 1);

    // A disconnection keeps every state; only a connection resets the page.
    emit rig.connector.connectionChanged(false);
    EXPECT_EQ(rig.button(0)->text(), "Start Rotate") << "a disconnection changes nothing";

    // A connection resets the message, the start button, the range group and both help keys, and
    // clears the recording and calibration-help flags. The range buttons wait for the connection
    // delay.
    emit rig.connector.connectionChanged(true);
    EXPECT_TRUE(rig.w("label_RangeTip")->isHidden());
    EXPECT_EQ(rig.button(0)->text(), "Start Cali");
    EXPECT_TRUE(rig.button(0)->isEnabled());
    EXPECT_TRUE(rig.w("groupBox_2")->isEnabled());
    EXPECT_EQ(rig.message(), "--");
    EXPECT_EQ(rig.w("groupBox_2")->whatsThis(), "range_record");
    EXPECT_EQ(rig.w("groupBox")->whatsThis(), "calibration_help");
    EXPECT_FALSE(rig.page->recording());
    EXPECT_FALSE(rig.page->announceCaliHelp());
    // Until the delay the range buttons stay as the record left them.
    expectButtons(rig, {{true, true, true, true}, {true, true, false, false}}, "before the delay");

    // The range buttons return to their start state only when the delay timer fires. The wait
    // gives kConnDelayMs plus one second of margin.
    ASSERT_TRUE(kt9test::waitFor([&] { return rig.button(3)->text() == "Start Rec"; }, qTxCali::kConnDelayMs + 1000));
    expectButtons(rig, {{false, false, true, false}, {true, true, true, true}}, "after the delay");
    EXPECT_FALSE(rig.page->axisFinished());
}

TEST(CalibrationPage, ConnectionWhileRecordingKeepsTheRangeButtons)
{
    CaliRig rig;
    // The connection starts the delay, and a 0x63 arriving before it ends marks a record under
    // way.
    emit rig.connector.connectionChanged(true);
    // The controller reports the record under way within the delay.
    rig.report(kRange, 0x63);
    const Buttons recording{{true, true, true, true}, {false, false, true, true}};
    expectButtons(rig, recording, "0x63");
    // Called directly instead of waiting. With a record under way, the delay's end leaves the
    // recording buttons and the "Roll left" label alone.
    rig.page->onConnDelayHandle(); // the delay's end, without waiting for it
    expectButtons(rig, recording, "after the delay");
    EXPECT_EQ(rig.button(3)->text(), "Roll left");
    EXPECT_TRUE(rig.page->recording());
}

} // namespace
