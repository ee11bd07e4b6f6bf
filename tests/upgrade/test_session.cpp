// The flash session: the one stall rule with its tick driven by hand on a
// channel that never answers, the verify's fresh allowance, the form each
// module is started in as the engine puts it on the wire, the outcomes a
// start, a refusal and a silent device end in, and whole flashes against the
// simulated gimbal over a pty.

#include "config/qappmodel.h"
#include "link/simpledevio.h"
#include "sim/handlers_flash.h"
#include "support/fakechannel.h"
#include "support/logcapture.h"
#include "support/simfixture.h"
#include "support/waitfor.h"
#include "upgrade/devupgrade.h"
#include "upgrade/flashsession.h"
#include "upgradetestutil.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

using kel::DevUpgrade;
using kel::FlashSession;
using Outcome = kel::FlashSession::Outcome;
using kt9test::waitFor;

namespace {

// Drives FlashSession, which wraps a DevUpgrade engine, and checks each way a flash ends through
// the outcome and reason of the finished signal. SilentSession puts the engine on a FakeChannel
// whose answers are injected with reply() and slows the engine's own timer. Only hand-driven
// session ticks and explicit handleTimeout calls then move the flash, and written frames are kept
// for inspection. FormPerModule checks the first frame and packet layout each module and form
// produce. SessionOnSim runs whole flashes over a pty against the simulated gimbal with its flash
// handlers installed. The two constants are the status query the engine sends first and the reply
// id the tests inject.
constexpr uint16_t kStatusQuery = 0x0101;
constexpr uint16_t kStatusReply = 0x0102;

// finished carries the outcome first and the reason second. Both helpers read the first emission
// only, so callers check the count before using them.
Outcome outcomeOf(const QSignalSpy& finished)
{
    return finished.at(0).at(0).value<Outcome>();
}
QString reasonOf(const QSignalSpy& finished)
{
    return finished.at(0).at(1).toString();
}

QByteArray bytesOf(const std::vector<uint8_t>& v)
{
    // Copies the byte vector into a QByteArray, the type startImage takes.
    return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

// ------------------------------------------------- a channel that never answers

class SilentSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        kt9test::wireEffects(engine, channel);
        // The engine listens on the fake channel, so frames injected with reply() reach it at
        // once.
        channel.addListener(&engine);
        // Only the session's ticks, driven by hand, decide; the engine's own
        // tick is called where a test needs it.
        engine.setTickIntervalMs(60 * 60 * 1000);
    }
    void TearDown() override
    {
        // Resets the engine, then detaches it from the channel, reversing SetUp.
        engine.reset();
        channel.removeListener(&engine);
    }

    // Writes the bytes into the temporary directory; a failed write fails the test but still
    // returns the path.
    QString file(const QString& name, const std::vector<uint8_t>& bytes)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(kt9test::writeBytes(path, bytes));
        return path;
    }
    void tick(int times)
    {
        // Calls the session's tick directly, so a count of ticks stands for elapsed time without
        // waiting on the timer.
        for (int i = 0; i < times; ++i)
            session.tick();
    }
    std::vector<kt9test::SentFrame> sent() const
    {
        // Parses every frame written to the fake channel so far, oldest first.
        std::vector<kt9test::SentFrame> frames;
        for (const auto& bytes : channel.written())
            frames.push_back(kt9test::parseSent(bytes));
        return frames;
    }

    kt9test::LogCapture logs;
    QTemporaryDir dir;
    kt9test::FakeChannel channel;
    DevUpgrade engine;
    // session is built after engine, which it is given, and the spies after session, so they are
    // attached before any flash starts.
    FlashSession session{engine};
    QSignalSpy finished{&session, &FlashSession::finished};
    QSignalSpy stalled{&session, &FlashSession::stalled};
};

TEST_F(SilentSession, The161stUnchangedTickIsTheStallAndTheNextReportsIt)
{
    ASSERT_TRUE(session.startImage(1, bytesOf(kt9test::makeImage(1000))));
    EXPECT_TRUE(session.timer()->isActive());
    // At 100 ms a tick, 160 ticks make the 16 s named in the reason.
    EXPECT_EQ(session.timer()->interval(), 100);

    tick(160);
    EXPECT_EQ(session.unchangedTicks(), 160) << "the wait for the loader counts from the start";
    EXPECT_EQ(stalled.count(), 0) << "160 unchanged ticks are still patience";
    EXPECT_FALSE(engine.isIdle());

    // The 161st unchanged tick stalls: the engine is finished with result 0 and the count starts
    // over, but finished is held back.
    tick(1);
    EXPECT_EQ(stalled.count(), 1);
    EXPECT_TRUE(engine.isIdle()) << "the engine was made to finish";
    EXPECT_EQ(engine.result(), 0);
    EXPECT_EQ(session.unchangedTicks(), 0);
    EXPECT_EQ(finished.count(), 0) << "the outcome comes with the next tick";

    // The next tick turns the stall into the Stalled outcome and stops the timer; later ticks emit
    // nothing more.
    tick(1);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(outcomeOf(finished), Outcome::Stalled);
    EXPECT_EQ(reasonOf(finished), "no progress for 16 s: the device stopped answering (Upgrade timeout!)");
    EXPECT_FALSE(session.isRunning());
    EXPECT_FALSE(session.timer()->isActive());
    tick(5);
    EXPECT_EQ(finished.count(), 1) << "one outcome a flash";
}

TEST_F(SilentSession, AShortenedRuleStillCountsTheSameWay)
{
    session.setTickIntervalMs(50);
    // With 99 stall ticks the 100th unchanged tick stalls, just as the 161st does for 160. The
    // reason reports 99 ticks of 50 ms as 5 s.
    session.setStallTicks(99);
    ASSERT_TRUE(session.startImage(3, bytesOf(kt9test::makeImage(600))));
    EXPECT_EQ(session.timer()->interval(), 50);
    tick(99);
    EXPECT_EQ(stalled.count(), 0);
    tick(1);
    EXPECT_EQ(stalled.count(), 1);
    tick(1);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(reasonOf(finished), "no progress for 5 s: the device stopped answering (Upgrade timeout!)");
}

TEST_F(SilentSession, TheVerifyStartRestartsTheCount)
{
    // An empty CAN-form image: start and end packet, then the verify.
    QSignalSpy verifyStarted(&session, &FlashSession::verifyStarted);
    // The empty image is started as module 3, which takes the CAN form.
    ASSERT_TRUE(session.startImage(3, QByteArray()));
    // After status 0x10 the engine is in its loader, so no entry frame is sent; two engine ticks
    // then put the start packet out.
    channel.reply(kStatusReply, 0x10);
    ASSERT_TRUE(engine.isInLoader());
    engine.handleTimeout();
    engine.handleTimeout();
    ASSERT_EQ(sent().back().id, 0x0FA2) << "the start packet";
    // Each injected answer moves the engine to its next frame: the start's answer brings the end
    // packet, and the end's answer brings the verify request.
    channel.reply(0x0FA3);
    ASSERT_EQ(sent().back().id, 0x0FA6) << "the end packet";
    channel.reply(0x0FA7);
    ASSERT_EQ(sent().back().id, 0x0FA8) << "the verify request";

    // The start of the verify reaches the session through the event loop,
    // after these ticks.
    tick(151);
    // The count reads 150 after 151 ticks, and it is cleared only once waitFor runs the event loop
    // and verifyStarted is delivered.
    EXPECT_EQ(session.unchangedTicks(), 150);
    ASSERT_TRUE(waitFor([&] { return verifyStarted.count() == 1; }));
    EXPECT_EQ(session.unchangedTicks(), 0);
    // From the verify start the full 160 ticks pass again before the 161st stalls.
    tick(160);
    EXPECT_EQ(stalled.count(), 0) << "the verify has its own 16 s";
    tick(1);
    EXPECT_EQ(stalled.count(), 1);
    tick(1);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(outcomeOf(finished), Outcome::Stalled);
}

TEST_F(SilentSession, ARefusedPacketIsRefused)
{
    QSignalSpy refused(&session, &FlashSession::refused);
    ASSERT_TRUE(session.startImage(1, bytesOf(kt9test::makeImage(1000))));
    // After this status two engine ticks bring the start packet with no entry frame.
    channel.reply(kStatusReply, 0xFA);
    engine.handleTimeout();
    engine.handleTimeout();
    ASSERT_EQ(sent().back().id, 0x0233);
    // Answering the start packet with 1 is a refusal: the engine goes idle, and the refused
    // signal, delivered through the event loop, carries that 1.
    channel.reply(0x0234, 1);
    ASSERT_TRUE(engine.isIdle());
    ASSERT_TRUE(waitFor([&] { return refused.count() == 1; }));
    EXPECT_EQ(refused.at(0).at(0).toInt(), 1);
    // The Refused outcome still waits for the session's next tick.
    tick(1);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(outcomeOf(finished), Outcome::Refused);
    EXPECT_EQ(reasonOf(finished), "the device refused a packet (Upgrade Error!)");
}

// The engine's first outcome stands: a stall noticed just as the device's
// last answer came, or a late call after a failure, does not turn it round.
TEST_F(SilentSession, TheFirstOutcomeStands)
{
    const auto image = kt9test::makeImage(100);
    engine.setTarget(1, 0, 1);
    // Target (1, 0, 1) gives the direct form, and 100 bytes need one data packet.
    engine.upgradeFromBuffer(image.data(), static_cast<int>(image.size()), 1);
    channel.reply(kStatusReply, 0xFA);
    engine.handleTimeout();
    engine.handleTimeout();
    // One answer of 0 each for start, the single data packet and end ends the upgrade in success.
    for (uint16_t ack : {0x0234, 0x0236, 0x0241})
        channel.reply(ack, 0);
    ASSERT_TRUE(engine.isIdle()) << logs.text();
    ASSERT_EQ(engine.result(), 1);
    // A late finish(false) after success leaves result 1 and progress 100.
    engine.finish(false);
    EXPECT_EQ(engine.result(), 1) << "a stall after the success";
    EXPECT_EQ(engine.progress(), 100);

    // A second run failed by finish(false) stays failed through finish(true) and
    // onUpgradeFinished(0).
    engine.upgradeFromBuffer(image.data(), static_cast<int>(image.size()), 1);
    engine.finish(false);
    engine.finish(true);
    engine.onUpgradeFinished(0);
    EXPECT_EQ(engine.result(), 0) << "a failure stays one";
    EXPECT_TRUE(engine.isIdle());
}

// The hang-up is known at once, so the flash ends at once, in the transfer
// or before it; only a direct-form module asked into its loader may take its
// port away for a while, as it restarts and comes back as a new device.
TEST_F(SilentSession, ALostLinkEndsTheFlashAtOnceUnlessTheModuleIsRestarting)
{
    bool lost = false;
    // The session consults this predicate on its ticks, so flipping lost stands for the hang-up.
    session.setLinkLost([&] { return lost; });
    const struct {
        const char* what;
        int module;
        std::function<void()> reach;
        // Ticks with the link lost that still end nothing.
        int toleratedTicks;
        const char* reason;
    } cases[] = {
        {"before the device answered", 1, [] {}, 0, "the device was lost before the transfer began"},
        {"in the transfer", 1,
         [&] {
             channel.reply(kStatusReply, 0xFA);
             engine.handleTimeout();
             engine.handleTimeout();
             channel.reply(0x0234, 0);
         },
         0, "the device was lost during the transfer"},
        {"a CAN-form module asked into its loader", 3, [&] { channel.reply(kStatusReply, 0x00); }, 0,
         "the device was lost before the transfer began"},
        {"the main controller asked into its loader", 1, [&] { channel.reply(kStatusReply, 0x00); },
         FlashSession::kReturnTicks, "the device was lost before the transfer began"},
    };
    // Each case reaches its stage, lets three ticks pass with the link up, then drops the link and
    // ticks through its tolerance.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        lost = false;
        finished.clear();
        ASSERT_TRUE(session.startImage(c.module, bytesOf(kt9test::makeImage(600))));
        c.reach();
        tick(3);
        lost = true;
        tick(c.toleratedTicks);
        EXPECT_EQ(finished.count(), 0);
        // Only the main controller after a not-in-loader status tolerates kReturnTicks lost ticks;
        // the CAN-form module in the same state gets none.
        if (c.toleratedTicks > 0) {
            // A port that came back restarts the allowance.
            lost = false;
            tick(1);
            lost = true;
            tick(c.toleratedTicks);
            EXPECT_EQ(finished.count(), 0);
        }
        // One lost tick beyond the tolerance ends the flash as DeviceLost, never as a stall.
        tick(1);
        ASSERT_EQ(finished.count(), 1);
        EXPECT_EQ(outcomeOf(finished), Outcome::DeviceLost);
        EXPECT_EQ(reasonOf(finished), c.reason);
        EXPECT_TRUE(engine.isIdle()) << "the engine was made to finish";
        EXPECT_EQ(stalled.count(), 0);
        EXPECT_FALSE(session.isRunning());
    }
}

// A start that does not happen sends nothing and is reported, with why, by
// the next tick like any other outcome.
TEST_F(SilentSession, AStartThatDoesNotHappenIsNotStartedWithItsReason)
{
    const QString bin = file("mc.bin", kt9test::makeImage(300));
    const QString missing = dir.filePath("missing.bin");
    // kMaxImageBytes + 1 is one byte over the engine's limit. A missing file is refused by the
    // engine in the direct form but reported as unreadable in the CAN form. Module 5 has no direct
    // form, and the gimbal form belongs to module 2.
    struct Case {
        const char* what;
        std::function<bool()> start;
        const char* reason;
    } const cases[] = {
        {"an image larger than the engine takes",
         [&] { return session.startImage(4, QByteArray(DevUpgrade::kMaxImageBytes + 1, 'x')); },
         "the upgrade engine refused the image"},
        {"a direct-form file the engine cannot open",
         [&] { return session.startFile(1, missing, FlashSession::Form::Direct); },
         "the upgrade engine refused the image"},
        {"a CAN-form file that cannot be read", [&] { return session.startFile(3, missing, FlashSession::Form::Can); },
         "cannot be read"},
        {"a module without a direct form", [&] { return session.startFile(5, bin, FlashSession::Form::Direct); },
         "module 5 has no direct form"},
        {"the gimbal form elsewhere", [&] { return session.startFile(1, bin, FlashSession::Form::Gimbal); },
         "the gimbal form is the IMU's (module 2) only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        finished.clear();
        // Each failed start returns false and writes nothing; the NotStarted outcome and its
        // reason arrive on the next tick, after which the timer is stopped.
        EXPECT_FALSE(c.start());
        EXPECT_TRUE(channel.written().empty());
        EXPECT_EQ(finished.count(), 0);
        tick(1);
        ASSERT_EQ(finished.count(), 1);
        EXPECT_EQ(outcomeOf(finished), Outcome::NotStarted);
        EXPECT_EQ(reasonOf(finished), c.reason);
        EXPECT_FALSE(session.timer()->isActive());
    }

    // An upgrade another part of the program runs is not taken over.
    engine.upgradeMc(bin);
    ASSERT_TRUE(engine.isUpgrading());
    const size_t before = channel.written().size();
    finished.clear();
    // The session must refuse module 12 without writing a frame or disturbing the engine's running
    // upgrade.
    EXPECT_FALSE(session.startImage(12, bytesOf(kt9test::makeImage(300))));
    tick(1);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(outcomeOf(finished), Outcome::NotStarted);
    EXPECT_EQ(reasonOf(finished), "another upgrade is under way");
    EXPECT_EQ(channel.written().size(), before);
    EXPECT_TRUE(engine.isUpgrading());
}

// ------------------------------------------------------------ the form per module

enum class Source { Image, File };

// One row per module and source; for File rows the enciphered flag follows the file name.
struct FormCase {
    const char* name;
    int module;
    Source source;
    const char* fileName;    // File: its name, which decides the enciphered flag
    FlashSession::Form form; // File: the form asked for
    uint16_t firstFrame;     // what goes out at the start
    uint16_t entry;          // after a status "not in the loader" (0: no entry)
    uint16_t startPacket;    // the first queued packet
    uint16_t dataPacket;     // the second queued packet
    int dataSize;            // its size on the wire
    int flag;                // its enciphered flag (-1: not checked)
};

void PrintTo(const FormCase& c, std::ostream* os)
{
    *os << c.name;
}

class FormPerModule : public SilentSession, public ::testing::WithParamInterface<FormCase> {};

TEST_P(FormPerModule, TheEngineSendsTheModulesForm)
{
    const FormCase& c = GetParam();
    const auto image = kt9test::makeImage(700, static_cast<uint32_t>(c.module));
    if (c.source == Source::Image) {
        ASSERT_TRUE(session.startImage(c.module, bytesOf(image)));
    } else {
        std::vector<uint8_t> bytes = image;
        // Modules 13 to 15 take record files, so their image is written as Intel hex text, and
        // their data packets are 85-byte record slots.
        if (c.module >= 13 && c.module <= 15) {
            const std::string hex = kt9test::toIntelHex(image, 0x08004000, 16);
            bytes.assign(hex.begin(), hex.end());
        }
        ASSERT_TRUE(session.startFile(c.module, file(c.fileName, bytes), c.form));
    }
    const auto first = sent();
    // Exactly one frame goes out at start: the status query, or, for the gimbal form, 0x02B0.
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].id, c.firstFrame);

    std::vector<std::vector<uint8_t>> queued;
    if (c.firstFrame == kStatusQuery) {
        EXPECT_EQ(first[0].payload()[0], c.module) << "the status query names the module";
        // A 0x00 status means not in the loader, so the engine sends the module's entry frame
        // next, with its packets already queued.
        channel.reply(kStatusReply, 0x00);
        const auto afterStatus = sent();
        ASSERT_EQ(afterStatus.size(), 2u);
        EXPECT_EQ(afterStatus[1].id, c.entry);
        queued = engine.queuedPackets();
    } else {
        // The gimbal form skips the status query and fills the gimbal queue instead.
        queued = engine.queuedGimbalPackets();
    }
    ASSERT_GE(queued.size(), 2u);
    EXPECT_EQ(kt9test::parseSent(queued[0]).id, c.startPacket);
    const kt9test::SentFrame data = kt9test::parseSent(queued[1]);
    EXPECT_EQ(data.id, c.dataPacket);
    EXPECT_EQ(data.size(), c.dataSize);
    // Rows with -1 skip the check of payload byte 0.
    if (c.flag >= 0) {
        EXPECT_EQ(data.payload()[0], c.flag);
    }
}

using Form = FlashSession::Form;

INSTANTIATE_TEST_SUITE_P(
    Modules, FormPerModule,
    ::testing::Values(
        // The updater's images: enciphered, the form by module.
        FormCase{"McImageDirect", 1, Source::Image, nullptr, Form::Direct, kStatusQuery, 0x0242, 0x0233, 0x0235, 291,
                 1},
        FormCase{"CmuImageDirect", 12, Source::Image, nullptr, Form::Direct, kStatusQuery, 0x1242, 0x1233, 0x1235, 291,
                 1},
        FormCase{"ImuImageGimbal", 2, Source::Image, nullptr, Form::Gimbal, 0x02B0, 0, 0x02B2, 0x02B7, 162, -1},
        FormCase{"GpsImageCan", 3, Source::Image, nullptr, Form::Can, kStatusQuery, 0x0FA0, 0x0FA2, 0x0FA4, 293, 1},
        FormCase{"ReceiverImageCan", 9, Source::Image, nullptr, Form::Can, kStatusQuery, 0x0FA0, 0x0FA2, 0x0FA4, 293,
                 1},
        // kt9-flash's files: the flag from the name, the form as asked.
        FormCase{"McBinFile", 1, Source::File, "mc.bin", Form::Direct, kStatusQuery, 0x0242, 0x0233, 0x0235, 291, 0},
        FormCase{"CmuEncFile", 12, Source::File, "cmu.enc", Form::Direct, kStatusQuery, 0x1242, 0x1233, 0x1235, 291, 1},
        FormCase{"PitchRecords", 13, Source::File, "pitch.hex", Form::Direct, kStatusQuery, 0x2242, 0x2233, 0x2235, 85,
                 -1},
        FormCase{"YawRecords", 15, Source::File, "yaw.hex", Form::Direct, kStatusQuery, 0x4242, 0x4233, 0x4235, 85, -1},
        FormCase{"GpsBinFileCan", 3, Source::File, "gps.bin", Form::Can, kStatusQuery, 0x0FA0, 0x0FA2, 0x0FA4, 293, 0},
        FormCase{"McEncFileAskedInCan", 1, Source::File, "mc.enc", Form::Can, kStatusQuery, 0x0FA0, 0x0FA2, 0x0FA4, 293,
                 1},
        FormCase{"ImuFileGimbal", 2, Source::File, "imu.enc", Form::Gimbal, 0x02B0, 0, 0x02B2, 0x02B7, 162, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FlashSessionForm, TheDefaultFormFollowsTheModule)
{
    // Modules 1, 12 and 14 default to the direct form, module 2 to the gimbal form, and 3 and 16
    // to the CAN form.
    EXPECT_EQ(FlashSession::defaultForm(1), Form::Direct);
    EXPECT_EQ(FlashSession::defaultForm(12), Form::Direct);
    EXPECT_EQ(FlashSession::defaultForm(14), Form::Direct);
    EXPECT_EQ(FlashSession::defaultForm(2), Form::Gimbal);
    EXPECT_EQ(FlashSession::defaultForm(3), Form::Can);
    EXPECT_EQ(FlashSession::defaultForm(16), Form::Can);
}

// ------------------------------------------------------ the simulated gimbal

struct SimCase {
    const char* name;
    int module;
    size_t size;
    kt9sim::FlashOptions options;
    // Installs a link-lost predicate on channel.linkFault().
    bool watchLink;
    // The engine's tick interval in milliseconds.
    int engineTickMs;
    Outcome outcome;
    const char* reason;
    int verifyResults; // verify results seen
};

void PrintTo(const SimCase& c, std::ostream* os)
{
    *os << c.name;
}

kt9sim::FlashOptions failVerify()
{
    // Options with only the verify failure set; the other fields keep their defaults.
    kt9sim::FlashOptions o;
    o.failVerify = true;
    return o;
}
kt9sim::FlashOptions unplugAfter(int packet)
{
    // Options that make the simulated device go away after the given packet.
    kt9sim::FlashOptions o;
    o.unplugAfterPacket = packet;
    return o;
}

class SessionOnSim : public ::testing::TestWithParam<SimCase> {
protected:
    void SetUp() override
    {
        // The simulated gimbal must be running before its flash handlers are installed. The
        // channel is opened on its pty path as if a port had arrived, and the engine listens on
        // it.
        ASSERT_TRUE(sim.started());
        flash = kt9sim::installFlashHandlers(sim.sim());
        kt9test::wireEffects(engine, channel);
        channel.addListener(&engine);
        channel.onPortArrived(sim.path());
        ASSERT_TRUE(channel.isOpen());
    }
    void TearDown() override
    {
        // Detaches the engine before the port is closed, reversing SetUp.
        channel.removeListener(&engine);
        channel.close();
    }

    kt9test::LogCapture logs;
    kt9test::SimGimbal sim;
    std::shared_ptr<kt9sim::FlashDevice> flash;
    kel::SimpleDevIo channel;
    DevUpgrade engine;
};

TEST_P(SessionOnSim, EndsInItsOutcome)
{
    const SimCase& c = GetParam();
    flash->setOptions(c.options);
    engine.setTickIntervalMs(c.engineTickMs);
    // The session is built per case, after the engine's tick interval is set.
    FlashSession session(engine);
    if (c.watchLink)
        session.setLinkLost([&] { return channel.linkFault(); });
    QSignalSpy finished(&session, &FlashSession::finished);
    QSignalSpy verifyResults(&session, &FlashSession::verifyResult);
    const auto image = kt9test::makeImage(c.size, static_cast<uint32_t>(c.module));
    ASSERT_TRUE(session.startImage(c.module, bytesOf(image)));
    // Allows up to 60 s for the whole flash and prints the captured log on a timeout.
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }, 60000)) << logs.text();

    EXPECT_EQ(outcomeOf(finished), c.outcome) << reasonOf(finished).toStdString() << "\n" << logs.text();
    EXPECT_EQ(reasonOf(finished), c.reason);
    EXPECT_EQ(verifyResults.count(), c.verifyResults);
    // A success must leave the image at the device byte for byte; any failure other than a failed
    // verify must leave no completed flash for the module.
    if (c.outcome == Outcome::Success) {
        EXPECT_EQ(flash->image(c.module), image) << "byte for byte at the device";
    } else if (c.outcome != Outcome::VerifyFailed) {
        EXPECT_EQ(flash->completedCount(c.module), 0);
    }
}

// The engine's tick is a tenth of a second where it decides (a busy machine
// delays the answers; see the engine's flash tests), and a second where the
// session must see the pulled cable before the engine gives up on it: the
// listener thread notices the hang-up in its own time.
INSTANTIATE_TEST_SUITE_P(
    Device, SessionOnSim,
    ::testing::Values(SimCase{"GpsCanWithVerify", 3, 9000, {}, false, 100, Outcome::Success, "", 1},
                      SimCase{"ImuGimbalForm", 2, 3000, {}, false, 100, Outcome::Success, "", 0},
                      SimCase{"McDirect", 1, 5000, {}, false, 100, Outcome::Success, "", 0},
                      SimCase{"FailedVerify", 3, 3000, failVerify(), false, 100, Outcome::VerifyFailed,
                              "verify failed (result 0x01)", 1},
                      SimCase{"UnpluggedWithTheLinkWatched", 1, 8000, unplugAfter(6), true, 1000, Outcome::DeviceLost,
                              "the device was lost during the transfer", 0},
                      SimCase{"UnpluggedUnwatchedStopsAnswering", 1, 8000, unplugAfter(6), false, 100, Outcome::Stalled,
                              "the device stopped answering packets", 0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
