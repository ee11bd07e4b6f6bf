// The fault campaign: the cable pulled at a random (seeded) moment while the
// program connects, while it loads the parameters, while it flashes in each
// form; a port that comes back under another name; and flashes over a line
// that loses and damages replies. The simulated gimbal runs in this process
// so the moment of each fault is ours; the program runs as itself:
// kt9-assistant and kt9-flash as processes, and for the renamed port the
// channel, discovery and connection manager the program is built on.
//
//   fault_campaign [--cycles N] [--seed N] [--scenario NAME]
//
// One line a scenario: cycles, completed, failed cleanly, anything else. A
// cycle passes when nothing crashed or hung (each ends within its bound),
// every flash reported as done left the image byte-identical at the device,
// and the next plug-in connected. Exit status 0 when "anything else" is 0
// everywhere. Why a cycle counted as "anything else" goes to standard error.

#include "debug/log.h"
#include "link/portdiscovery.h"
#include "link/simpledevio.h"
#include "protocol/qconnector.h"
#include "sim/handlers_flash.h"
#include "sim/handlers_params.h"
#include "sim/simulator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

constexpr int kUnplugForMs = 200;
constexpr int kFlashBoundMs = 60000;
constexpr int kReconnectBoundMs = 20000;
constexpr int kImageBytes = 32 * 1024;
constexpr uint16_t kLinkRequest = 0x0101;

struct Tally {
    int cycles = 0, completed = 0, failedCleanly = 0, other = 0;
    int midTransfer = -1; // flashes only: cables pulled with part of the image written
};

class QuietLog : public kel::LogSink {
public:
    void write(const char*, size_t) override {}
};

void pump()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QThread::usleep(200);
}

bool waitUntil(const std::function<bool()>& done, int boundMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > boundMs)
            return false;
        pump();
    }
    return true;
}

void note(const char* scenario, int cycle, const std::string& what)
{
    std::fprintf(stderr, "%s cycle %d: %s\n", scenario, cycle, what.c_str());
}

// ---- flashes through kt9-flash ---------------------------------------------

struct Form {
    const char* name;
    int module;
    const char* form;
};
const Form kForms[] = {{"direct", 1, "direct"}, {"can", 4, "can"}, {"gimbal", 2, "gimbal"}};

struct FlashOutcome {
    bool finished = false;
    bool crashed = false;
    int code = -1;
    std::string reason;
    bool identical = false;
    qint64 sinceFirstFrameMs = 0;
    /// The cable was pulled after some of the image and before all of it.
    bool cutMidTransfer = false;
};

class FlashBench {
public:
    FlashBench(const std::string& flashTool, const QString& dir) : m_tool(flashTool), m_dir(dir)
    {
        m_sim.installCoreHandlers();
        m_flash = kt9sim::installFlashHandlers(m_sim);
        m_sim.setPortCallback([this](const std::string&) { ++m_returns; });
        m_ok = m_sim.start();
    }
    ~FlashBench() { m_sim.stop(); }
    bool ok() const { return m_ok; }
    kt9sim::Simulator& sim() { return m_sim; }

    /// Flashes `image` with kt9-flash; `unplugAtMs` >= 0 pulls the cable that
    /// long after the device saw the flasher's first frame, `unplugAfterPacket`
    /// > 0 right after the device acknowledged that transfer packet (the start
    /// packet is 1) — a moment no polling from here could hit in a transfer
    /// of a few milliseconds.
    FlashOutcome flash(const Form& form, const std::vector<uint8_t>& image, int unplugAtMs, int unplugAfterPacket = 0)
    {
        FlashOutcome out;
        kt9sim::FlashOptions options;
        options.unplugAfterPacket = unplugAfterPacket;
        options.unplugReturnMs = kUnplugForMs;
        m_flash->setOptions(options);
        const int returnsBefore = m_returns.load();
        if (unplugAfterPacket > 0) {
            m_awaitedReturns = returnsBefore + 1;
            unplugAtMs = -1;
        }
        const QString file = m_dir + QStringLiteral("/image.bin");
        {
            std::FILE* f = std::fopen(file.toLocal8Bit().constData(), "wb");
            if (!f)
                return out;
            std::fwrite(image.data(), 1, image.size(), f);
            std::fclose(f);
        }
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The updater's stall rule is 16 s; a quarter of the tick keeps the
        // cycles short without changing what ends a stalled upgrade.
        env.insert(QStringLiteral("KT9_FLASH_STALL_TICK_MS"), QStringLiteral("25"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir);
        env.remove(QStringLiteral("KT9_LOG"));
        tool.setProcessEnvironment(env);
        const uint64_t framesBefore = m_sim.framesReceived();
        tool.start(QString::fromStdString(m_tool),
                   {QStringLiteral("--port"), QString::fromStdString(m_sim.portPath()), QStringLiteral("--module"),
                    QString::number(form.module), QStringLiteral("--form"), QString::fromLatin1(form.form), file});
        QElapsedTimer clock;
        clock.start();
        QElapsedTimer sinceFirst;
        bool unplugged = unplugAtMs < 0;
        const uint64_t packetsBefore = m_flash->packetsStored();
        const int completedBefore = m_flash->completedCount(form.module);
        // Part of the image stored, none of it completed.
        auto midTransfer = [&] {
            return m_flash->packetsStored() > packetsBefore && m_flash->completedCount(form.module) == completedBefore;
        };
        while (!tool.waitForFinished(1)) {
            if (!sinceFirst.isValid() && m_sim.framesReceived() > framesBefore)
                sinceFirst.start();
            if (!unplugged && sinceFirst.isValid() && sinceFirst.elapsed() >= unplugAtMs) {
                out.cutMidTransfer = midTransfer();
                m_awaitedReturns = m_returns.load() + 1;
                m_sim.unplug(kUnplugForMs);
                unplugged = true;
            }
            if (clock.elapsed() > kFlashBoundMs) {
                tool.kill();
                tool.waitForFinished(5000);
                return out;
            }
        }
        out.finished = true;
        out.sinceFirstFrameMs = sinceFirst.isValid() ? sinceFirst.elapsed() : 0;
        out.crashed = tool.exitStatus() == QProcess::CrashExit;
        out.code = tool.exitCode();
        out.reason = QString::fromLocal8Bit(tool.readAllStandardError()).trimmed().toStdString();
        // The end acknowledgement may cross the flasher's exit.
        QElapsedTimer settle;
        settle.start();
        while (out.code == 0 && m_flash->image(form.module) != image && settle.elapsed() < 1000)
            QThread::msleep(5);
        out.identical = m_flash->image(form.module) == image;
        if (unplugAfterPacket > 0) {
            m_flash->setOptions(kt9sim::FlashOptions());
            out.cutMidTransfer = midTransfer();
            if (m_returns.load() > returnsBefore || m_sim.portPath().empty())
                return out;
            // The packet never came (the flash ended before it): a plug-in
            // anew as below, so the next flash starts the same way.
            unplugged = false;
        }
        if (!unplugged) {
            // The fault came too late: the flash was over. The next one still
            // starts on a port plugged in anew.
            m_awaitedReturns = m_returns.load() + 1;
            m_sim.unplug(kUnplugForMs);
        }
        return out;
    }

    /// The device back on a port of its own after its last unplug.
    bool replugged()
    {
        return waitUntil([this] { return m_returns.load() >= m_awaitedReturns && !m_sim.portPath().empty(); }, 5000);
    }

private:
    std::string m_tool;
    QString m_dir;
    kt9sim::Simulator m_sim;
    std::shared_ptr<kt9sim::FlashDevice> m_flash;
    std::atomic<int> m_returns{0};
    int m_awaitedReturns = 0;
    bool m_ok = false;
};

void classifyFlash(const char* scenario, int cycle, const FlashOutcome& o, Tally& t)
{
    if (!o.finished) {
        ++t.other;
        note(scenario, cycle, "kt9-flash did not end within its bound");
    } else if (o.crashed) {
        ++t.other;
        note(scenario, cycle, "kt9-flash crashed");
    } else if (o.code == 0) {
        if (o.identical) {
            ++t.completed;
        } else {
            ++t.other;
            note(scenario, cycle, "reported success, the device's image differs");
        }
    } else if (o.code == 1 || o.code >= 6) {
        if (o.reason.empty()) {
            ++t.other;
            note(scenario, cycle, "failed without a reason");
        } else {
            ++t.failedCleanly;
            if (std::getenv("KT9_CAMPAIGN_VERBOSE"))
                note(scenario, cycle, "failed cleanly: " + o.reason);
        }
    } else {
        ++t.other;
        note(scenario, cycle, "exit " + std::to_string(o.code) + " (" + o.reason + ")");
    }
}

std::vector<uint8_t> randomImage(std::mt19937& rng)
{
    std::vector<uint8_t> image(kImageBytes);
    for (auto& b : image)
        b = static_cast<uint8_t>(rng());
    return image;
}

Tally flashUnplugScenario(const char* scenario, const Form& form, int cycles, std::mt19937& rng,
                          const std::string& tool, const QString& dir)
{
    Tally t;
    FlashBench bench(tool, dir);
    if (!bench.ok()) {
        t.other = 1;
        note(scenario, 0, "no pseudo-terminal");
        return t;
    }
    // A clean flash gives the span the random moments are drawn from.
    const FlashOutcome calibration = bench.flash(form, randomImage(rng), -1);
    if (calibration.code != 0 || !calibration.identical || !bench.replugged()) {
        t.other = 1;
        note(scenario, 0, "the clean flash failed: " + calibration.reason);
        return t;
    }
    // Every other cable is pulled by the device itself after a random packet
    // of the image: over the whole run most moments would land in the loader
    // entry and the end's wait, which take longer than a small image's
    // transfer.
    const int spanMs = static_cast<int>(std::max<qint64>(calibration.sinceFirstFrameMs, 1));
    std::uniform_int_distribution<int> anyMoment(0, spanMs);
    const int blockBytes = std::string(form.form) == "gimbal" ? 128 : 256;
    std::uniform_int_distribution<int> anyPacket(2, kImageBytes / blockBytes);
    t.midTransfer = 0;
    for (int c = 1; c <= cycles; ++c) {
        ++t.cycles;
        const bool byPacket = c % 2 == 0;
        const int at = byPacket ? -1 : anyMoment(rng);
        const int packet = byPacket ? anyPacket(rng) : 0;
        const FlashOutcome o = bench.flash(form, randomImage(rng), at, packet);
        if (o.cutMidTransfer)
            ++t.midTransfer;
        classifyFlash(scenario, c, o, t);
        if (!bench.replugged()) {
            ++t.other;
            note(scenario, c, "the port did not come back");
            break;
        }
    }
    return t;
}

Tally lossyScenario(const char* scenario, const Form& form, int flashes, std::mt19937& rng, const std::string& tool,
                    const QString& dir)
{
    Tally t;
    FlashBench bench(tool, dir);
    if (!bench.ok()) {
        t.other = 1;
        return t;
    }
    bench.sim().setDropFraction(0.05);
    bench.sim().setCorruptFraction(0.01);
    for (int c = 1; c <= flashes; ++c) {
        ++t.cycles;
        const FlashOutcome o = bench.flash(form, randomImage(rng), -1);
        classifyFlash(scenario, c, o, t);
        if (!bench.replugged()) {
            ++t.other;
            note(scenario, c, "the port did not come back");
            break;
        }
    }
    return t;
}

// ---- the whole program: connecting and the parameter load --------------------

class AssistantBench {
public:
    AssistantBench(const std::string& program, const QString& dir) : m_dir(dir)
    {
        m_link = (dir + QStringLiteral("/kt9port")).toStdString();
        kt9sim::installParamHandlers(m_sim, kt9sim::DeviceProfile());
        m_flash = kt9sim::installFlashHandlers(m_sim);
        // The program watches one path; a link that follows the simulator's
        // latest pseudo-terminal is the udev name a gimbal keeps.
        m_sim.setPortCallback([this](const std::string& path) {
            pointLink(path);
            std::lock_guard<std::mutex> lock(m_lock);
            m_returned.start();
        });
        if (!m_sim.start())
            return;
        pointLink(m_sim.portPath());
        QDir(dir).mkpath(QStringLiteral("home"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), dir + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + QStringLiteral("/home/.config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir + QStringLiteral("/home"));
        env.insert(QStringLiteral("KT9_LOG"), QStringLiteral("all"));
        env.insert(QStringLiteral("KT9_PORT"), QString::fromStdString(m_link));
        m_app.setProcessEnvironment(env);
        m_app.setWorkingDirectory(dir + QStringLiteral("/home"));
        m_app.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&m_app, &QProcess::readyRead, [this] { takeOutput(); });
        m_app.start(QString::fromStdString(program), {});
        m_ok = m_app.waitForStarted(10000) && waitLoads(1, 30000);
    }
    ~AssistantBench()
    {
        if (m_app.state() != QProcess::NotRunning) {
            m_app.terminate();
            if (!m_app.waitForFinished(10000))
                m_app.kill();
        }
        m_sim.stop();
        ::unlink(m_link.c_str());
    }
    bool ok() const { return m_ok; }
    bool running() const { return m_app.state() == QProcess::Running; }
    kt9sim::Simulator& sim() { return m_sim; }
    int loads() const { return m_loads; }
    int failedLoads() const { return m_failedLoads; }
    bool waitLoads(int count, int boundMs)
    {
        return waitUntil([&] { return m_loads >= count || !running(); }, boundMs) && m_loads >= count;
    }
    qint64 sinceReturnMs()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_returned.isValid() ? m_returned.elapsed() : -1;
    }
    void resetReturn()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_returned.invalidate();
        m_recent.clear();
    }
    /// The program's lines since the last resetReturn(), for a cycle's post-mortem.
    const QByteArray& recentOutput() const { return m_recent; }
    /// Pulls the cable: the name the program watches goes with the device,
    /// as a udev link does, so a pseudo-terminal number that another process
    /// takes meanwhile is never mistaken for the gimbal.
    void unplug(int returnAfterMs)
    {
        ::unlink(m_link.c_str());
        m_sim.unplug(returnAfterMs);
    }
    /// Requests other than the link request since `mark` (the program
    /// considers itself connected once it sends those).
    uint64_t otherRequests() const { return m_sim.framesReceived() - m_sim.requestCount(kLinkRequest); }

private:
    void pointLink(const std::string& path)
    {
        const std::string fresh = m_link + ".new";
        ::unlink(fresh.c_str());
        if (::symlink(path.c_str(), fresh.c_str()) == 0)
            std::rename(fresh.c_str(), m_link.c_str());
    }
    void takeOutput()
    {
        m_pending += m_app.readAll();
        int eol;
        while ((eol = m_pending.indexOf('\n')) >= 0) {
            const QByteArray line = m_pending.left(eol);
            m_pending.remove(0, eol + 1);
            if (m_recent.size() < (4 << 20))
                m_recent += line + '\n';
            if (line.contains("parameter load finished")) {
                ++m_loads;
                if (!line.contains("finished: ok"))
                    ++m_failedLoads;
            }
        }
    }

    QString m_dir;
    std::string m_link;
    kt9sim::Simulator m_sim;
    std::shared_ptr<kt9sim::FlashDevice> m_flash;
    QProcess m_app;
    QByteArray m_pending;
    QByteArray m_recent;
    int m_loads = 0;
    int m_failedLoads = 0;
    bool m_ok = false;
    std::mutex m_lock;
    QElapsedTimer m_returned;
};

enum class Phase { Connecting, Loading };

Tally programScenario(const char* scenario, Phase phase, int cycles, std::mt19937& rng, const std::string& program,
                      const QString& dir)
{
    Tally t;
    AssistantBench bench(program, dir);
    if (!bench.ok()) {
        t.other = 1;
        note(scenario, 0, "the assistant did not connect at start");
        return t;
    }
    // A clean unplug and return measures the two phases from the port's return.
    auto replug = [&] {
        bench.resetReturn();
        bench.unplug(kUnplugForMs);
        return waitUntil([&] { return bench.sinceReturnMs() >= 0; }, 5000);
    };
    const uint64_t before = bench.otherRequests();
    if (!replug()) {
        t.other = 1;
        return t;
    }
    QElapsedTimer watch;
    watch.start();
    waitUntil([&] { return bench.otherRequests() > before; }, kReconnectBoundMs);
    const qint64 connectMs = bench.sinceReturnMs();
    if (!bench.waitLoads(2, kReconnectBoundMs)) {
        t.other = 1;
        note(scenario, 0, "no reconnection after a clean unplug");
        return t;
    }
    const qint64 loadedMs = bench.sinceReturnMs();
    const int lowMs = phase == Phase::Connecting ? 0 : static_cast<int>(connectMs);
    const int highMs = static_cast<int>(phase == Phase::Connecting ? connectMs : loadedMs);
    std::uniform_int_distribution<int> moment(lowMs, std::max(lowMs, highMs));

    for (int c = 1; c <= cycles; ++c) {
        ++t.cycles;
        // Pull the cable once, then measure from its return.
        if (!replug()) {
            ++t.other;
            note(scenario, c, "the port did not come back");
            break;
        }
        const int loadsBefore = bench.loads();
        const uint64_t requestsBefore = bench.otherRequests();
        const int at = moment(rng);
        waitUntil([&] { return bench.sinceReturnMs() >= at; }, 10000);
        const bool phaseDone =
            phase == Phase::Connecting ? bench.otherRequests() > requestsBefore : bench.loads() > loadsBefore;
        bench.resetReturn();
        bench.unplug(kUnplugForMs);
        // The next plug-in connects and loads everything again.
        const int needed = bench.loads() + 1;
        const bool back = waitUntil([&] { return bench.sinceReturnMs() >= 0; }, 5000);
        if (!back || !bench.waitLoads(needed, kReconnectBoundMs) || !bench.running()) {
            ++t.other;
            note(scenario, c,
                 !bench.running() ? "the assistant ended" : "no parameter load within the bound after the re-plug");
            // KT9_CAMPAIGN_LOGS=DIR keeps the program's lines of the cycle.
            if (const char* logs = std::getenv("KT9_CAMPAIGN_LOGS")) {
                QFile file(QString::fromLocal8Bit(logs) +
                           QStringLiteral("/%1-%2.log").arg(QString::fromLatin1(scenario)).arg(c));
                if (file.open(QIODevice::WriteOnly))
                    file.write(bench.recentOutput());
            }
            if (!bench.running())
                break;
            continue;
        }
        if (phaseDone)
            ++t.completed;
        else
            ++t.failedCleanly;
    }
    if (bench.failedLoads() > 0)
        std::fprintf(stderr, "%s: %d parameter loads reported as failed (cut short by an unplug)\n", scenario,
                     bench.failedLoads());
    return t;
}

// ---- a port that comes back under another name ------------------------------

/// Lists the simulator's current pseudo-terminal as a plugged-in gimbal, as
/// udev lists /dev/ttyACM1 when the device returns on another number.
class SimPortEnumerator : public kel::PortEnumerator {
public:
    explicit SimPortEnumerator(kt9sim::Simulator& sim) : m_sim(sim) {}
    bool start() override { return true; }
    int pollIntervalMs() const override { return 100; }
    std::vector<kel::PortDevice> enumerate() override
    {
        const std::string path = m_sim.portPath();
        if (path.empty())
            return {};
        kel::PortDevice device;
        device.description = "VEX USB Virtual COM";
        device.entry.symbolicName = path;
        device.entry.portName = path;
        return {device};
    }

private:
    kt9sim::Simulator& m_sim;
};

Tally renameScenario(const char* scenario, int cycles, std::mt19937& rng)
{
    Tally t;
    kt9sim::Simulator sim;
    sim.installCoreHandlers();
    if (!sim.start()) {
        t.other = 1;
        return t;
    }
    kel::SimpleDevIo channel;
    qConnector connector;
    channel.addListener(&connector);
    kel::setPortEnumerator(std::make_shared<SimPortEnumerator>(sim));
    kel::setPortListener(&channel);
    kel::startDiscovery();
    std::uniform_int_distribution<int> moment(0, 1000);
    if (!waitUntil([&] { return connector.isConnected(); }, kReconnectBoundMs)) {
        t.other = 1;
        note(scenario, 0, "no connection at start");
    }
    for (int c = 1; c <= cycles && t.other == 0; ++c) {
        ++t.cycles;
        const std::string oldName = channel.portPath();
        const int at = moment(rng);
        QElapsedTimer clock;
        clock.start();
        waitUntil([&] { return clock.elapsed() >= at; }, 5000);
        sim.unplug(kUnplugForMs);
        // Something else takes the freed number meanwhile (a stale open of
        // the old node does this on a real machine), so the gimbal comes
        // back under another name.
        waitUntil([&] { return sim.portPath().empty(); }, 5000);
        const int squatter = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (squatter >= 0) {
            ::grantpt(squatter);
            ::unlockpt(squatter);
        }
        const bool lost = waitUntil([&] { return !connector.isConnected(); }, kReconnectBoundMs);
        const bool back = lost && waitUntil([&] { return connector.isConnected(); }, kReconnectBoundMs);
        const std::string newName = channel.portPath();
        if (squatter >= 0)
            ::close(squatter);
        if (!lost) {
            ++t.other;
            note(scenario, c, "still shown connected after the port vanished");
        } else if (!back) {
            ++t.other;
            note(scenario, c, "did not connect on " + sim.portPath());
        } else if (newName != sim.portPath()) {
            ++t.other;
            note(scenario, c, "connected on " + newName + ", not on the new port " + sim.portPath());
        } else {
            ++t.completed;
            if (newName == oldName && std::getenv("KT9_CAMPAIGN_VERBOSE"))
                note(scenario, c, "came back under its old name " + newName);
        }
    }
    kel::stopDiscovery();
    kel::setPortListener(nullptr);
    kel::setPortEnumerator(nullptr);
    channel.close();
    channel.removeListener(&connector);
    sim.stop();
    return t;
}

std::string besideMe(const char* relative)
{
    return (QCoreApplication::applicationDirPath() + QStringLiteral("/../") + QString::fromLatin1(relative))
        .toStdString();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int cycles = 50;
    unsigned long seed = 1;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) {
            std::fprintf(stderr, "fault_campaign: %s needs a value\n", arg.c_str());
            return 2;
        }
        const char* value = argv[++i];
        if (arg == "--cycles")
            cycles = std::atoi(value);
        else if (arg == "--seed")
            seed = std::strtoul(value, nullptr, 10);
        else if (arg == "--scenario")
            only = value;
        else {
            std::fprintf(stderr, "fault_campaign: unknown option %s\n", arg.c_str());
            return 2;
        }
    }
    if (cycles <= 0) {
        std::fprintf(stderr, "fault_campaign: --cycles needs a positive number\n");
        return 2;
    }
    QuietLog quiet;
    kel::setLogSink(&quiet);
    QTemporaryDir dir;
    const std::string flashTool = besideMe("tools/kt9-flash/kt9-flash");
    const std::string program = besideMe("src/app/kt9-assistant");
    // Lossy flashes are fewer: each one is long.
    const int lossyFlashes = std::max(1, cycles * 20 / 50);

    struct Scenario {
        std::string name;
        std::function<Tally(std::mt19937&)> run;
    };
    std::vector<Scenario> scenarios = {
        {"unplug-connecting",
         [&](std::mt19937& r) {
             return programScenario("unplug-connecting", Phase::Connecting, cycles, r, program, dir.path());
         }},
        {"unplug-loading",
         [&](std::mt19937& r) {
             return programScenario("unplug-loading", Phase::Loading, cycles, r, program, dir.path());
         }},
        {"port-renamed", [&](std::mt19937& r) { return renameScenario("port-renamed", cycles, r); }},
    };
    for (const Form& form : kForms) {
        const std::string name = std::string("unplug-flash-") + form.name;
        scenarios.push_back({name, [&, name, form](std::mt19937& r) {
                                 return flashUnplugScenario(name.c_str(), form, cycles, r, flashTool, dir.path());
                             }});
    }
    for (const Form& form : kForms) {
        const std::string name = std::string("lossy-flash-") + form.name;
        scenarios.push_back({name, [&, name, form](std::mt19937& r) {
                                 return lossyScenario(name.c_str(), form, lossyFlashes, r, flashTool, dir.path());
                             }});
    }

    std::printf("fault campaign: seed %lu, %d cycles, %d lossy flashes (drop 5 %%, corrupt 1 %%), %d KiB images\n",
                seed, cycles, lossyFlashes, kImageBytes / 1024);
    std::fflush(stdout);
    int others = 0;
    bool ran = false;
    for (size_t n = 0; n < scenarios.size(); ++n) {
        const Scenario& s = scenarios[n];
        if (!only.empty() && only != s.name)
            continue;
        ran = true;
        // Each scenario its own stream, so one scenario repeats alone.
        std::mt19937 rng(static_cast<uint32_t>(seed * 1000003u + n));
        QElapsedTimer clock;
        clock.start();
        const Tally t = s.run(rng);
        others += t.other;
        const std::string cut =
            t.midTransfer < 0 ? std::string() : ", " + std::to_string(t.midTransfer) + " cut mid-transfer";
        std::printf("%-22s cycles %3d, completed %3d, failed cleanly %3d, anything else %d (%.0f s%s)%s\n",
                    s.name.c_str(), t.cycles, t.completed, t.failedCleanly, t.other, clock.elapsed() / 1000.0,
                    cut.c_str(), t.other == 0 ? "" : "  FAIL");
        std::fflush(stdout);
    }
    if (!ran) {
        std::fprintf(stderr, "fault_campaign: no scenario named %s\n", only.c_str());
        return 2;
    }
    return others == 0 ? 0 : 1;
}
