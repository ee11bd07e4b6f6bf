// kt9-flash: flashes one firmware image into one module of a KT9 gimbal from
// a terminal, through the same port discovery, channel and upgrade engine as
// the assistant. It is the way back for a main controller stuck in its
// loader when no update server is at hand, and what a bench runs in a loop.
//
// The outcome is the exit code; a failure also prints one line of reason on
// standard error, so a script can log it as it stands.

#include "config/instancelock.h"
#include "config/version.h"
#include "debug/log.h"
#include "link/cserial.h"
#include "link/portdiscovery.h"
#include "link/simpledevio.h"
#include "upgrade/devupgrade.h"
#include "upgrade/flashsession.h"
#include "upgrade/hexrecords.h"
#include "upgrade/upgradeeffects.h"
#include "upgrade/upgradefile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include <unistd.h>

namespace {

enum ExitCode {
    kExitOk = 0,
    kExitFailed = 1, ///< an outcome none of the others names
    kExitUsage = 2,
    kExitBadFile = 3,
    kExitNoDevice = 4,
    kExitPortRefused = 5, ///< the port cannot be opened, or the assistant or another flasher holds it
    kExitRefused = 6,     ///< the device refused a packet
    kExitStalled = 7,     ///< the device stopped answering
    kExitVerifyFailed = 8,
    kExitDeviceLost = 9, ///< the link went away during the transfer
};

const char kUsage[] = "Usage: kt9-flash [--port PATH] [--module N] [--form direct|can|gimbal] FILE\n"
                      "Flashes a firmware image (.bin, .enc) or, for the gimbal axes (modules 13,\n"
                      "14, 15), a record file (.hex, .enc) into one module of a KT9 gimbal.\n"
                      "\n"
                      "  --port PATH    the gimbal's serial port (default: $KT9_PORT, else the\n"
                      "                 first KT9 port found, as the assistant finds it)\n"
                      "  --module N     the module to flash (default 1, the main controller)\n"
                      "  --form F       direct, can or gimbal (default by module: 1 and 12 direct,\n"
                      "                 2 gimbal, 13 to 15 direct with records, the others can)\n"
                      "  --help         show this text\n"
                      "  --version      show the version\n"
                      "\n"
                      "A main controller in its loader is flashed the same way. Power-cycle the\n"
                      "gimbal after a successful flash.\n"
                      "\n"
                      "Exit codes: 0 the device acknowledged the image (and in the can form the\n"
                      "verify passed); 1 another failure; 2 usage error; 3 bad file; 4 no device;\n"
                      "5 port refused or busy (also while the KT9 Assistant runs); 6 the device\n"
                      "refused a packet; 7 the device stopped answering; 8 verify failed; 9 the\n"
                      "device was lost during the transfer.\n";

// How long discovery may take to show a gimbal that is plugged in.
constexpr int kDeviceWaitMs = 5000;

using Form = kel::FlashSession::Form;

struct Request {
    std::string port;
    int module = 1;
    bool formGiven = false;
    Form form = Form::Direct;
    QString file;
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
            r.port = args[++i].toStdString();
        } else if (arg == "--module") {
            bool ok = false;
            const int module = hasValue ? args[i + 1].toInt(&ok) : 0;
            if (!ok || module < 1 || module > 255) {
                error = "--module needs a number from 1 to 255";
                return kExitUsage;
            }
            r.module = module;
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
    if (r.file.isEmpty()) {
        error = "no firmware file given (see --help)";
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

class FlashEffects : public kel::UpgradeEffects {
public:
    explicit FlashEffects(kel::SimpleDevIo& channel) : m_channel(channel) {}
    void setWorkState(int) override {}
    void setAckEcho(bool) override {}
    void closePort() override { m_channel.close(); }

private:
    kel::SimpleDevIo& m_channel;
};

// Forwards discovery's reports to the channel and remembers that a port was
// seen, so "no device" and "a device we may not open" stay apart.
class PortWatch : public kel::CommDeviceChangeListener {
public:
    explicit PortWatch(kel::SimpleDevIo& channel) : m_channel(channel) {}
    void onPortArrived(const std::string& portName) override
    {
        m_channel.onPortArrived(portName);
        std::lock_guard<std::mutex> lock(m_lock);
        m_lastPort = portName;
        ++m_arrivals;
    }
    void onPortRemoved(const std::string& portName) override { m_channel.onPortRemoved(portName); }
    int arrivals() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_arrivals;
    }
    std::string lastPort() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_lastPort;
    }

private:
    kel::SimpleDevIo& m_channel;
    mutable std::mutex m_lock;
    std::string m_lastPort;
    int m_arrivals = 0;
};

class ProgressView {
public:
    ProgressView() : m_terminal(::isatty(STDOUT_FILENO) == 1) {}
    void show(int percent)
    {
        if (percent == m_shown)
            return;
        m_shown = percent;
        if (m_terminal) {
            constexpr int kWidth = 40;
            const int filled = percent * kWidth / 100;
            std::printf("\r[%s%s] %3d%%", std::string(static_cast<size_t>(filled), '#').c_str(),
                        std::string(static_cast<size_t>(kWidth - filled), '-').c_str(), percent);
            m_open = true;
        } else {
            std::printf("%d%%\n", percent);
        }
        std::fflush(stdout);
    }
    /// Ends the redrawn line so that what follows starts on its own.
    void end()
    {
        if (m_open)
            std::fputc('\n', stdout);
        m_open = false;
        std::fflush(stdout);
    }

private:
    bool m_terminal;
    bool m_open = false;
    int m_shown = -1;
};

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

    QByteArray image;
    if (const int code = loadFile(request, image, error))
        return fail(code, error);

    const char* logWish = std::getenv("KT9_LOG");
    ErrSink sink(logWish && std::strcmp(logWish, "all") == 0);
    kel::setLogSink(&sink);

    // Checked, not kept: several flashers may run side by side on a bench,
    // each on its own port; the port's lock keeps two off one gimbal.
    {
        kel::SingleInstanceLock probe;
        if (!probe.acquire(kel::runtimeDirectory()))
            return fail(kExitPortRefused, "the KT9 Assistant is running; close it before flashing");
    }

    kel::SimpleDevIo channel;
    PortWatch watch(channel);
    std::atomic<bool> discoveryFailed{false};
    std::string discoveryError;
    std::mutex discoveryLock;
    kel::setDiscoveryFatalHandler([&](const std::string& text, const std::string&, int) {
        std::lock_guard<std::mutex> lock(discoveryLock);
        discoveryError = text;
        discoveryFailed.store(true);
    });
    if (!request.port.empty())
        kel::setPortEnumerator(kel::makePathPortEnumerator(request.port));
    kel::setPortListener(&watch);
    kel::startDiscovery();
    auto shutDown = [&] {
        kel::stopDiscovery();
        kel::setPortListener(nullptr);
        channel.close();
    };

    // Wait for the port: open, refused, or nothing within the wait.
    const int waitMs = envInt("KT9_FLASH_DEVICE_WAIT_MS", kDeviceWaitMs, 0);
    {
        QTimer poll;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (channel.isOpen() || watch.arrivals() > 0 || discoveryFailed.load())
                app.quit();
        });
        QObject::connect(&deadline, &QTimer::timeout, &app, &QCoreApplication::quit);
        poll.start(20);
        deadline.start(waitMs);
        app.exec();
    }
    if (!channel.isOpen()) {
        const std::string where =
            request.port.empty() ? std::string("no KT9 gimbal found") : request.port + ": no such port";
        std::string reason = where;
        int code = kExitNoDevice;
        if (watch.arrivals() > 0) {
            code = kExitPortRefused;
            const uint32_t why = channel.openError();
            if (why == kel::kSerialBusy)
                reason = watch.lastPort() + ": in use by another program (the KT9 Assistant or another kt9-flash)";
            else if (why == kel::kSerialNotATerminal)
                reason = watch.lastPort() + ": not a serial port";
            else
                reason = watch.lastPort() + ": cannot open: " + std::strerror(static_cast<int>(why));
        } else if (discoveryFailed.load()) {
            std::lock_guard<std::mutex> lock(discoveryLock);
            reason = "cannot look for the gimbal: " + discoveryError;
        }
        shutDown();
        return fail(code, reason);
    }

    kel::DevUpgrade engine;
    engine.setEffects(std::make_unique<FlashEffects>(channel));
    engine.setTickIntervalMs(envInt("KT9_FLASH_ENGINE_TICK_MS", kel::DevUpgrade::kTickMs, 1));
    channel.addListener(&engine);

    kel::FlashSession session(engine);
    session.setTickIntervalMs(envInt("KT9_FLASH_STALL_TICK_MS", kel::FlashSession::kTickMs, 1));
    // This variable has always counted the stalling tick itself.
    if (const int stallTicks = envInt("KT9_FLASH_STALL_TICKS", 0, 1))
        session.setStallTicks(stallTicks - 1);
    session.setLinkLost([&] { return channel.linkFault(); });

    ProgressView progress;
    QObject::connect(&session, &kel::FlashSession::progressed, [&](int percent, bool) { progress.show(percent); });
    QObject::connect(&session, &kel::FlashSession::verifyStarted, [&] {
        progress.end();
        std::printf("Verifying the data, Please wait...\n");
        std::fflush(stdout);
    });
    kel::FlashSession::Outcome outcome = kel::FlashSession::Outcome::NotStarted;
    QString reason;
    QObject::connect(&session, &kel::FlashSession::finished, [&](kel::FlashSession::Outcome o, const QString& why) {
        outcome = o;
        reason = why;
        app.quit();
    });

    // A start the engine refuses is reported by the session's first tick,
    // like every other outcome. The direct form reads the file in the engine
    // (records for the axes); the others send the bytes already read above.
    if (request.form == Form::Direct)
        session.startFile(request.module, request.file, request.form);
    else
        session.startImage(request.module, image, request.form, kel::isEncipheredFile(request.file) ? 1 : 0);
    app.exec();

    if (outcome == kel::FlashSession::Outcome::Success)
        progress.show(100);
    progress.end();
    channel.removeListener(&engine);
    shutDown();

    switch (outcome) {
    case kel::FlashSession::Outcome::Success:
        std::printf("Upgrade success! Please power cycle device!\n");
        return kExitOk;
    case kel::FlashSession::Outcome::NotStarted:
        return fail(kExitBadFile, request.file.toStdString() + ": " + reason.toStdString());
    case kel::FlashSession::Outcome::Refused: return fail(kExitRefused, reason.toStdString());
    case kel::FlashSession::Outcome::VerifyFailed: return fail(kExitVerifyFailed, reason.toStdString());
    case kel::FlashSession::Outcome::Stalled: return fail(kExitStalled, reason.toStdString());
    case kel::FlashSession::Outcome::DeviceLost: return fail(kExitDeviceLost, reason.toStdString());
    }
    return fail(kExitFailed, reason.toStdString());
}
