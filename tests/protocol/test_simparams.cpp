// The parameter load after a connect, as the window runs it: five reads on
// the command queue, answered by the simulated gimbal over a pty and decoded
// by the reply check.

#include "codec/cmdparams.h"
#include "codec/commandids.h"
#include "codec/commands.h"
#include "codec/replycheck.h"
#include "link/simpledevio.h"
#include "protocol/qcmdqueue.h"
#include "sim/handlers_params.h"
#include "support/logcapture.h"
#include "support/signallog.h"
#include "support/simfixture.h"
#include "support/waitfor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>

using namespace kel;
using kt9sim::DeviceProfile;
using kt9sim::LoaderState;
using kt9test::waitFor;

namespace {

// Members are destroyed in reverse declaration order, so the channel goes before the queue and
// recorder it feeds.
struct Rig {
    explicit Rig(const DeviceProfile& profile)
    {
        kt9sim::installParamHandlers(gimbal.sim(), profile);
        channel.addListener(&recorder);
        channel.addListener(&queue);
        log.watch(queue);
        // Both listeners are attached before the port opens, so no frame the gimbal sends can slip
        // past them.
        channel.onPortArrived(gimbal.path());
    }
    /// The last frame with this identifier decoded into R.
    template <class R>
    std::optional<R> last(uint16_t id)
    {
        // Walks a copy of the recorded events from newest to oldest and returns the first frame
        // with this identifier that decodes into R.
        const auto events = recorder.events();
        for (auto it = events.rbegin(); it != events.rend(); ++it) {
            // A fresh value-initialised record for each event, so each decode attempt starts from
            // zero.
            R record{};
            if (it->kind == kDevEventFrame && decodeReply(it->frame.data(), id, record))
                return record;
        }
        // Also the result when the reply has not arrived yet; the tests wait on has_value for that
        // reason.
        return std::nullopt;
    }

    kt9test::LogCapture logs;
    kt9test::SimGimbal gimbal;
    kt9test::EventRecorder recorder;
    qCmdQueue queue;
    SimpleDevIo channel;
    kt9test::SignalLog log;
};

using Set = std::array<uint8_t, 8>;
using Channels = std::array<int16_t, 8>;
// The camera state reply decoded as a single 32-bit value, used as R for last.
struct Camera {
    uint32_t state;
};

void loadParameters(Rig& rig)
{
    // Each read is paired with the reply identifier the queue waits for before it moves to the
    // next entry.
    const std::pair<uint16_t, uint16_t> reads[] = {
        {cmd::ReadVersions, cmd::VersionsReply},       {cmd::ReadCmuVersions, cmd::CmuVersionsReply},
        {cmd::ReadGimbalSet1, cmd::GimbalSet1Reply},   {cmd::ReadGimbalSet2, cmd::GimbalSet2Reply},
        {cmd::ReadCameraState, cmd::CameraStateReply},
    };
    for (const auto& [request, reply] : reads)
        ASSERT_TRUE(rig.queue.add(new cmd_t<vex::tagNoneParm>(request), reply));
    // Started only after all five are queued, so the run covers the whole list.
    rig.queue.start();
    ASSERT_TRUE(waitFor([&] { return rig.log.count("queuefinished(true)") == 1; }));
    // One position signal per completed read, in queue order, and then a single successful finish.
    EXPECT_EQ(rig.log.entries(), (std::vector<std::string>{"posChanged(1)", "posChanged(2)", "posChanged(3)",
                                                           "posChanged(4)", "posChanged(5)", "queuefinished(true)"}));
    // The queue logs that phrase when it repeats a read; its absence means every read was answered
    // the first time.
    EXPECT_FALSE(rig.logs.contains("try 3 times")) << "no read needed a resend";
}

struct ProfileCase {
    const char* name;
    LoaderState loader;
    // Whether the versions reply should carry that module's firmware and loader; when the module
    // sits in its loader, those fields read zero.
    bool imuVersions;
    bool cmuVersions;
};

void PrintTo(const ProfileCase& c, std::ostream* os)
{
    *os << c.name;
}

class ParameterLoad : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(ParameterLoad, AnsweredFromTheProfile)
{
    const ProfileCase& c = GetParam();
    DeviceProfile profile;
    profile.loader = c.loader;
    // Values not left at their defaults, so a match shows the reply really came from this profile.
    profile.mcVersion = 0x01000207;
    profile.imuHardwareId = 4242;
    profile.cameraState = 1;
    Rig rig(profile);
    loadParameters(rig);

    const auto versions = rig.last<ack_versions>(cmd::VersionsReply);
    ASSERT_TRUE(versions);
    EXPECT_EQ(versions->mcVersion, 0x01000207u);
    EXPECT_EQ(versions->imuHardwareId, 4242u);
    // In the imu_in_loader row imuVersions is false, so both IMU fields are expected to be 0.
    EXPECT_EQ(versions->imuFirmware, c.imuVersions ? profile.imuFirmware : 0u);
    EXPECT_EQ(versions->imuLoader, c.imuVersions ? profile.imuLoader : 0u);
    const auto cmu = rig.last<ack_cmu_versions>(cmd::CmuVersionsReply);
    ASSERT_TRUE(cmu);
    EXPECT_EQ(cmu->firmware, c.cmuVersions ? profile.cmuFirmware : 0u);
    EXPECT_EQ(cmu->loader, c.cmuVersions ? profile.cmuLoader : 0u);
    // The optional is compared with the profile's array directly; a missing reply fails the check
    // as well.
    EXPECT_EQ(rig.last<Set>(cmd::GimbalSet1Reply), profile.set1);
    EXPECT_EQ(rig.last<Set>(cmd::GimbalSet2Reply), profile.set2);
    const auto camera = rig.last<Camera>(cmd::CameraStateReply);
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->state, 1u);
}

INSTANTIATE_TEST_SUITE_P(Table, ParameterLoad,
                         ::testing::Values(ProfileCase{"running", LoaderState::None, true, true},
                                           ProfileCase{"cmu_in_loader", LoaderState::Cmu, true, false},
                                           ProfileCase{"imu_in_loader", LoaderState::Imu, false, true}),
                         [](const ::testing::TestParamInfo<ProfileCase>& info) {
                             return std::string(info.param.name);
                         });

// Writes are stored: the answer and every later read carry the new bytes.
TEST(SimParams, WritesAreStoredAndReadBack)
{
    Rig rig(DeviceProfile{});
    const Set written{{1, 2, 3, 4, 5, 6, 7, 8}};
    // Written straight to the channel, bypassing the queue; the reply to this write already
    // carries the stored bytes.
    GimbalParamFrame write(cmd::WriteGimbalSet2, written.data());
    ASSERT_TRUE(rig.channel.write(write.data(), write.size()));
    ASSERT_TRUE(waitFor([&] { return rig.last<Set>(cmd::GimbalSet2Reply).has_value(); }));
    EXPECT_EQ(rig.last<Set>(cmd::GimbalSet2Reply), written);

    rig.channel.sendCommand(cmd::CameraChargeOn);
    rig.channel.sendCommand(cmd::ReadCameraState);
    rig.channel.sendCommand(cmd::ReadChannels);
    ASSERT_TRUE(waitFor([&] { return rig.recorder.frameIds().size() == 3; }));
    EXPECT_EQ(rig.last<Camera>(cmd::CameraStateReply)->state, 1u);
    EXPECT_TRUE(rig.last<Channels>(cmd::ChannelsReply).has_value());

    // Cleared so that last only finds replies from the reload below.
    rig.recorder.clear();
    loadParameters(rig);
    // The set written earlier survives into the later read, while set1 keeps the default profile's
    // value.
    EXPECT_EQ(rig.last<Set>(cmd::GimbalSet2Reply), written);
    EXPECT_EQ(rig.last<Set>(cmd::GimbalSet1Reply), DeviceProfile{}.set1);
}

// A main controller in its loader answers the link request only.
TEST(SimParams, MainControllerLoaderAnswersNoReads)
{
    DeviceProfile profile;
    profile.loader = LoaderState::MainController;
    Rig rig(profile);
    rig.channel.sendCommand(cmd::ReadVersions);
    rig.channel.sendCommand(cmd::LinkRequest);
    // The gimbal answers in the order it was asked: an answer to the read
    // would come before the link reply.
    ASSERT_TRUE(waitFor([&] {
        // Because the gimbal replies in order, by the time the link reply is recorded any answer
        // to the earlier read would already be recorded too.
        const std::vector<uint16_t> ids = rig.recorder.frameIds();
        return std::find(ids.begin(), ids.end(), cmd::LinkReply) != ids.end();
    }));
    EXPECT_EQ(rig.recorder.frameIds(), std::vector<uint16_t>{cmd::LinkReply});
    // The link reply carries 0xFE in its result byte.
    EXPECT_EQ(rig.recorder.events().back().frame[kOffResult], 0xFE);
    // The read did reach the gimbal once; it was simply left unanswered.
    EXPECT_EQ(rig.gimbal->requestCount(cmd::ReadVersions), 1u);
}

} // namespace
