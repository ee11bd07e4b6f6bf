// Both pages of the "Basic" tab against the simulated gimbal over a pty,
// with frames arriving on the channel's listener thread: live channels, a
// two-set write whose second frame leaves from the listener thread, and the
// two calibration procedures from start to end.

#include "basicrig.h"
#include "codec/commandids.h"
#include "link/simpledevio.h"
#include "pages/basic/qbasicpagebase.h"
#include "pages/basic/qpagegimbal.h"
#include "pages/basic/qtxcali.h"
#include "pages/qhtmlhelper.h"
#include "protocol/qconnector.h"
#include "sim/handlers_cali.h"
#include "sim/handlers_params.h"
#include "support/simfixture.h"
#include "support/waitfor.h"
#include "ui/helpview.h"

#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace basictest;
namespace cmd = kel::cmd;
using kt9test::waitFor;

namespace {

template <class Page>
Page* pageOf(qBasicPageBase& basic)
{
    for (int i = 0; i < basic.subPageCount(); ++i) {
        if (auto* page = qobject_cast<Page*>(basic.subPage(i)))
            return page;
    }
    ADD_FAILURE() << "the Basic container lacks " << Page::staticMetaObject.className();
    return nullptr;
}

// Declaration order is the reverse of destruction: the container (and its
// pages, which leave the channel) goes first, then the channel stops its
// listener, then the simulator.
struct SimRig {
    int connectionsSeen = 0; // GUI thread only

    SimRig(const kt9sim::DeviceProfile& profile, const kt9sim::CaliProfile& cali)
    {
        kt9sim::installParamHandlers(gimbal.sim(), profile);
        kt9sim::installCaliHandlers(gimbal.sim(), cali);
        channel.addListener(&connector);
        // Last of the listeners: a frame it has seen, every other one has too.
        channel.addListener(&recorder);
        // Connected after the pages: queued behind their own slots.
        QObject::connect(
            &connector, &qConnector::connectionChanged, &basic, [this](bool on) { connectionsSeen += on ? 1 : 0; },
            Qt::QueuedConnection);
    }
    bool plugIn()
    {
        const int seen = connectionsSeen;
        channel.onPortArrived(gimbal.path());
        // Connected, and the pages have seen the connection.
        return waitFor([&] { return connectionsSeen > seen; });
    }
    /// Waits until the gimbal has every frame the program will send for what
    /// has happened so far. A read the gimbal answers goes there and back
    /// behind everything sent before it, and its answer comes behind the
    /// answers before it, with whatever the listener thread wrote on them;
    /// then what the GUI thread queued on them has run; a second read goes
    /// behind what that wrote.
    bool settle() { return roundTrip() && kt9test::waitForQueued(basic) && roundTrip(); }
    bool roundTrip()
    {
        const auto answers = [&] {
            const std::vector<uint16_t> ids = recorder.frameIds();
            return std::count(ids.begin(), ids.end(), cmd::VersionsReply);
        };
        const auto before = answers();
        channel.sendCommand(cmd::ReadVersions);
        return waitFor([&] { return answers() > before; });
    }
    /// Chooses the page as the user would; the container is never painted
    /// (Qt's image thread pool is invisible to ThreadSanitizer).
    void show(qPageTemplate* page)
    {
        for (int i = 0; i < basic.subPageCount(); ++i) {
            if (basic.subPage(i) == page)
                basic.focusPage(i);
        }
    }

    kt9test::SimGimbal gimbal;
    DebugMode debug{true};
    qConnector connector;
    kt9test::EventRecorder recorder; // outlives the channel that calls it
    kel::SimpleDevIo channel;
    CurrentChannel current{&channel};
    qBasicPageBase basic;
};

template <class W>
W* child(QWidget* page, const QString& name)
{
    W* w = page->findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name.toStdString();
    return w;
}

TEST(OverSim, MovingChannelsStayInRangeAndMoveSmoothly)
{
    for (double t = 0; t < 20; t += 0.05) {
        const auto now = kt9sim::movingChannels(t);
        const auto next = kt9sim::movingChannels(t + 0.05);
        for (size_t i = 0; i < 8; ++i) {
            ASSERT_GE(now[i], -1000) << t;
            ASSERT_LE(now[i], 1000) << t;
        }
        // The sticks move at most a few percent of their travel per poll.
        for (size_t i = 0; i < 3; ++i)
            ASSERT_LE(std::abs(next[i] - now[i]), 80) << "channel " << i << " at " << t;
    }
    // Over a cycle the MODE channel visits all three positions.
    QSet<int> modes;
    for (double t = 0; t < 12; t += 0.5)
        modes.insert(kt9sim::movingChannels(t)[3] / 400);
    EXPECT_TRUE(modes.contains(-2) && modes.contains(0) && modes.contains(2));
}

TEST(OverSim, GimbalPageShowsLiveChannelsAndNoSignal)
{
    kt9sim::DeviceProfile profile;
    profile.noSignalChannel = 3;
    SimRig rig(profile, {});
    auto* page = pageOf<qPageGimbal>(rig.basic);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(rig.plugIn());
    rig.show(page);
    ASSERT_TRUE(page->pollTimer()->isActive());

    QLabel* roll = child<QLabel>(page, "label_1");
    QSet<QString> seen;
    ASSERT_TRUE(waitFor(
        [&] {
            if (roll->text() != "Disc.")
                seen.insert(roll->text());
            return seen.size() >= 5;
        },
        3000))
        << "ROLL keeps moving";
    EXPECT_EQ(child<QLabel>(page, "label_3")->text(), "Disc.");
    EXPECT_EQ(child<QSlider>(page, "horizontalSlider_3")->value(), 1000);
    EXPECT_GE(rig.gimbal->requestCount(cmd::ReadChannels), 5u);

    rig.basic.leavePage();
    EXPECT_FALSE(page->pollTimer()->isActive());
}

TEST(OverSim, TwoSetWriteSendsSetTwoFromTheListenerThreadAndRepeatsIt)
{
    kt9sim::DeviceProfile profile;
    profile.channelMotion = kt9sim::ChannelMotion::Still;
    SimRig rig(profile, {});
    auto* page = pageOf<qPageGimbal>(rig.basic);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(rig.plugIn());

    child<QSpinBox>(page, "spinBox_w1")->setValue(7);  // set 1, byte 1
    child<QSpinBox>(page, "spinBox_w12")->setValue(9); // set 2, byte 0
    child<QPushButton>(page, "pushWriteButton")->click();

    // Set 2 goes out on the answer to set 1, then three more times.
    ASSERT_TRUE(waitFor([&] { return rig.gimbal->requestCount(cmd::WriteGimbalSet2) == 4; }, 3000));
    EXPECT_TRUE(waitFor([&] { return !page->resendTimer()->isActive(); }, 1000));
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.gimbal->requestCount(cmd::WriteGimbalSet1), 1u);
    EXPECT_EQ(rig.gimbal->requestCount(cmd::WriteGimbalSet2), 4u);

    // The device's answers (the stored sets) reach the read boxes.
    EXPECT_TRUE(waitFor([&] { return child<QSpinBox>(page, "spinBox_1")->value() == 7; }));
    EXPECT_TRUE(waitFor([&] { return child<QSpinBox>(page, "spinBox_12")->value() == 9; }));
    EXPECT_EQ(child<QSpinBox>(page, "spinBox_10")->value(), 200);
    qPageGimbal::Set unwritten;
    unwritten.fill(qPageGimbal::kUnwritten);
    EXPECT_EQ(page->lastWritten1(), unwritten);

    // A camera state the device sends is shown too.
    rig.gimbal->sendFrame(cmd::CameraStateReply, 0, {1, 0, 0, 0});
    EXPECT_TRUE(waitFor([&] { return child<QAbstractButton>(page, "RB_ON")->isChecked(); }));
}

TEST(OverSim, FullRangeRecordEndsWithEverythingDisabled)
{
    kt9sim::DeviceProfile profile;
    profile.channelMotion = kt9sim::ChannelMotion::Still;
    kt9sim::CaliProfile cali;
    cali.notEnoughFirst = true;
    cali.stepMs = 100;
    SimRig rig(profile, cali);
    auto* page = pageOf<qTxCali>(rig.basic);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(rig.plugIn());
    rig.show(page);
    QSignalSpy help(rig.basic.htmlHelper(), &qHtmlHelper::helpChanged);

    auto button = [&](int n) {
        return child<QPushButton>(page, n == 0 ? QStringLiteral("pushButton") : QStringLiteral("pushButton_%1").arg(n));
    };
    QLabel* tip = child<QLabel>(page, "label_RangeTip");
    auto states = [&] {
        QString s;
        for (int n = 1; n <= 4; ++n)
            s += QString(button(n)->isHidden() ? "-" : button(n)->isEnabled() ? "E" : "d");
        return s;
    };
    auto press = [&](int n, const QString& message) {
        button(n)->click();
        return waitFor([&] { return tip->text() == message; }, 2000);
    };

    // Start Rec -> 0x63: roll buttons active, tilt buttons shown but disabled.
    button(3)->click();
    ASSERT_TRUE(waitFor([&] { return states() == "ddEE"; }, 2000)) << states().toStdString();
    EXPECT_EQ(button(3)->text(), "Roll left");
    ASSERT_FALSE(help.isEmpty());
    EXPECT_EQ(help.last().at(0).toString(), "roll_help");
    EXPECT_TRUE(rig.basic.helpView()->documentPath().endsWith("Calibration/en_US/roll_help.html"));

    // Each limit is refused once, then recorded.
    ASSERT_TRUE(press(3, "The gimbal is not rolling left enough."));
    ASSERT_TRUE(press(3, "Rolling left is recorded, now please roll to the \nright side."));
    ASSERT_TRUE(press(4, "The gimbal is not rolling right enough."));
    button(4)->click();
    // 0x6D, then 0x69: tilt buttons active, roll buttons disabled.
    ASSERT_TRUE(waitFor([&] { return tip->text() == "The Roll record is finished"; }, 2000))
        << tip->text().toStdString();
    EXPECT_EQ(states(), "EEdd");
    EXPECT_EQ(help.last().at(0).toString(), "pitch_help");

    ASSERT_TRUE(press(1, "The gimbal is not tilting up enough."));
    ASSERT_TRUE(press(1, "Tilting up is recorded,now please tilt down."));
    ASSERT_TRUE(press(2, "The gimbal is not tilting down enough"));
    button(2)->click();
    ASSERT_TRUE(waitFor([&] { return tip->text() == "The Tilt record is finished"; }, 2000))
        << tip->text().toStdString();
    EXPECT_EQ(states(), "dddd");
    EXPECT_EQ(child<QWidget>(page, "groupBox_2")->whatsThis(), "finish_help");
    EXPECT_TRUE(page->axisFinished());

    EXPECT_EQ(rig.gimbal->requestCount(cmd::CaliRangeRecord), 3u);
    for (uint16_t id : {cmd::CaliStep2D6, cmd::CaliStep2D0, cmd::CaliStep2D2})
        EXPECT_EQ(rig.gimbal->requestCount(id), 2u) << id;
}

TEST(OverSim, FullRotatingCalibrationEndsFinished)
{
    kt9sim::DeviceProfile profile;
    profile.channelMotion = kt9sim::ChannelMotion::Still;
    kt9sim::CaliProfile cali;
    cali.rotateMs = 300;
    SimRig rig(profile, cali);
    auto* page = pageOf<qTxCali>(rig.basic);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(rig.plugIn());
    rig.show(page);
    QSignalSpy help(rig.basic.htmlHelper(), &qHtmlHelper::helpChanged);
    auto* button = child<QPushButton>(page, "pushButton");
    auto* message = child<QLabel>(page, "label_message");
    auto* range = child<QWidget>(page, "groupBox_2");

    button->click();
    ASSERT_TRUE(waitFor([&] { return button->text() == "Start Rotate"; }, 2000));
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(range->isEnabled());
    EXPECT_TRUE(message->text().startsWith("Fix the gimbal on aircraft"));
    ASSERT_EQ(help.size(), 1);
    EXPECT_EQ(help.last().at(0).toString(), "start_rotate_help");

    // The gimbal reports the calibration finished by itself.
    ASSERT_TRUE(waitFor([&] { return button->text() == "Data Save"; }, 3000));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(message->text(), "Calibration is finished,click the button to save data.");

    button->click();
    ASSERT_TRUE(waitFor([&] { return button->text() == "Finished"; }, 2000));
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(range->isEnabled());
    EXPECT_EQ(message->text(), "Data saved,please disassemble fixtures then repower the gimbal.");
    EXPECT_EQ(help.last().at(0).toString(), "save_finish_help");
    EXPECT_TRUE(rig.basic.helpView()->documentPath().endsWith("Calibration/en_US/save_finish_help.html"));
    EXPECT_EQ(rig.gimbal->requestCount(cmd::CaliRotate), 2u);
}

} // namespace
