// Whole upgrades against the simulated gimbal over a pty: every form ends
// with the image the device reassembled compared byte for byte with what was
// sent, and the device's faults (refusal, stall, unplug, lost and damaged
// acknowledgements, re-enumeration) end the way the user is told they do.

#include "config/qappmodel.h"
#include "link/portdiscovery.h"
#include "link/simpledevio.h"
#include "sim/handlers_flash.h"
#include "support/childprocess.h"
#include "support/logcapture.h"
#include "support/settledticker.h"
#include "support/simfixture.h"
#include "support/waitfor.h"
#include "upgrade/devupgrade.h"
#include "upgradetestutil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

using kel::DevUpgrade;
using kt9test::waitFor;

namespace {

// The engine's own timer never fires: the ticker gives it its ticks once the
// link has settled, so the retry rule counts silences, not a busy machine's
// delays.
constexpr int kNoTickMs = 60 * 60 * 1000;
constexpr int kUpgradeTimeoutMs = 60000;

class FlashOnSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(sim.started());
        flash = kt9sim::installFlashHandlers(sim.sim());
        kt9test::wireEffects(engine, channel);
        channel.addListener(&engine);
        channel.addListener(&handled);
        channel.onPortArrived(sim.path());
        ASSERT_TRUE(channel.isOpen());
        engine.setTickIntervalMs(kNoTickMs);
        ticker.start();
    }

    QString file(const QString& name, const std::vector<uint8_t>& bytes)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(kt9test::writeBytes(path, bytes));
        return path;
    }

    bool runToEnd(int timeoutMs = kUpgradeTimeoutMs)
    {
        return waitFor([&] { return engine.isIdle() && !engine.isUpgrading(); }, timeoutMs);
    }

    kt9test::LogCapture logs;
    QTemporaryDir dir;
    kt9test::SimGimbal sim;
    std::shared_ptr<kt9sim::FlashDevice> flash;
    kt9test::FrameCounter handled; // outlives the channel's listener thread
    kt9test::CountingDevIo channel;
    DevUpgrade engine;
    kt9test::SettledTicker ticker{sim.sim(), channel, handled, [this] { engine.handleTimeout(); }};
    kt9test::SignalRelay relay{engine};
};

// ---------------------------------------------------------------- every form

enum class Form { McFile, CmuFile, CmuBuffer, CanBuffer, Gimbal, Pitch, Roll, Yaw };

struct FormCase {
    const char* name;
    Form form;
    int module; // where the device keeps the image
    size_t size;
    const char* fileName;
    uint8_t flag;
};

void PrintTo(const FormCase& c, std::ostream* os)
{
    *os << c.name;
}

class EveryForm : public FlashOnSim, public ::testing::WithParamInterface<FormCase> {};

TEST_P(EveryForm, DeviceHoldsTheImageByteForByte)
{
    const FormCase& c = GetParam();
    QSignalSpy checkResults(&relay, &kt9test::SignalRelay::upgradeCheckResult);
    const auto image = kt9test::makeImage(c.size, static_cast<uint32_t>(c.module));
    std::string hexText;
    switch (c.form) {
    case Form::McFile: engine.upgradeMc(file(c.fileName, image)); break;
    case Form::CmuFile: engine.upgradeCmu(file(c.fileName, image)); break;
    case Form::CmuBuffer:
        engine.setTarget(12, 0, 1);
        engine.upgradeFromBuffer(image.data(), static_cast<int>(image.size()), 1);
        break;
    case Form::CanBuffer:
        engine.setTarget(static_cast<uint8_t>(c.module), 0, 0);
        engine.upgradeFromBuffer(image.data(), static_cast<int>(image.size()), 1);
        break;
    case Form::Gimbal:
        engine.setTarget(2, 0, 1);
        engine.upgradeGimbal(image.data(), static_cast<int>(image.size()));
        break;
    case Form::Pitch:
    case Form::Roll:
    case Form::Yaw: {
        hexText = kt9test::toIntelHex(image, 0x08004000, 16);
        const QString path = file(c.fileName, std::vector<uint8_t>(hexText.begin(), hexText.end()));
        if (c.form == Form::Pitch)
            engine.upgradePitch(path);
        else if (c.form == Form::Roll)
            engine.upgradeRoll(path);
        else
            engine.upgradeYaw(path);
        break;
    }
    }
    ASSERT_TRUE(runToEnd()) << logs.text();
    EXPECT_EQ(engine.result(), 1) << logs.text();
    EXPECT_EQ(engine.progress(), 100);
    ASSERT_EQ(flash->completedCount(c.module), 1);
    EXPECT_EQ(flash->image(c.module), image);
    EXPECT_EQ(flash->lastFlag(), c.flag);
    if (!hexText.empty()) {
        EXPECT_EQ(flash->recordText(c.module), hexText) << "records decoded back to the file's lines";
    }
    if (c.form == Form::CanBuffer) {
        EXPECT_EQ(flash->lastVerifyResult(), 0);
        ASSERT_TRUE(waitFor([&] { return checkResults.count() == 1; }));
        EXPECT_EQ(checkResults.at(0).at(0).toInt(), 0);
    }
    EXPECT_TRUE(waitFor([&] { return !channel.isOpen(); })) << "the port is closed after the upgrade";
}

INSTANTIATE_TEST_SUITE_P(Forms, EveryForm,
                         ::testing::Values(FormCase{"McFile", Form::McFile, 1, 20000, "mc.bin", 0},
                                           FormCase{"CmuEncFile", Form::CmuFile, 12, 5000, "cmu.enc", 1},
                                           FormCase{"CmuBuffer", Form::CmuBuffer, 12, 4097, nullptr, 1},
                                           FormCase{"CanModule3", Form::CanBuffer, 3, 9000, nullptr, 1},
                                           FormCase{"CanEmptyImage", Form::CanBuffer, 7, 0, nullptr, 0},
                                           FormCase{"GimbalModule2", Form::Gimbal, 2, 3000, nullptr, 1},
                                           FormCase{"PitchRecords", Form::Pitch, 13, 2000, "pitch.hex", 0},
                                           FormCase{"RollRecords", Form::Roll, 14, 700, "roll.hex", 0},
                                           FormCase{"YawEncRecords", Form::Yaw, 15, 333, "yaw.enc", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- device faults

TEST_F(FlashOnSim, RefusedPacketEndsAtOnceAndResultTwoIsAccepted)
{
    QSignalSpy errors(&relay, &kt9test::SignalRelay::upgradeError);
    kt9sim::FlashOptions options;
    options.refusePacket = 3;
    flash->setOptions(options);
    const auto image = kt9test::makeImage(3000);
    engine.upgradeMc(file("mc.bin", image));
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(engine.result(), 0);
    ASSERT_TRUE(waitFor([&] { return errors.count() == 1; }));
    EXPECT_EQ(errors.at(0).at(0).toInt(), 1);
    EXPECT_TRUE(logs.contains("\tAck ID=0x0236,result=0x01,Seq=3"));
    EXPECT_EQ(flash->completedCount(1), 0);
    EXPECT_TRUE(waitFor([&] { return !channel.isOpen(); })) << "closed after a failure as well";

    ASSERT_TRUE(channel.reopen());
    flash->powerCycle();
    options.refuseResult = 2;
    flash->setOptions(options);
    engine.upgradeMc(file("mc.bin", image));
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(engine.result(), 1);
    EXPECT_EQ(flash->image(1), image);
    EXPECT_EQ(errors.count(), 1);
}

TEST_F(FlashOnSim, SilentDeviceInTransferFailsAfterThreeRetries)
{
    kt9sim::FlashOptions options;
    options.stallAfterPacket = 4;
    flash->setOptions(options);
    engine.upgradeCmu(file("cmu.bin", kt9test::makeImage(3000)));
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(engine.result(), 0);
    EXPECT_TRUE(logs.contains("try 3 times!"));
    EXPECT_TRUE(logs.contains("failure !"));
    EXPECT_TRUE(waitFor([&] { return !channel.isOpen(); }));
    // The engine has written its last resend; the simulator may not have read it yet.
    EXPECT_TRUE(waitFor([&] { return sim->requestCount(0x1235) >= 3u + 4u; }));
    EXPECT_EQ(sim->requestCount(0x1235), 3u + 4u) << "packets 2 to 4 once, packet 5 four times";
}

TEST_F(FlashOnSim, UnplugMidTransferEndsInACleanFailure)
{
    kt9sim::FlashOptions options;
    options.unplugAfterPacket = 6;
    flash->setOptions(options);
    engine.upgradeMc(file("mc.bin", kt9test::makeImage(8000)));
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(engine.result(), 0);
    EXPECT_TRUE(logs.contains("try 3 times!"));
    // The listener sees the hang-up on its own thread, which a busy machine
    // may run only after the engine has given up.
    EXPECT_TRUE(waitFor([&] { return channel.linkFault(); }));
    EXPECT_EQ(flash->completedCount(1), 0);
    EXPECT_TRUE(waitFor([&] { return !channel.isOpen(); }));
    EXPECT_EQ(qAppModel::instance().workState(), qAppModel::kWorkIdle);
}

TEST_F(FlashOnSim, StartIsRefusedWhileAnUpgradeRunsAndTheRunningOneFinishes)
{
    const auto image = kt9test::makeImage(60000);
    const QString other = file("cmu.bin", kt9test::makeImage(500));
    // Answers that take a little while keep the transfer going for seconds:
    // the listener thread runs it alone, and a test thread kept off the
    // processor for a moment could otherwise miss all of it.
    sim->setDelayMs(10);
    engine.upgradeMc(file("mc.bin", image));
    ASSERT_TRUE(waitFor([&] { return engine.isTransferring(); }, 10000));
    engine.upgradeCmu(other);
    EXPECT_TRUE(logs.contains("Upgrade refused: an upgrade of module 1 is under way"));
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(engine.result(), 1);
    EXPECT_EQ(flash->image(1), image);
    EXPECT_EQ(flash->completedCount(12), 0);
}

// The console starts "dlgup" upgrades from its own thread; the timer is
// still run by the GUI thread.
TEST_F(FlashOnSim, StartFromAnotherThread)
{
    const auto image = kt9test::makeImage(2000);
    const QString path = file("mc.bin", image);
    std::thread console([&] { engine.upgradeMc(path); });
    console.join();
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(engine.result(), 1);
    EXPECT_EQ(flash->image(1), image);
}

// ---------------------------------------------------------------- the program

TEST_F(FlashOnSim, SimulatorProgramWritesTheImageItReceived)
{
    // The device runs in another process, out of the ticker's sight: the
    // product's tick leaves a busy machine the most room.
    ticker.stop();
    engine.setTickIntervalMs(DevUpgrade::kTickMs);
    kt9test::ChildProcess program;
    const QString images = dir.filePath("images");
    ASSERT_TRUE(QDir().mkpath(images));
    ASSERT_TRUE(program.start(KT9_SIM_PATH, {"--loader", "cmu", "--image-dir", images.toStdString()}));
    const std::string line = program.readLine(5000);
    ASSERT_EQ(line.rfind("PORT ", 0), 0u) << line;
    const std::string port = line.substr(5);
    channel.onPortArrived(port);
    ASSERT_TRUE(channel.isOpen());

    const auto image = kt9test::makeImage(10000, 12);
    engine.upgradeCmu(file("cmu.bin", image));
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(engine.result(), 1);
    EXPECT_FALSE(logs.contains("Send CMD_CMU_ENTRY_UPDATE!")) << "started in its loader";
    QFile written(images + "/module12.bin");
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), image);
}

// ---------------------------------------------------------------- re-enumeration

// Reports the simulator's current pty as the gimbal's port, so discovery
// sees it vanish when the module restarts into its loader and come back.
class SimPorts : public kel::PortEnumerator {
public:
    explicit SimPorts(kt9sim::Simulator& sim) : m_sim(sim)
    {
        sim.setPortCallback([this](const std::string&) { m_generation.fetch_add(1); });
    }
    ~SimPorts() override { m_sim.setPortCallback(nullptr); }
    bool start() override { return true; }
    int pollIntervalMs() const override { return 20; }
    std::vector<kel::PortDevice> enumerate() override
    {
        const std::string path = m_sim.portPath();
        if (path.empty())
            return {};
        kel::PortDevice device;
        device.description = "VEX USB Virtual COM";
        device.entry.symbolicName = path;
        device.entry.portName = path;
        device.entry.instance = m_generation.load();
        return {device};
    }

private:
    kt9sim::Simulator& m_sim;
    std::atomic<uint64_t> m_generation{1};
};

TEST_F(FlashOnSim, ModuleThatReEnumeratesIsPolledWhenItsPortReturns)
{
    channel.close();
    struct DiscoveryRun {
        ~DiscoveryRun()
        {
            kel::stopDiscovery();
            kel::setPortListener(nullptr);
            kel::setPortEnumerator(nullptr);
        }
    } discoveryRun;
    auto ports = std::make_shared<SimPorts>(sim.sim());
    kel::setPortEnumerator(ports);
    kel::setPortListener(&channel);
    kel::startDiscovery();
    ASSERT_TRUE(waitFor([&] { return channel.isOpen(); }));

    kt9sim::FlashOptions options;
    options.reenumerateMs = 150;
    flash->setOptions(options);
    // No tick until the loader is reported: only the connected event polls.
    ticker.stop();
    const auto image = kt9test::makeImage(5000);
    const std::string firstPath = sim.path();
    engine.upgradeMc(file("mc.bin", image));
    EXPECT_TRUE(waitFor([&] { return engine.isInLoader(); }, 10000)) << logs.text();
    EXPECT_TRUE(logs.contains("Device Remove Completed : " + firstPath)) << "the port went away and came back";
    EXPECT_TRUE(logs.contains("Send CMD_ENTRY_UPDATE!"));
    EXPECT_FALSE(logs.contains("Waitting for Response...")) << "no tick has run";

    // Answers the device made as its port went away never arrive, which the
    // ticker would wait for; the two ticks before the start packet are given
    // here, and from then on every packet is released by its answer.
    engine.handleTimeout();
    engine.handleTimeout();
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(engine.result(), 1);
    EXPECT_EQ(flash->image(1), image);
}

// ---------------------------------------------------------------- reliability

class QuietFlash : public FlashOnSim {
protected:
    // Hundreds of progress bars would only fill the capture.
    class Quiet : public kel::LogSink {
    public:
        void write(const char*, size_t) override {}
    };
    void SetUp() override
    {
        m_previous = kel::setLogSink(&m_quiet);
        FlashOnSim::SetUp();
    }
    void TearDown() override { kel::setLogSink(m_previous); }

    Quiet m_quiet;
    kel::LogSink* m_previous = nullptr;
};

// The product figure (20 flashes of 256 KiB) runs in bench/soak_upgrade.
TEST_F(QuietFlash, LostAndDamagedAcknowledgementsNeverCostAByte)
{
    sim->setDropFraction(0.05);
    sim->setCorruptFraction(0.01);
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE(run);
        const auto image = kt9test::makeImage(32 * 1024, static_cast<uint32_t>(100 + run));
        if (!channel.isOpen()) {
            ASSERT_TRUE(channel.reopen());
        }
        flash->powerCycle();
        engine.upgradeMc(file("mc.bin", image));
        ASSERT_TRUE(runToEnd());
        EXPECT_EQ(engine.result(), 1);
        EXPECT_EQ(flash->image(1), image);
        ASSERT_TRUE(waitFor([&] { return !channel.isOpen(); }));
    }
    EXPECT_GT(flash->duplicatePackets(), 0u) << "resends after lost acknowledgements happened";
}

} // namespace
