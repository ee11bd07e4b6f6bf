// What the "Basic" tab costs while it shows live channels: the real
// container and gimbal page (and, with --debug, the calibration page) on
// the serial channel, polling kt9-sim (run as its own process, so its work
// is not counted) every 50 ms. Prints one figure a line: channel frames
// and refreshes per second, the process's CPU share of one core, CPU per
// channel frame and that as a ratio to a pty round trip measured in the
// same run.
//
//   bench_basic [--seconds N] [--debug] [--hidden]
//
// --hidden leaves the container unshown: the same traffic and refreshes
// without painting, which tells the two costs apart. [--hidden]
//
// --hidden leaves the container unshown: the same traffic and refreshes
// without painting, which tells the two costs apart.

#include "codec/commandids.h"
#include "codec/framecodec.h"
#include "link/devio.h"
#include "link/simpledevio.h"
#include "pages/basic/qbasicpagebase.h"
#include "pages/basic/qpagegimbal.h"
#include "pages/basic/qtxcali.h"
#include "protocol/qconnector.h"
#include "ptyroundtrip.h"
#include "ui/qresources.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

std::atomic<long> g_gimbalRefreshes{0};
std::atomic<long> g_caliRefreshes{0};

class CountingGimbal : public qPageGimbal {
public:
    using qPageGimbal::qPageGimbal;
    void refreshUi() override
    {
        ++g_gimbalRefreshes;
        qPageGimbal::refreshUi();
    }
};

class CountingCali : public qTxCali {
public:
    using qTxCali::qTxCali;
    void refreshUi() override
    {
        ++g_caliRefreshes;
        qTxCali::refreshUi();
    }
};

class ChannelFrames : public kel::DevListener {
public:
    void onDevEvent(const kel::DevEvent* event) override
    {
        if (event->kind == kel::kDevEventFrame && kel::frameCommandId(event->data) == kel::cmd::ChannelsReply)
            ++frames;
    }
    std::atomic<long> frames{0};
};

double cpuSeconds()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// kt9-sim as a child; its first line names the port.
struct Sim {
    pid_t pid = -1;
    std::string port;
    bool start()
    {
        int out[2];
        if (pipe(out) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        char program[] = KT9_SIM_PATH;
        char* argv[] = {program, nullptr};
        const int rc = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (rc != 0) {
            close(out[0]);
            return false;
        }
        char line[256];
        FILE* stream = fdopen(out[0], "r");
        if (!stream || !fgets(line, sizeof line, stream))
            return false;
        if (std::strncmp(line, "PORT ", 5) != 0)
            return false;
        port = std::string(line + 5);
        while (!port.empty() && (port.back() == '\n' || port.back() == '\r'))
            port.pop_back();
        return true;
    }
    ~Sim()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int seconds = 10;
    bool debug = false;
    bool hidden = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
            seconds = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--debug"))
            debug = true;
        else if (!std::strcmp(argv[i], "--hidden"))
            hidden = true;
        else if (!std::strcmp(argv[i], "--hidden"))
            hidden = true;
    }
    QApplication app(argc, argv);
    qResources resources;
    resources.load();
    resources.setDebugMode(debug);

    const kt9bench::RoundTrip pty = kt9bench::measurePtyRoundTrip();

    Sim sim;
    if (!sim.start()) {
        std::fprintf(stderr, "cannot start %s\n", KT9_SIM_PATH);
        return 1;
    }
    qConnector connector;
    kel::SimpleDevIo channel;
    ChannelFrames counter;
    channel.addListener(&connector);
    channel.addListener(&counter);
    kel::setCurrentDevIo(&channel);
    {
        qBasicPageBase basic{qBasicPageBase::WithoutContentPages{}};
        auto* gimbal = new CountingGimbal(&basic);
        basic.addSubPage(gimbal);
        if (debug)
            basic.addSubPage(new CountingCali(&basic));
        basic.layoutStrip();
        basic.focusPage(0);
        if (!hidden)
            if (!hidden)
                basic.show();
        channel.onPortArrived(sim.port);

        // Counted from the first second on, once the link and the page run.
        QElapsedTimer wall;
        double cpuStart = 0;
        long framesStart = 0, gimbalStart = 0, caliStart = 0;
        QTimer::singleShot(1000, [&] {
            wall.start();
            cpuStart = cpuSeconds();
            framesStart = counter.frames;
            gimbalStart = g_gimbalRefreshes;
            caliStart = g_caliRefreshes;
            QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
        });
        app.exec();
        const double elapsed = wall.elapsed() / 1000.0;
        const double cpu = cpuSeconds() - cpuStart;
        const long frames = counter.frames - framesStart;
        std::printf("seconds %.1f\n", elapsed);
        std::printf("channel_frames_per_s %.1f\n", frames / elapsed);
        std::printf("gimbal_refreshes_per_s %.1f\n", (g_gimbalRefreshes - gimbalStart) / elapsed);
        if (debug)
            std::printf("calibration_refreshes_per_s %.1f\n", (g_caliRefreshes - caliStart) / elapsed);
        std::printf("cpu_percent_of_one_core %.2f\n", 100.0 * cpu / elapsed);
        const double perFrameUs = frames > 0 ? cpu * 1e6 / double(frames) : 0;
        std::printf("cpu_us_per_channel_frame %.1f\n", perFrameUs);
        std::printf("pty_round_trip_cpu_us %.2f\n", pty.cpuNs / 1000.0);
        if (pty.cpuNs > 0)
            std::printf("per_frame_to_pty_round_trip %.1f\n", perFrameUs * 1000.0 / pty.cpuNs);
        basic.leavePage();
    }
    kel::setCurrentDevIo(nullptr);
    return 0;
}
