// kt9-flash: flashes one firmware image into one module of a KT9 gimbal, or
// of every gimbal on a bench at once, from a terminal, through the same port
// discovery, channel and upgrade engine as the assistant. It is the way back
// for a main controller stuck in its loader when no update server is at
// hand, and what a repair bench or a production line runs.
//
// The outcome is the exit code; a failure also prints one line of reason on
// standard error, so a script can log it as it stands.

#include "exitcodes.h"
#include "flashreport.h"
#include "portflash.h"

#include "config/instancelock.h"
#include "config/version.h"
#include "debug/log.h"
#include "link/portdiscovery.h"
#include "upgrade/devupgrade.h"
#include "upgrade/firmwarestore.h"
#include "upgrade/flashsession.h"
#include "upgrade/hexrecords.h"
#include "upgrade/upgradefile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

using namespace kt9flash;

const char kUsage[] = "Usage: kt9-flash [--port PATH]... [--all] [--json] [--module N]\n"
                      "                 [--form direct|can|gimbal] FILE\n"
                      "       kt9-flash --kept\n"
                      "       kt9-flash [--port PATH]... [--all] [--json] [--module N] --kept [VERSION]\n"
                      "Flashes a firmware image (.bin, .enc) or, for the gimbal axes (modules 13,\n"
                      "14, 15), a record file (.hex, .enc) into one module of a KT9 gimbal, or of\n"
                      "several gimbals at once.\n"
                      "\n"
                      "  --port PATH    the gimbal's serial port (default: $KT9_PORT, else the\n"
                      "                 first KT9 port found, as the assistant finds it); give it\n"
                      "                 again for each further gimbal\n"
                      "  --all          every KT9 port found\n"
                      "  --json         one JSON object a line instead of bars and lines (see README)\n"
                      "  --module N     the module to flash (default 1, the main controller)\n"
                      "  --form F       direct, can or gimbal (default by module: 1 and 12 direct,\n"
                      "                 2 gimbal, 13 to 15 direct with records, the others can)\n"
                      "  --kept         list the firmware the assistant kept from its downloads\n"
                      "                 (in $XDG_CACHE_HOME/VEX/KT9/firmware); with --module or a\n"
                      "                 VERSION, flash the module's newest kept image, or that\n"
                      "                 version, as the assistant's updater does, without a server\n"
                      "  --help         show this text\n"
                      "  --version      show the version\n"
                      "\n"
                      "A main controller in its loader is flashed the same way. Power-cycle the\n"
                      "gimbal after a successful flash. Several gimbals flash side by side, each\n"
                      "on its own; a summary then gives each port's outcome and exit code.\n"
                      "\n"
                      "Exit codes: 0 the device acknowledged the image (and in the can form the\n"
                      "verify passed); 1 another failure; 2 usage error; 3 bad file; 4 no device;\n"
                      "5 port refused or busy (also while the KT9 Assistant runs); 6 the device\n"
                      "refused a packet; 7 the device stopped answering; 8 verify failed; 9 the\n"
                      "device was lost during the transfer; 10 interrupted (Ctrl+C, SIGTERM).\n"
                      "With several ports: 0 when every port succeeded, else the code of the\n"
                      "first port in order that failed (10 when interrupted).\n";

// How long discovery may take to show a gimbal that is plugged in.
constexpr int kDeviceWaitMs = 5000;

using Form = kel::FlashSession::Form;

struct Request {
    std::vector<std::string> ports; ///< none: the first port found
    bool all = false;
    bool json = false;
    int module = 1;
    bool formGiven = false;
    Form form = Form::Direct;
    QString file;
    /// --kept: the file argument is a kept version instead.
    bool kept = false;
    bool moduleGiven = false;
};

int envInt(const char* name, int fallback, int low)
{
    const char* text = std::getenv(name);
    if (!text || !*text)
        return fallback;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return (*end == '\0' && value >= low && value <= 86400000) ? static_cast<int>(value) : fallback;
}

int fail(int code, const std::string& reason)
{
    std::fprintf(stderr, "kt9-flash: %s\n", reason.c_str());
    return code;
}

// Returns -1 to go on, else the exit code (0 after --help or --version).
int parseArguments(const QStringList& args, Request& r, std::string& error)
{
    for (int i = 1; i < args.size(); ++i) {
        const QString arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return kExitOk;
        } else if (arg == "--version") {
            std::printf("kt9-flash %s\n", KT9_VERSION);
            return kExitOk;
        } else if (arg == "--port") {
            if (!hasValue || args[i + 1].isEmpty()) {
                error = "--port needs a path";
                return kExitUsage;
            }
            const std::string port = args[++i].toStdString();
            if (std::find(r.ports.begin(), r.ports.end(), port) != r.ports.end()) {
                error = "--port " + port + " given twice";
                return kExitUsage;
            }
            r.ports.push_back(port);
        } else if (arg == "--all") {
            r.all = true;
        } else if (arg == "--json") {
            r.json = true;
        } else if (arg == "--module") {
            bool ok = false;
            const int module = hasValue ? args[i + 1].toInt(&ok) : 0;
            if (!ok || module < 1 || module > 255) {
                error = "--module needs a number from 1 to 255";
                return kExitUsage;
            }
            r.module = module;
            r.moduleGiven = true;
            ++i;
        } else if (arg == "--form") {
            const QString value = hasValue ? args[i + 1] : QString();
            if (value == "direct")
                r.form = Form::Direct;
            else if (value == "can")
                r.form = Form::Can;
            else if (value == "gimbal")
                r.form = Form::Gimbal;
            else {
                error = "--form needs direct, can or gimbal";
                return kExitUsage;
            }
            r.formGiven = true;
            ++i;
        } else if (arg == "--kept") {
            r.kept = true;
        } else if (arg.startsWith("-") && arg != "-") {
            error = "unknown option " + arg.toStdString() + " (see --help)";
            return kExitUsage;
        } else if (!r.file.isEmpty()) {
            error = "one file at a time (see --help)";
            return kExitUsage;
        } else {
            r.file = arg;
        }
    }
    if (r.file.isEmpty() && !r.kept) {
        error = "no firmware file given (see --help)";
        return kExitUsage;
    }
    if (r.all && !r.ports.empty()) {
        error = "--all or --port, not both";
        return kExitUsage;
    }
    if (!r.formGiven)
        r.form = kel::FlashSession::defaultForm(r.module);
    const bool axis = r.module >= 13 && r.module <= 15;
    if (r.form == Form::Gimbal && r.module != 2)
        error = "the gimbal form is the IMU's (module 2) only";
    else if (r.module == 2 && r.form != Form::Gimbal)
        error = "the IMU (module 2) takes the gimbal form only";
    else if (r.form == Form::Direct && r.module != 1 && r.module != 12 && !axis)
        error = "the direct form is for modules 1, 12 and 13 to 15";
    else if (axis && r.form != Form::Direct)
        error = "the gimbal axes (modules 13 to 15) take the direct form only";
    return error.empty() ? -1 : kExitUsage;
}

// Checks what the engine would only log: a file the engine cannot use would
// leave it waiting instead of failing.
int loadFile(const Request& r, QByteArray& contents, std::string& error)
{
    const std::string name = r.file.toStdString();
    const QFileInfo info(r.file);
    if (!info.exists()) {
        error = name + ": no such file";
        return kExitBadFile;
    }
    if (!info.isFile()) {
        error = name + ": not a regular file";
        return kExitBadFile;
    }
    const kel::FirmwareFile file = kel::readFirmwareFile(r.file, kel::DevUpgrade::kMaxImageBytes);
    if (file.status == kel::FirmwareFile::kTooLarge) {
        error = name + ": larger than any module's image (" +
                std::to_string(kel::DevUpgrade::kMaxImageBytes / (1024 * 1024)) + " MiB at most)";
        return kExitBadFile;
    }
    if (file.status != kel::FirmwareFile::kRead) {
        error = name + ": cannot be read";
        return kExitBadFile;
    }
    if (file.contents.isEmpty()) {
        error = name + ": the file is empty";
        return kExitBadFile;
    }
    if (r.module >= 13 && r.module <= 15) {
        std::vector<kel::RecordSlot> records;
        std::string why;
        if (!kel::scanRecords(reinterpret_cast<const uint8_t*>(file.contents.constData()),
                              static_cast<size_t>(file.contents.size()), records, why)) {
            error = name + ": not a record file: " + why;
            return kExitBadFile;
        }
        if (records.empty()) {
            error = name + ": not a record file: no record in it";
            return kExitBadFile;
        }
    }
    contents = file.contents;
    return kExitOk;
}

// --kept: lists the kept images (returns 0), or takes the one to flash into
// `image` (returns -1 to go on). Each image is checked against its digest
// again: a damaged one is removed, never flashed.
int takeKeptImage(const Request& r, QByteArray& image, std::string& error)
{
    kel::FirmwareStore store;
    const std::string folder = store.folder().toStdString();
    if (!r.moduleGiven && r.file.isEmpty()) {
        const QList<kel::KeptFirmware> kept = store.list();
        if (kept.isEmpty()) {
            std::printf("No firmware kept in %s\n", folder.c_str());
            return kExitOk;
        }
        std::printf("Firmware kept in %s:\n", folder.c_str());
        std::printf("%-7s %-16s %-9s %9s  %-10s  %s\n", "module", "series", "version", "bytes", "date", "from");
        for (const kel::KeptFirmware& k : kept)
            std::printf("%-7d %-16s %-9s %9lld  %-10s  %s\n", k.moduleId, qPrintable(k.series),
                        qPrintable(k.version), static_cast<long long>(k.size),
                        qPrintable(k.date.toUTC().date().toString(Qt::ISODate)), qPrintable(k.server));
        return kExitOk;
    }
    const QList<kel::KeptFirmware> kept = store.forModule(r.module);
    for (const kel::KeptFirmware& k : kept) {
        if (!r.file.isEmpty() && kel::FirmwareStore::compareVersions(k.version, r.file) != 0)
            continue;
        QString why;
        if (!store.load(k, image, &why)) {
            error = why.toStdString();
            return kExitBadFile;
        }
        std::printf("Kept firmware %s of module %d (%s)\n", qPrintable(k.label()), r.module, qPrintable(k.series));
        std::fflush(stdout);
        return -1;
    }
    error = "no kept firmware" + (r.file.isEmpty() ? std::string() : " " + r.file.toStdString()) + " for module " +
            std::to_string(r.module) + " in " + folder + " (kt9-flash --kept lists them)";
    return kExitBadFile;
}

// Engine log lines go to standard error only when asked for (KT9_LOG=all):
// standard output carries the progress.
class ErrSink : public kel::LogSink {
public:
    explicit ErrSink(bool on) : m_on(on) {}
    void write(const char* text, size_t size) override
    {
        if (m_on)
            std::fwrite(text, 1, size, stderr);
    }

private:
    bool m_on;
};

// Discovery watches every path given, each reported as a gimbal's port
// while it exists.
class PathsEnumerator : public kel::PortEnumerator {
public:
    explicit PathsEnumerator(const std::vector<std::string>& paths)
    {
        for (const std::string& path : paths)
            m_sources.push_back(kel::makePathPortEnumerator(path));
    }
    bool start() override
    {
        return std::all_of(m_sources.begin(), m_sources.end(), [](auto& s) { return s->start(); });
    }
    void stop() override
    {
        for (auto& source : m_sources)
            source->stop();
    }
    int pollIntervalMs() const override
    {
        int shortest = -1;
        for (const auto& source : m_sources) {
            const int ms = source->pollIntervalMs();
            if (ms > 0 && (shortest < 0 || ms < shortest))
                shortest = ms;
        }
        return shortest;
    }
    std::vector<kel::PortDevice> enumerate() override
    {
        std::vector<kel::PortDevice> all;
        for (auto& source : m_sources) {
            for (kel::PortDevice& device : source->enumerate())
                all.push_back(std::move(device));
        }
        return all;
    }

private:
    std::vector<std::unique_ptr<kel::PortEnumerator>> m_sources;
};

// Discovery has one listener: this hands each port's reports to that port's
// flash, and never one port's removal to another (the channel closes its port
// on any removal it hears of).
class PortRouter : public kel::CommDeviceChangeListener {
public:
    explicit PortRouter(std::vector<PortFlash*> flashes) : m_flashes(std::move(flashes)) {}
    void onPortArrived(const std::string& portName) override
    {
        if (PortFlash* f = find(portName))
            f->onPortArrived(portName);
    }
    void onPortRemoved(const std::string& portName) override
    {
        if (PortFlash* f = find(portName))
            f->onPortRemoved(portName);
    }

private:
    PortFlash* find(const std::string& portName) const
    {
        // One port not named takes whatever discovery finds, as it always has.
        if (m_flashes.size() == 1 && m_flashes.front()->wanted().empty())
            return m_flashes.front();
        for (PortFlash* f : m_flashes) {
            if (f->wanted() == portName)
                return f;
        }
        return nullptr;
    }

    const std::vector<PortFlash*> m_flashes; // fixed before discovery reports to it
};

// Ctrl+C and SIGTERM only write a byte here; the event loop reads it and
// stops the flashes, as nothing else may be done inside a signal handler.
int g_stopSignalWrite = -1;

void onStopSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_stopSignalWrite, &byte, 1);
    errno = saved;
}

/// Returns the pipe's reading end, or -1.
int installStopSignals()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return -1;
    g_stopSignalWrite = fds[1];
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    return fds[0];
}

// Threads started while one lives (discovery, and through it each port's
// listener) keep the stop signals blocked, so the signals reach this thread
// alone and never interrupt a port's read or write.
class StopSignalsHeld {
public:
    StopSignalsHeld()
    {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        ::pthread_sigmask(SIG_BLOCK, &set, &m_previous);
    }
    ~StopSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }

private:
    sigset_t m_previous;
};

// Every port discovery shows in its first scan that shows any, or none when
// nothing shows within the wait, discovery fails, or a stop signal comes.
std::vector<std::string> portsDiscoveryShows(QCoreApplication& app, QSocketNotifier& stopNotifier, int waitMs,
                                             const std::atomic<bool>& discoveryFailed, bool& stopAsked)
{
    QTimer poll;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!kel::knownPorts().empty() || discoveryFailed.load())
            app.quit();
    });
    QObject::connect(&deadline, &QTimer::timeout, &app, &QCoreApplication::quit);
    const QMetaObject::Connection stop = QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, [&] {
        stopAsked = true;
        app.quit();
    });
    poll.start(20);
    deadline.start(waitMs);
    app.exec();
    QObject::disconnect(stop);
    std::vector<std::string> ports;
    if (!stopAsked) {
        for (const kel::PortEntry& entry : kel::knownPorts())
            ports.push_back(entry.portName);
    }
    return ports;
}

// Qt's own notes (a runtime directory it had to guess) would break the rule
// of one line of reason on standard error; only its fatal messages pass.
void quietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "kt9-flash: %s\n", qPrintable(text));
}

} // namespace

int main(int argc, char** argv)
{
    qInstallMessageHandler(quietQtMessages);
    QCoreApplication app(argc, argv);
    Request request;
    std::string error;
    const int parsed = parseArguments(app.arguments(), request, error);
    if (parsed == kExitUsage)
        return fail(kExitUsage, error);
    if (parsed >= 0)
        return parsed;

    Job job;
    job.module = request.module;
    job.form = request.form;
    job.file = request.file;
    if (request.kept) {
        const int code = takeKeptImage(request, job.image, error);
        if (code == kExitOk)
            return kExitOk;
        if (code > 0)
            return fail(code, error);
        job.kept = true;
    } else if (const int code = loadFile(request, job.image, error)) {
        return fail(code, error);
    }

    const char* logWish = std::getenv("KT9_LOG");
    ErrSink sink(logWish && std::strcmp(logWish, "all") == 0);
    kel::setLogSink(&sink);

    // Checked, not kept: several flashers may run side by side on a bench,
    // each on its own ports; the port's lock keeps two off one gimbal.
    {
        kel::SingleInstanceLock probe;
        if (!probe.acquire(kel::runtimeDirectory()))
            return fail(kExitPortRefused, "the KT9 Assistant is running; close it before flashing");
    }

    const int stopSignalRead = installStopSignals();
    QSocketNotifier stopNotifier(stopSignalRead, QSocketNotifier::Read);
    stopNotifier.setEnabled(stopSignalRead >= 0);

    std::atomic<bool> discoveryFailed{false};
    std::string discoveryError;
    std::mutex discoveryLock;
    kel::setDiscoveryFatalHandler([&](const std::string& text, const std::string&, int) {
        std::lock_guard<std::mutex> lock(discoveryLock);
        discoveryError = text;
        discoveryFailed.store(true);
    });
    auto discoveryText = [&] {
        std::lock_guard<std::mutex> lock(discoveryLock);
        return discoveryFailed.load() ? discoveryError : std::string();
    };
    if (request.ports.size() == 1)
        kel::setPortEnumerator(kel::makePathPortEnumerator(request.ports.front()));
    else if (request.ports.size() > 1)
        kel::setPortEnumerator(std::make_shared<PathsEnumerator>(request.ports));
    {
        StopSignalsHeld held;
        kel::startDiscovery();
    }
    const int waitMs = envInt("KT9_FLASH_DEVICE_WAIT_MS", kDeviceWaitMs, 0);

    if (request.all) {
        bool stopAsked = false;
        request.ports = portsDiscoveryShows(app, stopNotifier, waitMs, discoveryFailed, stopAsked);
        if (stopAsked || request.ports.empty()) {
            kel::stopDiscovery();
            if (stopAsked)
                return fail(kExitInterrupted, "interrupted before the flash began");
            const std::string why = discoveryText();
            return fail(kExitNoDevice, why.empty() ? "no KT9 gimbal found" : "cannot look for the gimbal: " + why);
        }
    }

    Timing timing;
    timing.engineTickMs = envInt("KT9_FLASH_ENGINE_TICK_MS", kel::DevUpgrade::kTickMs, 1);
    timing.stallTickMs = envInt("KT9_FLASH_STALL_TICK_MS", kel::FlashSession::kTickMs, 1);
    // This variable has always counted the stalling tick itself.
    if (const int stallTicks = envInt("KT9_FLASH_STALL_TICKS", 0, 1))
        timing.stallTicks = stallTicks - 1;

    std::vector<std::unique_ptr<PortFlash>> flashes;
    std::vector<PortFlash*> routed;
    std::vector<const PortFlash*> views;
    if (request.ports.empty())
        request.ports.push_back(std::string());
    for (const std::string& port : request.ports) {
        flashes.push_back(std::make_unique<PortFlash>(port, job, timing));
        routed.push_back(flashes.back().get());
        views.push_back(flashes.back().get());
    }
    std::unique_ptr<FlashReport> report;
    if (request.json)
        report = makeJsonReport();
    else if (flashes.size() == 1)
        report = makeOnePortReport();
    else
        report = makeBenchReport(views);

    auto allDone = [&] {
        return std::all_of(flashes.begin(), flashes.end(),
                           [](const auto& f) { return f->state() == PortFlash::State::Done; });
    };
    for (const auto& f : flashes) {
        PortFlash* flash = f.get();
        QObject::connect(flash, &PortFlash::started, [&, flash] { report->started(*flash); });
        QObject::connect(flash, &PortFlash::progressed, [&, flash] { report->progressed(*flash); });
        QObject::connect(flash, &PortFlash::verifyStarted, [&, flash] { report->verifying(*flash); });
        QObject::connect(flash, &PortFlash::finished, [&, flash] {
            report->finished(*flash);
            if (allDone())
                app.quit();
        });
    }

    // Each port starts as soon as its own channel is open; a port not seen
    // within the wait ends there, while the others go on.
    QTimer poll;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const std::string why = discoveryText();
        bool waiting = false;
        for (const auto& f : flashes) {
            if (why.empty())
                f->poll();
            else
                f->giveUp(why);
            waiting = waiting || f->state() == PortFlash::State::Waiting;
        }
        if (!waiting)
            poll.stop();
    });
    QObject::connect(&deadline, &QTimer::timeout, [&] {
        poll.stop();
        const std::string why = discoveryText();
        for (const auto& f : flashes)
            f->giveUp(why);
    });
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, [&] {
        char drained[16];
        while (::read(stopSignalRead, drained, sizeof drained) > 0) {}
        poll.stop();
        deadline.stop();
        for (const auto& f : flashes)
            f->interrupt();
    });

    PortRouter router(routed);
    {
        StopSignalsHeld held; // the ports already known open here, on this thread
        kel::setPortListener(&router);
    }
    poll.start(20);
    deadline.start(waitMs);
    if (!allDone())
        app.exec();

    kel::stopDiscovery();
    kel::setPortListener(nullptr);
    for (const auto& f : flashes)
        f->release();
    report->close(views);
    return overallCode(views);
}
