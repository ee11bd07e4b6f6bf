// The gimbal page on a recording channel: its form, the channel display, the
// parameter sets and the write procedure with its held second frame.

#include "basicrig.h"
#include "codec/commandids.h"
#include "pages/basic/qbasicpagebase.h"
#include "pages/basic/qpagegimbal.h"
#include "support/logcapture.h"
#include "support/waitfor.h"
#include "ui/qstatusslider.h"

#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSpinBox>

#include <gtest/gtest.h>

using namespace basictest;
namespace cmd = kel::cmd;
using kt9test::FakeChannel;
using Set = qPageGimbal::Set;

namespace {

// Looks up a descendant widget of type W by object name; a missing widget is reported with its
// name as a non-fatal failure and comes back as nullptr, so callers that must not carry on with a
// null pointer check it with ASSERT_NE first.
template <class W = QWidget>
W* child(QWidget& page, const QString& name)
{
    W* w = page.findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name.toStdString();
    return w;
}

// Builds a fake channel, a debug-mode scope and a gimbal page, and registers the page as a
// listener on the channel. Members are constructed in declaration order, so the debug mode is
// already in force when the page is built; the visibility test depends on that.
struct GimbalRig {
    explicit GimbalRig(bool debug = true) : mode(debug), page() { channel.addListener(&page); }
    // Read boxes are named spinBox_1 to spinBox_16 and write boxes spinBox_w1 to spinBox_w16.
    // Channel rows 1 to 8 each have a value label and a status slider.
    QSpinBox* readBox(int n) { return child<QSpinBox>(page, QStringLiteral("spinBox_%1").arg(n)); }
    QSpinBox* writeBox(int n) { return child<QSpinBox>(page, QStringLiteral("spinBox_w%1").arg(n)); }
    QLabel* valueLabel(int n) { return child<QLabel>(page, QStringLiteral("label_%1").arg(n)); }
    qStatusSlider* slider(int n) { return child<qStatusSlider>(page, QStringLiteral("horizontalSlider_%1").arg(n)); }
    void pressWrite() { child<QPushButton>(page, "pushWriteButton")->click(); }
    std::vector<uint16_t> written() { return channel.writtenIds(); }
    // Counts how many frames with this command id the fake channel has recorded so far. Tests use
    // it to check how many polls or repeats went out.
    size_t count(uint16_t id)
    {
        const auto ids = channel.writtenIds();
        return static_cast<size_t>(std::count(ids.begin(), ids.end(), id));
    }

    FakeChannel channel; // outlives the page, which leaves it on destruction
    DebugMode mode;
    qPageGimbal page;
};

// Starts from a zero-filled Set and copies the given bytes to its front, so any bytes not given
// stay 0; setOf({0, 150}) gives 0, 150 followed by zeros.
Set setOf(std::initializer_list<uint8_t> bytes)
{
    Set s{};
    std::copy(bytes.begin(), bytes.end(), s.begin());
    return s;
}

// Sets every byte to b. The tests compare the page's last-written sets with filled(0x5A) both
// before the first write and after an answer to set 1.
Set filled(uint8_t b)
{
    Set s;
    s.fill(b);
    return s;
}

// ---------------------------------------------------------------- form

TEST(GimbalPage, FormNamesTextsHelpKeysAndInitialValues)
{
    GimbalRig rig;
    qPageGimbal& page = rig.page;
    // The page reports its own kind, title and help key, and has no tab images.
    EXPECT_EQ(page.pageKind(), 0);
    EXPECT_EQ(page.pageTitle(), "Gimbal");
    EXPECT_EQ(page.whatsThis(), "Gimbal");
    EXPECT_EQ(page.tabImages(), nullptr);

    struct Group {
        const char* name;
        const char* title;
    };
    // Each of the five groups must exist, carry its title and be flat; ASSERT_NE ends the test if
    // a box is missing, because the title check would dereference it.
    for (const Group& g :
         {Group{"groupBox_3", "Channel"}, Group{"groupBox_4", "Function"}, Group{"groupBox_1", "Read Data"},
          Group{"groupBox_2", "Write Data"}, Group{"groupBox_5", "Camera Charging Set"}}) {
        QGroupBox* box = child<QGroupBox>(page, g.name);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->title(), g.title);
        EXPECT_TRUE(box->isFlat()) << g.name;
    }
    EXPECT_EQ(child<QPushButton>(page, "pushWriteButton")->text(), "Write");
    EXPECT_EQ(child<QPushButton>(page, "pushReadButton")->text(), "Read");
    EXPECT_EQ(child<QRadioButton>(page, "RB_ON")->text(), "ON");
    EXPECT_EQ(child<QRadioButton>(page, "RB_OFF")->text(), "OFF");

    // Rows 1 to 4 belong to the Channel group and rows 5 to 8 to the Function group, and the label
    // names follow this order.
    const char* names[] = {"ROLL", "TILT", "PAN", "MODE", "SHUT", "AUX1", "AUX2", "AUX3"};
    for (int n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        QWidget* row = child(page, QStringLiteral("channel_%1").arg(n));
        ASSERT_NE(row, nullptr);
        QGroupBox* group = child<QGroupBox>(page, n <= 4 ? "groupBox_3" : "groupBox_4");
        EXPECT_TRUE(group->isAncestorOf(row));
        QLabel* name = child<QLabel>(page, QStringLiteral("label_channel_%1").arg(n));
        qStatusSlider* slider = rig.slider(n);
        QLabel* value = rig.valueLabel(n);
        EXPECT_EQ(name->text(), names[n - 1]);
        // The name label, slider and value label of a row share the help key channelN, and all
        // three sit inside that row's widget.
        const QString key = QStringLiteral("channel%1").arg(n);
        for (QWidget* w : {static_cast<QWidget*>(name), static_cast<QWidget*>(slider), static_cast<QWidget*>(value)}) {
            EXPECT_EQ(w->whatsThis(), key) << w->objectName().toStdString();
            EXPECT_TRUE(row->isAncestorOf(w));
        }
        EXPECT_EQ(slider->orientation(), Qt::Horizontal);
        EXPECT_EQ(slider->focusPolicy(), Qt::NoFocus);
        EXPECT_EQ(slider->tickPosition(), QSlider::NoTicks);
        EXPECT_EQ(slider->minimum(), -1000);
        EXPECT_EQ(slider->maximum(), 1000);
        // No channel frame yet: every channel reads "no signal".
        EXPECT_EQ(value->text(), "Disc.");
        // Before any frame the slider already rests at its maximum of 1000, the same place a
        // no-signal reading is clamped to.
        EXPECT_EQ(slider->value(), 1000);
    }

    // Initial write values for w1 to w16. Read boxes start at 0, and all 32 boxes accept 0 to 256
    // with no arrow buttons.
    const int initial[] = {150, 100, 100, 0, 150, 80, 50, 0, 100, 200, 250, 0, 80, 150, 15, 0};
    for (int n = 1; n <= 16; ++n) {
        SCOPED_TRACE(n);
        for (QSpinBox* box : {rig.readBox(n), rig.writeBox(n)}) {
            EXPECT_EQ(box->minimum(), 0);
            EXPECT_EQ(box->maximum(), 256);
            EXPECT_EQ(box->buttonSymbols(), QAbstractSpinBox::NoButtons);
        }
        EXPECT_EQ(rig.writeBox(n)->value(), initial[n - 1]);
        EXPECT_EQ(rig.readBox(n)->value(), 0);
        EXPECT_TRUE(child(page, "groupBox_1")->isAncestorOf(rig.readBox(n)));
        EXPECT_TRUE(child(page, "groupBox_2")->isAncestorOf(rig.writeBox(n)));
    }
    // Both last-written sets start as filled(0x5A), so the first Write press differs from them and
    // sends set 1.
    EXPECT_EQ(page.lastWritten1(), filled(0x5A));
    EXPECT_EQ(page.lastWritten2(), filled(0x5A));
}

TEST(GimbalPage, EveryHelpKeyOfTheFormHasADocument)
{
    GimbalRig rig;
    // Collects the page key plus every non-empty widget key. The expected 9 is "Gimbal" plus the
    // eight channelN keys, so any other key on a widget changes the count.
    QSet<QString> keys{rig.page.whatsThis()};
    for (QWidget* w : rig.page.findChildren<QWidget*>()) {
        if (!w->whatsThis().isEmpty())
            keys.insert(w->whatsThis());
    }
    EXPECT_EQ(keys.size(), 9);
    for (const QString& key : keys) {
        // Each key needs a page at doc/Gimbal/en_US/<key>.html next to the test executable.
        EXPECT_TRUE(QFile::exists(QCoreApplication::applicationDirPath() + "/doc/Gimbal/en_US/" + key + ".html"))
            << key.toStdString();
    }
}

TEST(GimbalPage, SliderRanges)
{
    GimbalRig rig;
    // Values probed against the range index that holds them (-1: none).
    struct Case {
        int slider;
        int ranges;
        std::vector<std::pair<int, int>> valueToRange;
    };
    const Case cases[] = {
        {1, 0, {{0, -1}, {900, -1}}},
        {2, 0, {}},
        {3, 0, {}},
        {4, 5, {{-1000, 0}, {-501, 0}, {-500, 1}, {-250, 2}, {249, 2}, {250, 3}, {500, 4}, {999, 4}, {1000, -1}}},
        {5, 3, {{-1000, 0}, {-500, 1}, {499, 1}, {500, 2}, {1001, -1}}},
        {6, 3, {{-700, 0}, {0, 1}, {700, 2}}},
        {7, 3, {{-301, 0}, {-300, 1}, {299, 1}, {300, 2}}},
        {8, 3, {{-600, 0}, {0, 1}, {600, 2}}},
    };
    // Every slider keeps the -1000 to 1000 span whatever its ranges. Sliders 1 to 3 have no
    // ranges, so rangeOf gives -1 for any value.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slider);
        qStatusSlider* s = rig.slider(c.slider);
        EXPECT_EQ(s->rangeCount(), c.ranges);
        EXPECT_EQ(s->minimum(), -1000);
        EXPECT_EQ(s->maximum(), 1000);
        for (const auto& [value, range] : c.valueToRange)
            EXPECT_EQ(s->rangeOf(value), range) << value;
    }
}

TEST(GimbalPage, OutsideDebugModeOnlyTheChannelGroupsShow)
{
    // Both modes are checked, each with its own rig and page. The channel groups are visible
    // either way, and the five debug-only widgets are visible exactly when debug is true.
    for (bool debug : {false, true}) {
        SCOPED_TRACE(debug);
        GimbalRig rig(debug);
        for (const char* shown : {"groupBox_3", "groupBox_4"})
            EXPECT_TRUE(child(rig.page, shown)->isVisibleTo(&rig.page)) << shown;
        for (const char* debugOnly : {"groupBox_1", "groupBox_2", "pushWriteButton", "pushReadButton", "groupBox_5"})
            EXPECT_EQ(child(rig.page, debugOnly)->isVisibleTo(&rig.page), debug) << debugOnly;
    }
}

TEST(GimbalPage, OutsideDebugModeTheChannelGroupsFillTheBasicTab)
{
    // With the debug-only boxes hidden, the page must not leave an empty
    // block under the Function group: the page reaches the foot of the page
    // area and the group the foot of the page.
#ifdef KT9_TSAN_BUILD
    // Showing the tab polishes its style sheets, whose pictures Qt converts
    // on an image thread pool of its own, out of the sanitizer's sight.
    GTEST_SKIP() << "shows the tab: Qt's image thread pool is invisible to ThreadSanitizer";
#endif
    // Builds the real basic tab with debug off and a current channel, then shows it and runs the
    // event loop so that layout has settled before geometry is measured.
    DebugMode mode(false);
    kt9test::FakeChannel channel;
    CurrentChannel current(&channel);
    qBasicPageBase basic(nullptr, qBasicPageBase::kHelpWidth, 0, qBasicPageBase::kKind);
    basic.show();
    QCoreApplication::processEvents();
    QWidget* page = basic.subPage(0);
    ASSERT_NE(page, nullptr);
    const QWidget* area = basic.pageArea();
    // The bottom() of a QRect is y + height - 1, so equality with area height - 1 means the page
    // reaches the last pixel row of the area.
    EXPECT_EQ(page->geometry().bottom(), area->height() - 1)
        << "page " << page->height() << " in an area of " << area->height();
    const QWidget* function = child(*static_cast<QWidget*>(page), "groupBox_4");
    // Maps the bottom edge of the Function group into page coordinates; the pixels left below that
    // edge must stay under 20.
    const int below = page->height() - function->mapTo(page, QPoint(0, function->height())).y();
    EXPECT_LT(below, 20) << below << " px empty under the Function group";
}

// ---------------------------------------------------------------- commands

TEST(GimbalPage, PollsChannelsOnlyWhileEntered)
{
    GimbalRig rig;
    // Polls come from the poll timer alone.
    ASSERT_FALSE(rig.page.pollTimer()->isActive());
    // Flushing queued events first shows that nothing posted at construction sends a poll; only
    // the poll timer, started by enterPage, does.
    ASSERT_TRUE(kt9test::waitForQueued(rig.page));
    EXPECT_EQ(rig.count(cmd::ReadChannels), 0u) << "no polling before the page is entered";
    rig.page.enterPage();
    EXPECT_TRUE(rig.page.pollTimer()->isActive());
    EXPECT_EQ(rig.page.pollTimer()->interval(), qPageGimbal::kPollMs);
    // Waits for at least three polls at kPollMs. After leavePage the timer is inactive, the count
    // stays fixed even after queued events are flushed, and every recorded frame is a channel
    // poll.
    ASSERT_TRUE(kt9test::waitFor([&] { return rig.count(cmd::ReadChannels) >= 3; }));
    rig.page.leavePage();
    EXPECT_FALSE(rig.page.pollTimer()->isActive());
    const size_t polls = rig.count(cmd::ReadChannels);
    ASSERT_TRUE(kt9test::waitForQueued(rig.page));
    EXPECT_EQ(rig.count(cmd::ReadChannels), polls);
    EXPECT_EQ(rig.written(), std::vector<uint16_t>(polls, cmd::ReadChannels)) << "polls are all it sent";
}

TEST(GimbalPage, ButtonsAndLoadSendTheirCommands)
{
    GimbalRig rig;
    // Loading asks for set 1, set 2, the channels and the camera state, in that order.
    rig.page.loadPage();
    EXPECT_EQ(rig.written(), (std::vector<uint16_t>{cmd::ReadGimbalSet1, cmd::ReadGimbalSet2, cmd::ReadChannels,
                                                    cmd::ReadCameraState}));
    FakeChannel& ch = rig.channel;
    // Only frames sent after the load are compared: Read asks for both sets again, and the two
    // radio buttons send charge on and charge off.
    auto before = ch.writtenIds().size();
    child<QPushButton>(rig.page, "pushReadButton")->click();
    child<QRadioButton>(rig.page, "RB_ON")->click();
    child<QRadioButton>(rig.page, "RB_OFF")->click();
    const auto ids = ch.writtenIds();
    EXPECT_EQ(
        std::vector<uint16_t>(ids.begin() + static_cast<long>(before), ids.end()),
        (std::vector<uint16_t>{cmd::ReadGimbalSet1, cmd::ReadGimbalSet2, cmd::CameraChargeOn, cmd::CameraChargeOff}));
    // Every frame here is 34 bytes. Write frames, which carry eight payload bytes, are 42, which
    // is 8 more.
    for (const auto& frame : ch.written())
        EXPECT_EQ(frame.size(), 34u) << "parameterless commands are bare frames";
}

// ---------------------------------------------------------------- receiving

TEST(GimbalPage, ParameterSetsFillTheirReadBoxesByTheLayoutTable)
{
    GimbalRig rig;
    deliver(rig.channel, reply(cmd::GimbalSet1Reply, {11, 12, 13, 14, 15, 16, 17, 18}));
    deliver(rig.channel, reply(cmd::GimbalSet2Reply, {21, 22, 23, 24, 25, 26, 27, 28}));
    // Set 1 byte i goes to read box set1Boxes[i]: byte 0 goes to box 4, bytes 1 to 3 go to boxes 1
    // to 3, and bytes 4 to 7 go to boxes 5 to 8. Set 2 uses the same order shifted by 8, so its
    // byte 0 goes to box 12.
    const int set1Boxes[] = {4, 1, 2, 3, 5, 6, 7, 8};
    const int set2Boxes[] = {12, 9, 10, 11, 13, 14, 15, 16};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(rig.readBox(set1Boxes[i])->value(), 11 + i) << "set 1 byte " << i;
        EXPECT_EQ(rig.readBox(set2Boxes[i])->value(), 21 + i) << "set 2 byte " << i;
    }
    EXPECT_FALSE(rig.page.isUpdatePending());
}

TEST(GimbalPage, ChannelFrameShowsValuesAndNoSignalAsDisc)
{
    GimbalRig rig;
    // 1001 is the no-signal value: its label reads "Disc." and its slider is clamped to 1000.
    // Other values, including -1000 and 999, are shown as they are.
    const std::array<int16_t, 8> values{{-1000, 1001, 0, 700, -800, 999, -301, 1001}};
    deliver(rig.channel, reply(cmd::ChannelsReply, channelData(values)));
    for (int n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        const int v = values[n - 1];
        EXPECT_EQ(rig.valueLabel(n)->text(), v == 1001 ? QString("Disc.") : QString::number(v));
        // The slider clamps the no-signal value to its maximum, which lies
        // in no range.
        EXPECT_EQ(rig.slider(n)->value(), v == 1001 ? 1000 : v);
    }
    // On slider 4, 700 lies between 500 and 999, which is range 4. Slider 8 got 1001, clamped to
    // 1000, which lies in no range.
    EXPECT_EQ(rig.slider(4)->currentRange(), 4) << "700 is H.Trace";
    EXPECT_EQ(rig.slider(8)->currentRange(), -1);

    // The next frame with a signal replaces "Disc.".
    deliver(rig.channel, reply(cmd::ChannelsReply, channelData({{1, 2, 3, 4, 5, 6, 7, 8}})));
    EXPECT_EQ(rig.valueLabel(2)->text(), "2");
    EXPECT_EQ(rig.slider(2)->value(), 2);
}

// A row reads as live when its name, bar and value are all enabled.
bool rowLive(GimbalRig& rig, int n)
{
    // The row widget itself must be enabled too, not only the slider and label, since a disabled
    // parent would grey out both.
    const QWidget* row = child(rig.page, QStringLiteral("channel_%1").arg(n));
    return row->isEnabled() && rig.slider(n)->isEnabled() && rig.valueLabel(n)->isEnabled();
}

TEST(GimbalPage, ChannelsShowNoValueUntilTheFirstFrameAndGreyOutWhenThePortCloses)
{
    GimbalRig rig;
    // Before any channel frame no row is live and no slider has a value, despite the slider
    // already sitting at 1000.
    for (int n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(rowLive(rig, n)) << "no gimbal yet";
        EXPECT_FALSE(rig.slider(n)->hasValue()) << "no bar at the far right without a reading";
    }

    const std::array<int16_t, 8> values{{120, -340, 0, 700, -800, 900, 1001, 0}};
    deliver(rig.channel, reply(cmd::ChannelsReply, channelData(values)));
    for (int n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        // One frame makes every row live, including row 7, whose value is the no-signal 1001.
        EXPECT_TRUE(rowLive(rig, n));
        EXPECT_TRUE(rig.slider(n)->hasValue());
    }

    // The gimbal goes away: the last reading stays readable, greyed out.
    rig.channel.deliver(kel::kDevEventDisconnected);
    // The disconnect is handled asynchronously, so the test waits for row 1 to grey out. Then it
    // checks that every row kept its last reading and slider value.
    ASSERT_TRUE(kt9test::waitFor([&] { return !rowLive(rig, 1); }));
    for (int n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(rowLive(rig, n));
        EXPECT_TRUE(rig.slider(n)->hasValue());
        const int v = values[n - 1];
        EXPECT_EQ(rig.valueLabel(n)->text(), v == 1001 ? QString("Disc.") : QString::number(v));
    }

    // The port opening again is not yet a reading; the next channel frame is.
    rig.channel.deliver(kel::kDevEventConnected);
    // A refresh the event queued would have been posted before this.
    ASSERT_TRUE(kt9test::waitForQueued(rig.page));
    // Flushing queued events after the connect event rules out a late refresh; only the next
    // channel frame makes the rows live again.
    EXPECT_FALSE(rowLive(rig, 1));
    deliver(rig.channel, reply(cmd::ChannelsReply, channelData({{1, 2, 3, 4, 5, 6, 7, 8}})));
    for (int n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(rowLive(rig, n));
        EXPECT_EQ(rig.valueLabel(n)->text(), QString::number(n));
    }
}

TEST(GimbalPage, CameraStateChecksItsRadioButtonAndIsLogged)
{
    GimbalRig rig;
    auto log = captureLog();
    // The first data byte carries the camera state; 1 checks RB_ON, and the state is logged under
    // a GIMBAL tag.
    deliver(rig.channel, reply(cmd::CameraStateReply, {1, 0, 0, 0}));
    EXPECT_TRUE(child<QRadioButton>(rig.page, "RB_ON")->isChecked());
    EXPECT_TRUE(log->contains("camera_state.state = 1"));
    EXPECT_TRUE(log->contains("GIMBAL"));
    deliver(rig.channel, reply(cmd::CameraStateReply, {2, 0, 0, 0}));
    // Any value other than 1, here 2, checks RB_OFF. Showing the state never writes to the
    // channel.
    EXPECT_TRUE(child<QRadioButton>(rig.page, "RB_OFF")->isChecked()) << "anything but 1 is off";
    EXPECT_TRUE(rig.written().empty()) << "showing the state sends nothing";
}

TEST(GimbalPage, WrongLengthIsLoggedAndChangesNothing)
{
    struct Case {
        uint16_t id;
        int dataBytes; // one too many
        // The length the page expects is the correct data size plus 31: set replies carry 8 bytes
        // (39), the channel reply carries 16 (47), and the camera state carries 4 (35).
        int expectedLength;
    };
    const Case cases[] = {{cmd::GimbalSet1Reply, 9, 39},
                          {cmd::GimbalSet2Reply, 7, 39},
                          {cmd::ChannelsReply, 17, 47},
                          {cmd::CameraStateReply, 3, 35}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        GimbalRig rig;
        // Pressing Write first leaves set 2 held, so the test can show that a frame of the wrong
        // length does not release it.
        rig.pressWrite(); // both sets: set 2 is held for the answer to set 1
        ASSERT_TRUE(rig.page.isSet2Pending());
        auto log = captureLog();
        std::vector<uint8_t> data(static_cast<size_t>(c.dataBytes), 77);
        const auto frame = reply(c.id, data);
        // The frame length is read from the header after the lead-in bytes. That value and the
        // expected one appear in the log line, with the id in four hex digits.
        const int length = kel::frameLength(frame.data() + kel::kLeadInSize);
        deliver(rig.channel, frame);
        char line[80];
        std::snprintf(line, sizeof line, "Ack Len:%d,desire Len:%d ,ID = 0x%.4x", length, c.expectedLength, c.id);
        EXPECT_TRUE(log->contains(line)) << log->text();
        EXPECT_TRUE(log->contains("Protocol"));
        // A rejected frame changes nothing: no update is pending, the boxes stay 0, the labels
        // still read "Disc.", no radio button is checked and set 2 is still held.
        EXPECT_FALSE(rig.page.isUpdatePending());
        for (int n = 1; n <= 16; ++n)
            EXPECT_EQ(rig.readBox(n)->value(), 0);
        EXPECT_EQ(rig.valueLabel(1)->text(), "Disc.");
        EXPECT_FALSE(child<QRadioButton>(rig.page, "RB_ON")->isChecked());
        EXPECT_FALSE(child<QRadioButton>(rig.page, "RB_OFF")->isChecked());
        // A damaged answer releases nothing.
        EXPECT_TRUE(rig.page.isSet2Pending());
        EXPECT_EQ(rig.written(), std::vector<uint16_t>{cmd::WriteGimbalSet1});
    }
}

TEST(GimbalPage, FrameOfLengthFortyForSetOneIsTheLoggedCase)
{
    GimbalRig rig;
    auto log = captureLog();
    // Nine data bytes instead of eight give a frame length of 40 against the expected 39. The
    // frame is logged and not applied, so box 1 stays 0.
    auto frame = reply(cmd::GimbalSet1Reply, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    ASSERT_EQ(kel::frameLength(frame.data() + kel::kLeadInSize), 40);
    deliver(rig.channel, frame);
    EXPECT_TRUE(log->contains("Ack Len:40,desire Len:39 ,ID = 0x02a1")) << log->text();
    EXPECT_EQ(rig.readBox(1)->value(), 0);
}

// ---------------------------------------------------------------- writing

TEST(GimbalPage, WriteTwiceWithoutEditingSendsNothingTheSecondTime)
{
    GimbalRig rig;
    // Only set 1 goes out on the first press; set 2 is held for its answer.
    rig.pressWrite();
    ASSERT_EQ(rig.written(), std::vector<uint16_t>{cmd::WriteGimbalSet1});
    const auto frameA = rig.channel.written()[0];
    EXPECT_EQ(frameA.size(), 42u);
    // Set 1 in byte order: w4, w1, w2, w3, w5..w8.
    EXPECT_EQ(payloadOf(frameA), (std::vector<uint8_t>{0, 150, 100, 100, 150, 80, 50, 0}));
    EXPECT_TRUE(rig.page.isSet2Pending());
    EXPECT_EQ(rig.page.lastWritten1(), setOf({0, 150, 100, 100, 150, 80, 50, 0}));
    EXPECT_EQ(rig.page.lastWritten2(), setOf({0, 100, 200, 250, 80, 150, 15, 0}));

    // Clearing the style sheet shows that a press restores the write boxes' style even when
    // nothing is sent.
    rig.writeBox(1)->setStyleSheet(QString());
    rig.pressWrite();
    EXPECT_EQ(rig.written().size(), 1u) << "unchanged values send nothing";
    EXPECT_EQ(rig.writeBox(1)->styleSheet(), qResources::instance()->spinBoxStyle(1));
}

TEST(GimbalPage, EditingOnlyW12SendsOneSetTwoFrame)
{
    GimbalRig rig;
    rig.pressWrite();
    // Changing only w12 leaves set 1 equal to its last-written copy, so the second press sends a
    // set 2 frame straight away; the new value lands in byte 0.
    rig.writeBox(12)->setValue(42);
    rig.pressWrite();
    const auto frames = rig.channel.written();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(kel::frameCommandId(frames[1].data() + kel::kLeadInSize), cmd::WriteGimbalSet2);
    EXPECT_EQ(frames[1].size(), 42u);
    EXPECT_EQ(payloadOf(frames[1]), (std::vector<uint8_t>{42, 100, 200, 250, 80, 150, 15, 0}));

    // Only the low byte of a box travels.
    rig.writeBox(1)->setValue(256);
    rig.pressWrite();
    const auto again = rig.channel.written();
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(kel::frameCommandId(again[2].data() + kel::kLeadInSize), cmd::WriteGimbalSet1);
    EXPECT_EQ(payloadOf(again[2])[1], 0);
}

TEST(GimbalPage, AnswerToSetOneReleasesSetTwoAndResetsTheLastWritten)
{
    GimbalRig rig;
    rig.pressWrite();
    const Set set1 = setOf({0, 150, 100, 100, 150, 80, 50, 0});
    // An answer to set 1 sends the held set 2, resets both last-written sets to filled(0x5A), and
    // is also shown as set 1 data, so box 1 reads byte 1, 150.
    deliver(rig.channel, reply(cmd::GimbalSet1Reply, std::vector<uint8_t>(set1.begin(), set1.end())));
    ASSERT_EQ(rig.written(), (std::vector<uint16_t>{cmd::WriteGimbalSet1, cmd::WriteGimbalSet2}));
    EXPECT_EQ(payloadOf(rig.channel.written()[1]), (std::vector<uint8_t>{0, 100, 200, 250, 80, 150, 15, 0}));
    EXPECT_FALSE(rig.page.isSet2Pending());
    EXPECT_EQ(rig.page.lastWritten1(), filled(0x5A));
    EXPECT_EQ(rig.page.lastWritten2(), filled(0x5A));
    EXPECT_EQ(rig.readBox(1)->value(), 150) << "the answer is also set-1 data";

    // The timer is restarted on the GUI thread, after the hand-over.
    EXPECT_FALSE(rig.page.resendTimer()->isActive());
    ASSERT_TRUE(kt9test::waitFor([&] { return rig.page.resendTimer()->isActive(); }));
    EXPECT_EQ(rig.page.resendTimer()->interval(), qPageGimbal::kResendMs);
    rig.page.resendTimer()->stop();

    // The next press sends both sets again.
    rig.pressWrite();
    // Because the last-written sets were reset, the next press sends set 1 again and holds set 2
    // again.
    EXPECT_EQ(rig.written(), (std::vector<uint16_t>{cmd::WriteGimbalSet1, cmd::WriteGimbalSet2, cmd::WriteGimbalSet1}));
    EXPECT_TRUE(rig.page.isSet2Pending());
    // A second answer releases set 2 once more; a third finds nothing held.
    deliver(rig.channel, reply(cmd::GimbalSet1Reply, std::vector<uint8_t>(set1.begin(), set1.end())));
    deliver(rig.channel, reply(cmd::GimbalSet1Reply, std::vector<uint8_t>(set1.begin(), set1.end())));
    // Of the two answers, only the first finds set 2 held, so two set 2 frames go out in total.
    EXPECT_EQ(rig.count(cmd::WriteGimbalSet2), 2u);
}

TEST(GimbalPage, HeldFrameIsRepeatedThreeTimesThenTheTimerStops)
{
    GimbalRig rig;
    rig.pressWrite();
    deliver(rig.channel, reply(cmd::GimbalSet1Reply, std::vector<uint8_t>(8, 1)));
    ASSERT_TRUE(kt9test::waitFor([&] { return rig.page.resendTimer()->isActive(); }));
    // Driven by hand: three ticks resend, the fourth stops.
    rig.page.resendTimer()->stop();
    rig.page.resendTimer()->start(qPageGimbal::kResendMs);
    // Each of the first three calls resends and raises resendCount to the tick number. The fourth
    // sends nothing, resets the count to 0 and stops the timer, which leaves 1 + 3 = 4 set 2
    // frames.
    for (int tick = 1; tick <= 3; ++tick) {
        rig.page.WriteDataHandler();
        EXPECT_EQ(rig.count(cmd::WriteGimbalSet2), static_cast<size_t>(1 + tick));
        EXPECT_EQ(rig.page.resendCount(), tick);
    }
    rig.page.WriteDataHandler();
    EXPECT_EQ(rig.count(cmd::WriteGimbalSet2), 4u);
    EXPECT_EQ(rig.page.resendCount(), 0);
    EXPECT_FALSE(rig.page.resendTimer()->isActive());
    const auto frames = rig.channel.written();
    for (size_t i = 2; i < frames.size(); ++i)
        EXPECT_EQ(frames[i], frames[1]) << "every repeat is the held frame";

    // And by the timer itself: once on the answer, three times at 200 ms.
    rig.pressWrite();
    deliver(rig.channel, reply(cmd::GimbalSet1Reply, std::vector<uint8_t>(8, 1)));
    EXPECT_TRUE(kt9test::waitFor([&] { return rig.count(cmd::WriteGimbalSet2) == 8; }, 3000));
    EXPECT_TRUE(kt9test::waitFor([&] { return !rig.page.resendTimer()->isActive(); }, 1000));
    // The timer stopped is the end of the repeats; nothing queued sends more.
    ASSERT_TRUE(kt9test::waitForQueued(rig.page));
    EXPECT_EQ(rig.count(cmd::WriteGimbalSet2), 8u);
}

} // namespace
