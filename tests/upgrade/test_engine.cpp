// The engine against a scripted device on a raw pty: the test reads every
// frame the engine writes and answers it by hand, and drives the timer by
// calling its slot, so entry, tick rules, acknowledgements and the three
// forms are checked step by step.

#include "config/qappmodel.h"
#include "link/simpledevio.h"
#include "protocol/devackid.h"
#include "support/logcapture.h"
#include "support/waitfor.h"
#include "upgrade/devupgrade.h"
#include "upgradetestutil.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>

using kel::DevUpgrade;
using kt9test::SentFrame;
using kt9test::waitFor;

namespace {

// Every form except the gimbal one starts with this query and its reply; the CAN tests use them
// with other targets.
constexpr uint16_t kStatusQuery = 0x0101;
constexpr uint16_t kStatusReply = 0x0102;

// The engine talks through SimpleDevIo on the pty's slave side, while DeviceSide reads and answers
// on the other side. Members are built in declaration order: device needs pty, and relay needs
// engine, both declared before them.
class EngineOnPty : public ::testing::Test {
protected:
    // The listener is added before the port arrives, so the engine hears the first frames. Ticks
    // are driven by calling the slot, and the interval of 600000 ms keeps the real timer from
    // firing during a test.
    void SetUp() override
    {
        ASSERT_TRUE(pty.valid());
        ASSERT_TRUE(dir.isValid());
        kt9test::wireEffects(engine, channel, &ackLogger);
        channel.addListener(&engine);
        channel.onPortArrived(pty.slavePath());
        ASSERT_TRUE(channel.isOpen());
        // Ticks are driven by calling the slot; the timer itself never fires.
        engine.setTickIntervalMs(600000);
    }

    // A failed write is a non-fatal failure, and the path is still returned.
    QString file(const QString& name, const std::vector<uint8_t>& bytes)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(kt9test::writeBytes(path, bytes));
        return path;
    }

    /// Starts a main-controller upgrade and takes its status query.
    void startMc(size_t imageSize)
    {
        // The main controller is queried as module 1, sub-id 0.
        engine.upgradeMc(file("mc.bin", kt9test::makeImage(imageSize)));
        expectStatusQuery(1, 0);
    }

    // 36 bytes is the 34 of a bare frame plus the module and sub-id bytes checked below.
    void expectStatusQuery(uint8_t module, uint8_t subId)
    {
        const SentFrame query = device.next();
        ASSERT_EQ(query.id, kStatusQuery);
        ASSERT_EQ(query.size(), 36);
        EXPECT_EQ(query.payload()[0], module);
        EXPECT_EQ(query.payload()[1], subId);
    }

    // 0xFE is one of the statuses the entry table treats as loader running. The reply is handled
    // on the listener's side, so the test waits for isInLoader rather than checking it at once.
    void enterLoader(uint8_t status = 0xFE)
    {
        ASSERT_TRUE(device.reply(kStatusReply, status));
        ASSERT_TRUE(waitFor([&] { return engine.isInLoader(); }));
    }

    /// Two ticks after the loader was reported the start packet goes out.
    SentFrame tickUntilStart()
    {
        // The first tick after the loader report sends nothing; the second sends the start packet.
        engine.handleTimeout();
        EXPECT_TRUE(device.quiet());
        engine.handleTimeout();
        return device.next();
    }

    kt9test::LogCapture logs;
    QTemporaryDir dir;
    kt9test::PtyPair pty;
    kel::SimpleDevIo channel;
    DevUpgrade engine;
    // Reads the frames the engine writes and sends scripted replies on the pty.
    kt9test::DeviceSide device{pty};
    kt9test::SignalRelay relay{engine};
    // The engine turns this logger's echo off in the loader and back on at the end.
    kel::DevAckID ackLogger; // whose echo the engine switches
};

// ---------------------------------------------------------------- entry

struct EntryCase {
    const char* name;
    // The upgrade entry to call, through a member-function pointer.
    void (DevUpgrade::*op)(const QString&);
    uint8_t module;
    // True for modules fed an Intel hex file, false for a binary image.
    bool records;
    uint8_t status;
    // Otherwise the expected entry command; the device acknowledges it with entryId + 1.
    uint16_t entryId; // 0: the status means the loader runs
    const char* logText;
};

void PrintTo(const EntryCase& c, std::ostream* os)
{
    *os << c.name;
}

class DirectEntry : public EngineOnPty, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(DirectEntry, StatusDecidesBetweenLoaderAndEntryCommand)
{
    const EntryCase& c = GetParam();
    // Record-taking modules get a 32-byte image as hex records at address 0; the others get a
    // 300-byte binary.
    const std::string hex = kt9test::toIntelHex(kt9test::makeImage(32), 0);
    const QString path = c.records ? file("axis.hex", std::vector<uint8_t>(hex.begin(), hex.end()))
                                   : file("fw.bin", kt9test::makeImage(300));
    (engine.*c.op)(path);
    expectStatusQuery(c.module, 0);
    // The work state switches to upgrading as soon as the operation starts, before any reply.
    EXPECT_EQ(qAppModel::instance().workState(), qAppModel::kWorkUpgrading);
    ASSERT_TRUE(device.reply(kStatusReply, c.status));
    if (c.entryId == 0) {
        ASSERT_TRUE(waitFor([&] { return engine.isInLoader(); }));
        EXPECT_FALSE(ackLogger.echo()) << "the acknowledgement logger falls silent in the loader";
        EXPECT_TRUE(device.quiet());
    } else {
        const SentFrame entry = device.next();
        EXPECT_EQ(entry.id, c.entryId);
        EXPECT_EQ(entry.size(), 34) << "a bare frame";
        EXPECT_TRUE(logs.contains(c.logText)) << logs.text();
        EXPECT_FALSE(engine.isInLoader());
        // For example, entry 0x0242 is acknowledged with 0x0243. The engine logs the
        // acknowledgement, but it is still not in the loader.
        ASSERT_TRUE(device.reply(static_cast<uint16_t>(c.entryId + 1), 0));
        EXPECT_TRUE(waitFor([&] { return logs.contains("Entry Update Ack!"); }));
        EXPECT_FALSE(engine.isInLoader());
    }
}

// Statuses 0xFA, 0xFE and 0xFC lead to the loader. 0xF9, 0x00 and 0xFF lead to the module's own
// entry command. Modules 1, 12, 13, 14 and 15 each use their own entry id.
INSTANTIATE_TEST_SUITE_P(
    Modules, DirectEntry,
    ::testing::Values(
        EntryCase{"McLoaderFA", &DevUpgrade::upgradeMc, 1, false, 0xFA, 0, nullptr},
        EntryCase{"McLoaderFE", &DevUpgrade::upgradeMc, 1, false, 0xFE, 0, nullptr},
        EntryCase{"McF9", &DevUpgrade::upgradeMc, 1, false, 0xF9, 0x0242, "Send CMD_ENTRY_UPDATE!"},
        EntryCase{"McApp", &DevUpgrade::upgradeMc, 1, false, 0x00, 0x0242, "Send CMD_ENTRY_UPDATE!"},
        EntryCase{"CmuFF", &DevUpgrade::upgradeCmu, 12, false, 0xFF, 0x1242, "Send CMD_CMU_ENTRY_UPDATE!"},
        EntryCase{"Pitch", &DevUpgrade::upgradePitch, 13, true, 0x00, 0x2242, "Send CMD_PITCH_ENTRY_UPDATE!"},
        EntryCase{"Roll", &DevUpgrade::upgradeRoll, 14, true, 0x00, 0x3242, "Send CMD_ROLL_ENTRY_UPDATE!"},
        EntryCase{"Yaw", &DevUpgrade::upgradeYaw, 15, true, 0x00, 0x4242, "Send CMD_YAW_ENTRY_UPDATE!"},
        EntryCase{"YawLoader", &DevUpgrade::upgradeYaw, 15, true, 0xFC, 0, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// 0x0F and 0x10 differ only in the high nibble, and only 0x10 is taken as loader. The entry frame
// is 40 bytes, a bare 34 plus the six payload bytes compared below. In this form the logger's echo
// is not switched.
TEST_F(EngineOnPty, CanEntryUsesTheHighNibbleAndSendsModuleAndSubId)
{
    const auto image = kt9test::makeImage(100);
    engine.setTarget(3, 1, 0);
    engine.upgradeFromBuffer(image.data(), 100, 1);
    expectStatusQuery(3, 1);

    ASSERT_TRUE(device.reply(kStatusReply, 0x0F));
    const SentFrame entry = device.next();
    EXPECT_EQ(entry.id, 0x0FA0);
    ASSERT_EQ(entry.size(), 40);
    EXPECT_EQ(std::vector<uint8_t>(entry.payload(), entry.payload() + 6), (std::vector<uint8_t>{3, 1, 0, 0, 0, 0}));
    EXPECT_TRUE(logs.contains("Write Entry Upgrade, Device ID: 0x03"));
    ASSERT_TRUE(device.reply(0x0FA1, 0));
    EXPECT_TRUE(waitFor([&] { return logs.contains("Entry Update Ack!"); }));

    ASSERT_TRUE(device.reply(kStatusReply, 0x10));
    ASSERT_TRUE(waitFor([&] { return engine.isInLoader(); }));
    EXPECT_TRUE(ackLogger.echo()) << "the CAN form leaves the logger's echo alone";
    EXPECT_TRUE(device.quiet());
}

// Until a loader status comes back, every tick logs the wait and sends another status query. A
// reopened port is queried at once, without waiting for a tick.
TEST_F(EngineOnPty, UntilTheLoaderAnswersEveryTickAndEveryReconnectPolls)
{
    startMc(100);
    engine.handleTimeout();
    EXPECT_TRUE(logs.contains("Waitting for Response..."));
    expectStatusQuery(1, 0);
    engine.handleTimeout();
    expectStatusQuery(1, 0);

    // A module that re-enumerates is polled as soon as its port is back.
    ASSERT_TRUE(channel.reopen());
    expectStatusQuery(1, 0);
}

// ---------------------------------------------------------------- tick rules

TEST_F(EngineOnPty, StartPacketIsTheFirstResendAndGoesThreeTimesBeforeFailure)
{
    // The loop stops after 20 ticks even if the engine never goes idle. Each wait is 2000 ms on an
    // even tick while a send is still due, and 50 ms otherwise to confirm silence. The start
    // packet goes at ticks 2, 4 and 6, and failure comes at tick 8. Progress still reads 100 after
    // the failure.
    startMc(300);
    enterLoader();
    int sends = 0;
    int tick = 0;
    while (!engine.isIdle() && tick < 20) {
        engine.handleTimeout();
        ++tick;
        const SentFrame f = device.next(tick % 2 == 0 && sends < 3 ? 2000 : 50);
        if (f.id == 0)
            continue;
        EXPECT_EQ(f.id, 0x0233);
        EXPECT_EQ(f.sequence, 1);
        EXPECT_EQ(tick % 2, 0) << "sent on every second tick";
        ++sends;
    }
    EXPECT_EQ(sends, 3);
    EXPECT_EQ(tick, 8) << "failure two ticks after the last send";
    EXPECT_TRUE(logs.contains("try 3 times!"));
    EXPECT_TRUE(logs.contains("failure !"));
    EXPECT_EQ(engine.result(), 0);
    EXPECT_EQ(engine.progress(), 100);

    EXPECT_TRUE(channel.isOpen());
    engine.handleTimeout();
    EXPECT_FALSE(channel.isOpen()) << "the next tick closes the port";
}

// 600 bytes makes a start packet, three 256-byte data blocks (256, 256 and 88) and an end packet.
// Once the start is acknowledged, the first data packet goes out at once with sequence 2. Resends
// of the same bytes follow on even ticks, so it is sent four times in all before the engine gives
// up and goes idle.
TEST_F(EngineOnPty, AcknowledgedPacketIsSentAtMostFourTimesWithItsSequence)
{
    startMc(600);
    enterLoader();
    ASSERT_EQ(tickUntilStart().id, 0x0233);
    ASSERT_TRUE(device.reply(0x0234, 0));
    SentFrame data = device.next();
    ASSERT_EQ(data.id, 0x0235);
    EXPECT_EQ(data.sequence, 2);
    int sends = 1;
    for (int tick = 1; tick <= 10 && !engine.isIdle(); ++tick) {
        engine.handleTimeout();
        const SentFrame again = device.next(tick % 2 == 0 && sends < 4 ? 2000 : 50);
        if (again.id == 0)
            continue;
        EXPECT_EQ(again.bytes, data.bytes) << "the same frame, sequence unchanged";
        ++sends;
    }
    EXPECT_EQ(sends, 4);
    EXPECT_TRUE(engine.isIdle());
    EXPECT_TRUE(logs.contains("try 3 times!"));
}

// tickUntilStart leaves the tick count at 2, and one more tick makes it 3. A refusal (result 1)
// then fails at once: the error signal carries 1, the echo returns and the work state goes back to
// idle. The count is not cleared, so in the next upgrade the very first tick after the loader
// report already sends the start packet.
TEST_F(EngineOnPty, RefusalFailsAtOnceAndALeftOverTickSendsTheNextStartOnTheFirstTick)
{
    QSignalSpy errors(&relay, &kt9test::SignalRelay::upgradeError);
    startMc(300);
    enterLoader();
    ASSERT_EQ(tickUntilStart().id, 0x0233);
    engine.handleTimeout(); // one tick counted, then the refusal
    ASSERT_TRUE(device.reply(0x0234, 1));
    ASSERT_TRUE(waitFor([&] { return engine.isIdle(); }));
    ASSERT_TRUE(waitFor([&] { return errors.count() == 1; }));
    EXPECT_EQ(errors.at(0).at(0).toInt(), 1);
    EXPECT_EQ(engine.result(), 0);
    EXPECT_TRUE(logs.contains("\tAck ID=0x0234,result=0x01,Seq=1"));
    EXPECT_TRUE(logs.contains("data transmit error!"));
    EXPECT_TRUE(ackLogger.echo());
    EXPECT_EQ(qAppModel::instance().workState(), qAppModel::kWorkIdle);

    engine.handleTimeout();
    EXPECT_FALSE(channel.isOpen()) << "a failed upgrade closes the port too";

    // The tick count is not cleared between upgrades.
    ASSERT_TRUE(channel.reopen());
    startMc(300);
    enterLoader();
    engine.handleTimeout();
    const SentFrame start = device.next();
    EXPECT_EQ(start.id, 0x0233) << "the left-over count makes the first tick the second";
}

// 512 bytes makes four packets, so each accepted acknowledgement adds 25 to the progress. Result 2
// on the start acknowledgement is taken as accepted, like 0. Both data packets are acknowledged
// with 0x0236, and each acknowledgement sends the next packet with the sequence raised by one.
TEST_F(EngineOnPty, ResultTwoCountsAsAcceptedAndProgressFollowsTheQueue)
{
    startMc(512); // start, two data, end
    enterLoader();
    ASSERT_EQ(tickUntilStart().id, 0x0233);
    const uint16_t acks[] = {0x0234, 0x0236, 0x0236};
    const uint16_t next[] = {0x0235, 0x0235, 0x0240};
    const int progress[] = {25, 50, 75};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(device.reply(acks[i], i == 0 ? 2 : 0));
        const SentFrame f = device.next();
        EXPECT_EQ(f.id, next[i]);
        EXPECT_EQ(f.sequence, i + 2);
        EXPECT_EQ(engine.progress(), progress[i]);
        EXPECT_TRUE(engine.isTransferring());
    }
    ASSERT_TRUE(device.reply(0x0241, 0));
    ASSERT_TRUE(waitFor([&] { return engine.isIdle(); }));
    EXPECT_EQ(engine.result(), 1);
    EXPECT_EQ(engine.progress(), 100);
    EXPECT_FALSE(engine.isTransferring());
    EXPECT_TRUE(logs.contains("success, re-power device !"));
    EXPECT_TRUE(logs.contains("[100%]"));
    EXPECT_TRUE(ackLogger.echo());
    engine.handleTimeout();
    EXPECT_FALSE(channel.isOpen());
}

// The last data packet is resent by the timer and the device answers both
// sends; the second answer must not stand in for the end packet's, whose
// refusal decides. A tick runs while the listener thread takes the answers,
// so the timer and the listener work on the front packet at once (the
// ThreadSanitizer build runs this too).
TEST_F(EngineOnPty, RefusedEndAfterCrossedAcknowledgementsIsAFailure)
{
    // The two acknowledgements of the last data packet are sent back to back. The tick at 863 runs
    // while the listener handles them. The first releases the data packet, and the end packet goes
    // with sequence 4. The second is logged as ignored. The end packet's refusal is then the only
    // thing that decides the outcome.
    QSignalSpy errors(&relay, &kt9test::SignalRelay::upgradeError);
    startMc(512); // start, two data, end
    enterLoader();
    ASSERT_EQ(tickUntilStart().id, 0x0233);
    ASSERT_TRUE(device.reply(0x0234, 0));
    ASSERT_EQ(device.next().id, 0x0235);
    ASSERT_TRUE(device.reply(0x0236, 0));
    const SentFrame last = device.next();
    ASSERT_EQ(last.id, 0x0235);
    engine.handleTimeout();
    engine.handleTimeout();
    ASSERT_EQ(device.next().bytes, last.bytes) << "resent by the timer";

    ASSERT_TRUE(device.reply(0x0236, 0));
    ASSERT_TRUE(device.reply(0x0236, 0));
    engine.handleTimeout();
    const SentFrame end = device.next();
    ASSERT_EQ(end.id, 0x0240);
    EXPECT_EQ(end.sequence, 4);
    EXPECT_TRUE(waitFor([&] { return logs.contains("ignored"); })) << "the second answer is stale";
    EXPECT_TRUE(engine.isUpgrading()) << "the end packet still waits for its own answer";

    ASSERT_TRUE(device.reply(0x0241, 1));
    ASSERT_TRUE(waitFor([&] { return engine.isIdle(); }));
    EXPECT_EQ(engine.result(), 0);
    EXPECT_TRUE(logs.contains("\tAck ID=0x0241,result=0x01,Seq=4"));
    EXPECT_TRUE(logs.contains("failure !"));
    EXPECT_FALSE(logs.contains("success, re-power device !"));
    ASSERT_TRUE(waitFor([&] { return errors.count() == 1; }));
    EXPECT_TRUE(device.quiet()) << "the end packet went out once";
}

// ---------------------------------------------------------------- CAN verify

TEST_F(EngineOnPty, CanEndAcknowledgementSendsTheVerifyAndItsResultDecides)
{
    // The loop runs twice, with a good verdict and a refused one. The port is reopened when the
    // previous pass's final tick has closed it.
    for (const int verdict : {0, 5}) {
        SCOPED_TRACE(verdict);
        QSignalSpy startCheck(&relay, &kt9test::SignalRelay::upgradeStartCheck);
        QSignalSpy checkResult(&relay, &kt9test::SignalRelay::upgradeCheckResult);
        if (!channel.isOpen()) {
            ASSERT_TRUE(channel.reopen());
        }
        const auto image = kt9test::makeImage(300, static_cast<uint32_t>(verdict) + 1);
        engine.setTarget(3, 0, 0);
        engine.upgradeFromBuffer(image.data(), 300, 1);
        expectStatusQuery(3, 0);
        enterLoader(0x30);
        ASSERT_EQ(tickUntilStart().id, 0x0FA2);
        ASSERT_TRUE(device.reply(0x0FA3, 0));
        ASSERT_EQ(device.next().id, 0x0FA4);
        ASSERT_TRUE(device.reply(0x0FA5, 0));
        ASSERT_EQ(device.next().id, 0x0FA4);
        ASSERT_TRUE(device.reply(0x0FA5, 0));
        ASSERT_EQ(device.next().id, 0x0FA6);
        ASSERT_TRUE(device.reply(0x0FA7, 0));

        const SentFrame verify = device.next();
        ASSERT_EQ(verify.id, 0x0FA8);
        // 292 bytes is a bare 34 plus two target bytes and one 256-byte block. The block is the
        // image's last block: bytes 256 to 299, padded with zeros to 256.
        ASSERT_EQ(verify.size(), 292);
        EXPECT_EQ(verify.payload()[0], 3);
        EXPECT_EQ(verify.payload()[1], 0);
        std::vector<uint8_t> lastBlock(image.begin() + 256, image.end());
        lastBlock.resize(256, 0);
        EXPECT_EQ(std::vector<uint8_t>(verify.payload() + 2, verify.payload() + 258), lastBlock);
        EXPECT_TRUE(waitFor([&] { return startCheck.count() == 1; }));
        EXPECT_TRUE(logs.contains("Verifying ..."));
        EXPECT_FALSE(engine.isIdle());

        // The verify is never resent, and an empty queue gives the ticks nothing to resend.
        for (int i = 0; i < 8; ++i)
            engine.handleTimeout();
        EXPECT_TRUE(device.quiet());
        EXPECT_FALSE(engine.isIdle());

        ASSERT_TRUE(device.reply(0x0FA9, static_cast<uint8_t>(verdict)));
        ASSERT_TRUE(waitFor([&] { return engine.isIdle(); }));
        ASSERT_EQ(checkResult.count(), 1);
        EXPECT_EQ(checkResult.at(0).at(0).toInt(), verdict);
        // Only verdict 0 gives result 1; verdict 5 gives 0, and checkResult carries the raw
        // verdict.
        EXPECT_EQ(engine.result(), verdict == 0 ? 1 : 0);
        char line[32];
        std::snprintf(line, sizeof line, "Verify result:0x%.2x", verdict);
        EXPECT_TRUE(logs.contains(line));
        engine.handleTimeout();
    }
}

// ---------------------------------------------------------------- gimbal form

TEST_F(EngineOnPty, GimbalFormIsReleasedByTheDeviceAndNeverResent)
{
    // The gimbal form sends its start frame at once, without a status query. Each later packet
    // goes only when the device asks for it. Each chunk frame is a bare 34 plus 128 data bytes
    // (162 in all), and three chunks carry 384 bytes, of which the first 300 are the image. The
    // length frame brings progress to 25, and the third chunk brings it to 100.
    const auto image = kt9test::makeImage(300);
    engine.setTarget(2, 0, 1);
    engine.upgradeGimbal(image.data(), 300);
    EXPECT_FALSE(ackLogger.echo());
    const SentFrame start = device.next();
    EXPECT_EQ(start.id, 0x02B0);
    EXPECT_EQ(start.size(), 34);
    EXPECT_FALSE(engine.isTransferring());

    ASSERT_TRUE(device.reply(0x02B1, 0));
    const SentFrame length = device.next();
    EXPECT_EQ(length.id, 0x02B2);
    EXPECT_EQ(kel::readU32(length.payload()), 300u);
    EXPECT_TRUE(engine.isTransferring());
    EXPECT_EQ(engine.progress(), 25);
    ASSERT_TRUE(device.reply(0x02B1, 0));
    for (int i = 0; i < 4; ++i)
        engine.handleTimeout();
    EXPECT_TRUE(device.quiet()) << "a repeated start reply and the ticks send nothing";

    std::vector<uint8_t> received;
    for (uint16_t release : {0x02B3, 0x02B5, 0x02B3}) {
        ASSERT_TRUE(device.reply(release, 0));
        const SentFrame chunk = device.next();
        ASSERT_EQ(chunk.id, 0x02B7);
        ASSERT_EQ(chunk.size(), 162);
        received.insert(received.end(), chunk.payload(), chunk.payload() + 128);
    }
    EXPECT_EQ(engine.progress(), 100);
    received.resize(300);
    EXPECT_EQ(received, image);
    ASSERT_TRUE(device.reply(0x02B6, 0));
    ASSERT_TRUE(waitFor([&] { return engine.isIdle(); }));
    EXPECT_EQ(engine.result(), 1);
    EXPECT_TRUE(ackLogger.echo());
    engine.handleTimeout();
    EXPECT_FALSE(channel.isOpen());
}

} // namespace
