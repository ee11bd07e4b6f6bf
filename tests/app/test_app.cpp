// The program's own parts: start-up helpers, the splash, and the main window
// wired as start-up wires it, against the simulated gimbal on a pty.

#include "app/commandline.h"
#include "app/mainstatusbar.h"
#include "app/qmainframe.h"
#include "app/qwelcome.h"
#include "app/startup.h"
#include "codec/commandids.h"
#include "config/appsettings.h"
#include "config/language.h"
#include "config/qappmodel.h"
#include "link/portdiscovery.h"
#include "link/simpledevio.h"
#include "model/devicesession.h"
#include "model/globaldatacache.h"
#include "pages/basic/qbasicpagebase.h"
#include "pages/basic/qpagegimbal.h"
#include "pages/info/qinfopage.h"
#include "pages/info/qinfopagebase.h"
#include "pages/internal/dlguprunner.h"
#include "pages/internal/qinternalpage.h"
#include "pages/internal/qinternalpagebase.h"
#include "pages/qpagetemplate.h"
#include "pages/upgrade/qupgradepage.h"
#include "pages/upgrade/qupgradepagebase.h"
#include "protocol/devackid.h"
#include "protocol/qcmdqueue.h"
#include "protocol/qconnector.h"
#include "sim/handlers_params.h"
#include "support/logcapture.h"
#include "support/simfixture.h"
#include "support/tabwalk.h"
#include "support/temphome.h"
#include "support/waitfor.h"
#include "ui/messageboxlook.h"
#include "ui/navigation.h"
#include "ui/newsletter.h"
#include "ui/qmessagewin.h"
#include "ui/qsoftwareupdater.h"
#include "ui/webpane.h"
#include "ui/qimagebutton.h"
#include "ui/qlogin.h"
#include "ui/qupdater.h"
#include "ui/qpagebutton.h"
#include "ui/qresources.h"
#include "ui/qstatusslider.h"
#include "upgrade/devupgrade.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QPropertyAnimation>
#include <QTextBrowser>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmapCache>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using kt9test::LogCapture;
using kt9test::TempHome;
using kt9test::joined;
using kt9test::tabWalk;
using kt9test::waitFor;

namespace {

// Creates the parent folders first, because QFile will not open a path whose directory is missing.
// The file is truncated, so a path written again, as mode.txt is in the debug-mode loop, holds
// only the new content. A failed open ends this helper through ASSERT_TRUE, but not the calling
// test.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// A language list with two entries whose count attribute agrees with them. English names no
// translation file and Chinese names a .qm file. The language-menu cases expect two actions from
// it and take the button texts from the MenuText attributes.
const QByteArray kLanguages = "<languages count=\"2\">"
                              "<language value=\"31\" MenuText=\"English\" shortName=\"en_US\" file=\"\"/>"
                              "<language value=\"58\" MenuText=\"简体中文\" shortName=\"zh_CN\" file=\"kt9_zh_CN.qm\"/>"
                              "</languages>";

// Everything but a device: a temporary home and program folder, the
// catalogue, the queue and a channel, and the program's objects as
// start-up builds them.
class MainFrameTest : public ::testing::Test {
protected:
    // Every fixture builds the program in non-debug mode. DebugMainFrameTest overrides this to
    // build with debug on, and LanguageMenuTest sets m_language before it builds.
    void SetUp() override { build(false); }
    void TearDown() override { destroy(); }

    // Builds from scratch each time. The tests that change the language or the stored announcement
    // version call destroy() and then this again, so it must not rely on anything left over. The
    // order matters: the program folder is set and filled before qResources loads and the program
    // is built, so whatever the window reads at construction already exists. A config.xml that is
    // missing or broken therefore shows up as an empty language menu.
    void build(bool debug)
    {
        m_home = std::make_unique<TempHome>();
        m_programDir = m_home->file(QStringLiteral("program"));
        QDir().mkpath(m_programDir);
        // Sets the program folder before prepareProgramFolder writes into it. The error-code test
        // later puts doc/<language>/errorcode files under the same folder.
        qTabPage::setProgramFolder(m_programDir);
        prepareProgramFolder();
        qAppModel& model = qAppModel::instance();
        // qAppModel is a process-wide singleton, so the language, the work state and the version
        // keys below are reset here. Otherwise they would carry over from the test before.
        model.setValue("language", m_language);
        model.setWorkState(qAppModel::kWorkIdle);
        // Empties the version keys. DeviceTest::loaded() waits for fw_cmu to become non-empty, so
        // a value from an earlier run would make it pass before this run's load.
        for (const char* key : {"fw_mc", "fw_imu", "loader_imu", "hwid_imu", "fw_cmu", "loader_cmu"})
            model.setValue(key, QString());
        // navigationEnabled is a global flag that tests switch off (locked tabs, forced upgrades),
        // so each build starts with the tabs unlocked.
        navigationEnabled.store(true);
        m_resources = std::make_unique<qResources>();
        m_resources->load();
        m_resources->setDebugMode(debug);
        // The queue and the channel exist before the program is built. The channel is also
        // registered as the current one, and destroy() clears that before deleting it.
        m_queue = std::make_unique<qCmdQueue>();
        m_io = std::make_unique<kel::SimpleDevIo>();
        kel::setCurrentDevIo(m_io.get());
        AppContext context;
        context.debugMode = debug;
        context.programFolder = context.dataFolder = m_programDir;
        context.userDataFolder = m_home->userData();
        // The channel goes in by reference and the queue by pointer, and both remain owned by the
        // fixture. The program and data folders are the same temporary folder.
        m_program.build(*m_io, m_queue.get(), context);
        m_frame = m_program.frame.get();
    }

    // Tears down in reverse order of use. The program objects go first, because they hold the
    // queue and the channel. The discovery enumerator that plugInByDiscovery may have set is
    // cleared, and the current channel is unset before it is deleted. Global flags and the work
    // state are reset, and the temporary home goes last because the other objects' files live in
    // it.
    void destroy()
    {
        m_program.tearDown();
        kel::setPortEnumerator(nullptr);
        m_queue.reset();
        kel::setCurrentDevIo(nullptr);
        m_io.reset();
        m_resources.reset();
        qTabPage::setProgramFolder(QString());
        navigationEnabled.store(true);
        qAppModel::instance().setWorkState(qAppModel::kWorkIdle);
        m_home.reset();
    }

    // The hook that LanguageMenuTest overrides to write a different config.xml, or none. By
    // default it writes the two-language list.
    virtual void prepareProgramFolder() { writeFile(m_programDir + "/config.xml", kLanguages); }

    // Dereferences findChild without a check, so it assumes the window has a MainStatusBar.
    MainStatusBar& bar() const { return *m_frame->findChild<MainStatusBar*>(); }
    // Finds the language button by its object name. It returns null if the window has none, which
    // the language tests would then dereference.
    QPushButton* languageButton() const { return m_frame->findChild<QPushButton*>(QStringLiteral("languageButton")); }

    /// Connects the channel to the simulator the way discovery does.
    void plugIn(kt9test::SimGimbal& gimbal)
    {
        // Keeps the path so that unplug() can name the same port later.
        m_port = gimbal.path();
        // Reports the port straight to the channel, on the test thread, with no discovery thread
        // involved.
        m_io->onPortArrived(m_port);
    }
    // Only meaningful after plugIn or plugInByDiscovery has stored m_port.
    void unplug() { m_io->onPortRemoved(m_port); }
    /// The same through port discovery, on its own thread, as in the program.
    void plugInByDiscovery(kt9test::SimGimbal& gimbal)
    {
        m_port = gimbal.path();
        // The enumerator reports just this pty's path, so discovery cannot pick up a real device
        // on the machine. destroy() sets it back to null.
        kel::setPortEnumerator(kel::makePathPortEnumerator(m_port));
        kel::setPortListener(m_io.get());
        kel::startDiscovery();
    }

    // Owns the temporary home. Every file the program writes lives under it, and it is deleted
    // last in destroy().
    std::unique_ptr<TempHome> m_home;
    QString m_programDir;
    QString m_language = QStringLiteral("en_US");
    std::unique_ptr<qResources> m_resources;
    std::unique_ptr<qCmdQueue> m_queue;
    std::unique_ptr<kel::SimpleDevIo> m_io;
    kt9app::ProgramObjects m_program;
    // Borrowed from m_program.frame. It is not valid between destroy() and the next build().
    qMainFrame* m_frame = nullptr;
    // Empty until a device is plugged in. unplug() uses it as it stands.
    std::string m_port;
};

#ifdef KT9_TSAN_BUILD
// A compile-time constant, so SKIP_PAINTING_UNDER_TSAN is an ordinary if that the normal build
// drops.
constexpr bool kSanitizerBuild = true;
#else
constexpr bool kSanitizerBuild = false;
#endif
// Qt converts large images (a painted window, the splash picture) on a thread
// pool of its own, synchronised inside the uninstrumented Qt libraries where
// the sanitizer cannot see it. Tests that paint are left to the normal build.
#define SKIP_PAINTING_UNDER_TSAN()                                                                                     \
    if (kSanitizerBuild)                                                                                               \
    GTEST_SKIP() << "paints: Qt's image thread pool is invisible to ThreadSanitizer"

// Maps the local point to global coordinates for the event. The buttons held are LeftButton for a
// press or a move and NoButton for a release, because after a release nothing is held. The drag
// test needs its move event to report the button as still held.
QMouseEvent leftButton(QEvent::Type type, QWidget* target, QPoint local)
{
    const QPointF global = target->mapToGlobal(QPointF(local));
    return QMouseEvent(type, QPointF(local), global, Qt::LeftButton,
                       type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
}

// Sends only a press, with no release. The tab tests expect the page to change on the press alone.
// The default point (5, 5) lies inside any button used here.
void press(QWidget* target, QPoint local = QPoint(5, 5))
{
    QMouseEvent event = leftButton(QEvent::MouseButtonPress, target, local);
    QApplication::sendEvent(target, &event);
}

// Records signals that the window and the queue emit on the channel's
// threads; they arrive here queued, as they reach the window's slots.
class ThreadSignals : public QObject {
public:
    // Each connection uses this object as its context. A signal emitted on another thread is
    // therefore queued and runs here on the main thread, and the vectors are only touched there.
    ThreadSignals(qMainFrame* frame, qCmdQueue* queue)
    {
        connect(frame, &qMainFrame::fwVersionCheck, this, [this](int f) { fwChecks.push_back(f); });
        connect(frame, &qMainFrame::checkFirmwareUpdates, this, [this](int f) { firmwareChecks.push_back(f); });
        connect(queue, &qCmdQueue::queuefinished, this, [this](bool ok) { finished.push_back(ok); });
    }
    std::vector<int> fwChecks;
    std::vector<int> firmwareChecks;
    std::vector<bool> finished;
};

} // namespace

// ---------------------------------------------------------------- start-up helpers

TEST(StartupTest, DebugModeNeedsTheExactCodeOnTheFirstLine)
{
    // Each case writes mode.txt again, and the debug flag has to match. The exact code counts on
    // the first line with LF, CRLF or further lines after it. Any other character on that line,
    // another case, a shorter prefix, an empty file or the code on a second line all give false.
    TempHome home;
    const QByteArray code = kt9app::kAccessCode;
    const struct {
        const char* name;
        QByteArray content;
        bool debug;
    } cases[] = {
        {"exact", code, true},
        {"with line feed", code + "\n", true},
        {"with CRLF", code + "\r\n", true},
        {"then more lines", code + "\nanything\n", true},
        {"trailing space", code + " ", false},
        {"leading space", " " + code, false},
        {"on the second line", "\n" + code + "\n", false},
        {"upper case", code.toUpper(), false},
        {"one character short", code.left(31), false},
        {"empty", "", false},
    };
    // The same file is reused for every case. writeFile truncates it, so no earlier content is
    // left behind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(home.file("mode.txt"), c.content);
        EXPECT_EQ(kt9app::readDebugMode(home.file("mode.txt")), c.debug);
    }
    // A file that does not exist reads as non-debug.
    EXPECT_FALSE(kt9app::readDebugMode(home.file("missing.txt")));
}

TEST(StartupTest, SingleInstanceLockIsExclusiveUntilReleased)
{
    TempHome home;
    // The runtime directory is expected inside the temporary home, so the lock file never touches
    // the real user's runtime folder.
    const QString runtime = kt9app::runtimeDirectory();
    EXPECT_EQ(runtime, home.file("runtime"));
    {
        // The scope decides the lock's life. When first and second are destroyed at the closing
        // brace, the lock is released for the acquire that follows.
        kt9app::SingleInstanceLock first;
        ASSERT_TRUE(first.acquire(runtime));
        EXPECT_TRUE(QFile::exists(runtime + "/VEX-Assistant.lock"));
        kt9app::SingleInstanceLock second;
        // While first holds the lock, a second acquire fails and leaves that holder not holding.
        EXPECT_FALSE(second.acquire(runtime)) << "a second holder is another instance";
        EXPECT_FALSE(second.held());
    }
    kt9app::SingleInstanceLock again;
    // Succeeds only if the earlier holder's destruction released the lock.
    EXPECT_TRUE(again.acquire(runtime)) << "released with its holder";

    // A directory that cannot hold the lock does not stop the program.
    kt9app::SingleInstanceLock nowhere;
    // A directory that does not exist still gives true, so start-up goes on without a lock.
    EXPECT_TRUE(nowhere.acquire(home.file("no/such/dir")));
}

// With only bin and share/kt9-assistant present, the canonical share folder is chosen. After
// config.xml is written into bin, bin itself is expected instead. The installed layout is checked
// first because the write changes the answer.
TEST(StartupTest, DataFolderBesideTheProgramOrInstalled)
{
    TempHome home;
    const QString prefix = home.file("prefix");
    QDir().mkpath(prefix + "/bin");
    QDir().mkpath(prefix + "/share/kt9-assistant/doc");
    EXPECT_EQ(kt9app::dataFolder(prefix + "/bin"), QDir(prefix + "/share/kt9-assistant").canonicalPath());

    // A build tree keeps everything beside the program.
    writeFile(prefix + "/bin/config.xml", kLanguages);
    EXPECT_EQ(kt9app::dataFolder(prefix + "/bin"), QDir(prefix + "/bin").absolutePath());
}

namespace {
// A channel that only notes who registers, in order.
class RegistrationLog : public kel::NullDevIo {
public:
    // Records the registration order and nothing else. Every other channel call is left to
    // NullDevIo.
    void addListener(kel::DevListener* listener) override { order.push_back(listener); }
    std::vector<kel::DevListener*> order;
};
} // namespace

TEST(StartupTest, ListenersRegisterInStartupOrder)
{
    TempHome home;
    qResources resources;
    resources.load();
    qCmdQueue queue;
    RegistrationLog io;
    // Made current while the program is built and cleared again before the local object goes out
    // of scope.
    kel::setCurrentDevIo(&io);
    {
        kt9app::ProgramObjects program;
        // A default AppContext is non-debug, which is why the dialog runner below stays null.
        program.build(io, &queue, AppContext());
        ASSERT_NE(program.upgrade, nullptr);
        // The upgrade singleton points at the program's own object until tearDown, which clears
        // it.
        EXPECT_EQ(kel::DevUpgrade::instance(), program.upgrade.get());
        ASSERT_NE(program.frame, nullptr);
        EXPECT_EQ(&program.frame->session(), program.session.get());
        // The gimbal page, the info page, the upgrade page and the internal
        // page follow, each
        // registered as its container adds it.
        EXPECT_EQ(io.order, (std::vector<kel::DevListener*>{
                                program.ackId.get(), program.upgrade.get(), program.connector, &queue,
                                program.session.get(), program.pages.basic->subPage(0), program.pages.info->infoPage(),
                                program.pages.upgrade->upgradePage(), program.pages.internal->internalPage()}));
        // The console's dialog runner exists in debug mode only.
        EXPECT_EQ(program.dlgupRunner, nullptr);
        // tearDown releases the frame and the session and clears the upgrade singleton, as the
        // next three checks expect.
        program.tearDown();
        EXPECT_EQ(kel::DevUpgrade::instance(), nullptr);
        EXPECT_EQ(program.frame, nullptr);
        EXPECT_EQ(program.session, nullptr);
    }
    kel::setCurrentDevIo(nullptr);
}

// ---------------------------------------------------------------- splash

TEST(SplashTest, SkipButtonAfterOneSecondAndClicksIgnored)
{
    // Skipped under ThreadSanitizer, because showing the splash paints it.
    SKIP_PAINTING_UNDER_TSAN();
    TempHome home;
    qResources resources;
    resources.load();
    qWelcome splash;
    // The splash and its children have fixed geometry, and the skip button never takes focus.
    EXPECT_EQ(splash.size(), QSize(521, 330));
    EXPECT_EQ(splash.skipButton()->geometry(), QRect(400, 240, 61, 31));
    EXPECT_EQ(splash.skipButton()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(splash.skipButton()->styleSheet(), resources.skipButtonStyle());
    EXPECT_EQ(splash.noticeLabel()->geometry(), QRect(50, 290, 301, 20));
    splash.show();
    ASSERT_TRUE(waitFor([&] { return splash.hasPainted(); }));

    // The second is the timer's: read from it, not from the clock.
    const QTimer& delay = splash.skipTimer();
    EXPECT_TRUE(delay.isSingleShot());
    EXPECT_EQ(delay.interval(), qWelcome::kSkipDelayMs);
    EXPECT_EQ(qWelcome::kSkipDelayMs, 1000);
    EXPECT_FALSE(splash.skipButton()->isVisible()) << "hidden until the timer ends";
    // A press on the picture neither closes the splash nor shows the skip button early.
    press(&splash, QPoint(100, 100));
    EXPECT_TRUE(splash.isVisible()) << "a click on the picture does not end the wait";
    EXPECT_FALSE(splash.skipButton()->isVisible());
    // Allows five seconds for a 1000 ms timer, which leaves room for a loaded machine.
    ASSERT_TRUE(waitFor([&] { return splash.skipButton()->isVisible(); }, 5000));
    EXPECT_FALSE(delay.isActive());

    QTest::mouseClick(splash.skipButton(), Qt::LeftButton);
    EXPECT_FALSE(splash.isVisible());
}

TEST(SplashTest, TextsFollowTheLanguage)
{
    SKIP_PAINTING_UNDER_TSAN();
    TempHome home;
    qResources resources;
    resources.load();
    struct Case {
        bool chinese;
        const char* skip;
        const char* title;
        const char* productLine;
    };
    const Case cases[] = {{false, "Skip", "Assistant", "Stelvar camera gimbal"},
                          {true, "跳过", "调参助手", "Stelvar 相机云台"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skip);
        // A fresh translator for each case. It is installed only for the Chinese case and removed
        // at the end of the iteration, so the English case that follows sees no translation.
        QTranslator translator;
        if (c.chinese) {
            ASSERT_TRUE(translator.load(QStringLiteral(KT9_QM_FILE)));
            QCoreApplication::installTranslator(&translator);
        }
        // Built after the translator is installed, because its texts are set when it is built.
        qWelcome splash;
        const auto* title = splash.findChild<QLabel*>(QStringLiteral("titleLabel"));
        const auto* productLine = splash.findChild<QLabel*>(QStringLiteral("productLineLabel"));
        EXPECT_EQ(splash.skipButton()->text(), QString::fromUtf8(c.skip));
        ASSERT_NE(title, nullptr);
        ASSERT_NE(productLine, nullptr);
        EXPECT_EQ(title->text(), QString::fromUtf8(c.title));
        EXPECT_EQ(productLine->text(), QString::fromUtf8(c.productLine));
        // Removed before the translator is destroyed at the end of the iteration.
        QCoreApplication::removeTranslator(&translator);
    }
}

// Covers the three ways waitForDevice ends. A connection gives true, while a skip or a quit gives
// false. Each single-shot lambda captures locals of its block by reference, and in each block
// waitForDevice only returns once that lambda has done its part.
TEST(SplashTest, WaitEndsOnConnectionOnSkipOrOnQuit)
{
    SKIP_PAINTING_UNDER_TSAN();
    TempHome home;
    qResources resources;
    resources.load();
    {
        qWelcome splash;
        splash.show();
        bool connected = false;
        // After 100 ms the connection predicate turns true.
        QTimer::singleShot(100, [&] { connected = true; });
        EXPECT_TRUE(kt9app::waitForDevice(
            splash, [&] { return connected; }, nullptr));
    }
    {
        qWelcome splash;
        splash.show();
        // Clicks at 1100 ms, which is after the 1000 ms delay has shown the skip button.
        QTimer::singleShot(1100, [&] { splash.skipButton()->click(); });
        EXPECT_FALSE(kt9app::waitForDevice(
            splash, [] { return false; }, nullptr));
    }
    {
        qWelcome splash;
        splash.show();
        bool quit = false;
        QTimer::singleShot(50, [&] { quit = true; });
        EXPECT_FALSE(kt9app::waitForDevice(
            splash, [] { return false; }, [&] { return quit; }));
        EXPECT_TRUE(splash.isVisible());
    }
}

// ---------------------------------------------------------------- the window

TEST_F(MainFrameTest, WidgetTreeAndWindowFlags)
{
    // Each of these object names has to resolve to a widget somewhere in the window's tree.
    for (const char* name :
         {"barMenu",    "itemLogo",       "itemTitle",      "itemMenus",     "itemButtons",    "itemMin",
          "itemExit",   "body",           "bodyLeft",       "bodyContent",   "pageTabButton",  "pageTabLeft",
          "pageTabTop", "pageTabContent", "pageTabBottom",  "pageTabRight",  "pageCur",        "bodyRight",
          "footer",     "barStatus",      "itemStatusLeft", "itemStatusMid", "itemStatusRight"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(m_frame->findChild<QWidget*>(QLatin1String(name)), nullptr);
    }
    EXPECT_TRUE(m_frame->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(m_frame->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_EQ(m_frame->windowTitle(), "KT9");
    EXPECT_EQ(m_frame->font().family(), "Arial");
    EXPECT_EQ(m_frame->contentArea()->styleSheet(), "#pageCur{background-color: rgb(255, 255, 255);}");
    // The frame images fix the window: title 40, body 538, status bar 28.
    EXPECT_EQ(m_frame->size(), QSize(1000, 606));
    EXPECT_EQ(m_frame->contentArea()->size(), QSize(988, 494));

    // Status bar at start: disconnected, idle traffic, hidden flight-controller
    // labels and error button.
    EXPECT_TRUE(bar().trafficIdle());
    EXPECT_FALSE(bar().errorButton()->isVisibleTo(m_frame));
    EXPECT_EQ(bar().errorButton()->toolTip(), "Click here for details");
    EXPECT_FALSE(bar().modeValue()->isVisibleTo(m_frame));
    EXPECT_EQ(bar().modeValue()->text(), "N/A");
    EXPECT_EQ(bar().mcOutputValue()->text(), "ON");
}

TEST_F(MainFrameTest, TabOrderAndOneRowForThreePages)
{
    // Without debug mode there are three pages, and the first is shown with its tab focused.
    ASSERT_EQ(m_frame->pageCount(), 3);
    EXPECT_EQ(m_frame->pageButton(0)->text(), "Basic");
    EXPECT_EQ(m_frame->pageButton(1)->text(), "Upgrade");
    EXPECT_EQ(m_frame->pageButton(2)->text(), "Info");
    EXPECT_EQ(m_frame->page(0), m_program.pages.basic);
    EXPECT_EQ(m_frame->currentPage(), 0);
    EXPECT_TRUE(m_frame->pageButton(0)->isFocused());

    // The strip holds whole tabs only: 936 / 120 = 7.8, so 7 tabs fit in a row.
    EXPECT_EQ(m_frame->buttonsPerRow(), 7) << "936 pixels of strip, 120 a tab";
    // rowCount counts the rows past the first. Three tabs fit in one row, so it is 0, both scroll
    // buttons are disabled, and scrolling leaves row 0.
    EXPECT_EQ(m_frame->rowCount(), 0);
    EXPECT_FALSE(m_frame->scrollUpButton()->isEnabled());
    EXPECT_FALSE(m_frame->scrollDownButton()->isEnabled());
    m_frame->scrollPageDown();
    m_frame->scrollPageUp();
    EXPECT_EQ(m_frame->currentRow(), 0);
    EXPECT_FALSE(m_frame->scrollDownButton()->isEnabled());
}

class DebugMainFrameTest : public MainFrameTest {
protected:
    // Builds with debug on, which also adds the Internal page.
    void SetUp() override { build(true); }
};

TEST_F(DebugMainFrameTest, InternalTabOnlyInDebugMode)
{
    // Four tabs still fit in a row of seven, so rowCount stays 0.
    ASSERT_EQ(m_frame->pageCount(), 4);
    EXPECT_EQ(m_frame->pageButton(3)->text(), "Internal");
    EXPECT_EQ(m_frame->rowCount(), 0);
}

namespace {
// A page that records its enter and leave hooks.
class HookPage : public qPageTemplate {
public:
    // Counts its enter and leave hooks. The title is also used as the tab's text.
    explicit HookPage(const QString& title) : qPageTemplate(nullptr, 0, 0, 25) { setTitle(title, nullptr, title); }
    void enterPage() override { ++entered; }
    void leavePage() override { ++left; }
    int entered = 0;
    int left = 0;
};
} // namespace

// Six extra pages make 9. With 7 tabs a row that is two rows, so rowCount is 1 and tab 7, the
// first of the second row, is hidden until the strip scrolls.
TEST_F(MainFrameTest, SecondRowScrollsIntoView)
{
    std::vector<HookPage*> extra;
    for (int i = 0; i < 6; ++i) {
        extra.push_back(new HookPage(QStringLiteral("P%1").arg(i)));
        m_frame->addPage(extra.back());
    }
    m_frame->layOutTabButtons();
    ASSERT_EQ(m_frame->pageCount(), 9);
    EXPECT_EQ(m_frame->rowCount(), 1);
    EXPECT_FALSE(m_frame->scrollUpButton()->isEnabled());
    EXPECT_TRUE(m_frame->scrollDownButton()->isEnabled());
    EXPECT_FALSE(m_frame->pageButton(7)->isVisibleTo(m_frame));

    m_frame->scrollPageDown();
    // The scroll is animated. Down is disabled while the row moves, and up becomes enabled only
    // when the move ends, which is what the wait below looks for.
    EXPECT_FALSE(m_frame->scrollDownButton()->isEnabled()) << "disabled while the row moves";
    ASSERT_TRUE(waitFor([&] { return m_frame->scrollUpButton()->isEnabled(); }, 2000));
    EXPECT_EQ(m_frame->currentRow(), 1);
    EXPECT_FALSE(m_frame->scrollDownButton()->isEnabled());
    // At row 1, tab 7 sits at the strip's top-left corner. At row 0 that place is tab 0's.
    EXPECT_EQ(m_frame->pageButton(7)->geometry().topLeft(), QPoint(0, 0));

    m_frame->scrollPageUp();
    ASSERT_TRUE(waitFor([&] { return m_frame->scrollDownButton()->isEnabled(); }, 2000));
    EXPECT_EQ(m_frame->currentRow(), 0);
    EXPECT_EQ(m_frame->pageButton(0)->geometry().topLeft(), QPoint(0, 0));
}

TEST_F(MainFrameTest, FocusPageLeavesTheOldPageAndEntersTheNew)
{
    // The three built-in pages take indexes 0 to 2, so these two become pages 3 and 4.
    auto* a = new HookPage("A");
    auto* b = new HookPage("B");
    m_frame->addPage(a);
    m_frame->addPage(b);
    m_frame->focusPage(3);
    EXPECT_EQ(a->entered, 1);
    EXPECT_TRUE(a->isVisibleTo(m_frame->contentArea()));
    m_frame->focusPage(4);
    EXPECT_EQ(a->left, 1);
    EXPECT_FALSE(a->isVisibleTo(m_frame->contentArea()));
    EXPECT_EQ(b->entered, 1);
    EXPECT_TRUE(m_frame->pageButton(4)->isFocused());
    EXPECT_FALSE(m_frame->pageButton(3)->isFocused());

    // Focusing the current page again does nothing, and index 5 does not exist, so both calls
    // leave b entered once and page 4 current.
    m_frame->focusPage(4);
    m_frame->focusPage(5);
    EXPECT_EQ(b->entered, 1) << "the current page and a missing one are ignored";
    EXPECT_EQ(m_frame->currentPage(), 4);

    // a is left a second time although it is not current, so leaveAllPages calls the leave hook of
    // a page that is not shown as well.
    m_frame->leaveAllPages();
    EXPECT_EQ(a->left, 2);
    EXPECT_EQ(b->left, 1);
}

// While navigation is locked, the Upgrade tab still opens and every other tab emits the refusal
// signal. A busy tools state refuses even with navigation unlocked, which makes the third refusal.
TEST_F(MainFrameTest, LockedNavigationRefusesAllButUpgrade)
{
    QSignalSpy refused(m_frame, &qMainFrame::s_navigator_disabled);
    navigationEnabled.store(false);
    press(m_frame->pageButton(2));
    EXPECT_EQ(refused.count(), 1);
    EXPECT_EQ(m_frame->currentPage(), 0);
    press(m_frame->pageButton(1));
    EXPECT_EQ(refused.count(), 1);
    EXPECT_EQ(m_frame->currentPage(), 1) << "the upgrade tab stays open";
    press(m_frame->pageButton(0));
    EXPECT_EQ(refused.count(), 2);

    navigationEnabled.store(true);
    qAppModel::instance().setToolsBusyState(1);
    press(m_frame->pageButton(0));
    qAppModel::instance().setToolsBusyState(0);
    EXPECT_EQ(refused.count(), 3) << "a busy tools page refuses every tab";
    press(m_frame->pageButton(0));
    EXPECT_EQ(m_frame->currentPage(), 0);
}

TEST_F(MainFrameTest, DragByTitleBarOrStatusBar)
{
    // The drag starts from a known position, so the expected end position is simply the start plus
    // the mouse's travel.
    m_frame->move(100, 100);
    // A press and a move of (40, 25) inside the title bar or the status bar move the window by the
    // same amount. The release makes sure the next round does not begin in the middle of a drag.
    for (QWidget* bar : {m_frame->findChild<QWidget*>("barMenu"), m_frame->findChild<QWidget*>("barStatus")}) {
        const QPoint start = m_frame->pos();
        const QPoint at = bar->mapTo(m_frame, QPoint(300, 10));
        QMouseEvent down = leftButton(QEvent::MouseButtonPress, m_frame, at);
        QApplication::sendEvent(m_frame, &down);
        QMouseEvent move = leftButton(QEvent::MouseMove, m_frame, at + QPoint(40, 25));
        QApplication::sendEvent(m_frame, &move);
        QMouseEvent up = leftButton(QEvent::MouseButtonRelease, m_frame, at + QPoint(40, 25));
        QApplication::sendEvent(m_frame, &up);
        EXPECT_EQ(m_frame->pos(), start + QPoint(40, 25));
    }
    // The content area is no handle.
    const QPoint start = m_frame->pos();
    const QPoint at = m_frame->contentArea()->mapTo(m_frame, QPoint(300, 100));
    QMouseEvent down = leftButton(QEvent::MouseButtonPress, m_frame, at);
    QApplication::sendEvent(m_frame, &down);
    QMouseEvent move = leftButton(QEvent::MouseMove, m_frame, at + QPoint(40, 25));
    QApplication::sendEvent(m_frame, &move);
    EXPECT_EQ(m_frame->pos(), start);
}

// The blink's length is its single-shot timer's interval: read from the
// timer, not from the clock, which a busy machine makes late or early.
TEST_F(MainFrameTest, TrafficIndicatorBlinksAtLeastFortyMs)
{
    // Checks the settings of the single-shot blink timer. The interval must be at least 40 ms.
    const QTimer& blink = bar().trafficBlinkTimer();
    EXPECT_TRUE(blink.isSingleShot());
    EXPECT_EQ(blink.interval(), qMainFrame::kTrafficBlinkMs);
    EXPECT_GE(qMainFrame::kTrafficBlinkMs, 40);

    m_frame->_dataTransfer(false);
    EXPECT_FALSE(bar().trafficIdle());
    EXPECT_TRUE(blink.isActive());
    // A second transfer while the blink is on keeps the indicator busy and does not start a second
    // visible blink.
    m_frame->_dataTransfer(false); // a burst keeps one blink
    EXPECT_FALSE(bar().trafficIdle());
    // The timer's end turns it off.
    ASSERT_TRUE(waitFor([&] { return bar().trafficIdle(); }, 5000));
    EXPECT_FALSE(blink.isActive());
}

// Counts the layout requests a widget receives.
class LayoutRequestCounter : public QObject {
public:
    // Only counts. Returning false lets every event go on to its target.
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            ++count;
        return false;
    }
};

// Showing the window is needed for the pixmaps and the layout to exist. Under ThreadSanitizer this
// is skipped, because it paints.
TEST_F(MainFrameTest, TrafficBlinksSwapTwoReadyPixmapsWithoutRelayingOutTheStatusBar)
{
    SKIP_PAINTING_UNDER_TSAN();
    m_frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame));
    QWidget* statusBar = m_frame->findChild<QWidget*>(QStringLiteral("barStatus"));
    ASSERT_NE(statusBar, nullptr);
    QLabel* indicator = bar().trafficIndicator();
    const QSize size = indicator->size();
    // Layout requests are posted events: the showing's own ones go now.
    QCoreApplication::sendPostedEvents();
    LayoutRequestCounter counter;
    statusBar->installEventFilter(&counter);
    indicator->parentWidget()->installEventFilter(&counter);

    QSet<qint64> shown;
    // Sixty busy-then-idle rounds, with the process-wide pixmap cache cleared before each one. The
    // set of cacheKeys ends at two only if the indicator swaps the same two ready pixmaps rather
    // than loading new ones.
    for (int i = 0; i < 60; ++i) {
        // Whatever the process-wide pixmap cache keeps, a blink must not
        // go back to the image files.
        QPixmapCache::clear();
        m_frame->_dataTransfer(true);
        shown.insert(indicator->pixmap().cacheKey());
        m_frame->_shutCommunitcation();
        shown.insert(indicator->pixmap().cacheKey());
        QCoreApplication::sendPostedEvents();
    }
    EXPECT_EQ(shown.size(), 2) << "one pixmap for traffic, one for idle";
    // No layout request reached the status bar or the indicator's parent, and the indicator kept
    // its size.
    EXPECT_EQ(counter.count, 0);
    EXPECT_EQ(indicator->size(), size);
    EXPECT_TRUE(bar().trafficIdle());
}

TEST_F(MainFrameTest, DisconnectWhileIdleUnlocksNavigation)
{
    QSignalSpy tips(m_frame, &qMainFrame::signal_showTipText);
    // A mismatch result of 1 locks the tabs, moves to the Upgrade page and emits one tip.
    m_frame->onFwVersionCheck(1);
    EXPECT_FALSE(navigationEnabled.load());
    EXPECT_EQ(m_frame->currentPage(), 1);
    ASSERT_EQ(tips.count(), 1);
    EXPECT_EQ(tips.at(0).at(0).toString(), "Main controller Firmware mis-match!,please update you firmware!");

    // The session's rule (an upgrade under way keeps the lock) has its own
    // test; here the window hands the disconnection on and draws it.
    m_frame->_changeConnection(false);
    EXPECT_TRUE(navigationEnabled.load());
    EXPECT_EQ(bar().mcOutputValue()->text(), "ON");
    EXPECT_EQ(bar().mcOutputValue()->styleSheet(), "color:red;");
}

TEST_F(DebugMainFrameTest, FirmwareMismatchDoesNotLockDebugMode)
{
    // In debug mode a mismatch leaves the tabs unlocked and the Basic page shown, but the queue is
    // switched off.
    m_frame->onFwVersionCheck(2);
    EXPECT_TRUE(navigationEnabled.load());
    EXPECT_EQ(m_frame->currentPage(), 0);
    EXPECT_FALSE(m_queue->isEnabled());
}

TEST_F(MainFrameTest, ForcedUpgradeShowsTheUpgradePageAndTheTip)
{
    QSignalSpy tips(m_frame, &qMainFrame::signal_showTipText);
    QSignalSpy checks(m_frame, &qMainFrame::checkFirmwareUpdates);
    // A forced upgrade for module 12 shows the Upgrade page, locks the tabs, shows the CMU tip
    // both in the signal and in the bar, and asks for firmware checks with the mask 0x100.
    m_frame->enterForceUpgrade(12);
    EXPECT_EQ(m_frame->currentPage(), 1);
    EXPECT_FALSE(navigationEnabled.load());
    ASSERT_EQ(tips.count(), 1);
    EXPECT_EQ(tips.at(0).at(0).toString(), "The CMU must be upgraded !");
    EXPECT_EQ(bar().tipLabel()->text(), "The CMU must be upgraded !");
    ASSERT_EQ(checks.count(), 1);
    EXPECT_EQ(checks.at(0).at(0).toInt(), 0x100);
}

// The session decides (its own tests have the rules); the window only hands
// the requests, the login and the configuration's status on.
TEST_F(MainFrameTest, FirmwareChecksAndLoginGoThroughTheWindowToTheSession)
{
    bool loggedIn = false;
    std::vector<int> asked;
    // The online calls are injected, so the session never reaches a real server.
    OnlineServices online;
    online.loggedIn = [&] { return loggedIn; };
    online.checkFirmware = [&](int module) { asked.push_back(module); };
    m_program.session->setOnlineServices(online);

    // With no login, the checks for the IMU and the CMU stay pending as the mask 0x102.
    m_frame->onCheckFirmUpdates(); // IMU and CMU
    EXPECT_EQ(m_program.session->pendingFirmwareChecks(), 0x102);
    loggedIn = true;
    // Once logged in, the login callback runs the pending checks, as modules 2 and then 12.
    m_frame->onLoginOK(0);
    EXPECT_EQ(asked, (std::vector<int>{2, 12}));
    // When already logged in, a check for mask 0x001 goes out at once, as module 1.
    m_frame->onCheckFirmUpdates(0x001);
    EXPECT_EQ(asked, (std::vector<int>{2, 12, 1}));
}

TEST_F(MainFrameTest, ServerConfigurationAskedOnFirstActivationAndItsStatusForwarded)
{
    int fetches = 0;
    int logins = 0;
    OnlineServices online;
    online.fetchServerConfig = [&] { ++fetches; };
    // An automatic login adds 1 and a manual one adds 100, so the final count shows which kind
    // happened. Here one automatic login gives exactly 1.
    online.showLogin = [&](bool automatic) { logins += automatic ? 1 : 100; };
    online.loggedIn = [] { return false; };
    m_program.session->setOnlineServices(online);

    QEvent activation(QEvent::ActivationChange);
    QApplication::sendEvent(m_frame, &activation);
    // Two activation changes give only one fetch.
    QApplication::sendEvent(m_frame, &activation);
    EXPECT_EQ(fetches, 1) << "fetched on the first activation change only";
    // An argument of 1 to doAutoLogin fetches again. An argument of 0 goes on to an automatic
    // login.
    m_frame->doAutoLogin(1);
    EXPECT_EQ(fetches, 2) << "a failed fetch is retried";
    m_frame->doAutoLogin(0);
    EXPECT_EQ(logins, 1) << "a fetched configuration tries the stored account";
}

TEST_F(MainFrameTest, LoginWithoutServerConfigurationIsANetworkTip)
{
    QSignalSpy tips(m_frame, &qMainFrame::signal_showTipText);
    // No configuration has been fetched in this fixture, so the login becomes the network-error
    // tip. The bar shows that text trimmed.
    m_frame->showLogin();
    ASSERT_EQ(tips.count(), 1);
    EXPECT_EQ(tips.at(0).at(0).toString(), m_resources->networkErrorText());
    EXPECT_EQ(bar().tipLabel()->text(), m_resources->networkErrorText().trimmed());
}

TEST_F(MainFrameTest, WarningBoxShownOnceAtATime)
{
    // A connection failure fills and shows the single warning box.
    m_frame->onConnectFail();
    ASSERT_TRUE(m_frame->warningBox()->isVisible());
    EXPECT_EQ(m_frame->warningBox()->windowTitle(), "Warning");
    EXPECT_EQ(m_frame->warningBox()->icon(), QMessageBox::Warning);
    EXPECT_TRUE(m_frame->warningBox()->text().startsWith("Connection failure!"));
    // While the box is visible a new warning is dropped. Once the box is closed, the next warning
    // replaces its text.
    m_frame->showWarning("second", "Other");
    EXPECT_EQ(m_frame->warningBox()->windowTitle(), "Warning") << "ignored while shown";
    m_frame->warningBox()->close();
    m_frame->showWarning("second", "Other");
    EXPECT_EQ(m_frame->warningBox()->text(), "second");
    m_frame->warningBox()->close();
}

TEST_F(MainFrameTest, ErrorCodeShowsTheButtonAndSlidesTheExplanationIn)
{
    // The explanation file lies under the program folder, per language and per error code. Its
    // first line becomes the title and the rest the body, which ends up without the final newline.
    writeFile(m_programDir + "/doc/en_US/errorcode/17.txt", "Motor stalled\nCheck the cable.\n");
    qMessageWin* win = m_frame->messageWin();
    ASSERT_NE(win, nullptr);
    EXPECT_EQ(win->parent(), m_frame);
    QPushButton* button = bar().errorButton();
    EXPECT_EQ(button->toolTip(), "Click here for details");
    EXPECT_TRUE(button->isFlat());
    m_frame->show();

    // A nonzero code shows the error button, fills the message window and starts sliding it in.
    // The animation is then jumped to its end, so the final geometry can be checked without
    // waiting.
    m_frame->onShowErrorMessage(17);
    EXPECT_FALSE(button->isHidden());
    EXPECT_EQ(win->titleLabel()->text(), "Motor stalled");
    EXPECT_EQ(win->textBrowser()->toPlainText(), "Check the cable.");
    EXPECT_TRUE(win->isVisible());
    win->animation()->setCurrentTime(win->animation()->duration());
    EXPECT_EQ(win->geometry(), qMessageWin::shownGeometry());

    // A heartbeat leaves the button visible while the error stands.
    m_frame->_porcessheardbeat();
    EXPECT_FALSE(button->isHidden()) << "kept while the error stands";
    win->closeButton()->click();
    button->click();
    EXPECT_TRUE(win->isVisible()) << "the button brings the explanation back";

    // Code 0 hides the button and slides the window out. After the animation's end it is hidden.
    m_frame->onShowErrorMessage(0);
    EXPECT_TRUE(button->isHidden());
    win->animation()->setCurrentTime(win->animation()->duration());
    EXPECT_FALSE(win->isVisible());
}

// The announcement check at start as the window draws it: whether it opens
// and what app.conf keeps, as the box says (the coordinator's own test has
// the version rules).
struct NewsCase {
    // stored is the announcement version kept before the offer, offered is the version handed to
    // the window, and keptAtOnce is what is stored straight after the offer.
    const char* name;
    int stored;
    int offered;
    bool shown;
    int keptAtOnce;
};

TEST_F(MainFrameTest, AnnouncementShownOnlyWhenNewerThanTheKeptOne)
{
    // When the offered version equals the stored one, nothing is shown. When it is newer and the
    // box is checked, the box is shown and 6 is stored at once. When it is newer and nothing is
    // kept, the box is shown with its checkbox clear and the store stays 0.
    const NewsCase cases[] = {
        {"same as kept", 5, 5, false, 5},
        {"newer, box checked", 5, 6, true, 6},
        {"newer, nothing kept", 0, 6, true, 0},
    };
    for (const NewsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The window reads app.conf once, when the main window makes it.
        destroy();
        build(false);
        storeNewsVersion(c.stored);
        // As the window would have found it at construction.
        newsletter* news = m_frame->newsLetter();
        // A stored version of 0 counts as an unchecked box.
        news->checkBox()->setChecked(c.stored != 0);
        // No address: the version rules, not the page, are under test here.
        m_frame->onShowNewsLetter(QString(), c.offered);
        EXPECT_EQ(news->isVisible(), c.shown);
        EXPECT_EQ(storedNewsVersion(), c.keptAtOnce);
        if (c.shown) {
            EXPECT_TRUE(news->isModal());
            // Clearing the checkbox and closing the box stores 0.
            news->checkBox()->setChecked(false);
            news->close();
            EXPECT_EQ(storedNewsVersion(), 0) << "unchecked before closing";
        }
    }
}

TEST_F(MainFrameTest, NoAnnouncementSaysSoAndOpensOnlyWhenAsked)
{
    newsletter* news = m_frame->newsLetter();
    // Version 0 means no announcement. The pane says so, keeps Refresh enabled and does not open
    // on its own.
    m_frame->onShowNewsLetter(QString(), 0);
    EXPECT_EQ(news->webPane()->textView()->toPlainText(), "No newsletter!");
    EXPECT_TRUE(news->findChild<QPushButton*>("pushButton_refresh")->isEnabled());
    EXPECT_FALSE(news->isVisible());
    // Called with no arguments, it opens the box.
    m_frame->onShowNewsLetter();
    EXPECT_TRUE(news->isVisible());
    news->close();
}

TEST_F(MainFrameTest, OwnedWindowsWithoutTheWebEngine)
{
    EXPECT_EQ(m_frame->softwareUpdater()->parent(), m_frame);
    EXPECT_EQ(m_frame->newsLetter()->parent(), m_frame);
    // The window starts without any web view child.
    EXPECT_EQ(m_frame->findChild<QWidget*>("webEngineView"), nullptr) << "no web view until a remote page";
}

TEST_F(MainFrameTest, MandatoryUpdateClosedEndsTheProgram)
{
    m_frame->show();
    SoftwareInfo info;
    info.version = "9.00";
    info.mustUpdate = true;
    // Closing an update marked mandatory is expected to hide the main window.
    m_frame->softwareUpdater()->showUpdate(info);
    m_frame->softwareUpdater()->close();
    EXPECT_TRUE(waitFor([&] { return !m_frame->isVisible(); }));
}

// ---------------------------------------------------------------- language menu

struct LanguageCase {
    const char* name;
    // An empty config means prepareProgramFolder writes no config.xml.
    QByteArray config; // empty: no config.xml
    const char* language;
    const char* buttonText; // nullptr: the button is hidden
    int actions;
};
// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const LanguageCase& c, std::ostream* os)
{
    *os << c.name;
}

class LanguageMenuTest : public MainFrameTest, public ::testing::WithParamInterface<LanguageCase> {
protected:
    void SetUp() override
    {
        // The language is set before build(), so the model holds it when the window is made.
        m_language = QString::fromLatin1(GetParam().language);
        build(false);
    }
    void prepareProgramFolder() override
    {
        // Writes config.xml only for a non-empty config, so the no_config case runs without the
        // file.
        if (!GetParam().config.isEmpty())
            writeFile(m_programDir + "/config.xml", GetParam().config);
    }
};

TEST_P(LanguageMenuTest, ButtonTextAndEntries)
{
    const LanguageCase& c = GetParam();
    // The list yields as many menu actions as it has usable entries. With none, the button is
    // hidden.
    EXPECT_EQ(m_frame->languageMenu()->actions().size(), c.actions);
    if (!c.buttonText) {
        EXPECT_FALSE(languageButton()->isVisibleTo(m_frame));
        return;
    }
    EXPECT_TRUE(languageButton()->isVisibleTo(m_frame));
    EXPECT_EQ(languageButton()->text(), QString::fromUtf8(c.buttonText));
    // Tab can reach the button, but a click does not give it focus.
    EXPECT_EQ(languageButton()->focusPolicy(), Qt::TabFocus) << "reached with Tab, not taken by a click";
}

// The Chinese button text adds "(Language) ", and both texts end in a space. A count of 0 gives an
// empty menu even though there is an entry, and so does a cut-off file. The name generator uses
// the case names, which are therefore written with underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, LanguageMenuTest,
    ::testing::Values(LanguageCase{"english", kLanguages, "en_US", "English ", 2},
                      LanguageCase{"chinese", kLanguages, "zh_CN", "简体中文(Language) ", 2},
                      LanguageCase{"no_config", "", "en_US", nullptr, 0},
                      LanguageCase{"count_zero", "<l count=\"0\"><x MenuText=\"English\" shortName=\"en_US\"/></l>",
                                   "en_US", nullptr, 0},
                      LanguageCase{"broken", "<languages count=\"2\"><language", "en_US", nullptr, 0}),
    [](const ::testing::TestParamInfo<LanguageCase>& info) { return std::string(info.param.name); });

TEST_F(MainFrameTest, ChoosingALanguageStoresItForTheNextStart)
{
    const QList<QAction*> actions = m_frame->languageMenu()->actions();
    ASSERT_EQ(actions.size(), 2);
    // The current language, en_US, is checked. Each action carries its shortName as whatsThis and
    // its translation file as data.
    EXPECT_TRUE(actions[0]->isChecked());
    EXPECT_EQ(actions[1]->whatsThis(), "zh_CN");
    EXPECT_EQ(actions[1]->data().toString(), "kt9_zh_CN.qm");

    LogCapture logs;
    // The Chinese choice stores the QLocale::Chinese value in the settings, logs it and shows a
    // restart notice. The window's own texts stay as they are.
    actions[1]->trigger();
    EXPECT_EQ(openSettings()->value("language").toInt(), int(QLocale::Chinese));
    EXPECT_TRUE(logs.contains("App set language : Chinese"));
    auto* notice = m_frame->findChild<QMessageBox*>("restartNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), "Please restart the application!");
    EXPECT_EQ(notice->windowTitle(), "Info");
    notice->close();
    EXPECT_EQ(languageButton()->text(), "English ") << "nothing changes before the restart";

    // Choosing English stores kEnglishLanguageCode.
    actions[0]->trigger();
    EXPECT_EQ(openSettings()->value("language").toInt(), kEnglishLanguageCode);
    EXPECT_TRUE(logs.contains("App set language :English \n"));
}

TEST_F(MainFrameTest, MessageBoxesWearTheDarkLook)
{
    // The window's own warning box and the restart notice a language choice
    // brings up, each with the program's look rather than the desktop's.
    m_frame->languageMenu()->actions().at(1)->trigger();
    auto* notice = m_frame->findChild<QMessageBox*>("restartNotice");
    ASSERT_NE(notice, nullptr);
    for (QMessageBox* box : {m_frame->warningBox(), notice}) {
        SCOPED_TRACE(box->objectName().toStdString());
        EXPECT_EQ(box->styleSheet().toStdString(), messageBoxStyleSheet().toStdString());
        // A dark look here means a window background lightness under 40.
        EXPECT_LT(box->palette().color(QPalette::Window).lightness(), 40);
    }
    notice->close();
    // Setting English back may raise another notice. It is closed if one is found.
    m_frame->languageMenu()->actions().at(0)->trigger();
    if (auto* again = m_frame->findChild<QMessageBox*>("restartNotice"))
        again->close();
}

// ---------------------------------------------------------------- with a device

class DeviceTest : public MainFrameTest {
protected:
    // Starts the simulated gimbal, answers parameter reads from the profile and registers the
    // recorder on the channel, so the ids of every frame can be checked later.
    void startGimbal(const kt9sim::DeviceProfile& profile)
    {
        m_gimbal = std::make_unique<kt9test::SimGimbal>();
        ASSERT_TRUE(m_gimbal->started());
        kt9sim::installParamHandlers(m_gimbal->sim(), profile);
        m_io->addListener(&m_recorder);
    }
    void TearDown() override
    {
        // The recorder is taken off the channel before destroy() deletes the channel. The gimbal
        // is released afterwards, once the program and the channel are gone.
        if (m_io)
            m_io->removeListener(&m_recorder);
        destroy();
        m_gimbal.reset();
    }
    // Loaded means idle, no queue running and fw_cmu set. build() emptied fw_cmu, so only this
    // run's load can fill it.
    bool loaded()
    {
        return qAppModel::instance().workState() == qAppModel::kWorkIdle && !m_queue->isRunning() &&
               !qAppModel::instance().value("fw_cmu").isEmpty();
    }

    std::unique_ptr<kt9test::SimGimbal> m_gimbal;
    kt9test::EventRecorder m_recorder;
};

TEST_F(DeviceTest, ConnectionLoadsTheParametersIntoModelAndCache)
{
    kt9sim::DeviceProfile profile;
    // The value's second byte is nonzero. The version string is expected to be "1.7", and the
    // cache stores the same value with that byte cleared.
    profile.mcVersion = 0x01AB0007; // the second byte is not the device's minor level
    profile.imuHardwareId = 4242;
    profile.imuFirmware = 0x02000009;
    profile.imuLoader = 0x01000003;
    profile.cmuFirmware = 0x03000001;
    profile.cmuLoader = 0x01000002;
    startGimbal(profile);
    ThreadSignals seen(m_frame, m_queue.get());
    LogCapture logs;
    namespace cmd = kel::cmd;
    // The port is found by discovery on its own thread, as in the program.
    plugInByDiscovery(*m_gimbal);
    // The Basic tab polls the channels every 50 ms from start-up on, device
    // or not; on a busy machine its ticks fall among the load's reads. One
    // poll is made to happen here, so the load is told apart from it on
    // every run, not only on a slow one.
    auto* gimbalPage = qobject_cast<qPageGimbal*>(m_program.pages.basic->subPage(0));
    ASSERT_NE(gimbalPage, nullptr);
    // Waits for the connection first, so the forced poll is made against a connected gimbal. This
    // makes at least one channel reply appear in the record on every run.
    ASSERT_TRUE(waitFor([&] { return m_recorder.countKind(kel::kDevEventConnected) > 0; }));
    gimbalPage->loadchannels();
    ASSERT_TRUE(waitFor([&] { return !seen.finished.empty(); }));
    // The queue finished, and it reports success.
    EXPECT_TRUE(seen.finished[0]);
    ASSERT_TRUE(waitFor([&] { return loaded(); }));
    const auto polled = [&] {
        const std::vector<uint16_t> ids = m_recorder.frameIds();
        return std::find(ids.begin(), ids.end(), cmd::ChannelsReply) != ids.end();
    };
    ASSERT_TRUE(waitFor(polled));

    // One read each, in the load's order; the link check's reply, the
    // channel polls and the identity record with the two records the gimbal
    // sends along (asked when the port opens) are not the load's.
    std::vector<uint16_t> replies;
    const std::vector<uint16_t> ids = m_recorder.frameIds();
    for (uint16_t id : ids) {
        if (id != cmd::LinkReply && id != cmd::ChannelsReply && id != cmd::IdentityReply &&
            id != cmd::DeviceRecord257 && id != cmd::DeviceRecord602)
            replies.push_back(id);
    }
    EXPECT_EQ(replies, (std::vector<uint16_t>{cmd::VersionsReply, cmd::CmuVersionsReply, cmd::GimbalSet1Reply,
                                              cmd::GimbalSet2Reply, cmd::CameraStateReply}));
    // The serial number is known before the version reply that leads to the
    // main controller's firmware check.
    const auto identity = std::find(ids.begin(), ids.end(), cmd::IdentityReply);
    // The identity reply comes before the versions reply, so the serial number is known by the
    // time the main controller's check runs.
    EXPECT_TRUE(identity < std::find(ids.begin(), ids.end(), cmd::VersionsReply));
    EXPECT_EQ(qAppModel::instance().value("sn"), QString::fromStdString(profile.serialNumber))
        << "known without the Info tab ever shown";
    // The simulator counts one request for each of the load's reads, so nothing was asked twice.
    for (uint16_t id :
         {cmd::ReadVersions, cmd::ReadCmuVersions, cmd::ReadGimbalSet1, cmd::ReadGimbalSet2, cmd::ReadCameraState})
        EXPECT_EQ(m_gimbal->sim().requestCount(id), 1u);
    EXPECT_TRUE(logs.contains("apploadingData -- status:0 ,isLoaderMode:0"));

    qAppModel& model = qAppModel::instance();
    EXPECT_EQ(model.value("fw_mc"), "1.7");
    EXPECT_EQ(model.value("hwid_imu"), "4242");
    EXPECT_EQ(model.value("fw_imu"), "2.9");
    EXPECT_EQ(model.value("loader_imu"), "1.3");
    EXPECT_EQ(model.value("fw_cmu"), "3.1");
    EXPECT_EQ(model.value("loader_cmu"), "1.2");
    const auto& cache = kel::GlobalDataCache::instance();
    EXPECT_EQ(cache.moduleVersion(kel::GlobalDataCache::kMcFirmwareOffset), 0x01000007u);
    const auto record = cache.versionRecord();
    // Stored most significant byte first: 0x02000009 puts 0x02 at the offset and 0x09 three bytes
    // after it.
    EXPECT_EQ(record[kel::GlobalDataCache::kImuFirmwareOffset], 0x02) << "most significant byte first";
    EXPECT_EQ(record[kel::GlobalDataCache::kImuFirmwareOffset + 3], 0x09);
    EXPECT_EQ(cache.moduleVersion(kel::GlobalDataCache::kCmuLoaderOffset), 0x01000002u);

    ASSERT_TRUE(waitFor([&] { return !seen.fwChecks.empty(); }));
    // A single firmware check with result 0. The tabs stay unlocked, Basic stays shown, and the
    // output reads "OFF" in green.
    EXPECT_EQ(seen.fwChecks, (std::vector<int>{0})) << "checked once, and it passed";
    EXPECT_TRUE(logs.contains("Current device   (minor,hide):0,0"));
    EXPECT_TRUE(navigationEnabled.load());
    EXPECT_EQ(m_frame->currentPage(), 0);
    EXPECT_EQ(bar().mcOutputValue()->text(), "OFF");
    EXPECT_EQ(bar().mcOutputValue()->styleSheet(), "color:rgb(0, 255, 64)");
    // Without a login, checks for all three modules stay pending as 0x103.
    EXPECT_EQ(m_program.session->pendingFirmwareChecks(), 0x103) << "main controller, IMU and CMU wait for a login";

    // A second version reply (no new connection) does not check again. The
    // check's result would come before the versions' news, queued alike.
    QSignalSpy versionNews(m_frame, &qMainFrame::devValueChanged);
    // A versions reply with no new connection. Both signals are queued to the main thread, so a
    // second check would be recorded before the version news that the wait looks for.
    m_gimbal->sim().sendFrame(cmd::VersionsReply, 0, std::vector<uint8_t>(16, 0));
    ASSERT_TRUE(waitFor([&] { return versionNews.count() > 0; }));
    EXPECT_EQ(seen.fwChecks.size(), 1u);

    // Closing the window while connected closes the port.
    m_frame->close();
    // Closing the window while connected closes the port.
    EXPECT_FALSE(m_io->isOpen());
}

// The splash closes while a read is still unanswered (a lossy line): the
// load keeps its work state, gives the read up, and reports its end.
TEST_F(DeviceTest, SplashClosingDuringALossyLoadLeavesItsEndToTheLoad)
{
    startGimbal(kt9sim::DeviceProfile());
    // A handler that never replies, so the camera-state read stays unanswered.
    m_gimbal->sim().on(kel::cmd::ReadCameraState, [](const kt9sim::Request&, kt9sim::Replier&) {});
    LogCapture logs;
    plugInByDiscovery(*m_gimbal);
    ASSERT_TRUE(waitFor([&] { return m_gimbal->sim().requestCount(kel::cmd::ReadCameraState) > 0; }, 10000));

    // While the load is still under way, the splash's end leaves the work state at loading.
    kt9app::settleWorkStateAfterSplash(m_program.session.get());
    EXPECT_EQ(qAppModel::instance().workState(), qAppModel::kWorkLoading);

    // The load gives up the unanswered read. It counts 1 of its 5 reads as given up, still ends
    // ok, and returns to idle with the tabs unlocked.
    ASSERT_TRUE(waitFor([&] { return logs.contains("parameter load finished"); }, 20000)) << logs.text();
    EXPECT_TRUE(logs.contains("parameter load finished: ok, work state 0, 1 of 5 commands given up")) << logs.text();
    EXPECT_EQ(qAppModel::instance().workState(), qAppModel::kWorkIdle);
    EXPECT_TRUE(navigationEnabled.load());

    // With nothing under way the splash's end sets idle as before.
    qAppModel::instance().setWorkState(qAppModel::kWorkResetting);
    kt9app::settleWorkStateAfterSplash(m_program.session.get());
    EXPECT_EQ(qAppModel::instance().workState(), qAppModel::kWorkIdle);
}

TEST_F(DeviceTest, HideLevelMismatchSendsTheUserToTheUpgradeTab)
{
    kt9sim::DeviceProfile profile;
    // The version 0x01000105 is expected to read as "1.5", with a check result of 2.
    profile.mcVersion = 0x01000105; // hide level 1, this software defines 0
    startGimbal(profile);
    QSignalSpy tips(m_frame, &qMainFrame::signal_showTipText);
    QSignalSpy refused(m_frame, &qMainFrame::s_navigator_disabled);
    ThreadSignals seen(m_frame, m_queue.get());
    LogCapture logs;
    plugIn(*m_gimbal);
    ASSERT_TRUE(waitFor([&] { return tips.count() == 1; }));
    EXPECT_EQ(tips.at(0).at(0).toString(), "Main controller Firmware mis-match!");
    EXPECT_EQ(seen.fwChecks, (std::vector<int>{2})) << "the device's level is higher";
    EXPECT_EQ(m_frame->currentPage(), 1);
    EXPECT_FALSE(navigationEnabled.load());
    EXPECT_TRUE(logs.contains("Current device   (minor,hide):0,1"));
    EXPECT_EQ(qAppModel::instance().value("fw_mc"), "1.5");

    // The Basic tab refuses, and Upgrade stays shown.
    press(m_frame->pageButton(0));
    EXPECT_EQ(refused.count(), 1) << "the Basic tab refuses";
    EXPECT_EQ(m_frame->currentPage(), 1);

    // The load ends (the queue was switched off) and the work state is idle.
    ASSERT_TRUE(waitFor([&] { return seen.finished.size() == 1; }, 3000));
    ASSERT_TRUE(waitFor([&] { return qAppModel::instance().workState() == qAppModel::kWorkIdle; }));

    // Unplugged while idle: the tabs open again.
    unplug();
    ASSERT_TRUE(waitFor([&] { return navigationEnabled.load(); }));
    press(m_frame->pageButton(0));
    EXPECT_EQ(m_frame->currentPage(), 0);
}

TEST_F(DeviceTest, MainControllerInItsLoaderForcesTheUpgrade)
{
    kt9sim::DeviceProfile profile;
    // The main controller reports its loader. This forces the Upgrade page and the lock, skips the
    // parameter load entirely (no versions read) and asks for a firmware check with the mask
    // 0x001.
    profile.loader = kt9sim::LoaderState::MainController;
    startGimbal(profile);
    QSignalSpy tips(m_frame, &qMainFrame::signal_showTipText);
    ThreadSignals seen(m_frame, m_queue.get());
    LogCapture logs;
    plugIn(*m_gimbal);
    ASSERT_TRUE(waitFor([&] { return tips.count() == 1; }));
    EXPECT_EQ(tips.at(0).at(0).toString(), "The main controller must be upgraded !");
    EXPECT_EQ(m_frame->currentPage(), 1);
    EXPECT_FALSE(navigationEnabled.load());
    ASSERT_TRUE(
        waitFor([&] { return logs.contains("_loadAllParameters not invoked,APP_STATUS = 0,isLoaderMode = 1"); }));
    EXPECT_EQ(m_gimbal->sim().requestCount(kel::cmd::ReadVersions), 0u);
    ASSERT_TRUE(waitFor([&] { return !seen.firmwareChecks.empty(); }));
    EXPECT_EQ(seen.firmwareChecks[0], 0x001);
}

TEST_F(DeviceTest, ImuInItsLoaderReadsAsNeedingAnUpgrade)
{
    kt9sim::DeviceProfile profile;
    // When only the IMU is in its loader, the upgrade tip appears but the load still runs. fw_imu
    // reads "0" and the main controller's version is still filled.
    profile.loader = kt9sim::LoaderState::Imu;
    startGimbal(profile);
    QSignalSpy tips(m_frame, &qMainFrame::signal_showTipText);
    plugIn(*m_gimbal);
    ASSERT_TRUE(waitFor([&] { return tips.count() >= 1; }));
    EXPECT_EQ(tips.at(0).at(0).toString(), "The IMU must be upgraded !");
    ASSERT_TRUE(waitFor([&] { return loaded(); }));
    EXPECT_EQ(qAppModel::instance().value("fw_imu"), "0") << "a module in its loader needs its firmware";
    EXPECT_FALSE(qAppModel::instance().value("fw_mc").isEmpty());
}

// ---------------------------------------------------------------- translation

TEST(TranslationTest, ChineseCoversEveryTextOfTheSources)
{
    QFile ts(QStringLiteral(KT9_TS_FILE));
    ASSERT_TRUE(ts.open(QIODevice::ReadOnly));
    // The source file may hold no unfinished and no empty translation.
    const QByteArray content = ts.readAll();
    EXPECT_FALSE(content.contains("type=\"unfinished\""));
    EXPECT_FALSE(content.contains("<translation></translation>"));

    QTranslator translator;
    ASSERT_TRUE(translator.load(QStringLiteral(KT9_QM_FILE)));
    EXPECT_EQ(translator.language(), "zh_CN");
    struct Text {
        const char* context;
        const char* source;
        const char* chinese;
    };
    // Samples from several contexts. A style sheet is expected to translate to itself.
    const Text texts[] = {
        {"qResources", "Assistant is already running!", "调参助手已在运行！"},
        {"qResources", "Basic", "基本"},
        {"DeviceSession", "Main controller Firmware mis-match!", "主控固件版本不匹配！"},
        {"Startup", "Current version of application has been disabled,Please download the latest version!",
         "当前版本的程序已被停用，请下载最新版本！"},
        {"qResources", "QLabel {font:normal 12px \"Arial\";color:white}",
         "QLabel {font:normal 12px \"Arial\";color:white}"},
    };
    for (const Text& t : texts) {
        SCOPED_TRACE(t.source);
        EXPECT_EQ(translator.translate(t.context, t.source), QString::fromUtf8(t.chinese));
    }
}

TEST_F(MainFrameTest, WindowInChinese)
{
    // The translator must be installed before the window is built, because texts are translated
    // when the window is made.
    destroy();
    QTranslator translator;
    ASSERT_TRUE(translator.load(QStringLiteral(KT9_QM_FILE)));
    QCoreApplication::installTranslator(&translator);
    m_language = QStringLiteral("zh_CN");
    build(false);
    EXPECT_EQ(m_frame->pageButton(0)->text(), "基本");
    EXPECT_EQ(m_frame->pageButton(1)->text(), "升级");
    EXPECT_EQ(m_frame->pageButton(2)->text(), "信息");
    EXPECT_EQ(languageButton()->text(), "简体中文(Language) ");
    QSignalSpy tips(m_frame, &qMainFrame::signal_showTipText);
    // Module 2 in Chinese gives the IMU's tip.
    m_frame->enterForceUpgrade(2);
    ASSERT_EQ(tips.count(), 1);
    EXPECT_EQ(tips.at(0).at(0).toString(), "必须升级 IMU！");
    QCoreApplication::removeTranslator(&translator);
}

TEST_F(MainFrameTest, ModeLabelFollowsTheCache)
{
    const struct {
        uint8_t mode;
        uint8_t failsafe;
        const char* text;
    } cases[] = {{0, 0, "Manual"}, {1, 0, "GPS Cruise"}, {2, 0, "GPS Atti."},
                 {3, 0, "Atti."},  {7, 0, "UNKnown"},    {1, 1, "Failsafe"}};
    auto& cache = kel::GlobalDataCache::instance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Writes record 2 as mode and failsafe bytes, then asks the window to refresh. Mode 7
        // reads "UNKnown", and a nonzero failsafe byte shows "Failsafe" whatever the mode.
        const uint8_t record[2] = {c.mode, c.failsafe};
        ASSERT_TRUE(cache.writeRecord(2, record, sizeof record));
        m_frame->onUpdate();
        EXPECT_EQ(bar().modeValue()->text(), c.text);
    }
    const uint8_t zero[2] = {0, 0};
    // The cache is a process-wide singleton, so the record is zeroed again for later tests.
    cache.writeRecord(2, zero, sizeof zero);
}

TEST_F(MainFrameTest, DisabledSoftwareIsMarkedAndTheWindowCloses)
{
    SKIP_PAINTING_UNDER_TSAN();
    qAppModel::instance().setValue("software", "1.00");
    m_frame->show();
    // Returns at once: the notice is up, and the window goes when it closes.
    m_frame->onSoftwareDisabled();
    auto* box = m_frame->findChild<QMessageBox*>("disabledNotice");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), "Current version of software has been disabled,Please download the latest version!");
    EXPECT_FALSE(isCurrentVersionEnabled()) << "stays disabled at the next start";
    EXPECT_TRUE(m_frame->isVisible());
    box->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(waitFor([&] { return !m_frame->isVisible(); }));
    markCurrentVersion(false);
}

// Which environments have a display for Qt's choice of window system; the
// rest get one line instead of Qt's abort.
TEST(CommandLine, DisplayIsFoundWhereQtWouldFindOne)
{
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::vector<const char*> args;
        bool missing;
    };
    const Case cases[] = {
        {"nothing set", {}, {}, true},
        {"X11", {{"DISPLAY", ":0"}}, {}, false},
        {"Wayland", {{"WAYLAND_DISPLAY", "wayland-0"}}, {}, false},
        {"offscreen", {{"QT_QPA_PLATFORM", "offscreen"}}, {}, false},
        {"xcb without X", {{"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", "wayland-0"}}, {}, true},
        {"wayland without it", {{"QT_QPA_PLATFORM", "wayland"}, {"DISPLAY", ":0"}}, {}, true},
        {"-platform offscreen", {}, {"-platform", "offscreen"}, false},
        {"-platform xcb over offscreen", {{"QT_QPA_PLATFORM", "offscreen"}}, {"-platform", "xcb"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The program name goes first, as in a real argv. The const_casts only fit the parser's
        // char** parameter.
        std::vector<char*> argv{const_cast<char*>("kt9-assistant")};
        for (const char* a : c.args)
            argv.push_back(const_cast<char*>(a));
        // The environment is read through this callback, so a name not in the case reads as empty
        // and the process's real environment is never touched.
        const auto env = [&c](const char* name) {
            const auto it = c.env.find(name);
            return it == c.env.end() ? std::string() : it->second;
        };
        // A non-empty reason means no display. An explicit platform wins over the environment: xcb
        // needs DISPLAY, wayland needs WAYLAND_DISPLAY, and offscreen needs neither.
        const std::string reason = kt9app::missingDisplayReason(static_cast<int>(argv.size()), argv.data(), env);
        EXPECT_EQ(!reason.empty(), c.missing) << reason;
        if (c.missing) {
            // Every refusal has to name the offscreen setting as the way to run without a display.
            EXPECT_NE(reason.find("QT_QPA_PLATFORM=offscreen"), std::string::npos) << "says how to run without one";
        }
    }
}

TEST(CommandLine, OwnOptionsAreReadAndUnknownOnesRefused)
{
    using Mode = kt9app::CommandLine::Mode;
    struct Case {
        const char* name;
        std::vector<const char*> args;
        Mode mode;
        const char* error; // the start of the refusal; empty when accepted
    };
    const Case cases[] = {
        {"nothing", {}, Mode::Window, ""},
        {"a command list", {"script.txt"}, Mode::Window, ""},
        {"Qt's options with their values", {"-platform", "offscreen", "--style", "Fusion", "-reverse"}, Mode::Window, ""},
        {"doctor", {"--doctor"}, Mode::Doctor, ""},
        {"report", {"--support-report", "r.zip", "--seconds", "0"}, Mode::SupportReport, ""},
        {"unknown long option", {"--bogus"}, Mode::Window, "unknown option --bogus"},
        {"unknown short option", {"-x"}, Mode::Window, "unknown option -x"},
        {"report without a file", {"--support-report"}, Mode::Window, "--support-report needs"},
        {"seconds not a number", {"--support-report", "r.zip", "--seconds", "5s"}, Mode::SupportReport, "--seconds needs"},
        {"seconds absurd", {"--support-report", "r.zip", "--seconds", "99999999999"}, Mode::SupportReport,
         "--seconds needs"},
        {"seconds alone", {"--seconds", "3"}, Mode::Window, "--seconds goes with --support-report"},
        {"Qt option without its value", {"-platform"}, Mode::Window, "-platform needs a value"},
        {"two command lists", {"a.txt", "b.txt"}, Mode::Window, "unexpected argument b.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char*> argv{const_cast<char*>("kt9-assistant")};
        for (const char* a : c.args)
            argv.push_back(const_cast<char*>(a));
        const kt9app::CommandLine line = kt9app::parseCommandLine(static_cast<int>(argv.size()), argv.data());
        // rfind with position 0 only matches at the start, so the error must begin with the
        // expected text. An empty expectation matches any error, which is why the check that
        // follows compares emptiness as well.
        EXPECT_EQ(line.error.rfind(c.error, 0), 0u) << line.error;
        EXPECT_EQ(line.error.empty(), *c.error == '\0') << line.error;
        // The mode is compared only when the line was accepted.
        if (line.error.empty()) {
            EXPECT_EQ(line.mode, c.mode);
        }
    }
    // A full report line sets both the path and the wait in seconds.
    const char* report[] = {"kt9-assistant", "--support-report", "out.zip", "--seconds", "12"};
    const kt9app::CommandLine line = kt9app::parseCommandLine(5, const_cast<char**>(report));
    EXPECT_EQ(line.reportPath, "out.zip");
    EXPECT_EQ(line.waitSeconds, 12);
}

// The link is there while no gimbal is, and opens the doctor's findings;
// the report entry writes the zip without a question once it has a path.
TEST_F(DeviceTest, DoctorLinkWhileNoGimbalAndTheReportFromTheWindow)
{
    SKIP_PAINTING_UNDER_TSAN();
    m_frame->show();
    QPushButton* link = bar().doctorLink();
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->isVisible());
    EXPECT_TRUE(link->text().contains(QStringLiteral("Why is no gimbal connected?")));
    // KT9_PORT is set only around the click, and the doctor box must quote its value.
    qputenv("KT9_PORT", "/nonexistent/kt9-port");
    link->click();
    qunsetenv("KT9_PORT");
    ASSERT_NE(m_frame->doctorBox(), nullptr);
    EXPECT_TRUE(m_frame->doctorBox()->isVisible());
    EXPECT_TRUE(m_frame->doctorBox()->text().contains(QStringLiteral("KT9_PORT names /nonexistent/kt9-port")))
        << m_frame->doctorBox()->text().toStdString();
    m_frame->doctorBox()->close();

    kt9sim::DeviceProfile profile;
    profile.mcVersion = 0x01000005;
    startGimbal(profile);
    plugIn(*m_gimbal);
    // Once the gimbal is loaded the link hides. The report button is there, and the saved file
    // must begin with the zip signature PK\x03\x04.
    ASSERT_TRUE(waitFor([&] { return loaded(); }, 10000));
    ASSERT_TRUE(waitFor([&] { return !link->isVisible(); }));
    EXPECT_NE(bar().supportReportButton(), nullptr);
    const QString path = m_home->file(QStringLiteral("window-report.zip"));
    ASSERT_TRUE(m_frame->saveSupportReport(path));
    QFile zip(path);
    ASSERT_TRUE(zip.open(QIODevice::ReadOnly));
    EXPECT_TRUE(zip.read(4) == QByteArray("PK\x03\x04", 4));
    unplug();
    // After unplugging, the link comes back.
    ASSERT_TRUE(waitFor([&] { return link->isVisible(); }));
}

// ---------------------------------------------------------------- keyboard and screen readers

namespace {

/// One accessible object as a reader meets it.
struct AccessibleEntry {
    QAccessible::Role role;
    QString name;
    QString description;
    QString value;
    QAccessible::State state;
};

// Walks the accessibility tree in pre-order and stops below depth 40, so a tree that never ends
// cannot recurse without bound.
void collectAccessible(QAccessibleInterface* node, std::vector<AccessibleEntry>& out, int depth = 0)
{
    if (!node || depth > 40)
        return;
    out.push_back({node->role(), node->text(QAccessible::Name), node->text(QAccessible::Description),
                   node->text(QAccessible::Value), node->state()});
    for (int i = 0; i < node->childCount(); ++i)
        collectAccessible(node->child(i), out, depth + 1);
}

std::vector<AccessibleEntry> accessibleTree(QWidget* root)
{
    std::vector<AccessibleEntry> out;
    // A null interface for the root gives an empty list.
    collectAccessible(QAccessible::queryAccessibleInterface(root), out);
    return out;
}

// Returns the first match in pre-order. The pointer points into the vector and is valid only while
// that vector is alive and unchanged.
const AccessibleEntry* findAccessible(const std::vector<AccessibleEntry>& tree, QAccessible::Role role,
                                      const QString& name)
{
    for (const AccessibleEntry& e : tree) {
        if (e.role == role && e.name == name)
            return &e;
    }
    return nullptr;
}

} // namespace

TEST_F(MainFrameTest, TabWalksEachPageAndDialogInReadingOrder)
{
    m_frame->show();
    // The stops every page shares: the title-bar buttons, then one stop per tab.
    const QString tabRow = QStringLiteral("languageButton, itemMin, itemExit, Basic, Upgrade, Info");
    // Below every page: the status bar's stops (no gimbal here, so the
    // doctor's link is up).
    const QString statusBar = QStringLiteral(", doctorLink, supportReportButton");
    struct Window {
        const char* name;
        std::function<QWidget*()> open;
        QString expected;
    };
    // The windows are opened in order, so each case inherits the state left by the one before. The
    // error case is still on the Info page, and only adds the error button at the end of the
    // round.
    const Window windows[] = {
        {"basic", [&] { return m_frame; }, tabRow + statusBar},
        {"upgrade", [&] { m_frame->focusPage(1); return m_frame; },
         tabRow + ", BTN_MC, BTN_IMU, pushButtonChangeTab" + statusBar},
        {"info", [&] { m_frame->focusPage(2); return m_frame; },
         tabRow + ", pushButton_change_user, pushButton_news, pushButton_soft_update" + statusBar},
        {"an error reported",
         [&] {
             bar().errorButton()->show();
             return m_frame;
         },
         tabRow + ", pushButton_change_user, pushButton_news, pushButton_soft_update" + statusBar + ", errorButton"},
        {"login", [&] { return static_cast<QWidget*>(m_frame->loginDialog()); },
         "lineEditEmail, lineEditPassword, checkBoxKeep, pushButtonLogin, pushButtonCancel, label_Register, "
         "label_Forget"},
        {"software update", [&] { return static_cast<QWidget*>(m_frame->softwareUpdater()); },
         "webViewText, pushButtonRefresh, pushButtonClose"},
        {"announcements", [&] { return static_cast<QWidget*>(m_frame->newsLetter()); },
         "webViewText, checkBox, pushButton_close"},
        {"error window", [&] { return static_cast<QWidget*>(m_frame->messageWin()); },
         "pushButton_close, textBrowser_Info"},
    };
    for (const Window& w : windows) {
        SCOPED_TRACE(w.name);
        QWidget* window = w.open();
        window->show();
        // The forward walk has to match the expected round. Shift+Tab, reversed, has to give the
        // same list.
        const QStringList forward = tabWalk(window);
        EXPECT_EQ(joined(forward), w.expected.toStdString());
        // Shift+Tab goes the same round the other way.
        QStringList back = tabWalk(window, true);
        ASSERT_FALSE(back.isEmpty());
        std::reverse(back.begin(), back.end());
        EXPECT_EQ(joined(back), w.expected.toStdString());
        // Dialogs are hidden after their round, while the main window stays shown for the next
        // case.
        if (window != m_frame)
            window->hide();
    }
}

TEST_F(MainFrameTest, CtrlTabStepsThroughTheTabsWhereAClickWould)
{
    m_frame->show();
    m_frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_frame));
    QSignalSpy refused(m_frame, &qMainFrame::s_navigator_disabled);
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int page;
    };
    // Ctrl+Tab goes forward and wraps from Info back to Basic. Ctrl+Shift with either Backtab or
    // Tab goes backward, wrapping from Basic to Info. After each step the focus is on the chosen
    // tab.
    const Step steps[] = {{Qt::Key_Tab, Qt::ControlModifier, 1},
                          {Qt::Key_Tab, Qt::ControlModifier, 2},
                          {Qt::Key_Tab, Qt::ControlModifier, 0},
                          {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 2},
                          {Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, 1}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.page);
        // Keys go to the focused widget, so they travel as a user's keystrokes would.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_frame, s.key, s.modifiers);
        EXPECT_EQ(m_frame->currentPage(), s.page);
        EXPECT_EQ(QApplication::focusWidget(), m_frame->pageButton(s.page)) << "the focus follows to the tab";
    }
    EXPECT_EQ(refused.count(), 0);

    // A locked tab row refuses the keys as it refuses a click.
    navigationEnabled.store(false);
    // A locked tab row refuses Ctrl+Tab as it refuses a click, and page 1 stays.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(refused.count(), 1);
    EXPECT_EQ(m_frame->currentPage(), 1);
    navigationEnabled.store(true);

    // Space or Enter on a focused tab is a press of it.
    m_frame->pageButton(2)->setFocus(Qt::TabFocusReason);
    // Space selects a focused tab, Left moves the focus along the row without selecting, and
    // Return selects.
    QTest::keyClick(m_frame->pageButton(2), Qt::Key_Space);
    EXPECT_EQ(m_frame->currentPage(), 2);
    QTest::keyClick(m_frame->pageButton(2), Qt::Key_Left);
    EXPECT_EQ(QApplication::focusWidget(), m_frame->pageButton(1)) << "arrows move along the row";
    QTest::keyClick(m_frame->pageButton(1), Qt::Key_Return);
    EXPECT_EQ(m_frame->currentPage(), 1);
}

TEST_F(MainFrameTest, AccessibleTreeOfTheBasicTab)
{
    m_frame->show();
    const auto tree = accessibleTree(m_frame);
    // The tab row: page tabs named by their text, the shown one selected.
    const char* tabs[] = {"Basic", "Upgrade", "Info"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(tabs[i]);
        const AccessibleEntry* tab = findAccessible(tree, QAccessible::PageTab, QString::fromLatin1(tabs[i]));
        ASSERT_NE(tab, nullptr);
        // Only the shown Basic tab is selected, and every tab can take focus.
        EXPECT_EQ(bool(tab->state.selected), i == 0);
        EXPECT_TRUE(tab->state.focusable);
    }
    // Image buttons carry no text of their own; their names are given.
    for (const char* name : {"Minimize", "Close", "Previous tabs", "Next tabs"})
        EXPECT_NE(findAccessible(tree, QAccessible::Button, QString::fromLatin1(name)), nullptr) << name;

    // The status sliders: the channel, its value and the range it is in.
    auto* gimbal = m_frame->findChild<qPageGimbal*>();
    ASSERT_NE(gimbal, nullptr);
    const char* channels[] = {"ROLL", "TILT", "PAN", "MODE", "SHUT", "AUX1", "AUX2", "AUX3"};
    auto* mode = gimbal->findChild<qStatusSlider*>(QStringLiteral("horizontalSlider_4"));
    ASSERT_NE(mode, nullptr);
    // Mode 600 reads as "H.Trace" and −800 as "H.Free". A cleared slider has no description.
    mode->updateStatus(600);
    // The tree is read again because the entries are copies taken at collection time.
    const auto after = accessibleTree(gimbal);
    for (const char* channel : channels)
        EXPECT_NE(findAccessible(after, QAccessible::Slider, QString::fromLatin1(channel)), nullptr) << channel;
    const AccessibleEntry* modeEntry = findAccessible(after, QAccessible::Slider, QStringLiteral("MODE"));
    ASSERT_NE(modeEntry, nullptr);
    EXPECT_EQ(modeEntry->value, "600");
    EXPECT_EQ(modeEntry->description, "H.Trace");
    mode->updateStatus(-800);
    EXPECT_EQ(mode->accessibleDescription(), "H.Free");
    mode->clearValue();
    EXPECT_EQ(mode->accessibleDescription(), "") << "nothing to point at, nothing to read";
}

TEST_F(DebugMainFrameTest, TabWalksTheBasicAndInternalTabsRowByRow)
{
    m_frame->show();
    QStringList spinBoxes;
    // Builds spinBox_1 to spinBox_16 and then spinBox_w1 to spinBox_w16, the order the two
    // parameter sets are expected to take.
    for (const char* set : {"", "w"}) {
        for (int i = 1; i <= 16; ++i)
            spinBoxes << QStringLiteral("spinBox_%1%2").arg(QLatin1String(set)).arg(i);
    }
    // The sub-page tabs below the tab row, then the page: the channels show
    // only, the two parameter sets group by group, the camera switch, the
    // buttons.
    EXPECT_EQ(joined(tabWalk(m_frame)), "languageButton, itemMin, itemExit, Basic, Upgrade, Info, Internal, Gimbal, "
                                        "Calibration, " +
                                            joined(spinBoxes) +
                                            ", RB_ON, RB_OFF, pushReadButton, pushWriteButton, doctorLink, "
                                            "supportReportButton");
    // Page 3 is Internal, which exists only in debug mode. Its buttons come between the tab row
    // and the status bar's stops.
    m_frame->focusPage(3);
    EXPECT_EQ(joined(tabWalk(m_frame)),
              "languageButton, itemMin, itemExit, Basic, Upgrade, Info, Internal, pushButton_MC, pushButton_Gimbal, "
              "pushButton_CMU, pushButton_PITCH, pushButton_ROLL, pushButton_YAW, BTN_A, BTN_B, BTN_C, BTN_D, BTN_E, "
              "BTN_F, BTN_G, BTN_H, lineEdit_ID, BTN_WRITE, pushButton_dump, doctorLink, supportReportButton");
}
