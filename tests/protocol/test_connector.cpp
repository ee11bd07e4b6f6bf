// The connection manager on the real channel, against the simulated gimbal
// over a pseudo-terminal.

#include "codec/commandids.h"
#include "codec/framecodec.h"
#include "link/simpledevio.h"
#include "protocol/qconnector.h"
#include "sim/handlers_params.h"
#include "support/childprocess.h"
#include "support/logcapture.h"
#include "support/signallog.h"
#include "support/simfixture.h"
#include "support/waitfor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

using namespace kel;
using kt9test::waitFor;
using Signals = std::vector<std::string>;

namespace {

// Declaration order is destruction order in reverse: the channel goes first,
// so no event reaches a listener that is gone.
struct Rig {
    explicit Rig(const kt9sim::DeviceProfile& profile = {}, kt9sim::Options options = {}) : gimbal(options)
    {
        kt9sim::installParamHandlers(gimbal.sim(), profile);
        channel.addListener(&recorder);
        channel.addListener(&connector);
        log.watch(connector);
    }
    /// Opens the port and waits for `entries` signals.
    bool plugIn(size_t entries)
    {
        channel.onPortArrived(gimbal.path());
        return waitFor([&] { return log.entries().size() >= entries; });
    }
    bool waitSignals(size_t entries)
    {
        return waitFor([&] { return log.entries().size() >= entries; });
    }
    /// Pulls the port out and returns the signals before its disconnection.
    /// The listener stops before the disconnection is announced, so every
    /// signal a received frame causes comes before it: nothing is missing
    /// from the list, however late the machine delivered it.
    Signals unplugAndSettle()
    {
        const size_t before = log.count("connectionChanged(false)");
        channel.onPortRemoved(gimbal.path());
        if (!waitFor([&] { return log.count("connectionChanged(false)") > before; }))
            return {"no connectionChanged(false) after the unplug"};
        Signals entries = log.entries();
        if (entries.back() != "connectionChanged(false)")
            return {"the unplug's connectionChanged(false) is not the last signal"};
        entries.pop_back();
        return entries;
    }

    kt9test::LogCapture logs;
    kt9test::SimGimbal gimbal;
    kt9test::EventRecorder recorder;
    qConnector connector;
    SimpleDevIo channel;
    kt9test::SignalLog log;
};

std::vector<uint8_t> expectedRequest(uint16_t id, std::vector<uint8_t> payload)
{
    auto frame = makeFrame(id, payload.data(), static_cast<int>(payload.size()));
    fillChecksumWith(frame.data(), static_cast<int>(frame.size()), kDefaultCrcSeed);
    return frame;
}

TEST(Connector, PortOpenSendsTheLinkFramesAndTheFirstReplyConnectsOnce)
{
    // Declared before the rig: the simulator thread records into them until
    // the rig stops it.
    std::mutex lock;
    std::vector<std::vector<uint8_t>> requests; // with the lead-in put back
    Rig rig;
    EXPECT_EQ(qConnector::instance(), &rig.connector);
    EXPECT_EQ(rig.connector.loaderDevice(), -1);
    auto record = [&](const kt9sim::Request& request) {
        std::vector<uint8_t> bytes{0x55, 0xAA, 0x55, 0xAA};
        bytes.insert(bytes.end(), request.frame, request.frame + request.length);
        std::lock_guard<std::mutex> guard(lock);
        requests.push_back(std::move(bytes));
    };
    rig.gimbal->on(cmd::ModuleInfoRequest, [&](const kt9sim::Request& r, kt9sim::Replier&) { record(r); });
    rig.gimbal->on(cmd::LinkRequest, [&](const kt9sim::Request& r, kt9sim::Replier& out) {
        record(r);
        out.reply(cmd::LinkReply, 0);
    });

    ASSERT_TRUE(rig.plugIn(2));
    // Anything more these two replies caused would show in the totals below,
    // taken once the port is pulled and nothing more can come.
    EXPECT_EQ(rig.log.entries(), (Signals{"connectionChanged(true)", "dataTransfer(false)"}));
    {
        std::lock_guard<std::mutex> guard(lock);
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].size(), 36u);
        EXPECT_EQ(requests[0], expectedRequest(cmd::ModuleInfoRequest, {0x01, 0x00}));
        EXPECT_EQ(requests[1].size(), 34u);
        EXPECT_EQ(requests[1], expectedRequest(cmd::LinkRequest, {}));
    }
    EXPECT_EQ(rig.gimbal->framesReceived(), 2u);
    EXPECT_TRUE(rig.connector.isConnected());
    EXPECT_EQ(rig.connector.loaderDevice(), 0);
    EXPECT_FALSE(rig.connector.isLoaderMode());
    EXPECT_EQ(rig.connector.linkForm(), 1);

    // Later link replies connect nothing more; every frame of any identifier
    // is traffic.
    rig.gimbal->sendFrame(cmd::LinkReply, 0, {});
    rig.gimbal->sendFrame(cmd::DeviceStatus, 0, {1, 2});
    rig.gimbal->sendFrame(cmd::ChannelsReply, 0, std::vector<uint8_t>(16, 0));
    rig.gimbal->sendFrame(cmd::LinkReply, 0, {});
    ASSERT_TRUE(rig.waitSignals(6));

    // Pulled out: disconnected. Plugged in again: connected anew.
    const Signals settled = rig.unplugAndSettle();
    EXPECT_EQ(rig.recorder.frameIds().size(), 5u);
    EXPECT_EQ(std::count(settled.begin(), settled.end(), "dataTransfer(false)"), 5);
    EXPECT_EQ(std::count(settled.begin(), settled.end(), "connectionChanged(true)"), 1);
    EXPECT_EQ(settled.size(), 6u) << testing::PrintToString(settled);
    EXPECT_EQ(rig.log.entries().size(), 7u);
    EXPECT_FALSE(rig.connector.isConnected());
    ASSERT_TRUE(rig.plugIn(9));
    EXPECT_EQ(rig.log.count("connectionChanged(true)"), 2u);
    EXPECT_EQ(rig.gimbal->requestCount(cmd::ModuleInfoRequest), 2u);
}

struct LoaderCase {
    const char* name;
    kt9sim::LoaderState loader;
    kt9sim::LinkForm form;
    uint8_t linkResult;
    Signals expected;
    int loaderDevice;
    bool loaderMode;
    int linkForm;
    const char* line; // the "CONNECT" line, or nullptr for none
};

void PrintTo(const LoaderCase& c, std::ostream* os)
{
    *os << c.name;
}

class LoaderDetection : public ::testing::TestWithParam<LoaderCase> {};

TEST_P(LoaderDetection, FromTheLinkReply)
{
    const LoaderCase& c = GetParam();
    kt9sim::DeviceProfile profile;
    profile.loader = c.loader;
    profile.linkForm = c.form;
    kt9sim::Options options;
    options.linkResult = c.linkResult;
    Rig rig(profile, options);

    ASSERT_TRUE(rig.plugIn(c.expected.size())) << testing::PrintToString(rig.log.entries());
    // Anything more would show in the list taken after the unplug below.
    EXPECT_EQ(rig.log.entries(), c.expected);
    EXPECT_EQ(rig.connector.loaderDevice(), c.loaderDevice);
    EXPECT_EQ(rig.connector.isLoaderMode(), c.loaderMode);
    EXPECT_EQ(rig.connector.linkForm(), c.linkForm);
    if (c.line) {
        EXPECT_TRUE(rig.logs.contains("[CONNECT  @")) << rig.logs.text();
        EXPECT_TRUE(rig.logs.contains(std::string("] ") + c.line + "\n")) << rig.logs.text();
    } else {
        EXPECT_FALSE(rig.logs.contains("[CONNECT")) << rig.logs.text();
    }

    // A later plain link reply is only traffic; a reported loader stays.
    rig.gimbal->sendFrame(cmd::LinkReply, 0, {});
    ASSERT_TRUE(rig.waitSignals(c.expected.size() + 1));
    EXPECT_EQ(rig.connector.loaderDevice(), c.loaderMode ? c.loaderDevice : 0);
    EXPECT_EQ(rig.connector.isLoaderMode(), c.loaderMode);
    Signals expected = c.expected;
    expected.push_back("dataTransfer(false)");
    EXPECT_EQ(rig.unplugAndSettle(), expected);
}

using kt9sim::LinkForm;
using kt9sim::LoaderState;
INSTANTIATE_TEST_SUITE_P(
    Table, LoaderDetection,
    ::testing::Values(
        LoaderCase{"usb_main_controller",
                   LoaderState::MainController,
                   LinkForm::Usb,
                   0,
                   {"deviceAbnormal(1)", "connectionChanged(true)", "dataTransfer(false)"},
                   1,
                   true,
                   1,
                   "Main Controller is in loader mode. Connect type :USB"},
        LoaderCase{"usb_cmu",
                   LoaderState::Cmu,
                   LinkForm::Usb,
                   0,
                   {"deviceAbnormal(12)", "connectionChanged(true)", "dataTransfer(false)"},
                   12,
                   true,
                   1,
                   "CMU is in loader mode. Connect type :USB"},
        LoaderCase{"usb_imu",
                   LoaderState::Imu,
                   LinkForm::Usb,
                   0,
                   {"connectionChanged(true)", "dataTransfer(false)", "deviceAbnormal(2)", "dataTransfer(false)"},
                   2,
                   true,
                   1,
                   "IMU is in loader mode. Connect type :USB"},
        LoaderCase{"can_none",
                   LoaderState::None,
                   LinkForm::Can,
                   0,
                   {"dataTransfer(false)", "connectionChanged(true)", "dataTransfer(false)"},
                   0,
                   false,
                   0,
                   nullptr},
        LoaderCase{"can_main_controller",
                   LoaderState::MainController,
                   LinkForm::Can,
                   0,
                   {"dataTransfer(false)", "deviceAbnormal(1)", "connectionChanged(true)", "dataTransfer(false)"},
                   1,
                   true,
                   0,
                   "Main Controller is in loader mode. Connect type :CAN"},
        LoaderCase{"can_led",
                   LoaderState::None,
                   LinkForm::Can,
                   0x40,
                   {"dataTransfer(false)", "deviceAbnormal(4)", "connectionChanged(true)", "dataTransfer(false)"},
                   4,
                   true,
                   0,
                   "LED is in loader mode."},
        LoaderCase{"can_other_module",
                   LoaderState::None,
                   LinkForm::Can,
                   0x30,
                   {"dataTransfer(false)", "connectionChanged(true)", "dataTransfer(false)"},
                   3,
                   true,
                   0,
                   "In loader mode. deviceID = 0x03"}),
    [](const ::testing::TestParamInfo<LoaderCase>& info) { return std::string(info.param.name); });

// Loader mode holds until the port opens again; the reopening does not touch
// the connected flag (a replaced port closes without a disconnect event).
TEST(Connector, ReopeningThePortStartsDetectionAfresh)
{
    kt9sim::DeviceProfile profile;
    profile.loader = LoaderState::MainController;
    Rig rig(profile);
    ASSERT_TRUE(rig.plugIn(3));
    ASSERT_EQ(rig.connector.loaderDevice(), 1);

    rig.gimbal->setLinkResult(0); // flashed and restarted
    rig.log.clear();
    rig.channel.onPortArrived(rig.gimbal.path());
    ASSERT_TRUE(rig.waitSignals(1));
    EXPECT_EQ(rig.connector.loaderDevice(), 0);
    EXPECT_FALSE(rig.connector.isLoaderMode());
    EXPECT_TRUE(rig.connector.isConnected());
    EXPECT_EQ(rig.unplugAndSettle(), Signals{"dataTransfer(false)"});
}

// Lost link requests (or a device not ready when its port appears): the
// request goes out again on the resend tick until a link reply comes, and
// the first reply still decides.
TEST(Connector, LinkRequestIsResentUntilTheDeviceAnswers)
{
    kt9sim::Options options;
    options.dropConnects = 2;
    Rig rig({}, options);
    rig.channel.onPortArrived(rig.gimbal.path());
    ASSERT_TRUE(waitFor([&] { return rig.log.count("connectionChanged(true)") == 1; }, 15000))
        << testing::PrintToString(rig.log.entries());
    EXPECT_GE(rig.gimbal->requestCount(cmd::LinkRequest), 3u);
    EXPECT_EQ(rig.log.entries().front(), "connectionChanged(true)");
    EXPECT_EQ(rig.connector.loaderDevice(), 0);
    EXPECT_FALSE(rig.connector.awaitingLinkReply());
    // The next tick finds the reply in and stops.
    rig.connector.resendLinkRequest();
    EXPECT_FALSE(rig.connector.resendActive());
}

// The tick driven by hand: each one writes the request while no reply came;
// none after the port closed.
TEST(Connector, ResendTickWritesOnlyWhileAReplyIsAwaited)
{
    Rig rig;
    rig.gimbal->setSilent(true);
    rig.channel.onPortArrived(rig.gimbal.path());
    ASSERT_TRUE(waitFor([&] { return rig.gimbal->requestCount(cmd::LinkRequest) == 1; }));
    EXPECT_TRUE(rig.connector.awaitingLinkReply());
    rig.connector.resendLinkRequest();
    rig.connector.resendLinkRequest();
    EXPECT_TRUE(waitFor([&] { return rig.gimbal->requestCount(cmd::LinkRequest) >= 3; }));
    EXPECT_FALSE(rig.connector.isConnected());

    rig.channel.onPortRemoved(rig.gimbal.path());
    EXPECT_FALSE(rig.connector.awaitingLinkReply());
    rig.connector.resendLinkRequest();
    EXPECT_FALSE(rig.connector.resendActive());
}

// Kinds the serial channel never posts, delivered by hand.
TEST(Connector, SendingAndConnectFailureEvents)
{
    kt9test::SignalLog log;
    qConnector connector;
    log.watch(connector);
    DevEvent event;
    event.kind = qConnector::kDevEventSending;
    connector.onDevEvent(&event);
    event.kind = qConnector::kDevEventConnectFail;
    connector.onDevEvent(&event);
    EXPECT_EQ(log.entries(), (Signals{"dataTransfer(true)", "connectFail()"}));
    EXPECT_FALSE(connector.isConnected());
}

// kt9-sim as started by hand, with the loader option.
TEST(Connector, SimProgramWithAMainControllerInItsLoader)
{
    kt9test::ChildProcess sim;
    ASSERT_TRUE(sim.start(KT9_SIM_PATH, {"--loader", "mc"}));
    const std::string line = sim.readLine(5000);
    ASSERT_EQ(line.rfind("PORT /dev/", 0), 0u) << line;

    kt9test::SignalLog log;
    qConnector connector;
    log.watch(connector);
    {
        SimpleDevIo channel;
        channel.addListener(&connector);
        channel.onPortArrived(line.substr(5));
        ASSERT_TRUE(waitFor([&] { return log.entries().size() >= 3; }));
        EXPECT_EQ(log.entries(), (Signals{"deviceAbnormal(1)", "connectionChanged(true)", "dataTransfer(false)"}));
    }
    sim.terminate();
    EXPECT_EQ(sim.wait(5000), 0);

    kt9test::ChildProcess bad;
    ASSERT_TRUE(bad.start(KT9_SIM_PATH, {"--link-form", "serial"}));
    EXPECT_EQ(bad.wait(5000), 2);
    EXPECT_NE(bad.err().find("--link-form needs usb or can"), std::string::npos) << bad.err();
}

} // namespace
