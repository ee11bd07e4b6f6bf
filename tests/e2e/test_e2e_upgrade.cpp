// Firmware upgrades end to end: the program's objects built as start-up
// builds them, offscreen, against the simulated gimbal on a pty and the
// stand-in update server on 127.0.0.1, with an account remembered at an
// earlier start. The news of a newer firmware arrives after the automatic
// login and opens the updater, which downloads, checks and flashes.
//
// The updater opens in turn with the program's other dialogs and returns at
// once. A repeating timer (the Driver) watches the dialog and presses its
// buttons the way a user would, and only the warning box is answered by
// code. The announcement arriving together with the updater is played
// through the windows themselves: clicks and keys from the window system.

#include "app/qmainframe.h"
#include "app/startup.h"
#include "config/globalcfg.h"
#include "config/qappmodel.h"
#include "link/simpledevio.h"
#include "model/globaldatacache.h"
#include "online/datauploader.h"
#include "online/onlinecoordinator.h"
#include "pages/info/qinfopage.h"
#include "pages/upgrade/qupgradepage.h"
#include "pages/upgrade/qupgradepagebase.h"
#include "protocol/qcmdqueue.h"
#include "protocol/qconnector.h"
#include "sim/handlers_flash.h"
#include "sim/handlers_params.h"
#include "support/logcapture.h"
#include "support/settledticker.h"
#include "support/simfixture.h"
#include "support/temphome.h"
#include "support/waitfor.h"
#include "ui/dialogpresenter.h"
#include "ui/navigation.h"
#include "ui/newsletter.h"
#include "ui/qresources.h"
#include "ui/qupdater.h"
#include "ui/webpane.h"
#include "update-server/updateserver.h"
#include "upgrade/devupgrade.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using kt9test::LogCapture;
using kt9test::TempHome;
using kt9test::waitFor;

namespace {

constexpr int kWaitMs = 30000;
// Longer than any flash here takes on a busy machine; only a hang reaches it.
constexpr int kGiveUpMs = 240000;
const QString kSuccess = QStringLiteral("Upgrade success! Please power cycle device!");

QString green(const QString& text)
{
    return "<div style=\"color: green;\">" + text + "</div>";
}

void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

struct Told {
    QMessageBox::Icon icon;
    QString title;
    QString text;
};

// Plays the user in front of the updater: once the image is downloaded it
// presses "Upgrade"; the warning is answered Yes and the outcome noted.
class Driver {
public:
    explicit Driver(qUpdater& updater) : m_updater(updater)
    {
        qUpdater::Boxes boxes;
        boxes.ask = [this](const QString& title, const QString&) {
            asked.push_back(title);
            return QMessageBox::Yes;
        };
        boxes.tell = [this](QMessageBox::Icon icon, const QString& title, const QString& text) {
            told.push_back({icon, title, text});
        };
        updater.setBoxes(boxes);
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { step(); });
        m_clock.start();
        m_timer.start();
    }

    std::vector<QString> asked;
    std::vector<Told> told;
    /// Called once, when the dialog is first seen open.
    std::function<void()> onOpened;
    /// What the dialog was when it was first seen open.
    int openedFor = 0;
    bool openedInTestMode = false;
    bool pressed = false;
    bool gaveUp = false;
    /// Leave with the image downloaded instead of flashing it.
    bool exitWhenDownloaded = false;
    /// The release-notes area as it read when Upgrade was pressed.
    QString notesWhenPressed;

private:
    void step()
    {
        if (!m_updater.isVisible())
            return;
        if (openedFor == 0) {
            openedFor = m_updater.moduleId();
            openedInTestMode = m_updater.testMode();
            if (onOpened)
                onOpened();
        }
        if (!pressed && m_updater.downloadState() == qUpdater::kDownloaded) {
            pressed = true;
            notesWhenPressed = m_updater.notesView()->textView()->toPlainText();
            m_updater.findChild<QPushButton*>(
                         exitWhenDownloaded ? QStringLiteral("buttonExit") : QStringLiteral("buttonUpgrade"))
                ->click();
        }
        if (m_clock.elapsed() > kGiveUpMs && !gaveUp) {
            gaveUp = true;
            m_updater.QDialog::done(QDialog::Rejected);
        }
    }

    qUpdater& m_updater;
    QTimer m_timer;
    QElapsedTimer m_clock;
};

struct UpgradeCase {
    const char* name;
    int module;
    const char* series;
    const char* offered; ///< a newer version on the server, or null for the catalogue's
    bool mcInLoader;     ///< the main controller starts in its loader
    bool canLink;        ///< the gimbal answers the module-information request (CAN modules behind it)
    bool fromButton;     ///< opened by the page's button, not by the news
    const char* button;  ///< the page's button that announces the news (null: none)
    bool verify;         ///< the CAN form's verify step
    bool announcement = false; ///< an announcement newer than the kept one comes with the news
};

void PrintTo(const UpgradeCase& c, std::ostream* os)
{
    *os << c.name;
}

class FirmwareUpgrade : public ::testing::TestWithParam<UpgradeCase> {
protected:
    void SetUp() override
    {
        const UpgradeCase& c = GetParam();
        m_home = std::make_unique<TempHome>();
        const QString programDir = m_home->file("program");
        QDir().mkpath(programDir);
        writeFile(programDir + "/config.xml",
                  "<languages count=\"1\"><language value=\"31\" MenuText=\"English\" shortName=\"en_US\" "
                  "file=\"\"/></languages>");
        const QByteArray digest = QCryptographicHash::hash("kt9demo", QCryptographicHash::Md5).toHex();
        writeFile(m_home->file("config/VEX/KT9.conf"),
                  "[General]\nremember=true\nemailAddress=demo@example.com\nPassword=" + digest + "\n");

        kt9upd::Options options;
        options.fixtureDir = KT9_UPDATE_FIXTURE_DIR;
        // No announcement: it would start the web engine for its page.
        options.newsVersion = 0;
        if (c.offered)
            options.firmwareVersions[c.series] = c.offered;
        m_server = std::make_unique<kt9upd::UpdateServer>(options);
        std::string error;
        ASSERT_TRUE(m_server->start(error)) << error;

        qAppModel& model = qAppModel::instance();
        model.setWorkState(qAppModel::kWorkIdle);
        for (const char* key :
             {"fw_mc", "fw_imu", "loader_imu", "hwid_imu", "fw_cmu", "loader_cmu", "ssid", "login_server_url"})
            model.setValue(key, QString());
        model.setValue("language", QStringLiteral("en_US"));
        model.setValue("series", GlobalCfg::instance().product());
        model.setValue("software", GlobalCfg::instance().softwareVersion());
        model.setValue("request_xml_url", QString::fromStdString(m_server->configUrl()));
        navigationEnabled.store(true);
        qTabPage::setProgramFolder(programDir);
        // The news checks follow the first login of a run: each case is one.
        qInfoPage::resetLoginFollowUp();

        m_resources = std::make_unique<qResources>();
        m_resources->load();
        m_queue = std::make_unique<qCmdQueue>();
        m_io = std::make_unique<kt9test::CountingDevIo>();
        kel::setCurrentDevIo(m_io.get());
        m_uploader = std::make_unique<DataUploader>();
        // Release notes as the updater's plain text, not the server's page:
        // that page would start the web engine, which needs a GL context
        // set up before the application and takes seconds on a busy machine.
        QObject::connect(m_uploader.get(), &DataUploader::serverAddressStatus, m_uploader.get(),
                         [] { qAppModel::instance().setValue("query_info_url", QString()); });
        AppContext context;
        context.programFolder = context.dataFolder = programDir;
        context.userDataFolder = m_home->userData();
        m_program.build(*m_io, m_queue.get(), context);
        // The engine's own timer never fires: the ticker below gives it its
        // ticks once the link has settled, so the retry rule counts the
        // gimbal's silences, not a busy machine's delays, and the wait for
        // the loader is as short as the link allows.
        m_program.upgrade->setTickIntervalMs(60 * 60 * 1000);
        m_io->addListener(&m_handled);
        // With the announcement the test plays the user through the windows.
        if (!c.announcement)
            m_driver = std::make_unique<Driver>(*m_program.frame->updater());

        m_gimbal = std::make_unique<kt9test::SimGimbal>();
        ASSERT_TRUE(m_gimbal->started());
        kt9sim::DeviceProfile profile;
        if (c.canLink)
            profile.linkForm = kt9sim::LinkForm::Can;
        kt9sim::installParamHandlers(m_gimbal->sim(), profile);
        m_flash = kt9sim::installFlashHandlers(m_gimbal->sim());
        if (c.mcInLoader)
            m_flash->setInLoader(1, true);
        kel::DevUpgrade* engine = m_program.upgrade.get();
        m_ticker = std::make_unique<kt9test::SettledTicker>(m_gimbal->sim(), *m_io, m_handled,
                                                            [engine] { engine->handleTimeout(); });
        m_ticker->start();
    }

    void TearDown() override
    {
        m_ticker.reset();
        m_driver.reset();
        m_program.tearDown();
        m_uploader.reset();
        m_queue.reset();
        kel::setCurrentDevIo(nullptr);
        m_io.reset();
        m_resources.reset();
        m_gimbal.reset();
        if (m_server)
            m_server->stop();
        qTabPage::setProgramFolder(QString());
        navigationEnabled.store(true);
        qAppModel::instance().setWorkState(qAppModel::kWorkIdle);
        m_home.reset();
    }

    void plugIn() { m_io->onPortArrived(m_gimbal->path()); }
    void unplug() { m_io->onPortRemoved(m_gimbal->path()); }
    bool loaded() const
    {
        return qAppModel::instance().workState() == qAppModel::kWorkIdle && !m_queue->isRunning() &&
               !qAppModel::instance().value("fw_cmu").isEmpty();
    }
    /// The window's first activation fetches the server's configuration,
    /// and the remembered account logs in from there. The window itself
    /// stays hidden: shown, its Basic page would start the web engine for
    /// its help, which takes seconds and a GL context.
    void activateWindow()
    {
        QEvent activation(QEvent::ActivationChange);
        QCoreApplication::sendEvent(m_program.frame.get(), &activation);
    }
    qUpgradePage* page() const { return m_program.pages.upgrade->upgradePage(); }
    QPushButton* pageButton(const char* name) const { return page()->findChild<QPushButton*>(name); }
    std::vector<kt9upd::RequestRecord> requestsTo(kt9upd::Kind kind) const
    {
        std::vector<kt9upd::RequestRecord> found;
        for (const kt9upd::RequestRecord& r : m_server->requests())
            if (r.path == kt9upd::kindPath(kind))
                found.push_back(r);
        return found;
    }

    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<kt9upd::UpdateServer> m_server;
    std::unique_ptr<qResources> m_resources;
    std::unique_ptr<qCmdQueue> m_queue;
    kt9test::FrameCounter m_handled; // outlives the channel's listener thread
    std::unique_ptr<kt9test::CountingDevIo> m_io;
    std::unique_ptr<DataUploader> m_uploader;
    kt9app::ProgramObjects m_program;
    std::unique_ptr<Driver> m_driver;
    std::unique_ptr<kt9test::SimGimbal> m_gimbal;
    std::shared_ptr<kt9sim::FlashDevice> m_flash;
    std::unique_ptr<kt9test::SettledTicker> m_ticker;
};

TEST_P(FirmwareUpgrade, NewsOpensTheUpdaterWhichDownloadsChecksAndFlashes)
{
    const UpgradeCase& c = GetParam();
    LogCapture logs;
    // The verify's texts, read right after the dialog has taken each of the
    // engine's signals (connected after the dialog, so called after it).
    std::vector<QString> verifyTexts;
    qUpdater* updater = m_program.frame->updater();
    QObject::connect(
        m_program.upgrade.get(), &kel::DevUpgrade::upgradeStartCheck, updater,
        [&] { verifyTexts.push_back(updater->statusText()); }, Qt::QueuedConnection);
    QObject::connect(
        m_program.upgrade.get(), &kel::DevUpgrade::upgradeCheckResult, updater,
        [&] { verifyTexts.push_back(updater->statusText()); }, Qt::QueuedConnection);

    // The page's button as it read when the updater opened.
    QString announced;
    if (c.button)
        m_driver->onOpened = [&] { announced = pageButton(c.button)->text(); };

    plugIn();
    if (c.mcInLoader)
        ASSERT_TRUE(waitFor([&] { return logs.contains("isLoaderMode = 1"); }, kWaitMs)) << logs.text();
    else
        ASSERT_TRUE(waitFor([&] { return loaded(); }, kWaitMs)) << logs.text();
    activateWindow();

    if (c.fromButton) {
        // Not asked for at start: once the login is through, the user asks.
        ASSERT_TRUE(waitFor([&] { return !qAppModel::instance().value("ssid").isEmpty(); }, kWaitMs)) << logs.text();
        // Returns at once, with the updater open.
        page()->on_BTN_GPS_clicked();
        ASSERT_TRUE(waitFor([&] { return m_driver->openedFor != 0; }, kWaitMs))
            << "the page refused: " << page()->tipLabel()->text().toStdString();
        ASSERT_EQ(m_driver->openedFor, c.module);
    }
    ASSERT_TRUE(waitFor([&] { return !m_driver->told.empty() && !updater->isVisible(); }, kGiveUpMs)) << logs.text();
    ASSERT_FALSE(m_driver->gaveUp) << logs.text();

    const std::string log = logs.text();
    const size_t login = log.find("Login result:code = ");
    ASSERT_NE(login, std::string::npos) << log;
    if (!c.fromButton) {
        const size_t asked = log.find("Checking new firmware...,_DeviceId = " + std::to_string(c.module) + "\n");
        EXPECT_TRUE(asked != std::string::npos && login < asked) << "the news follows the automatic login\n" << log;
    }
    if (c.button)
        EXPECT_TRUE(announced.startsWith("New version available:")) << announced.toStdString();
    EXPECT_EQ(m_driver->openedFor, c.module);
    EXPECT_FALSE(m_driver->openedInTestMode);
    EXPECT_EQ(m_driver->asked, (std::vector<QString>{"Warning"}));

    // Downloaded with the session's id, checked and flashed byte for byte.
    const std::vector<kt9upd::RequestRecord> downloads = requestsTo(kt9upd::Kind::Download);
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0].field("ssid"), qAppModel::instance().value("ssid").toStdString());
    const std::string served = m_server->image(c.series);
    ASSERT_FALSE(served.empty());
    EXPECT_EQ(updater->image().toStdString(), served);
    EXPECT_TRUE(m_flash->image(c.module) == std::vector<uint8_t>(served.begin(), served.end()))
        << "the simulated module holds " << m_flash->image(c.module).size() << " bytes of " << served.size();

    ASSERT_EQ(m_driver->told.size(), 1u);
    EXPECT_EQ(m_driver->told[0].icon, QMessageBox::Information);
    EXPECT_EQ(m_driver->told[0].text, kSuccess);
    EXPECT_EQ(updater->statusText(), green(kSuccess));
    if (c.verify) {
        EXPECT_EQ(verifyTexts, (std::vector<QString>{"Verifying the data, Please wait...", green("Verify Success!")}));
        EXPECT_EQ(m_flash->lastVerifyResult(), 0);
    } else {
        EXPECT_TRUE(verifyTexts.empty());
    }

    if (c.mcInLoader) {
        // Power cycled, the recovered main controller runs its application
        // and the program loads it like any other gimbal.
        ASSERT_TRUE(waitFor([] { return qAppModel::instance().workState() == qAppModel::kWorkIdle; }, kWaitMs));
        // The engine closes the port on its tick after the flash; on a busy
        // machine that tick may come late, and it would close the port the
        // re-plug below opens.
        ASSERT_TRUE(waitFor([&] { return !m_io->isOpen(); }, kWaitMs));
        unplug();
        ASSERT_TRUE(waitFor([&] { return !m_io->isOpen() && !qConnector::instance()->isConnected(); }, kWaitMs));
        m_flash->powerCycle();
        const size_t before = logs.text().size();
        plugIn();
        ASSERT_TRUE(waitFor([&] { return loaded(); }, kWaitMs))
            << "work state " << qAppModel::instance().workState() << "\n"
            << logs.text().substr(before);
        EXPECT_NE(logs.text().find("isLoaderMode:0", before), std::string::npos) << logs.text();
        EXPECT_EQ(qAppModel::instance().value("fw_mc"), "1.5");
        EXPECT_TRUE(navigationEnabled.load());
    }
}

// Online once: the news of a newer main-controller firmware opens the updater,
// which downloads the image and keeps it; the user leaves without flashing.
// Then the server is gone, and the updater opened from the page offers the
// kept image and flashes it, byte for byte what the server had served.
using KeptFirmwareUpgrade = FirmwareUpgrade;

TEST_P(KeptFirmwareUpgrade, AnImageDownloadedOnceIsFlashedWhenTheServerIsGone)
{
    const UpgradeCase& c = GetParam();
    LogCapture logs;
    qUpdater* updater = m_program.frame->updater();
    m_driver->exitWhenDownloaded = true;
    plugIn();
    ASSERT_TRUE(waitFor([&] { return loaded(); }, kWaitMs)) << logs.text();
    activateWindow();
    ASSERT_TRUE(waitFor([&] { return m_driver->pressed && !updater->isVisible(); }, kGiveUpMs)) << logs.text();
    ASSERT_TRUE(m_driver->told.empty()) << "left without flashing";
    EXPECT_EQ(m_flash->completedCount(c.module), 0);
    const std::string served = m_server->image(c.series);
    ASSERT_FALSE(served.empty());
    QFile kept(m_home->keptFirmware() + "/" + c.series + "-" + c.offered + ".bin");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << kept.fileName().toStdString();
    EXPECT_EQ(kept.readAll().toStdString(), served);

    m_server->stop();
    m_driver->exitWhenDownloaded = false;
    m_driver->pressed = false;
    m_driver->openedFor = 0;
    // The updater opens in its turn, without a loop of its own; the driver
    // answers it and it closes.
    page()->on_BTN_MC_clicked();
    ASSERT_TRUE(waitFor([&] { return (m_driver->pressed && !updater->isVisible()) || m_driver->gaveUp; }, kGiveUpMs))
        << logs.text();
    ASSERT_FALSE(m_driver->gaveUp) << logs.text();
    EXPECT_EQ(m_driver->openedFor, c.module);
    EXPECT_TRUE(m_driver->notesWhenPressed.startsWith(QStringLiteral("Offline: kept firmware %1 of ").arg(c.offered)))
        << m_driver->notesWhenPressed.toStdString();
    ASSERT_EQ(m_driver->told.size(), 1u) << logs.text();
    EXPECT_EQ(m_driver->told[0].text, kSuccess);
    EXPECT_TRUE(m_flash->image(c.module) == std::vector<uint8_t>(served.begin(), served.end()))
        << "the simulated module holds " << m_flash->image(c.module).size() << " bytes of " << served.size();
    EXPECT_EQ(requestsTo(kt9upd::Kind::Download).size(), 1u) << "downloaded once, while the server was there";
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, KeptFirmwareUpgrade,
                         ::testing::Values(UpgradeCase{"MainController", 1, "KT9_mc", "1.6", false, false, false,
                                                       "BTN_MC", false}),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, FirmwareUpgrade,
    ::testing::Values(UpgradeCase{"MainController", 1, "KT9_mc", "1.6", false, false, false, "BTN_MC", false},
                      UpgradeCase{"ImuGimbalForm", 2, "KT9_imu", "1.4", false, false, false, "BTN_IMU", false},
                      UpgradeCase{"GpsCanForm", 3, "KT9_gps", nullptr, false, true, true, nullptr, true},
                      UpgradeCase{"MainControllerInItsLoader", 1, "KT9_mc", nullptr, true, false, false, "BTN_MC",
                                  false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the announcement and the updater together

// A click as the window system delivers it: to the window `target` lies in,
// which drops it while a modal window blocks it.
void clickThroughWindow(QWidget* target)
{
    QWindow* window = target->window()->windowHandle();
    ASSERT_NE(window, nullptr);
    const QPoint at = window->mapFromGlobal(target->mapToGlobal(target->rect().center()));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
}

void keyThroughWindow(QWidget* target, Qt::Key key)
{
    QWindow* window = target->window()->windowHandle();
    ASSERT_NE(window, nullptr);
    QTest::keyClick(window, key);
}

using AnnouncementWithUpdater = FirmwareUpgrade;

// After the automatic login the announcement and the news of a newer main
// controller both want the user, their answers in either order. One window
// at a time takes the input; the other waits, and every window that opens
// takes the clicks and keys the user gives it.
TEST_P(AnnouncementWithUpdater, OpenOneAfterTheOtherAndEachTakesInput)
{
    const UpgradeCase& c = GetParam();
    LogCapture logs;
    qUpdater* updater = m_program.frame->updater();
    newsletter* news = m_program.frame->newsLetter();
    DialogPresenter* presenter = m_program.frame->presenter();
    // The server's announcement answer, as one newer than the kept one
    // without its page (which would start the web engine).
    QObject::connect(m_uploader.get(), &DataUploader::showNewsLetter, m_program.online.get(),
                     [this](const QString&, int) { m_program.online->onShowNewsLetter(QString(), 1); });

    plugIn();
    ASSERT_TRUE(waitFor([&] { return loaded(); }, kWaitMs)) << logs.text();
    activateWindow();
    ASSERT_TRUE(waitFor([&] { return presenter->isPresented(news) && presenter->isPresented(updater); }, kWaitMs))
        << logs.text();
    QDialog* first = presenter->current();
    ASSERT_TRUE(first == news || first == updater);
    QDialog* second = first == news ? static_cast<QDialog*>(updater) : news;
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(second->isVisible()) << "waits for its turn";
    EXPECT_TRUE(presenter->isWaiting(second));

    auto answerNews = [&] {
        ASSERT_TRUE(waitFor([&] { return presenter->current() == news && news->isVisible(); }, kWaitMs));
        EXPECT_EQ(QApplication::activeModalWidget(), news);
        const bool checked = news->checkBox()->isChecked();
        clickThroughWindow(news->checkBox());
        EXPECT_NE(news->checkBox()->isChecked(), checked) << "the click reached the announcement";
        keyThroughWindow(news, Qt::Key_Escape);
        EXPECT_FALSE(news->isVisible()) << "the key reached the announcement";
    };
    auto answerUpdater = [&] {
        ASSERT_TRUE(waitFor(
            [&] { return presenter->current() == updater && updater->downloadState() == qUpdater::kDownloaded; },
            kWaitMs))
            << logs.text();
        EXPECT_EQ(QApplication::activeModalWidget(), updater);
        auto* exit = updater->findChild<QPushButton*>(QStringLiteral("buttonExit"));
        clickThroughWindow(updater->findChild<QPushButton*>(QStringLiteral("buttonUpgrade")));
        // The question opens above the updater, and the click has returned.
        QPointer<QMessageBox> warning = qobject_cast<QMessageBox*>(presenter->current());
        ASSERT_TRUE(warning) << "the click reached the updater";
        EXPECT_EQ(warning->parentWidget(), updater);
        EXPECT_EQ(QApplication::activeModalWidget(), warning.data());
        clickThroughWindow(exit);
        EXPECT_TRUE(updater->isVisible()) << "the updater takes no click under its question";
        clickThroughWindow(warning->button(QMessageBox::Yes));
        EXPECT_FALSE(warning) << "the click reached the question";
        EXPECT_FALSE(exit->isEnabled()) << "the flash is under way";
        // The outcome stands above the updater, which closes under it.
        QPointer<QMessageBox> told;
        ASSERT_TRUE(waitFor(
            [&] {
                told = qobject_cast<QMessageBox*>(presenter->current());
                return told && !updater->isVisible();
            },
            kGiveUpMs))
            << logs.text();
        EXPECT_EQ(told->text(), kSuccess);
        keyThroughWindow(told, Qt::Key_Return);
        EXPECT_TRUE(!told || !told->isVisible()) << "the key reached the outcome";
    };
    if (first == news) {
        answerNews();
        answerUpdater();
    } else {
        answerUpdater();
        answerNews();
    }
    ASSERT_FALSE(HasFatalFailure());

    EXPECT_EQ(presenter->current(), nullptr);
    EXPECT_EQ(presenter->waitingCount(), 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "nothing blocks the main window any more";
    const std::string served = m_server->image(c.series);
    EXPECT_TRUE(m_flash->image(c.module) == std::vector<uint8_t>(served.begin(), served.end()));
    EXPECT_TRUE(page()->tickTimer()->isActive()) << "the page is entered again once the updater has closed";
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, AnnouncementWithUpdater,
                         ::testing::Values(UpgradeCase{"MainController", 1, "KT9_mc", "1.6", false, false, false,
                                                       "BTN_MC", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
