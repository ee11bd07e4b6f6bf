#include "app/startup.h"

#include "app/commandline.h"
#include "app/qmainframe.h"
#include "app/qwelcome.h"
#include "app/supportcommands.h"
#include "codec/framecodec.h"
#include "config/appsettings.h"
#include "config/globalcfg.h"
#include "config/language.h"
#include "config/qappmodel.h"
#include "console/devconsole.h"
#include "console/devheaderparser.h"
#include "console/devparser.h"
#include "console/devscript.h"
#include "debug/log.h"
#include "link/portdiscovery.h"
#include "link/simpledevio.h"
#include "model/devicesession.h"
#include "model/devmodel.h"
#include "model/globaldatacache.h"
#include "online/datauploader.h"
#include "online/docupdater.h"
#include "online/onlinecoordinator.h"
#include "pages/basic/qbasicpagebase.h"
#include "pages/info/qinfopage.h"
#include "pages/info/qinfopagebase.h"
#include "pages/internal/dlguprunner.h"
#include "pages/internal/qinternalpage.h"
#include "pages/internal/qinternalpagebase.h"
#include "pages/qhtmlhelper.h"
#include "pages/upgrade/qupgradepage.h"
#include "pages/upgrade/qupgradepagebase.h"
#include "protocol/devackid.h"
#include "protocol/qcmdqueue.h"
#include "protocol/qconnector.h"
#include "ui/dialogpresenter.h"
#include "ui/focusmark.h"
#include "ui/messageboxlook.h"
#include "ui/qlogin.h"
#include "ui/qresources.h"
#include "ui/qupdater.h"
#include "upgrade/devupgrade.h"
#include "upgrade/upgradeeffects.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPixmapCache>
#include <QScreen>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <QTranslator>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#ifndef KT9_RELATIVE_DATA_DIR
#define KT9_RELATIVE_DATA_DIR "../share/kt9-assistant"
#endif

namespace kt9app {

namespace {

constexpr char kLogTag[] = "STARTUP";
constexpr int kSplashPollMs = 50;

// Read by the exit hook, which takes no arguments; set once the run's
// context is known.
std::atomic<bool> g_saveModelAtExit{false};

// The serial channel everybody uses, from step 15 to the end of the run.
kel::SimpleDevIo& serialChannel()
{
    static kel::SimpleDevIo channel;
    return channel;
}

// In debug mode the application model is kept in model.xml at exit, for
// looking at what the device and the servers said.
void saveModelAtExit()
{
    if (g_saveModelAtExit.load())
        qAppModel::instance().save(QStringLiteral("model.xml"));
}

// Termination signals arrive on a socket pair, so the GUI thread handles them.
int g_signalFds[2] = {-1, -1};
std::atomic<bool> g_terminationRequested{false};

void onTerminationSignal(int)
{
    g_terminationRequested.store(true);
    const char byte = 1;
    const int saved = errno;
    [[maybe_unused]] ssize_t n = ::write(g_signalFds[1], &byte, 1);
    errno = saved;
}

// Set when discovery hits a fatal error: the program shows it and ends.
std::atomic<int> g_fatalExitCode{0};

// The fatal error's message until it is shown: from discovery's thread to
// the GUI thread, which shows it over the window or, while the splash is
// still up, once the splash has gone.
struct FatalMessage {
    QString title;
    QString text;
};
std::mutex g_fatalMutex;
std::optional<FatalMessage> g_fatalMessage;

std::optional<FatalMessage> takeFatalMessage()
{
    std::lock_guard<std::mutex> lock(g_fatalMutex);
    std::optional<FatalMessage> taken;
    taken.swap(g_fatalMessage);
    return taken;
}

void showStartupMessage(QMessageBox::Icon icon, const QString& title, const QString& text)
{
    kel::print("%s\n", text.toUtf8().constData());
    QMessageBox box(icon, title, text, QMessageBox::Ok);
    applyMessageBoxLook(&box);
    box.exec();
}

// Dismisses whatever modal box is up, then ends the event loop in order.
void closeEverything(QWidget* frame)
{
    for (int i = 0; i < 8; ++i) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            break;
        modal->close();
    }
    if (frame && frame->isVisible())
        frame->close();
    // Not left to the last window's closing: a dialog that opened meanwhile,
    // or one still closing, must not keep the program alive.
    QCoreApplication::quit();
}

} // namespace

bool readDebugMode(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // One line of 32 characters plus its end is all the file may need.
    QByteArray line = file.readLine(256);
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line == kAccessCode;
}

QString dataFolder(const QString& programDir)
{
    const QDir beside(programDir);
    if (beside.exists(QStringLiteral("config.xml")) || beside.exists(QStringLiteral("doc")))
        return beside.absolutePath();
    const QDir installed(programDir + QLatin1Char('/') + QLatin1String(KT9_RELATIVE_DATA_DIR));
    if (installed.exists())
        return installed.canonicalPath();
    return beside.absolutePath();
}

AppContext makeAppContext(const QString& programDir, bool debug)
{
    AppContext context;
    context.debugMode = debug;
    context.programFolder = programDir;
    context.dataFolder = dataFolder(programDir);
    context.userDataFolder = userDataFolder();
    return context;
}

PageContainers createPageContainers()
{
    PageContainers pages;
    pages.basic = new qBasicPageBase(nullptr, qBasicPageBase::kHelpWidth, 0, qBasicPageBase::kKind);
    pages.fcMain = new qPageTemplate(nullptr, 0, 0, 17);
    pages.info = new qInfoPageBase(nullptr, 0, 0, qInfoPageBase::kKind);
    pages.fcTools = new qPageTemplate(nullptr, 0, 0, 23);
    pages.upgrade = new qUpgradePageBase(nullptr, 0, 0, qUpgradePageBase::kKind);
    pages.internal = new qInternalPageBase(nullptr, 0, 0, qInternalPageBase::kKind);
    return pages;
}

void attachPages(qMainFrame& frame, const PageContainers& pages, bool debug)
{
    if (pages.info && pages.info->infoPage()) {
        // The info page reaches the window through these; the window outlives it.
        qMainFrame* window = &frame;
        qInfoPage::Host host;
        host.tipSource = window;
        host.showTip = [window](const QString& text) { window->showTip(text); };
        host.showLogin = [window] { window->showLogin(); };
        host.softwareUpdater = frame.softwareUpdater();
        host.newsLetter = frame.newsLetter();
        host.login = frame.loginDialog();
        pages.info->infoPage()->setHost(host);
    }
    if (pages.upgrade && pages.upgrade->upgradePage()) {
        qMainFrame* window = &frame;
        qUpgradePage::Host host;
        host.windowSignals = window;
        host.showTip = [window](const QString& text) { window->showTip(text); };
        host.showLogin = [window] { window->showLogin(); };
        host.leaveAllPages = [window] { window->leaveAllPages(); };
        host.switchToUpgradePage = [window] { window->focusPage(kUpgradePageIndex); };
        host.isDebugMode = [debug] { return debug; };
        if (qUpdater* updater = frame.updater()) {
            DialogPresenter* presenter = frame.presenter();
            // Waiting for its turn counts as open: the news that asked for it
            // once must not queue it twice.
            host.updaterVisible = [updater, presenter] {
                return updater->isVisible() || presenter->isPresented(updater);
            };
            host.runUpdater = [updater, presenter](int moduleId, std::function<void()> opening,
                                                   std::function<void()> closed) {
                if (updater->isVisible() || presenter->isPresented(updater))
                    return;
                if (closed)
                    QObject::connect(
                        updater, &QDialog::finished, updater, [closed](int) { closed(); },
                        Qt::SingleShotConnection);
                presenter->present(updater, DialogPresenter::Order::Queued, [updater, moduleId, opening] {
                    if (opening)
                        opening();
                    updater->setModuleId(moduleId);
                    emit updater->signal_EnterPage();
                });
            };
        } else {
            host.updaterVisible = [] { return false; };
            host.runUpdater = [](int moduleId, std::function<void()>, std::function<void()>) {
                kel::log(kel::LogError, "UpgradeOL", "updater not available (module %d)", moduleId);
            };
        }
        pages.upgrade->upgradePage()->setHost(host);
    }
    if (debug && pages.internal && pages.internal->internalPage()) {
        // "Upgrade (MC)" goes through the console's own "dlgup".
        qInternalPage::Host host;
        host.consoleCommand = [](const QString& line) {
            kel::DevConsole* console = kel::DevConsole::instance();
            if (!console) {
                kel::log(kel::LogError, "Internal", "no console in this run for \"%s\"", qPrintable(line));
                return false;
            }
            return console->execute(line);
        };
        pages.internal->internalPage()->setHost(host);
    }
    frame.addPage(pages.basic);
    frame.addPage(pages.upgrade);
    frame.addPage(pages.info);
    if (debug)
        frame.addPage(pages.internal);
    frame.layOutTabButtons();
    frame.focusPage(0);
}

void deleteUnattached(PageContainers& pages, bool debug)
{
    delete pages.fcMain;
    pages.fcMain = nullptr;
    delete pages.fcTools;
    pages.fcTools = nullptr;
    if (!debug) {
        delete pages.internal;
        pages.internal = nullptr;
    }
}

// The splash's picture is not needed again, and pictures decoded only to
// measure them sit in the pixmap cache: drop both, and once the window has
// painted, hand the heap that start-up used and freed back to the system.
void releaseStartupMemory(qWelcome& splash)
{
    splash.releaseWindow();
    QPixmapCache::clear();
#ifdef __GLIBC__
    QTimer::singleShot(0, [] { malloc_trim(0); });
#endif
}

bool waitForDevice(qWelcome& splash, const std::function<bool()>& connected, const std::function<bool()>& quitRequested)
{
    auto done = [&] { return connected() || !splash.isVisible() || (quitRequested && quitRequested()); };
    if (done())
        return connected();
    // A short poll keeps pending events flowing while the listener threads
    // update the connection state.
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(kSplashPollMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start();
    loop.exec();
    return connected();
}

void settleWorkStateAfterSplash(const DeviceSession* session)
{
    if (session && session->parameterLoadUnderWay())
        return;
    qAppModel::instance().setWorkState(qAppModel::kWorkIdle);
}

TerminationWatcher::TerminationWatcher(std::function<void()> onRequest) : m_onRequest(std::move(onRequest))
{
    if (g_signalFds[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalFds) != 0) {
        kel::log(kel::LogError, kLogTag, "no termination handling: %s", std::strerror(errno));
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(g_signalFds[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] {
        char buffer[16];
        while (::read(g_signalFds[0], buffer, sizeof buffer) > 0) {}
        if (m_onRequest)
            m_onRequest();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(sig, &action, nullptr);
}

TerminationWatcher::~TerminationWatcher()
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(sig, &action, nullptr);
}

bool TerminationWatcher::requested() const
{
    return g_terminationRequested.load();
}

QString commandListArgument(int argc, char** argv)
{
    return argc == 2 && argv && argv[1] ? QString::fromLocal8Bit(argv[1]) : QString();
}

ProgramObjects::ProgramObjects() = default;

ProgramObjects::~ProgramObjects()
{
    tearDown();
}

void ProgramObjects::build(kel::DevIo& channel, qCmdQueue* commandQueue, const AppContext& programContext,
                           QObject* appParent, const DebugTools* tools)
{
    io = &channel;
    queue = commandQueue;
    context = programContext;
    installFocusMarkStyle();
    m_ownsAppObjects = appParent == nullptr;
    // 20.
    connector = new qConnector(appParent);
    htmlHelper = new qHtmlHelper(appParent);
    // 21.
    ackId = std::make_unique<kel::DevAckID>();
    upgrade = std::make_unique<kel::DevUpgrade>();
    upgrade->setEffects(kel::programUpgradeEffects(qAppModel::instance(), ackId.get(), *io));
    // 22. Every listener is in place before discovery can deliver an event.
    io->addListener(ackId.get());
    io->addListener(upgrade.get());
    io->addListener(connector);
    if (queue)
        io->addListener(queue);
    // 23.
    const GlobalCfg& cfg = GlobalCfg::instance();
    kel::crcSeed.store(cfg.frameCrcSeed());
    kel::crcEnabled.store(cfg.frameCrcEnabled());
    // 24. Debug mode: the parsers and the console join here. The console's
    // "dlgup" runs its dialog through the runner, on the GUI thread. The list
    // runs on this thread, so what it sets up is done before the window exists.
    if (context.debugMode) {
        dlgupRunner = std::make_unique<DlgupRunner>();
        dlgupRunner->setUpgrade(upgrade.get());
        kel::setGuiUpgradeRunner(dlgupRunner->runner());
    }
    if (context.debugMode && tools) {
        debugTools = *tools;
        if (debugTools.parser)
            io->addListener(debugTools.parser);
        if (debugTools.headerParser)
            io->addListener(debugTools.headerParser);
        console = std::make_unique<kel::DevConsole>(debugTools.consoleInput);
        console->registerContexts(debugTools.script, debugTools.parser, &kel::DevModel::instance(), upgrade.get());
        console->start();
        if (!debugTools.commandList.isEmpty())
            console->execute(QStringLiteral("run ") + debugTools.commandList);
    }
    // 25. The session takes the device's frames; the window shows it and
    // the coordinator's findings.
    session = std::make_unique<DeviceSession>(context);
    io->addListener(session.get());
    // Before the window connects to the connection manager: the first
    // parameter read goes out before the window's thread is woken.
    session->startLoadsAtLinkReply(*connector, queue);
    online = std::make_unique<OnlineCoordinator>(*session, context);
    frame = std::make_unique<qMainFrame>(*session, *online, context);
    connectOnlineServices();
    // 26.
    pages = createPageContainers();
    // 27.
    frame->setAttribute(Qt::WA_TranslucentBackground);
    attachPages(*frame, pages, context.debugMode);
}

void ProgramObjects::connectOnlineServices()
{
    DataUploader* client = DataUploader::instance();
    if (!client)
        return;
    online->connectServerClient(*client);
    // The session asks the window's login dialog, which may go first.
    QPointer<qLogin> login = frame->loginDialog();
    online->setLoginServices([login] { return login && login->isLoggedIn(); },
                             [login](bool automatic) {
                                 if (!login)
                                     return;
                                 if (automatic)
                                     login->tryStoredLogin();
                                 else
                                     login->showLoginDlg();
                             });
}

void ProgramObjects::tearDown()
{
    if (!io)
        return;
    // The console first: a command typed now must find everything in place.
    if (console)
        console->stop();
    // The port closes before any listener goes away, so no event can reach
    // an object being destroyed.
    kel::stopDiscovery();
    kel::setPortListener(nullptr);
    // The window's close may already have closed the port; a second close
    // would announce a second disconnection.
    auto* serial = dynamic_cast<kel::SimpleDevIo*>(io);
    if (!serial || serial->isOpen())
        io->close();
    if (session)
        io->removeListener(session.get());
    frame.reset();
    online.reset();
    session.reset();
    deleteUnattached(pages, context.debugMode);
    pages = PageContainers();
    if (queue)
        io->removeListener(queue);
    io->removeListener(connector);
    if (debugTools.headerParser)
        io->removeListener(debugTools.headerParser);
    if (debugTools.parser)
        io->removeListener(debugTools.parser);
    console.reset();
    debugTools = DebugTools();
    io->removeListener(upgrade.get());
    io->removeListener(ackId.get());
    if (dlgupRunner)
        kel::setGuiUpgradeRunner(nullptr);
    dlgupRunner.reset();
    upgrade.reset();
    ackId.reset();
    if (m_ownsAppObjects) {
        delete htmlHelper;
        delete connector;
    }
    htmlHelper = nullptr;
    connector = nullptr;
    io = nullptr;
}

int runAssistant(int argc, char** argv)
{
    QElapsedTimer sinceStart;
    sinceStart.start();

    // Asked before anything starts: they need neither a display nor a device.
    const int answered = answerInfoOptions(argc, argv, stdout);
    if (answered >= 0)
        return answered;
    const CommandLine commandLine = parseCommandLine(argc, argv);
    if (!commandLine.error.empty())
        return refuseCommandLine(commandLine.error, stderr);
    // Neither needs a display: they are what a user runs over ssh or when
    // the window shows no gimbal.
    if (commandLine.mode == CommandLine::Mode::Doctor)
        return runDoctorCommand(stdout);
    if (commandLine.mode == CommandLine::Mode::SupportReport)
        return runSupportReportCommand(argc, argv, commandLine.reportPath, commandLine.waitSeconds, stderr);
    // Qt aborts with a core dump when it finds no display; say it in one line.
    const std::string noDisplay = missingDisplayReason(argc, argv, processEnv);
    if (!noDisplay.empty()) {
        std::fprintf(stderr, "%s\n", noDisplay.c_str());
        return 1;
    }

    // 1. Debug mode: the access code on the first line of mode.txt.
    const bool debug = readDebugMode(QString::fromLatin1(kModeFile));
    // Outside debug mode the output ends in the desktop's journal: errors
    // only, on standard error. A reader that stalls must never hold up the
    // listener or the GUI thread, hence the writer thread.
    kel::setLogScope(kel::logScopeFor(debug, std::getenv("KT9_LOG")));
    kel::startLogWriter(debug ? STDOUT_FILENO : STDERR_FILENO);
    // 2.
    kel::DevScript script;
    kel::DevParser parser;
    kel::DevHeaderParser headerParser;
    // 3.
    qAppModel& model = qAppModel::instance();
    model.setWorkState(qAppModel::kWorkIdle);
    // 4. Another instance is remembered now and acted on once a message box can be shown.
    SingleInstanceLock instanceLock;
    const bool otherInstance = !instanceLock.acquire(runtimeDirectory());
    // The web engine of the remote pages refuses to start as root inside its
    // sandbox; it reads this when its plugin first loads.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        kel::log(kel::LogInfo, kLogTag, "running as root: web engine sandbox disabled (QTWEBENGINE_DISABLE_SANDBOX=1)");
    }
    // The web engine shares its GL contexts with the application's; it can
    // only be asked for before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // 5.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kt9-assistant"));
    QApplication::setDesktopFileName(QStringLiteral("kt9-assistant"));
    // 6. The server client is reached through DataUploader::instance(); it
    // goes before the application does, with its network connections.
    auto* resources = new qResources(&app);
    auto* queue = new qCmdQueue(&app);
    const auto serverClient = std::make_unique<DataUploader>();
    // 7.
    const GlobalCfg& cfg = GlobalCfg::instance();
    kel::print("Product:%s \n", cfg.product().toUtf8().constData());
    // 8. Sources are UTF-8: translated literals need no codec.
    // 9.
    QApplication::setFont(QFont(QStringLiteral("Arial"), 9, QFont::Normal, false));
    // 10.
    // The one context of the run: everything below that needs the debug
    // decision or a folder is handed this.
    const AppContext context = makeAppContext(QCoreApplication::applicationDirPath(), debug);
    g_saveModelAtExit.store(context.debugMode);
    qTabPage::setProgramFolder(context.dataFolder);
    qTabPage::setUserDataFolder(context.userDataFolder);
    // Downloaded help documents are unpacked into the user's own tree.
    DocUpdater docUpdater(context.userDataFolder);
    QObject::connect(serverClient.get(), &DataUploader::docsDownloaded, &docUpdater, &DocUpdater::install);
    QTranslator translator;
    QTranslator qtTranslator;
    const LanguageSelection language = selectLanguage(&translator, context.dataFolder);
    if (language.installed && qtTranslator.load(QStringLiteral("qtbase_") + language.languageName,
                                                QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTranslator);
    // 11.
    resources->load();
    // 12.
    resources->setDebugMode(context.debugMode);
    resources->setLanguage(QLocale(language.languageName).language());
    // 13.
    QApplication::setWindowIcon(QIcon(resources->windowIcon()));

    QPointer<qMainFrame> frame;
    TerminationWatcher termination([&frame] { closeEverything(frame.data()); });

    // 14.
    if (otherInstance) {
        showStartupMessage(QMessageBox::Information, cfg.product(), resources->alreadyRunningText());
        return 1;
    }
    // 15.
    kel::SimpleDevIo& io = serialChannel();
    io.setDebugMode(context.debugMode);
    kel::setCurrentDevIo(&io);
    // 16.
    model.setValue("series", cfg.product());
    model.setValue("software", cfg.softwareVersion());
    model.setValue("doc_version", cfg.docVersion());
    // 17.
    if (!isCurrentVersionEnabled()) {
        showStartupMessage(
            QMessageBox::Warning, QCoreApplication::translate("Startup", "Warning"),
            QCoreApplication::translate(
                "Startup", "Current version of application has been disabled,Please download the latest version!"));
        kel::setCurrentDevIo(nullptr);
        return 0;
    }
    // 18.
    model.setValue("request_xml_url", cfg.requestXmlUrl());
    // 19.
    auto splash = std::make_unique<qWelcome>();
    QObject::connect(splash.get(), &qWelcome::painted, [&sinceStart] {
        kel::log(kel::LogInfo, kLogTag, "splash shown after %lld ms", static_cast<long long>(sinceStart.elapsed()));
    });
    splash->show();
    QCoreApplication::processEvents();
    // 20. to 27.
    ProgramObjects program;
    DebugTools debugTools;
    debugTools.script = &script;
    debugTools.parser = &parser;
    debugTools.headerParser = &headerParser;
    debugTools.consoleInput = STDIN_FILENO;
    // After the application took its own options out of the command line.
    debugTools.commandList = commandListArgument(argc, argv);
    program.build(io, queue, context, &app, &debugTools);
    frame = program.frame.get();
    // 28.
    kel::setDiscoveryFatalHandler(
        [window = QPointer<qMainFrame>(frame)](const std::string& text, const std::string& title, int code) {
            {
                std::lock_guard<std::mutex> lock(g_fatalMutex);
                g_fatalMessage = FatalMessage{QString::fromStdString(title), QString::fromStdString(text)};
            }
            g_fatalExitCode.store(code != 0 ? code : 1);
            QMetaObject::invokeMethod(
                qApp,
                [window] {
                    // While the splash is up the window is not shown yet:
                    // start-up shows the message once the splash is gone.
                    if (!window || !window->isVisible())
                        return;
                    const std::optional<FatalMessage> fatal = takeFatalMessage();
                    if (!fatal)
                        return;
                    // Above everything, and without a loop of its own: the
                    // program ends when it is closed.
                    QMessageBox* box = openMessageBox(window, QMessageBox::Critical, fatal->title, fatal->text,
                                                      DialogPresenter::Order::OnTop);
                    QObject::connect(box, &QDialog::finished, window, [window] { closeEverything(window.data()); });
                },
                Qt::QueuedConnection);
        });
    kel::setPortListener(&io);
    kel::startDiscovery();
    kel::GlobalDataCache::instance().setTrailer(1);
    // 29.
    const bool connected = waitForDevice(
        *splash, [&program] { return program.connector->isConnected(); },
        [&termination] { return termination.requested() || g_fatalExitCode.load() != 0; });
    const bool quitting = termination.requested() || g_fatalExitCode.load() != 0;
    kel::log(kel::LogInfo, kLogTag, "splash closed: %s",
             connected ? "device connected" : (quitting ? "quitting" : "skipped"));
    if (!quitting) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect centred(QPoint(0, 0), frame->size());
            centred.moveCenter(screen->availableGeometry().center());
            frame->move(centred.topLeft());
        }
        frame->show();
        splash->finish(frame);
    }
    splash->close();
    if (quitting && g_fatalExitCode.load() != 0) {
        if (const std::optional<FatalMessage> fatal = takeFatalMessage())
            showStartupMessage(QMessageBox::Critical, fatal->title, fatal->text);
    }
    releaseStartupMemory(*splash);
    // 30.
    settleWorkStateAfterSplash(program.session.get());
    // 31.
    static bool hookRegistered = false;
    if (!hookRegistered) {
        hookRegistered = std::atexit(saveModelAtExit) == 0;
    }
    // 32. The loop's own result is not used. A termination request handled
    // while the splash finished has closed the window already.
    if (!quitting && !termination.requested() && frame->isVisible())
        QApplication::exec();

    // Shutdown: discovery, the window, the upgrade engine, the logger, the
    // splash; the translators and the application follow as this scope ends.
    program.tearDown();
    splash.reset();
    kel::setCurrentDevIo(nullptr);
    kel::setDiscoveryFatalHandler(nullptr);
    const int fatal = g_fatalExitCode.load();
    return fatal != 0 ? fatal : 0;
}

} // namespace kt9app
