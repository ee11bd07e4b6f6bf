// Program-level figures, one a line, each with the baseline measured in the
// same run:
//   start to splash painted      kt9-assistant spawned until its splash has
//                                painted, against a bare Qt Widgets window
//                                spawned until it has painted
//   connection to parameters     the device's first link reply reaching the
//                                channel until the five parameter reads are
//                                answered, in pty round trips (the reads
//                                themselves take five); once as the program
//                                runs (console lines written and discarded),
//                                once with the acknowledgement logger quiet;
//                                both against a minimal blocking client doing
//                                the same five exchanges with the same
//                                simulator, its runs taken between the
//                                program's
//   idle RSS                     the main window shown and connected, idle,
//                                against the bare window
// Run from the build tree: build/bench/bench_app [runs]
// The platform follows QT_QPA_PLATFORM (offscreen when unset and no display).

#include "app/qmainframe.h"
#include "app/startup.h"
#include "codec/cmdparams.h"
#include "codec/commandids.h"
#include "codec/commands.h"
#include "codec/framecodec.h"
#include "config/qappmodel.h"
#include "debug/log.h"
#include "link/portdiscovery.h"
#include "link/simpledevio.h"
#include "pages/qtabpage.h"
#include "protocol/devackid.h"
#include "protocol/qcmdqueue.h"
#include "protocol/qconnector.h"
#include "eventwait.h"
#include "ptyroundtrip.h"
#include "sim/handlers_params.h"
#include "sim/simulator.h"
#include "ui/qresources.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(share * double(values.size() - 1))];
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

long rssKb(qint64 pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// A child program: spawned, watched for a line, measured, ended.
struct Child {
    QProcess process;
    QByteArray output;
    Clock::time_point spawned;

    Child(const QString& program, const QString& port, const QString& workDir)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!env.contains("QT_QPA_PLATFORM") && !env.contains("DISPLAY") && !env.contains("WAYLAND_DISPLAY"))
            env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("KT9_PORT", port);
        env.insert("KT9_LOG", "all");
        env.insert("HOME", workDir);
        env.insert("XDG_CONFIG_HOME", workDir);
        env.insert("XDG_RUNTIME_DIR", workDir);
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(workDir);
        process.setProcessChannelMode(QProcess::MergedChannels);
        spawned = Clock::now();
        process.start(program, {});
    }
    ~Child()
    {
        process.terminate();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(1000);
        }
    }
    /// Milliseconds from the spawn to `line`, or -1.
    double waitFor(const char* line, int timeoutMs = 10000)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            if (process.waitForReadyRead(20))
                output += process.readAll();
            if (output.contains(line))
                return std::chrono::duration<double, std::milli>(Clock::now() - spawned).count();
            if (process.state() == QProcess::NotRunning)
                break;
        }
        return -1;
    }
};

void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

const QString kAssistant = QStringLiteral(KT9_ASSISTANT);
const QString kBareWindow = QStringLiteral(KT9_BARE_WINDOW);

void startupFigures(int runs)
{
    std::vector<double> app, bare;
    for (int i = 0; i < runs; ++i) {
        QTemporaryDir dir;
        {
            Child child(kAssistant, QStringLiteral("/nonexistent"), dir.path());
            const double ms = child.waitFor("splash shown");
            if (ms >= 0)
                app.push_back(ms);
        }
        {
            Child child(kBareWindow, QString(), dir.path());
            const double ms = child.waitFor("painted");
            if (ms >= 0)
                bare.push_back(ms);
        }
    }
    const double a = median(app), b = median(bare);
    std::printf("start_to_splash_painted_ms %.1f\n", a);
    std::printf("bare_window_start_to_painted_ms %.1f\n", b);
    std::printf("start_to_splash_vs_bare_window %.2f\n", b > 0 ? a / b : 0.0);
}

void rssFigures()
{
    QTemporaryDir dir;
    kt9sim::Simulator sim;
    kt9sim::installParamHandlers(sim, kt9sim::DeviceProfile());
    std::string error;
    if (!sim.start(&error)) {
        std::printf("idle_rss skipped: %s\n", error.c_str());
        return;
    }
    long appKb = 0, bareKb = 0;
    {
        Child child(kAssistant, QString::fromStdString(sim.portPath()), dir.path());
        if (child.waitFor("parameter load finished") >= 0 && child.waitFor("splash closed") >= 0) {
            idle(1500);
            appKb = rssKb(child.process.processId());
        }
    }
    {
        Child child(kBareWindow, QString(), dir.path());
        if (child.waitFor("painted") >= 0) {
            idle(1500);
            bareKb = rssKb(child.process.processId());
        }
    }
    sim.stop();
    std::printf("idle_rss_main_window_kb %ld\n", appKb);
    std::printf("idle_rss_bare_window_kb %ld\n", bareKb);
    std::printf("idle_rss_vs_bare_window %.2f\n", bareKb > 0 ? double(appKb) / double(bareKb) : 0.0);
}

// The simulator's own answer: one 0x02C0 read and its 0x02C1 reply over the
// pty, written and read raw, without the assistant. Milliseconds, median.
double simulatorExchangeMs(const std::string& port, int count)
{
    const int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    const uint8_t zero = 0;
    std::vector<uint8_t> request = kel::makeFrame(kel::cmd::ReadVersions, &zero, 1);
    kel::fillChecksum(request.data(), static_cast<int>(request.size()));
    const size_t replySize = 4 + 31 + 16;
    std::vector<double> ms;
    std::vector<uint8_t> reply(replySize);
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
            break;
        size_t got = 0;
        while (got < replySize) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0)
                break;
            const ssize_t n = ::read(fd, reply.data() + got, replySize - got);
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        if (got != replySize)
            break;
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    ::close(fd);
    return median(ms);
}

// The least a program could do for the same load: a blocking client that
// writes each of the five parameter reads to the simulator and reads its
// whole reply before the next, nothing else (no threads, no queue, no
// window). The frames are the program's own (the same command objects, the
// checksum filled in the same way) and each reply gets the program's checks:
// its length in bounds, its checksum, and the identifier the read waits for.
// The port is opened before the clock starts, as the program's is. Milliseconds
// for the five, one figure per run.
std::vector<double> minimalClientLoads(const std::string& port, int runs)
{
    std::vector<double> ms;
    const int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return ms;
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    // Whatever the simulator said to the program's session is not this one's.
    tcflush(fd, TCIFLUSH);
    struct Read {
        uint16_t command;
        uint16_t reply;
    };
    const Read reads[] = {{kel::cmd::ReadVersions, kel::cmd::VersionsReply},
                          {kel::cmd::ReadCmuVersions, kel::cmd::CmuVersionsReply},
                          {kel::cmd::ReadGimbalSet1, kel::cmd::GimbalSet1Reply},
                          {kel::cmd::ReadGimbalSet2, kel::cmd::GimbalSet2Reply},
                          {kel::cmd::ReadCameraState, kel::cmd::CameraStateReply}};
    std::vector<std::vector<uint8_t>> requests;
    for (const Read& read : reads) {
        kel::cmd_t<vex::tagNoneParm> command(read.command);
        requests.emplace_back(command.frame(), command.frame() + command.size());
        kel::fillChecksum(requests.back().data(), static_cast<int>(requests.back().size()));
    }
    auto readExactly = [fd](uint8_t* into, size_t count) {
        size_t got = 0;
        while (got < count) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0)
                return false;
            const ssize_t n = ::read(fd, into + got, count - got);
            if (n <= 0)
                return false;
            got += static_cast<size_t>(n);
        }
        return true;
    };
    uint8_t reply[kel::kMaxFrameSize];
    for (int i = 0; i < runs; ++i) {
        bool ok = true;
        const auto start = Clock::now();
        for (size_t r = 0; r < requests.size(); ++r) {
            const std::vector<uint8_t>& request = requests[r];
            const uint8_t* frame = reply + kel::kLeadInSize;
            ok = ::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size());
            // Frames of other identifiers (the device's own reports) are
            // passed over, as the queue passes them over.
            bool answered = false;
            while (ok && !answered) {
                // The lead-in and the length field, then the rest the length names.
                ok = readExactly(reply, kel::kLeadInSize + 2);
                const int length = ok ? kel::frameLength(frame) : 0;
                ok = ok && length >= kel::kMinFrameLength && length <= kel::kMaxFrameLength &&
                     readExactly(reply + kel::kLeadInSize + 2, static_cast<size_t>(length - 2)) &&
                     (!kel::crcEnabled.load() || kel::checksumMatches(frame, kel::crcSeed.load()));
                answered = ok && kel::frameCommandId(frame) == reads[r].reply;
            }
            if (!ok)
                break;
        }
        if (!ok)
            break;
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    ::close(fd);
    return ms;
}

// Stamps the link reply's arrival. Registered on the channel before the
// program's listeners, it sees each frame first: the clock starts before the
// program has done anything with the reply, as the minimal client's starts
// before its first write.
class LinkReplyStamp : public kel::DevListener {
public:
    std::atomic<int64_t> at{0};
    void onDevEvent(const kel::DevEvent* event) override
    {
        if (event->kind == kel::kDevEventFrame && event->data &&
            kel::frameCommandId(event->data) == kel::cmd::LinkReply && at.load() == 0)
            at.store(Clock::now().time_since_epoch().count());
    }
};

// Console lines of the measured run go nowhere, as when the program is
// started from the desktop; a reader on the other end of a pipe would add its
// own wake-ups to the figure.
class DiscardLog : public kel::LogSink {
public:
    void write(const char*, size_t) override {}
};

void loadFigures(int runs, bool echo)
{
    DiscardLog discard;
    kel::LogSink* previousSink = kel::setLogSink(&discard);
    QTemporaryDir dir;
    qputenv("HOME", dir.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
    auto* resources = new qResources(qApp);
    resources->load();
    qAppModel::instance().setValue("language", QStringLiteral("en_US"));
    qCmdQueue queue;
    kel::SimpleDevIo io;
    kel::setCurrentDevIo(&io);
    LinkReplyStamp connectedAt;
    io.addListener(&connectedAt);
    kt9app::ProgramObjects program;
    AppContext context;
    context.programFolder = context.dataFolder = qTabPage::programFolder();
    program.build(io, &queue, context);
    program.ackId->setEcho(echo);

    kt9sim::Simulator sim;
    kt9sim::installParamHandlers(sim, kt9sim::DeviceProfile());
    std::string error;
    if (!sim.start(&error)) {
        kel::setLogSink(previousSink);
        std::printf("connection_to_parameters skipped: %s\n", error.c_str());
        return;
    }
    std::atomic<int64_t> finishedAt{0};
    auto now = [] { return Clock::now().time_since_epoch().count(); };
    QObject::connect(
        &queue, &qCmdQueue::queuefinished, &queue,
        [&](bool) {
            finishedAt.store(now());
            // The GUI thread sleeps in its event loop, as in the program.
            if (QAbstractEventDispatcher* gui = QAbstractEventDispatcher::instance(qApp->thread()))
                gui->wakeUp();
        },
        Qt::DirectConnection);

    std::vector<double> ms, minimal;
    for (int i = 0; i < runs; ++i) {
        connectedAt.at.store(0);
        finishedAt.store(0);
        io.onPortArrived(sim.portPath());
        const QDeadlineTimer limit(5000);
        kt9bench::waitAsleep([&] { return finishedAt.load() != 0; }, limit);
        // The work state returns to idle on the window's side of the queue.
        kt9bench::waitAsleep([&] { return qAppModel::instance().workState() == qAppModel::kWorkIdle; }, limit);
        if (finishedAt.load() != 0 && connectedAt.at.load() != 0)
            ms.push_back(double(finishedAt.load() - connectedAt.at.load()) / 1e6);
        io.onPortRemoved(sim.portPath());
        // The minimal client's run between the program's, so that both meet
        // the machine in the same state.
        for (double clientMs : minimalClientLoads(sim.portPath(), 1))
            minimal.push_back(clientMs);
        idle(20);
    }
    program.tearDown();
    io.removeListener(&connectedAt);
    kel::setCurrentDevIo(nullptr);
    const double exchangeMs = simulatorExchangeMs(sim.portPath(), 200);
    const double minimalMs = median(minimal);
    sim.stop();
    kel::setLogSink(previousSink);

    // The baseline, measured a few times around the same moment: the
    // median of those is steadier on a shared machine than one long run.
    std::vector<double> rtts;
    for (int i = 0; i < 5; ++i)
        rtts.push_back(kt9bench::measurePtyRoundTrip(40, 400).meanNs / 1e6);
    const double rttMs = median(rtts);
    const double load = median(ms);
    const char* suffix = echo ? "" : "_echo_off";
    std::printf("connection_to_parameters_loaded_ms%s %.3f\n", suffix, load);
    // A pty hands data on through a kernel worker; on a loaded machine that
    // worker sometimes waits for a processor, which a run either meets or
    // not. The tenth percentile shows the run without it.
    std::printf("connection_to_parameters_loaded_p10_ms%s %.3f\n", suffix, percentile(ms, 0.1));
    std::printf("pty_round_trip_ms%s %.4f\n", suffix, rttMs);
    std::printf("simulator_read_and_reply_ms%s %.4f\n", suffix, exchangeMs);
    std::printf("minimal_client_parameters_loaded_ms%s %.3f\n", suffix, minimalMs);
    std::printf("minimal_client_parameters_loaded_p10_ms%s %.3f\n", suffix, percentile(minimal, 0.1));
    if (minimalMs > 0)
        std::printf("connection_to_parameters_loaded_vs_minimal_client%s %.2f\n", suffix, load / minimalMs);
    if (rttMs > 0) {
        std::printf("connection_to_parameters_loaded_round_trips%s %.1f\n", suffix, load / rttMs);
        // What the assistant adds to the five exchanges the simulator needs anyway.
        std::printf("round_trips_beyond_the_simulator_replies%s %.1f\n", suffix, (load - 5 * exchangeMs) / rttMs);
        std::printf("round_trips_beyond_the_simulator_replies_p10%s %.1f\n", suffix,
                    (percentile(ms, 0.1) - 5 * exchangeMs) / rttMs);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    startupFigures(runs);
    loadFigures(runs * 5, true);
    // The same with the acknowledgement logger quiet: what one console line
    // a frame costs.
    loadFigures(runs * 5, false);
    rssFigures();
    return 0;
}
