// The "Upgrade" tab's page: the module rows, the version labels from the
// value cache, the module-information requests on entering, the server's
// firmware answers, the button handlers with their refusals, and a lost
// connection; on a recording channel with the connection manager on it, and
// against the simulated gimbal over a pty.

#include "codec/commandids.h"
#include "codec/framecodec.h"
#include "config/qappmodel.h"
#include "link/simpledevio.h"
#include "model/devicesession.h"
#include "model/globaldatacache.h"
#include "online/datauploader.h"
#include "pages/upgrade/qupgradepage.h"
#include "pages/upgrade/qupgradepagebase.h"
#include "protocol/qconnector.h"
#include "sim/handlers_params.h"
#include "support/fakechannel.h"
#include "support/logcapture.h"
#include "support/simfixture.h"
#include "support/temphome.h"
#include "support/waitfor.h"
#include "ui/qresources.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cmd = kel::cmd;
using kt9test::waitFor;

// The main window's signals, as the page listens to them.
class WindowSignals : public QObject {
    Q_OBJECT
signals:
    // The page answers this signal with the forced-upgrade notice through the host's showTip, but
    // only while it has been entered.
    void s_navigator_disabled();
    // While entered, the page shows this text in its red tip label and starts the five-second
    // single-shot timer that hides it again.
    void signal_showTipText(const QString& text);
};

namespace {

// Bound for each waitFor against the simulated gimbal, which answers over a real pty and so is not
// immediate.
constexpr int kReplyTimeoutMs = 15000;
// The tip a module button gives when a login URL is set but the ssid is empty; the trailing space
// is part of the exact text the page emits.
const QString kLoginFirst = QStringLiteral("Please login first! ");
// The tip a CAN module's button gives when the link reply did not come in the CAN form.
const QString kNoUpgradeHere = QStringLiteral("Current connection does not support upgrade! ");

// Makes the channel the process's current device channel for the lifetime of this object and
// clears it on destruction. As a fixture member it comes after `channel`, so it is built after the
// channel exists and destroyed before it, and the global never points at a destroyed channel.
class CurrentChannel {
public:
    explicit CurrentChannel(kel::DevIo* channel) { kel::setCurrentDevIo(channel); }
    ~CurrentChannel() { kel::setCurrentDevIo(nullptr); }
};

// Builds a firmware answer as the uploader would send it. The defaults give a nonzero size and a
// nonempty file URL, and the "no file" and "size 0" cases show that an answer needs both, plus a
// version, before it changes a button.
FirmwareDataInfo firmware(int moduleId, const char* version, qint64 size = 1024, const char* fileUrl = "fw-1")
{
    FirmwareDataInfo info;
    info.moduleId = moduleId;
    info.version = QString::fromLatin1(version);
    info.fileUrl = QString::fromLatin1(fileUrl);
    info.size = size;
    info.checksum = QStringLiteral("0123456789abcdef0123456789abcdef");
    return info;
}

// A button's text while no gimbal is connected: before any check, and again after the connection
// drops outside an upgrade.
const QString kNoGimbal = QStringLiteral("Not checked: connect the gimbal");

// One page with everything of the main window it uses, on a recording
// channel that the connection manager listens to as well.
class UpgradePageTest : public ::testing::Test {
protected:
    // qAppModel and GlobalDataCache are process-wide singletons that outlive each test, so every
    // version, loader, hardware-ID and receiver key is blanked and the version record zeroed. A
    // login URL and an ssid are set so that, unless a case empties them, the server and login
    // checks pass.
    UpgradePageTest()
    {
        qAppModel& model = qAppModel::instance();
        for (const char* key :
             {"fw_mc", "fw_imu", "fw_cmu", "fw_led", "fw_gps", "fw_pmu", "fw_receiver", "fw_nv08c", "fw_glonass",
              "loader_imu", "loader_cmu", "hwid_mc", "hwid_imu", "hwid_cmu", "receiver_freq"})
            model.setValue(key, QString());
        model.setValue("login_server_url", QStringLiteral("http://127.0.0.1:1/login"));
        model.setValue("ssid", QStringLiteral("S-1"));
        model.setWorkState(qAppModel::kWorkIdle);
        kel::GlobalDataCache::instance().setVersionRecord({});
        // The connector listens before the page exists, so every event the channel delivers also
        // reaches the link state that the page reads.
        channel.addListener(&connector);
        m_container = std::make_unique<qUpgradePageBase>();
        page = m_container->upgradePage();
        // The page calls these callbacks in place of the main window. Each one records into the
        // fixture, so a test can compare the exact sequence of calls, tips, boxes and login
        // prompts.
        qUpgradePage::Host host;
        host.windowSignals = &window;
        // Re-emitting through the window signal makes the tip reach the page's tip label whenever
        // the page is listening, as the entering test checks.
        host.showTip = [this](const QString& text) {
            tips.push_back(text);
            emit window.signal_showTipText(text);
        };
        host.showLogin = [this] { ++loginsShown; };
        // Leaving the container stops the page's window listening, just as leaving all pages would
        // in the main window.
        host.leaveAllPages = [this] {
            calls.push_back("leaveAllPages");
            m_container->leavePage();
        };
        host.switchToUpgradePage = [this] { calls.push_back("switchToUpgradePage"); };
        // These two read the fixture flags on every call, so a test can flip them between emitted
        // answers.
        host.isDebugMode = [this] { return debugMode; };
        host.updaterVisible = [this] { return updaterVisible; };
        // Opens at once and is closed by the user before the next step.
        host.runUpdater = [this](int moduleId, std::function<void()> opening, std::function<void()> closed) {
            // The record goes in before the callbacks run, so anything the page does from
            // `opening` or `closed` (leaving all pages, entering again) follows `runUpdater(n)` in
            // `calls` and happens within the click itself.
            calls.push_back("runUpdater(" + std::to_string(moduleId) + ")");
            opening();
            closed();
        };
        host.showInformation = [this](const QString& title, const QString& text) {
            boxes.push_back(title + "|" + text);
        };
        page->setHost(host);
    }
    // This runs before the members are destroyed. Because the connector is destroyed before the
    // channel, it is removed first so the channel holds no listener that is already gone.
    ~UpgradePageTest() override { channel.removeListener(&connector); }

    // Passes the frame body after its kLeadInSize lead-in bytes, then flushes posted events so
    // that queued slots have run before the caller checks anything.
    void deliver(const std::vector<uint8_t>& frame)
    {
        channel.deliver(kel::kDevEventFrame, frame.data() + kel::kLeadInSize);
        QCoreApplication::sendPostedEvents();
    }
    // The port opens and the device answers the link request: `result` 0 is
    // a normal device, 0xFE a main controller in its loader, 0xFD a CMU in
    // its loader. `can` first sends the module-information reply that marks
    // the CAN form.
    void connectDevice(uint8_t result = 0, bool can = false)
    {
        // The module-information reply has to arrive before the link reply to mark the CAN form.
        // An ASSERT failing here returns only from this helper, so the calling test goes on and
        // reports its later expectations as well.
        channel.deliver(kel::kDevEventConnected);
        if (can)
            channel.reply(cmd::ModuleInfoReply);
        channel.reply(cmd::LinkReply, result);
        QCoreApplication::sendPostedEvents();
        ASSERT_TRUE(connector.isConnected());
    }
    void disconnectDevice()
    {
        // The flush lets queued disconnect handling (the label and button resets) finish before
        // the caller checks anything.
        channel.deliver(kel::kDevEventDisconnected);
        QCoreApplication::sendPostedEvents();
    }
    // The module numbers of the 0x0FB1 requests written so far, in order.
    std::vector<int> moduleInfoRequests() const
    {
        // Scans every frame written since the fixture was built, not just the recent ones. The
        // payload byte at kOffPayload is the module number, and the byte after it is the sub-id
        // checked in the entering test.
        std::vector<int> modules;
        for (const auto& frame : channel.written()) {
            const uint8_t* body = frame.data() + kel::kLeadInSize;
            if (kel::frameCommandId(body) == cmd::ModuleInfoRequest)
                modules.push_back(body[kel::kOffPayload]);
        }
        return modules;
    }

    // Declared first so that the temporary home exists before anything built after it reads or
    // writes configuration.
    kt9test::TempHome home;
    DataUploader uploader;
    kt9test::FakeChannel channel;
    CurrentChannel current{&channel};
    qConnector connector;
    WindowSignals window;
    std::vector<QString> tips;
    // Host callback names in call order, for instance `switchToUpgradePage`, `runUpdater(1)`,
    // `leaveAllPages`.
    std::vector<std::string> calls;
    std::vector<QString> boxes;
    int loginsShown = 0;
    bool debugMode = false;
    bool updaterVisible = false;

private:
    // Owns the page; tests reach it through `container()` and `page`.
    std::unique_ptr<qUpgradePageBase> m_container;

protected:
    // Points into `m_container`, which owns it; it stays valid for the whole test.
    qUpgradePage* page = nullptr;
    qUpgradePageBase& container() { return *m_container; }
};

TEST_F(UpgradePageTest, RowsWithTheirNamesAndOnlyTheMainControllerAndImuShown)
{
    // Every module row must have its four labels (name, loader, hardware ID, firmware), all named
    // from the row's stem. Its button must start at the no-gimbal text with the display name as
    // tooltip. Only rows 1 and 2 are shown at first.
    for (const qUpgradePage::Module& m : qUpgradePage::modules()) {
        const QString stem = QString::fromLatin1(m.stem);
        SCOPED_TRACE(m.stem);
        for (const QString& name : {"label_" + stem, stem + "_loader_version", stem + "_HW_ID", stem + "_fw_version"})
            EXPECT_NE(page->findChild<QLabel*>(name), nullptr) << name.toStdString();
        auto* b = page->findChild<QPushButton*>(QString::fromLatin1(m.buttonName));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b, page->button(m.id));
        EXPECT_EQ(b->text(), kNoGimbal) << "nothing was checked";
        EXPECT_EQ(b->toolTip(), QString::fromLatin1(m.displayName));
        EXPECT_EQ(page->isRowShown(m.id), m.id == 1 || m.id == 2);
        EXPECT_EQ(page->firmwareLabel(m.id)->text(), "---");
    }
    EXPECT_EQ(page->findChild<QLabel*>("label_cmu")->text(), "CMU");
    EXPECT_EQ(page->findChild<QLabel*>("label_mc")->text(), "Main Controller");
    for (const char* header : {"Loader", "Hardware ID", "Firmware", "Upgrade"}) {
        const auto labels = page->findChildren<QLabel*>();
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](QLabel* l) { return l->text() == header; }))
            << header;
    }
    EXPECT_TRUE(page->tipLabel()->isHidden());

    // Rows without a bit stay as they are. Here bit 0x80 shows row 12 and 0x10 shows row 9, row 4
    // stays hidden, and clearing 0x80 then hides row 12 alone.
    page->setRowMask(0x80 | 0x10, true);
    EXPECT_TRUE(page->isRowShown(12));
    EXPECT_TRUE(page->isRowShown(9));
    EXPECT_FALSE(page->isRowShown(4));
    page->setRowMask(0x80, false);
    EXPECT_FALSE(page->isRowShown(12));
    // The page is never shown on screen, so `isVisibleTo(page)` is used; plain `isVisible` would
    // be false for every widget.
    EXPECT_FALSE(page->findChild<QLabel*>("cmu_fw_version")->isVisibleTo(page)) << "all five widgets go";
    EXPECT_TRUE(page->isRowShown(1)) << "the main controller has no bit";
}

TEST_F(UpgradePageTest, TheTabButtonSwitchesBetweenTheTwoHiddenTabs)
{
    // The tab bar is hidden, so this button is the only way between the two tabs; its text always
    // names the tab it would switch to.
    QTabWidget* tabs = page->findChild<QTabWidget*>("tabWidget_Upgrade");
    ASSERT_EQ(tabs, page->tabWidget());
    EXPECT_TRUE(tabs->tabBar()->isHidden());
    EXPECT_EQ(tabs->widget(0)->objectName(), "tab_Basic");
    EXPECT_EQ(tabs->widget(1)->objectName(), "tab_Advance");
    QPushButton* change = page->findChild<QPushButton*>("pushButtonChangeTab");
    ASSERT_EQ(change, page->changeTabButton());
    EXPECT_EQ(change->text(), "Advance");
    change->click();
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(change->text(), "Basic");
    change->click();
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(change->text(), "Advance");
}

TEST_F(UpgradePageTest, HoverUnderlinesTheButtons)
{
    for (int id : {1, 2, 12, 9}) {
        SCOPED_TRACE(id);
        QPushButton* b = page->button(id);
        // Synthetic Enter and Leave events are sent straight to the button, with no mouse or shown
        // window involved.
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(b, &enter);
        EXPECT_TRUE(b->font().underline());
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(b, &leave);
        EXPECT_FALSE(b->font().underline());
    }
}

TEST_F(UpgradePageTest, EnteringAsksForModulesOneThenTwoAndListensToTheWindowUntilLeft)
{
    connectDevice();
    // The connector sends one request for module 1 by itself when the link comes up; entering adds
    // modules 1 and 2, in that order.
    EXPECT_EQ(moduleInfoRequests(), (std::vector<int>{1})) << "the connection manager's own, on opening";
    container().enterPage();
    EXPECT_EQ(moduleInfoRequests(), (std::vector<int>{1, 1, 2}));
    for (const auto& frame : channel.written()) {
        if (kel::frameCommandId(frame.data() + kel::kLeadInSize) == cmd::ModuleInfoRequest) {
            // Every request, the connector's own included, carries sub-id 0 in the byte after the
            // module number.
            EXPECT_EQ(frame[kel::kLeadInSize + kel::kOffPayload + 1], 0) << "sub-id 0";
        }
    }

    emit window.signal_showTipText(QStringLiteral("from the window"));
    EXPECT_FALSE(page->tipLabel()->isHidden());
    EXPECT_EQ(page->tipLabel()->text(), "from the window");
    // The exact style sheet is compared, so any change to the font or colour shows up here.
    EXPECT_EQ(page->tipLabel()->styleSheet(), "QLabel {font:bold 12px \"Arial\";color:red}");
    EXPECT_TRUE(page->tipTimer()->isActive());
    EXPECT_TRUE(page->tipTimer()->isSingleShot());
    EXPECT_EQ(page->tipTimer()->interval(), 5000);

    container().leavePage();
    // Leaving hides the tip at once instead of waiting out the timer, and drops both window
    // connections.
    EXPECT_TRUE(page->tipLabel()->isHidden());
    emit window.signal_showTipText(QStringLiteral("while away"));
    emit window.s_navigator_disabled();
    EXPECT_TRUE(page->tipLabel()->isHidden()) << "a hidden page listens to neither signal";

    // Entering again must reconnect each signal exactly once; a second connection would run
    // `onNavigatorDisabled` twice and put two tips in `tips`.
    container().enterPage();
    emit window.s_navigator_disabled();
    // The device was connected with link result 0, so the notice names the main controller.
    EXPECT_EQ(tips, (std::vector<QString>{" You must update Main Controller firmware to new version.  "}))
        << "connected once again, not twice";
    EXPECT_EQ(page->tipLabel()->text(), " You must update Main Controller firmware to new version.  ");
}

TEST_F(UpgradePageTest, TheForcedUpgradeNoticeNamesTheModuleInItsLoader)
{
    struct Case {
        const char* name;
        uint8_t linkResult;
        bool can;
        bool imuReport;
        const char* module;
    };
    // The named module depends on the link result, the CAN form and an IMU loader report. With the
    // CAN form, 0x40 names LED and 0x30 names GPS; 0xFD names the main controller, as 0xFE and 0
    // do.
    const Case cases[] = {
        {"none in its loader", 0, false, false, "Main Controller"},
        {"main controller", 0xFE, false, false, "Main Controller"},
        {"IMU", 0, false, true, "IMU"},
        {"LED over CAN", 0x40, true, false, "LED"},
        {"GPS over CAN", 0x30, true, false, "GPS"},
        {"CMU counts as the main controller", 0xFD, false, false, "Main Controller"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        connectDevice(c.linkResult, c.can);
        // This reply marks the IMU as being in its loader, which changes the notice to IMU.
        if (c.imuReport)
            channel.reply(cmd::GimbalStartAck);
        tips.clear();
        // Called directly instead of through the window signal, so the notice can be checked
        // without entering the page.
        page->onNavigatorDisabled();
        EXPECT_EQ(tips, (std::vector<QString>{QStringLiteral(" You must update ") + c.module +
                                              " firmware to new version.  "}));
        // Each case connects afresh, so nothing from the previous case's link or loader state
        // carries over.
        disconnectDevice();
    }
}

TEST_F(UpgradePageTest, FramesMarkTheVersionsDirtyExceptStatusAndModuleInfo)
{
    connectDevice();
    // Empties the flag left by the connection frames, so each reply below is judged on its own.
    page->PageTick();
    EXPECT_FALSE(page->versionsDirty());
    // Status and module-information frames arrive often and carry no versions, so they leave the
    // flag alone; any other frame sets it.
    for (uint16_t id : {cmd::DeviceStatus, cmd::ModuleInfoReply}) {
        channel.reply(id);
        EXPECT_FALSE(page->versionsDirty()) << std::hex << id;
    }
    channel.reply(cmd::CmuVersionsReply);
    EXPECT_TRUE(page->versionsDirty());
    page->PageTick();
    EXPECT_FALSE(page->versionsDirty());
    // The cache's version record was zeroed in the fixture, so the main controller shows major 0
    // and minor 0.
    EXPECT_EQ(page->firmwareLabel(1)->text(), "0.0 ");
}

TEST_F(UpgradePageTest, VersionLabelsFollowTheCacheAndTheModuleInItsLoader)
{
    kel::GlobalDataCache& cache = kel::GlobalDataCache::instance();
    qAppModel& model = qAppModel::instance();
    struct Case {
        const char* name;
        uint8_t linkResult;
        bool imuReport;
        const char* mc;
        const char* imu;
        const char* imuLoader;
        const char* cmu;
        const char* cmuLoader;
    };
    const Case cases[] = {
        {"no loader", 0, false, "1.5 ", "2.3 ", "1.1 ", "3.12 ", "0.255 "},
        {"main controller in its loader", 0xFE, false, "0", "2.3 ", "1.1 ", "3.12 ", "0.255 "},
        {"IMU in its loader", 0, true, "1.5 ", "0", "0", "3.12 ", "0.255 "},
        {"CMU in its loader", 0xFD, false, "1.5 ", "2.3 ", "1.1 ", "0", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Marking each key lets the test see which keys the tick writes and which it leaves alone.
        for (const char* key : {"fw_mc", "fw_imu", "loader_imu", "fw_cmu", "loader_cmu", "hwid_mc"})
            model.setValue(key, QStringLiteral("untouched"));
        model.setValue("hwid_imu", QStringLiteral("1001"));
        model.setValue("hwid_cmu", QStringLiteral("77"));
        // The second and third bytes are not shown: major and minor are the
        // outer two.
        cache.setModuleVersion(kel::GlobalDataCache::kMcFirmwareOffset, 0x01AABB05);
        cache.setModuleVersion(kel::GlobalDataCache::kImuFirmwareOffset, 0x02000003);
        cache.setModuleVersion(kel::GlobalDataCache::kImuLoaderOffset, 0x01000001);
        cache.setModuleVersion(kel::GlobalDataCache::kCmuFirmwareOffset, 0x0300000C);
        cache.setModuleVersion(kel::GlobalDataCache::kCmuLoaderOffset, 0x000000FF);
        connectDevice(c.linkResult);
        // Either reply marks the versions dirty; GimbalStartAck also reports the IMU as being in
        // its loader.
        channel.reply(c.imuReport ? cmd::GimbalStartAck : cmd::VersionsReply);
        page->PageTick();

        // A module in its loader shows "0" in place of its firmware version, and for IMU and CMU
        // in place of its loader version too.
        EXPECT_EQ(page->firmwareLabel(1)->text(), c.mc);
        EXPECT_EQ(page->firmwareLabel(2)->text(), c.imu);
        EXPECT_EQ(page->loaderLabel(2)->text(), c.imuLoader);
        EXPECT_EQ(page->firmwareLabel(12)->text(), c.cmu);
        EXPECT_EQ(page->loaderLabel(12)->text(), c.cmuLoader);
        EXPECT_EQ(page->hardwareLabel(2)->text(), "1001");
        EXPECT_EQ(page->hardwareLabel(12)->text(), "77");
        // What the labels show is what the server client compares with; a
        // module in its loader keeps what was there.
        const bool mcLoader = c.linkResult == 0xFE;
        EXPECT_EQ(model.value("fw_mc"), mcLoader ? QString("untouched") : QString(c.mc));
        // With the main controller in its loader, its hardware ID is written as "0" while its
        // firmware key keeps the old value.
        EXPECT_EQ(model.value("hwid_mc"), mcLoader ? QString("0") : QString("untouched"));
        EXPECT_EQ(model.value("fw_imu"), c.imuReport ? QString("untouched") : QString(c.imu));
        EXPECT_EQ(model.value("loader_imu"), c.imuReport ? QString("untouched") : QString(c.imuLoader));
        const bool cmuLoader = c.linkResult == 0xFD;
        EXPECT_EQ(model.value("fw_cmu"), cmuLoader ? QString("untouched") : QString(c.cmu));
        EXPECT_EQ(model.value("loader_cmu"), cmuLoader ? QString("untouched") : QString(c.cmuLoader));
        // Disconnecting clears the link state, so the next case's link result is examined anew.
        disconnectDevice();
    }
}

TEST_F(UpgradePageTest, NothingIsStoredBeforeTheLinkReplyIsExamined)
{
    channel.deliver(kel::kDevEventConnected);
    qAppModel::instance().setValue("fw_mc", QStringLiteral("1.4"));
    // The connected event has come but no link reply yet, so the page does not know whether a
    // module is in its loader.
    channel.reply(cmd::VersionsReply);
    page->PageTick();
    EXPECT_EQ(page->firmwareLabel(1)->text(), "---");
    EXPECT_EQ(qAppModel::instance().value("fw_mc"), "1.4");
    // The dirty flag survives a tick that could not draw, so the versions appear on the first tick
    // after the link reply without another frame.
    EXPECT_TRUE(page->versionsDirty()) << "kept for the tick after the link reply";
    channel.reply(cmd::LinkReply, 0);
    page->PageTick();
    EXPECT_EQ(page->firmwareLabel(1)->text(), "0.0 ");
}

TEST_F(UpgradePageTest, FirmwareAnswersSetTheButtonAndOpenTheUpdaterOnlyWhenNewerOutsideDebugMode)
{
    connectDevice();
    qAppModel& model = qAppModel::instance();
    struct Case {
        const char* name;
        FirmwareDataInfo info;
        const char* stored;
        bool debug;
        bool updaterOpen;
        const char* text; // nullptr: unchanged
        std::vector<std::string> calls;
    };
    // These are the calls a newer version triggers for the main controller; `leaveAllPages`
    // follows `runUpdater(1)` because the fake updater records itself before running its
    // callbacks.
    const std::vector<std::string> opens = {"switchToUpgradePage", "runUpdater(1)", "leaveAllPages"};
    // The answer is compared with the stored `fw_mc`, with or without its trailing space. An empty
    // store counts as older than any version. Debug mode and an open updater keep the new-version
    // text but stop the updater from opening. Answers without a version, file or size, and one for
    // module 5, leave button 1 as it was.
    const Case cases[] = {
        {"equal", firmware(1, "1.5"), "1.5 ", false, false, "Latest version:1.5", {}},
        {"older", firmware(1, "1.4"), "1.5", false, false, "Latest version:1.4", {}},
        {"newer in debug mode", firmware(1, "1.6"), "1.5 ", true, false, "New version available:1.6", {}},
        {"newer", firmware(1, "1.6"), "1.5 ", false, false, "New version available:1.6", opens},
        {"nothing stored yet", firmware(1, "1.0"), "", false, false, "New version available:1.0", opens},
        {"newer while the updater is open", firmware(1, "1.6"), "1.5", false, true, "New version available:1.6", {}},
        {"no version", firmware(1, ""), "1.5", false, false, nullptr, {}},
        {"no file", firmware(1, "1.6", 1024, ""), "1.5", false, false, nullptr, {}},
        {"size 0", firmware(1, "1.6", 0), "1.5", false, false, nullptr, {}},
        {"unknown module", firmware(5, "9.9"), "1.5", false, false, nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stored version is set before each answer because the comparison reads it at the
        // moment the answer arrives.
        model.setValue("fw_mc", QString::fromLatin1(c.stored));
        page->button(1)->setText(QStringLiteral("before"));
        debugMode = c.debug;
        updaterVisible = c.updaterOpen;
        calls.clear();
        emit uploader.firmwareCheckResult(c.info);
        EXPECT_EQ(page->button(1)->text(), c.text ? QString::fromLatin1(c.text) : QString("before"));
        EXPECT_EQ(calls, c.calls);
    }
}

// Until a check answers, a button says why nothing was checked; an answer
// gives today's texts, and a check that could not be made says so and asks
// again when clicked.
TEST_F(UpgradePageTest, ButtonsSayWhyNothingWasCheckedUntilACheckAnswers)
{
    // A failed check gives this text, and only on the button of the module that failed.
    const QString network = QStringLiteral("Network error! Click to check again");
    FirmwareDataInfo failed;
    failed.moduleId = 1;
    failed.checkFailed = true;
    // An answer with no version, no size and no file is an answer without an offer, which reads
    // "No updates" and is not a failure.
    FirmwareDataInfo nothing = firmware(1, "", 0, "");
    struct Case {
        const char* name;
        bool connected;
        const char* loginUrl;
        const char* ssid;
        int serverStatus; // -1: no configuration answer yet
        const FirmwareDataInfo* answer;
        QString mc;
        QString imu;
    };
    // The reasons take precedence in this order: no gimbal; no login URL or ssid and no server
    // answer yet; server status 1; an empty ssid; and otherwise "Checking". An answer, failed or
    // empty, changes only the module it names, so the IMU stays at "Checking".
    const Case cases[] = {
        {"no gimbal", false, "u", "s", -1, nullptr, kNoGimbal, kNoGimbal},
        {"no gimbal, a failed check", false, "u", "s", -1, &failed, kNoGimbal, kNoGimbal},
        {"no server yet", true, "", "", -1, nullptr, "Not checked: no server", "Not checked: no server"},
        {"server unreachable", true, "", "", 1, nullptr, network, network},
        {"not logged in", true, "u", "", 0, nullptr, "Not checked: please log in", "Not checked: please log in"},
        {"asking", true, "u", "s", 0, nullptr, "Checking for updates...", "Checking for updates..."},
        {"the check could not be made", true, "u", "s", 0, &failed, network, "Checking for updates..."},
        {"answered without an offer", true, "u", "s", 0, &nothing, "No updates", "Checking for updates..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.connected && !connector.isConnected())
            connectDevice();
        if (!c.connected && connector.isConnected())
            disconnectDevice();
        disconnectDevice(); // forgets the previous case's answers
        // The unconditional disconnect above drops the answers kept from the previous case, so a
        // connected case reconnects afresh here.
        if (c.connected)
            connectDevice();
        qAppModel::instance().setValue("login_server_url", QString::fromLatin1(c.loginUrl));
        qAppModel::instance().setValue("ssid", QString::fromLatin1(c.ssid));
        if (c.serverStatus >= 0)
            emit uploader.serverAddressStatus(c.serverStatus);
        if (c.answer)
            emit uploader.firmwareCheckResult(*c.answer);
        // Recomputes the text only of buttons that have no answer yet.
        page->refreshUncheckedButtons();
        EXPECT_EQ(page->button(1)->text(), c.mc);
        EXPECT_EQ(page->button(2)->text(), c.imu);
        // No case opens the updater, not even a failed check.
        EXPECT_TRUE(calls.empty());
    }

    // Clicked, a failed check is asked again instead of opening the updater.
    disconnectDevice();
    connectDevice();
    emit uploader.firmwareCheckResult(failed);
    // A click on a failed check asks the server again and puts its button back to "Checking"
    // without running the updater.
    page->button(1)->click();
    EXPECT_EQ(page->button(1)->text(), "Checking for updates...");
    EXPECT_TRUE(calls.empty());
    // Once answered, the button keeps the answer whatever happens meanwhile.
    qAppModel::instance().setValue("fw_mc", QStringLiteral("1.5"));
    emit uploader.firmwareCheckResult(firmware(1, "1.4"));
    qAppModel::instance().setValue("ssid", QString());
    page->refreshUncheckedButtons();
    EXPECT_EQ(page->button(1)->text(), "Latest version:1.4");
}

TEST_F(UpgradePageTest, ANewerImuGoesThroughItsChecksBeforeOpening)
{
    connectDevice();
    // "1.3 " is older than the answer's 1.4, so the page goes on to its opening steps.
    qAppModel::instance().setValue("fw_imu", QStringLiteral("1.3 "));
    // An empty ssid makes the login check refuse after the page has switched to the upgrade tab,
    // so the updater never runs and the login dialog opens once.
    qAppModel::instance().setValue("ssid", QString());
    emit uploader.firmwareCheckResult(firmware(2, "1.4"));
    EXPECT_EQ(page->button(2)->text(), "New version available:1.4");
    EXPECT_EQ(calls, (std::vector<std::string>{"switchToUpgradePage"}));
    EXPECT_EQ(tips, (std::vector<QString>{kLoginFirst}));
    EXPECT_EQ(loginsShown, 1);
}

TEST_F(UpgradePageTest, ButtonsRefuseInTheOrderOfTheirChecks)
{
    const QString network = qResources::instance()->networkErrorText();
    const QString notConnected = QStringLiteral("Info|Please connect to the controller!");
    struct Case {
        const char* name;
        int moduleId;
        bool connected;
        bool updaterOpen;
        const char* loginUrl;
        const char* ssid;
        std::vector<QString> boxes;
        std::vector<QString> tips;
        int loginsShown;
        std::vector<std::string> calls;
    };
    // The main controller always hands over to the updater, which reports a missing connection
    // itself. For the others the order is: updater open, then not connected (a box), then no login
    // URL and ssid (the network tip), then no ssid (the login tip and dialog); if none applies,
    // the updater runs.
    const Case cases[] = {
        {"MC disconnected: the updater says it",
         1,
         false,
         false,
         "u",
         "s",
         {},
         {},
         0,
         {"runUpdater(1)", "leaveAllPages"}},
        {"MC with nothing at all", 1, false, true, "", "", {}, {}, 0, {"runUpdater(1)", "leaveAllPages"}},
        {"IMU disconnected", 2, false, false, "u", "s", {notConnected}, {}, 0, {}},
        {"CMU while the updater is open", 12, true, true, "u", "s", {}, {}, 0, {}},
        {"CMU disconnected and the updater open", 12, false, true, "u", "s", {}, {}, 0, {}},
        {"IMU without the server", 2, true, false, "", "", {}, {network}, 0, {}},
        {"IMU not logged in", 2, true, false, "u", "", {}, {kLoginFirst}, 1, {}},
        {"IMU ready", 2, true, false, "u", "s", {}, {}, 0, {"runUpdater(2)", "leaveAllPages"}},
        {"CMU ready", 12, true, false, "u", "s", {}, {}, 0, {"runUpdater(12)", "leaveAllPages"}},
        {"LED disconnected", 4, false, false, "u", "s", {notConnected}, {}, 0, {}},
        {"GPS not logged in", 3, true, false, "u", "", {}, {kLoginFirst}, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Connection changes only when the case needs it, so a gimbal stays connected across
        // consecutive connected cases.
        if (c.connected && !connector.isConnected())
            connectDevice();
        if (!c.connected && connector.isConnected())
            disconnectDevice();
        qAppModel::instance().setValue("login_server_url", QString::fromLatin1(c.loginUrl));
        qAppModel::instance().setValue("ssid", QString::fromLatin1(c.ssid));
        updaterVisible = c.updaterOpen;
        boxes.clear();
        tips.clear();
        calls.clear();
        loginsShown = 0;
        // Entered before the click so that the count below measures only what the click causes.
        container().enterPage();
        const size_t requestsBefore = moduleInfoRequests().size();
        page->button(c.moduleId)->click();
        EXPECT_EQ(boxes, c.boxes);
        EXPECT_EQ(tips, c.tips);
        EXPECT_EQ(loginsShown, c.loginsShown);
        EXPECT_EQ(calls, c.calls);
        // Back from the updater, the page is entered again.
        EXPECT_EQ(moduleInfoRequests().size() - requestsBefore, c.calls.empty() ? 0u : 2u);
        EXPECT_TRUE(page->tickTimer()->isActive()) << "the versions go on being shown";
        // Leaving undoes this case's enter, so the next case enters from a left page.
        container().leavePage();
    }
}

TEST_F(UpgradePageTest, CanModulesUpgradeOnlyOverTheCanForm)
{
    // These are the modules whose buttons need the CAN form; without it each refuses with a tip,
    // and with it each runs the updater.
    for (int id : {7, 4, 3, 9, 10, 11}) {
        SCOPED_TRACE(id);
        connectDevice(0, false);
        tips.clear();
        calls.clear();
        page->button(id)->click();
        EXPECT_EQ(tips, (std::vector<QString>{kNoUpgradeHere}));
        EXPECT_TRUE(calls.empty());
        disconnectDevice();

        connectDevice(0, true);
        tips.clear();
        kt9test::LogCapture log;
        page->button(id)->click();
        EXPECT_TRUE(tips.empty());
        EXPECT_EQ(calls, (std::vector<std::string>{"runUpdater(" + std::to_string(id) + ")", "leaveAllPages"}));
        char line[32];
        // The ID is printed as two uppercase hex digits, so module 10 gives "Upgrade Device Id:
        // 0x0A".
        std::snprintf(line, sizeof line, "Upgrade Device Id: 0x%.2X", id);
        EXPECT_TRUE(log.contains(line)) << log.text();
        EXPECT_TRUE(log.contains("UpgradeOL")) << log.text();
        disconnectDevice();
    }
}

TEST_F(UpgradePageTest, LosingTheConnectionKeepsTheNewsOnlyDuringAnUpgrade)
{
    for (bool upgrading : {true, false}) {
        SCOPED_TRACE(upgrading ? "upgrading" : "idle");
        connectDevice();
        // The receiver row is row 9, as the check after the disconnect shows.
        page->setRowMask(qUpgradePage::kReceiverRow, true);
        qAppModel::instance().setValue("receiver_freq", QStringLiteral("2.4"));
        channel.reply(cmd::VersionsReply);
        page->PageTick();
        emit uploader.firmwareCheckResult(firmware(1, "1.0"));
        // The IMU answer arrives in debug mode, so it only sets the button text and does not start
        // the IMU's opening steps.
        debugMode = true;
        emit uploader.firmwareCheckResult(firmware(2, "1.0"));
        debugMode = false;
        // The work state is what decides, at the moment the connection drops, whether the answers
        // and the receiver row are kept.
        qAppModel::instance().setWorkState(upgrading ? qAppModel::kWorkUpgrading : qAppModel::kWorkIdle);

        disconnectDevice();
        for (int id : {1, 2, 12}) {
            // The version labels of rows 1, 2 and 12 go back to "---" in both states.
            EXPECT_EQ(page->firmwareLabel(id)->text(), "---");
            EXPECT_EQ(page->loaderLabel(id)->text(), "---");
            EXPECT_EQ(page->hardwareLabel(id)->text(), "---");
        }
        EXPECT_EQ(page->button(1)->text(), upgrading ? "New version available:1.0" : kNoGimbal);
        EXPECT_EQ(page->button(2)->text(), upgrading ? "New version available:1.0" : kNoGimbal);
        EXPECT_EQ(page->isRowShown(9), upgrading);
        // Outside an upgrade the receiver frequency is blanked along with the hidden receiver row.
        EXPECT_EQ(qAppModel::instance().value("receiver_freq"), upgrading ? "2.4" : "");
        // The work state lives in the model singleton, so it is reset for the next pass and the
        // next test.
        qAppModel::instance().setWorkState(qAppModel::kWorkIdle);
    }
}

// ---------------------------------------------------------------- against the simulated gimbal

TEST(UpgradePageOverSimulator, EnteringAsksForBothModulesAndTheLabelsShowTheGimbalsVersions)
{
    kt9test::TempHome home;
    kt9sim::DeviceProfile profile;
    // The same byte layout as the cache: 0x02000007 shows "2.7 " and 0x0100000B shows "1.11 ".
    profile.mcVersion = 0x02000007;
    profile.imuFirmware = 0x0100000B;
    profile.imuLoader = 0x01000002;
    profile.imuHardwareId = 4242;
    profile.cmuFirmware = 0x03000004;
    profile.cmuLoader = 0x02000001;
    kt9test::SimGimbal gimbal;
    ASSERT_TRUE(gimbal.started());
    kt9sim::installParamHandlers(gimbal.sim(), profile);
    // The cache is shared by every test in the process, so it is zeroed before this gimbal's
    // versions arrive.
    kel::GlobalDataCache::instance().setVersionRecord({});
    qConnector connector;
    kel::SimpleDevIo channel;
    channel.addListener(&connector);
    DeviceSession session{AppContext{}};
    channel.addListener(&session);
    CurrentChannel current{&channel};
    qUpgradePageBase container;
    qUpgradePage* page = container.upgradePage();
    // Opens the simulator's pty; the connector then sends the link request and its own module-1
    // information request.
    channel.onPortArrived(gimbal.path());
    ASSERT_TRUE(waitFor([&] { return connector.isConnected(); }, kReplyTimeoutMs));
    // Waits for the connector's own request, so that the count of 3 below is due to entering the
    // page.
    ASSERT_TRUE(waitFor([&] { return gimbal->requestCount(cmd::ModuleInfoRequest) == 1; }, kReplyTimeoutMs));

    container.enterPage();
    ASSERT_TRUE(waitFor([&] { return gimbal->requestCount(cmd::ModuleInfoRequest) == 3; }, kReplyTimeoutMs));
    // The page sends only module-information requests, so both version reads are asked for here to
    // fill the labels.
    channel.sendCommand(cmd::ReadVersions);
    channel.sendCommand(cmd::ReadCmuVersions);
    // The page tick, every half second while the tab is shown.
    ASSERT_TRUE(waitFor([&] { return page->firmwareLabel(12)->text() == "3.4 "; }, kReplyTimeoutMs));
    // By the time the CMU label has changed, the reply to the first read has been handled as well,
    // so these labels are already current.
    EXPECT_EQ(page->firmwareLabel(1)->text(), "2.7 ");
    EXPECT_EQ(page->firmwareLabel(2)->text(), "1.11 ");
    EXPECT_EQ(page->loaderLabel(2)->text(), "1.2 ");
    EXPECT_EQ(page->hardwareLabel(2)->text(), "4242");
    EXPECT_EQ(page->loaderLabel(12)->text(), "2.1 ");
    // The tick also stores the IMU firmware version in the model, with the same text as its label.
    EXPECT_EQ(qAppModel::instance().value("fw_imu"), "1.11 ");
    container.leavePage();
    // The channel is closed and its listeners removed before the locals go, since `session` and
    // `connector` are destroyed while the channel still exists.
    channel.close();
    channel.removeListener(&session);
    channel.removeListener(&connector);
}

} // namespace

#include "test_upgrade_page.moc"
