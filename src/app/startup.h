#pragma once
// Start-up and shutdown of the assistant: the context of the run (debug
// mode, folders), the single-instance guard, the page containers and the
// wait for a device behind the splash.

#include "config/appcontext.h"
#include "config/instancelock.h"

#include <QString>

#include <functional>
#include <memory>

class QObject;
class QSocketNotifier;
class qBasicPageBase;
class qCmdQueue;
class qConnector;
class DeviceSession;
class OnlineCoordinator;
class DlgupRunner;
class qHtmlHelper;
class qInfoPageBase;
class qInternalPageBase;
class qMainFrame;
class qPageTemplate;
class qUpgradePageBase;
class qWelcome;

namespace kel {
class DevAckID;
class DevConsole;
class DevHeaderParser;
class DevIo;
class DevParser;
class DevScript;
class DevUpgrade;
} // namespace kel

namespace kt9app {

/// The first line of the mode file that turns debug mode on.
inline constexpr char kAccessCode[] = "ac08127c78dd4c5df1a405e9fbc0a583";
inline constexpr char kModeFile[] = "mode.txt";
using kel::kInstanceLockName;
/// The upgrade tab's place in the tab row.
inline constexpr int kUpgradePageIndex = 1;

/// True exactly when the first line of the file at `path` is the access
/// code. A line end (LF or CRLF) is not part of the line; anything else,
/// a trailing space included, is.
bool readDebugMode(const QString& path);

// The guard moved down so that kt9-flash can check it; the program's own
// code keeps its names.
using kel::runtimeDirectory;
using kel::SingleInstanceLock;

/// Where the doc tree, config.xml and the translations are: beside the
/// program when they are there (a build tree, an unpacked bundle), else the
/// installed data directory relative to it.
QString dataFolder(const QString& programDir);

/// The context of a run of the program in `programDir`: its data folder
/// found as dataFolder() finds it.
AppContext makeAppContext(const QString& programDir, bool debug);

/// The six page containers of start-up, in creation order. The two
/// flight-controller containers are built but never attached.
struct PageContainers {
    qBasicPageBase* basic = nullptr;
    qPageTemplate* fcMain = nullptr;
    qInfoPageBase* info = nullptr;
    qPageTemplate* fcTools = nullptr;
    qUpgradePageBase* upgrade = nullptr;
    qInternalPageBase* internal = nullptr;
};
PageContainers createPageContainers();
/// Attaches the containers in tab order: Basic, Upgrade, Info and, in debug
/// mode, Internal; lays out the tab row and focuses the first page.
void attachPages(qMainFrame& frame, const PageContainers& pages, bool debug);
/// Deletes what was never attached (the main window owns the rest).
void deleteUnattached(PageContainers& pages, bool debug);

/// The debug tools start-up creates first; in debug mode the console and
/// the parsers join the channel with them before the main window exists.
struct DebugTools {
    kel::DevScript* script = nullptr;
    kel::DevParser* parser = nullptr;
    kel::DevHeaderParser* headerParser = nullptr;
    /// The console's input (standard input in the program).
    int consoleInput = 0;
    /// Run through the console ("run " + it) as soon as the console starts;
    /// empty for none.
    QString commandList;
};

/// The single argument of a debug-mode run that names a command list, or
/// empty when there is not exactly one argument (after Qt's own options).
QString commandListArgument(int argc, char** argv);

/// The objects start-up creates once the splash shows (connection manager,
/// hover help, acknowledgement logger, upgrade engine, device session, online
/// coordinator, main window, page containers), wired to a channel in the order of start-up,
/// and their orderly teardown.
class ProgramObjects {
public:
    ProgramObjects();
    ~ProgramObjects();
    ProgramObjects(const ProgramObjects&) = delete;
    ProgramObjects& operator=(const ProgramObjects&) = delete;

    /// Creates them and registers the listeners on `io` in start-up order:
    /// acknowledgement logger, upgrade engine, connection manager, queue,
    /// then the device session. Objects that belong to the application get
    /// `appParent`; with none, teardown deletes them.
    /// In debug mode with `debugTools`, the parser and the header parser
    /// join the channel next, and the console starts reading its input and
    /// runs the command list, all before the main window is built.
    void build(kel::DevIo& io, qCmdQueue* queue, const AppContext& context, QObject* appParent = nullptr,
               const DebugTools* debugTools = nullptr);
    /// Stops the console thread and discovery, closes the port, takes every listener off the
    /// channel and deletes the window, its pages, the coordinator, the session, the upgrade
    /// engine and the logger.
    void tearDown();

    kel::DevIo* io = nullptr;
    qCmdQueue* queue = nullptr;
    qConnector* connector = nullptr;
    qHtmlHelper* htmlHelper = nullptr;
    std::unique_ptr<kel::DevAckID> ackId;
    std::unique_ptr<kel::DevUpgrade> upgrade;
    std::unique_ptr<kel::DevConsole> console;
    DebugTools debugTools;
    /// Debug mode only: runs the console's "dlgup" on the GUI thread.
    std::unique_ptr<DlgupRunner> dlgupRunner;
    std::unique_ptr<DeviceSession> session;
    std::unique_ptr<OnlineCoordinator> online;
    std::unique_ptr<qMainFrame> frame;
    PageContainers pages;
    AppContext context;

private:
    /// The server client and the window's login dialog behind the session,
    /// through the coordinator; nothing without a server client.
    void connectOnlineServices();

    bool m_ownsAppObjects = false;
};

/// Runs the event loop until `connected()` holds, the splash is closed (its
/// skip button) or `quitRequested()` holds. True when connected.
bool waitForDevice(qWelcome& splash, const std::function<bool()>& connected,
                   const std::function<bool()>& quitRequested);

/// The work state once the splash has gone: idle, unless a parameter load
/// that started while the splash was up is still running; its own end sets
/// idle, and must find the load's state to report it.
void settleWorkStateAfterSplash(const DeviceSession* session);

/// Turns SIGINT, SIGTERM and SIGHUP into a flag and a call on the GUI
/// thread, so the program shuts down in order (port closed, settings saved).
class TerminationWatcher {
public:
    explicit TerminationWatcher(std::function<void()> onRequest);
    ~TerminationWatcher();
    bool requested() const;

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void()> m_onRequest;
};

/// The program: start-up, event loop, shutdown. Returns the exit code.
int runAssistant(int argc, char** argv);

} // namespace kt9app
