/*
 * The two windowless commands. The doctor command runs the port doctor, prints its findings and
 * turns whether the gimbal is usable into the exit code. The support report first checks that the
 * file can be written, then sets up a core application, a channel with the connector and a device
 * session as listeners, and discovery. It waits for a connection, asks for both version replies,
 * builds the report from the channel and connector, and tears all of it down before writing the
 * file.
 */
#include "app/supportcommands.h"

#include "app/commandline.h"
#include "codec/commandids.h"
#include "config/appcontext.h"
#include "debug/log.h"
#include "link/portdiscovery.h"
#include "link/portdoctor.h"
#include "link/simpledevio.h"
#include "model/devicesession.h"
#include "model/supportreport.h"
#include "protocol/qconnector.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <atomic>
#include <cstdlib>
#include <functional>

#include <unistd.h>

namespace kt9app {

namespace {

// How long the versions may take once the gimbal has answered the link
// request: its replies come within a few frames' time.
constexpr int kVersionWaitMs = 2000;
// The wait loops check their condition at this interval, so a timeout can run over by up to one
// interval.
constexpr int kPollMs = 20;

kel::DoctorOptions doctorOptions()
{
    kel::DoctorOptions options;
    options.environmentPort = processEnv("KT9_PORT");
    return options;
}

// Runs the event loop until `done` or `timeoutMs` has passed.
void waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    // A condition that already holds returns without running an event loop at all.
    if (done())
        return;
    QEventLoop loop;
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() >= timeoutMs)
            loop.quit();
    });
    poll.start(kPollMs);
    loop.exec();
}

} // namespace

int runDoctorCommand(std::FILE* out)
{
    const kel::DoctorFindings findings = kel::runPortDoctor(doctorOptions());
    std::fputs(findings.text().c_str(), out);
    std::fflush(out);
    return findings.gimbalUsable() ? 0 : 1;
}

int runSupportReportCommand(int argc, char** argv, const std::string& path, int waitSeconds, std::FILE* err)
{
    // Errors and hints on standard error, as the window's run has them; the
    // rest is kept for the report.
    QCoreApplication app(argc, argv);
    // A file that cannot be written is said at once, not after the wait.
    {
        // Writing and then removing path + ".part" shows at once that the file cannot be written,
        // before a wait of up to waitSeconds.
        QFile probe(QString::fromLocal8Bit(path.c_str()) + QStringLiteral(".part"));
        if (!probe.open(QIODevice::WriteOnly)) {
            std::fprintf(err, "kt9-assistant: cannot write %s: %s\n", path.c_str(),
                         probe.errorString().toLocal8Bit().constData());
            return 1;
        }
        probe.remove();
    }
    kel::setLogScope(kel::logScopeFor(false, std::getenv("KT9_LOG")));
    kel::startLogWriter(STDERR_FILENO);

    kel::SimpleDevIo channel;
    kel::setCurrentDevIo(&channel);
    qConnector connector;
    AppContext context;
    DeviceSession session(context);
    std::atomic<int> versionReplies{0};
    // Each versionsKnown counts once; the two requests below make two the target.
    QObject::connect(&session, &DeviceSession::versionsKnown, [&versionReplies] { ++versionReplies; });
    channel.addListener(&connector);
    channel.addListener(&session);
    std::atomic<bool> discoveryFailed{false};
    // A discovery failure ends the wait early instead of running out the full waitSeconds.
    kel::setDiscoveryFatalHandler([&](const std::string& text, const std::string&, int) {
        kel::log(kel::LogError, "Report", "cannot look for the gimbal: %s", text.c_str());
        discoveryFailed.store(true);
    });
    kel::setPortListener(&channel);
    kel::startDiscovery();

    // For example, waitSeconds 10 gives a limit of 10000 ms.
    waitUntil([&] { return connector.isConnected() || discoveryFailed.load(); }, waitSeconds * 1000);
    const bool connected = connector.isConnected();
    if (connected) {
        channel.sendCommand(kel::cmd::ReadVersions);
        channel.sendCommand(kel::cmd::ReadCmuVersions);
        // Ends on both replies, a closed channel, or kVersionWaitMs.
        waitUntil([&] { return versionReplies.load() >= 2 || !channel.isOpen(); }, kVersionWaitMs);
    }

    SupportReportInputs inputs;
    inputs.channel = &channel;
    inputs.connector = &connector;
    inputs.doctor = doctorOptions();
    inputs.note = connected ? QStringLiteral("written by --support-report with the gimbal connected")
                            : QStringLiteral("written by --support-report: no gimbal answered within %1 s")
                                  .arg(waitSeconds);
    // The report is built before teardown, while the channel and connector still hold the state it
    // reads.
    const SupportReport report(inputs);

    // Discovery stops and the port listener is cleared before the channel closes; listeners leave
    // before the session and connector go out of scope.
    kel::stopDiscovery();
    kel::setPortListener(nullptr);
    kel::setDiscoveryFatalHandler(nullptr);
    channel.close();
    channel.removeListener(&session);
    channel.removeListener(&connector);
    kel::setCurrentDevIo(nullptr);

    QString error;
    if (!report.write(QString::fromLocal8Bit(path.c_str()), &error)) {
        std::fprintf(err, "kt9-assistant: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    kel::flushLogWriter(1000);
    return 0;
}

} // namespace kt9app
