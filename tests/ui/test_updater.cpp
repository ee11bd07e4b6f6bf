// The firmware updater dialog against a real HTTP server on 127.0.0.1 (the
// firmware answers, the download, the test request) and, for the flash, the
// real engine writing to the simulated gimbal over a pty or to a channel
// that never answers. The dialog is shown on the offscreen platform without
// its modal loop; its message boxes are answered by the test.

#include "config/qappmodel.h"
#include "link/simpledevio.h"
#include "online/datauploader.h"
#include "sim/handlers_flash.h"
#include "support/fakechannel.h"
#include "support/httpfixture.h"
#include "support/logcapture.h"
#include "support/simfixture.h"
#include "support/temphome.h"
#include "support/waitfor.h"
#include "ui/qdebugmodecheckdlg.h"
#include "ui/qupdater.h"
#include "ui/webpane.h"
#include "upgrade/devupgrade.h"
#include "upgrade/upgradeeffects.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QElapsedTimer>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBrowser>

#include <memory>
#include <random>
#include <string>
#include <vector>

using kt9test::HttpFixture;
using kt9test::waitFor;

// The connection manager as the dialog sees it.
class ConnectionSource : public QObject {
    Q_OBJECT
signals:
    void connectionChanged(bool connected);
};

// Reads the dialog's status line each time one of the engine's signals has
// reached it: connected after the dialog, so it runs right after its slot.
class StatusAfterEngineSignals : public QObject {
    Q_OBJECT
public:
    StatusAfterEngineSignals(kel::DevUpgrade& engine, qUpdater& dialog) : m_dialog(dialog)
    {
        connect(&engine, &kel::DevUpgrade::upgradeError, this, &StatusAfterEngineSignals::take, Qt::QueuedConnection);
        connect(&engine, &kel::DevUpgrade::upgradeStartCheck, this, &StatusAfterEngineSignals::take,
                Qt::QueuedConnection);
        connect(&engine, &kel::DevUpgrade::upgradeCheckResult, this, &StatusAfterEngineSignals::take,
                Qt::QueuedConnection);
    }
    std::vector<QString> seen;

private slots:
    void take() { seen.push_back(m_dialog.statusText()); }

private:
    qUpdater& m_dialog;
};

namespace {

constexpr int kWaitMs = 20000;
constexpr int kFlashWaitMs = 90000;
const QString kSuccess = QStringLiteral("Upgrade success! Please power cycle device!");
const QString kFailure = QStringLiteral("Upgrade failure! Please power cycle device and try again!");
const QString kTimeout = QStringLiteral("Upgrade timeout! Please power cycle device and try again!");

QString red(const QString& text)
{
    return "<div style=\"color: red;\">" + text + "</div>";
}
QString green(const QString& text)
{
    return "<div style=\"color: green;\">" + text + "</div>";
}

std::string makeImage(size_t size, uint32_t seed = 11)
{
    std::mt19937 rng(seed);
    std::string image(size, '\0');
    for (char& c : image)
        c = static_cast<char>(rng());
    return image;
}

std::string md5(const std::string& bytes)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5).toHex().toStdString();
}

std::string firmwareAnswer(const std::string& file, size_t size, const std::string& checksum,
                           const std::string& version = "1.2.0.0")
{
    return "<?xml version=\"1.0\"?><reply><code>0</code><latest><id>41</id><ver>" + version +
           "</ver><files><f0 checksum=\"" + checksum + "\" size=\"" + std::to_string(size) + "\">" + file +
           "</f0></files></latest></reply>";
}

struct ShownBox {
    QMessageBox::Icon icon;
    QString title;
    QString text;
};

class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listening());
        qAppModel& model = qAppModel::instance();
        model.setWorkState(qAppModel::kWorkIdle);
        model.setValue("ssid", QStringLiteral("session-1"));
        model.setValue("series", QStringLiteral("KT9"));
        model.setValue("software", QStringLiteral("1.0.0.3"));
        model.setValue("language", QStringLiteral("en"));
        model.setValue("sn", QStringLiteral("SN1"));
        model.setValue("fw_mc", QStringLiteral("1.1.0.0"));
        model.setValue("fw_imu", QStringLiteral("2.0.0.0"));
        model.setValue("fw_gps", QStringLiteral("3.0.0.0"));
        // An empty notes address keeps the web engine from starting.
        model.setValue("query_info_url", QString());
        model.setValue("firmware_update_server_url", server.url("/firmware"));
        model.setValue("firmware_download_server_url", server.url("/download"));

        qUpdater::Host host;
        host.connection = &connection;
        host.connected = [this] { return connected; };
        host.showLogin = [this] { ++loginsShown; };
        host.enableNavigation = [this] { ++navigationFreed; };
        dialog = std::make_unique<qUpdater>(engine, uploader, host);
        qUpdater::Boxes boxes;
        boxes.ask = [this](const QString& title, const QString& text) {
            asked.push_back(ShownBox{QMessageBox::Warning, title, text});
            return answer;
        };
        boxes.tell = [this](QMessageBox::Icon icon, const QString& title, const QString& text) {
            told.push_back(ShownBox{icon, title, text});
        };
        dialog->setBoxes(boxes);
    }

    void TearDown() override { qAppModel::instance().setWorkState(qAppModel::kWorkIdle); }

    /// Serves `image` for download and announces it for `module`.
    void offer(const std::string& image, size_t announced, const std::string& checksum)
    {
        server.on("/firmware", HttpFixture::xml(firmwareAnswer("file-41", announced, checksum)));
        server.on("/download", HttpFixture::Response{200, image, "application/octet-stream"});
    }

    /// As the upgrade page runs it, without the modal loop.
    void open(int module)
    {
        dialog->setModuleId(module);
        dialog->show();
        emit dialog->signal_EnterPage();
    }

    bool downloaded()
    {
        return waitFor([&] { return dialog->downloadState() == qUpdater::kDownloaded; }, kWaitMs);
    }

    template <typename T>
    T* child(const char* name)
    {
        T* found = dialog->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QPushButton* upgradeButton() { return child<QPushButton>("buttonUpgrade"); }
    QPushButton* refreshButton() { return child<QPushButton>("buttonRefresh"); }
    QPushButton* exitButton() { return child<QPushButton>("buttonExit"); }
    QString status() { return dialog->statusText(); }

    void typeKeys(const char* keys)
    {
        for (const char* k = keys; *k; ++k) {
            QKeyEvent press(QEvent::KeyPress, *k, Qt::NoModifier, QString(QChar::fromLatin1(*k).toLower()));
            QCoreApplication::sendEvent(dialog.get(), &press);
        }
    }

    kt9test::TempHome home;
    kt9test::LogCapture logs;
    HttpFixture server;
    DataUploader uploader;
    kel::DevUpgrade engine;
    ConnectionSource connection;
    bool connected = true;
    int loginsShown = 0;
    int navigationFreed = 0;
    QMessageBox::StandardButton answer = QMessageBox::Yes;
    std::vector<ShownBox> asked;
    std::vector<ShownBox> told;
    std::unique_ptr<qUpdater> dialog;
};

// ---------------------------------------------------------------- widgets and entering

TEST_F(UpdaterTest, EnteringShowsTheModuleAndAsksTheServerForItsFirmware)
{
    server.on("/firmware", HttpFixture::Response{200, "", "text/xml", 300});
    open(1);
    EXPECT_EQ(dialog->windowTitle(), "Firmware Upgrade");
    EXPECT_EQ(child<QLabel>("label_product")->text(), "Main Controller");
    EXPECT_EQ(child<QLabel>("label_version_cur")->text(), "1.1.0.0");
    EXPECT_FALSE(upgradeButton()->isEnabled());
    EXPECT_TRUE(refreshButton()->isHidden()) << "hidden while the check is out";
    EXPECT_TRUE(dialog->notesView()->textView()->toHtml().contains(
        "Checking for Main Controller firmware updates, please wait..."));
    ASSERT_TRUE(waitFor([&] { return !server.requestsTo("/firmware").empty(); }, kWaitMs));
    EXPECT_EQ(server.requestsTo("/firmware").front().field("series"), "KT9_mc");
    for (const char* name : {"label_version_new", "label_Status", "label_Result", "progressBar", "webView"})
        EXPECT_NE(dialog->findChild<QWidget*>(name), nullptr) << name;
}

TEST_F(UpdaterTest, RefreshAndUpgradeNeedAConnection)
{
    connected = false;
    open(1);
    EXPECT_EQ(status(), red("Please connect to the controller!"));
    EXPECT_TRUE(server.requestsTo("/firmware").empty());
    dialog->cmdUpgrade();
    EXPECT_EQ(status(), red("Please connect to the controller!"));
    EXPECT_TRUE(asked.empty());
}

TEST_F(UpdaterTest, StatusColours)
{
    dialog->refreshStatusInfo("a", 1);
    EXPECT_EQ(status(), "<div style=\"color: red;\">a</div>");
    dialog->refreshStatusInfo("b", 2);
    EXPECT_EQ(status(), "<div style=\"color: green;\">b</div>");
    dialog->refreshStatusInfo("c", 7);
    EXPECT_EQ(status(), "c");
    dialog->refreshStatusInfo("d");
    EXPECT_EQ(status(), "d");
}

// ---------------------------------------------------------------- download and checks

struct DownloadCase {
    const char* name;
    size_t served;
    size_t announced;
    enum { Right, Empty, Wrong } checksum;
    bool good;
};

void PrintTo(const DownloadCase& c, std::ostream* os)
{
    *os << c.name;
}

class DownloadChecks : public UpdaterTest, public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(DownloadChecks, SizeAndDigestDecide)
{
    const DownloadCase& c = GetParam();
    const std::string image = makeImage(c.served);
    const std::string checksum = c.checksum == DownloadCase::Right   ? md5(image)
                                 : c.checksum == DownloadCase::Empty ? std::string()
                                                                     : md5(image + "x");
    offer(image, c.announced, checksum);
    open(1);
    ASSERT_TRUE(waitFor(
        [&] { return dialog->downloadState() != qUpdater::kDownloading && !server.requestsTo("/download").empty(); },
        kWaitMs))
        << logs.text();
    // The state leaves "downloading" only when the reply is handled.
    ASSERT_TRUE(waitFor([&] { return !dialog->downloadPending(); }, kWaitMs));

    const auto requests = server.requestsTo("/download");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].field("ssid"), "session-1");
    EXPECT_EQ(requests[0].field("id"), "file-41");
    EXPECT_EQ(child<QLabel>("label_version_new")->text(), "1.2.0.0");
    EXPECT_FALSE(refreshButton()->isHidden());
    if (c.good) {
        EXPECT_EQ(dialog->downloadState(), qUpdater::kDownloaded);
        EXPECT_EQ(status(), green("Download successfully!"));
        EXPECT_TRUE(upgradeButton()->isEnabled());
        EXPECT_EQ(dialog->image().toStdString(), image);
        EXPECT_TRUE(logs.contains("Download [KT9_mc] Success:" + std::to_string(c.served) + " bytes"));
    } else {
        EXPECT_EQ(dialog->downloadState(), qUpdater::kNothingDownloaded);
        EXPECT_EQ(status(), red("Download error! Please"));
        EXPECT_FALSE(upgradeButton()->isEnabled());
        EXPECT_TRUE(logs.contains("Download error:" + std::to_string(c.announced) + ",real size="));
    }
    EXPECT_EQ(dialog->notesView()->webView(), nullptr) << "no notes page, no web engine";
}

INSTANTIATE_TEST_SUITE_P(
    Images, DownloadChecks,
    ::testing::Values(DownloadCase{"RightDigest", 5000, 5000, DownloadCase::Right, true},
                      DownloadCase{"EmptyChecksumRightLength", 5000, 5000, DownloadCase::Empty, true},
                      DownloadCase{"OneByteShortWithoutChecksum", 4999, 5000, DownloadCase::Empty, false},
                      DownloadCase{"OneByteLongWithoutChecksum", 5001, 5000, DownloadCase::Empty, false},
                      DownloadCase{"WrongDigest", 5000, 5000, DownloadCase::Wrong, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdaterTest, SizeZeroMeansNoUpdates)
{
    server.on("/firmware", HttpFixture::xml(firmwareAnswer("", 0, "")));
    open(1);
    ASSERT_TRUE(
        waitFor([&] { return dialog->notesView()->textView()->toHtml().contains("No firmware updates!"); }, kWaitMs));
    EXPECT_TRUE(dialog->findChild<QWidget*>("widget_version_new")->isHidden());
    EXPECT_FALSE(refreshButton()->isHidden());
    EXPECT_EQ(dialog->downloadState(), qUpdater::kNothingDownloaded);
    EXPECT_TRUE(server.requestsTo("/download").empty());
}

// The share itself is the download's (see the online tests); the dialog shows it.
TEST_F(UpdaterTest, DownloadProgressIsShownOnTheStatusLine)
{
    // The download is held back, so the dialog is still waiting for it.
    server.on("/download", HttpFixture::Response{200, "x", "application/octet-stream", 1500});
    open(1);
    FirmwareDataInfo info;
    info.moduleId = 1;
    info.version = "1.2.0.0";
    info.fileUrl = "file-41";
    info.size = 1000000;
    emit uploader.firmwareCheckResult(info);
    ASSERT_EQ(dialog->downloadState(), qUpdater::kDownloading);
    EXPECT_EQ(status(), "Downloading, please wait...");
    emit dialog->download().progress(25);
    EXPECT_EQ(status(), "Downloading ... 25%");
}

TEST_F(UpdaterTest, AnswersForAnotherModuleOrDuringADownloadAreIgnored)
{
    server.on("/download", HttpFixture::Response{200, "x", "application/octet-stream", 1500});
    open(1);
    FirmwareDataInfo info;
    info.moduleId = 2;
    info.fileUrl = "other";
    info.size = 10;
    emit uploader.firmwareCheckResult(info);
    EXPECT_EQ(dialog->downloadState(), qUpdater::kNothingDownloaded) << "another module's answer";

    info.moduleId = 1;
    info.fileUrl = "first";
    emit uploader.firmwareCheckResult(info);
    ASSERT_EQ(dialog->downloadState(), qUpdater::kDownloading);
    info.fileUrl = "second";
    emit uploader.firmwareCheckResult(info);
    EXPECT_TRUE(dialog->downloadPending()) << "the running download goes on";
    EXPECT_TRUE(logs.contains("Downloading Status:1"));
    // Once it has ended, a second download would have been asked for by now.
    ASSERT_TRUE(waitFor([&] { return !dialog->downloadPending(); }, kWaitMs));
    const auto requests = server.requestsTo("/download");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].field("id"), "first");
}

TEST_F(UpdaterTest, ADownloadNetworkErrorIsShownAndRefreshOffered)
{
    server.on("/firmware", HttpFixture::xml(firmwareAnswer("file-41", 100, "")));
    server.on("/download", HttpFixture::Response{404, "gone", "text/plain"});
    open(1);
    ASSERT_TRUE(
        waitFor([&] { return !server.requestsTo("/download").empty() && !dialog->downloadPending(); }, kWaitMs));
    EXPECT_EQ(status(), red("Network error, Please "));
    EXPECT_FALSE(refreshButton()->isHidden());
    EXPECT_EQ(dialog->downloadState(), qUpdater::kNothingDownloaded);
    EXPECT_TRUE(logs.contains("Network error : "));
}

// ---------------------------------------------------------------- connection and exit

TEST_F(UpdaterTest, ReconnectingWhileIdleClosesTheDialog)
{
    open(1);
    emit connection.connectionChanged(false);
    ASSERT_TRUE(waitFor([&] { return child<QLabel>("label_version_cur")->text() == "--"; }));
    EXPECT_FALSE(upgradeButton()->isEnabled());
    EXPECT_TRUE(dialog->isVisible());

    emit connection.connectionChanged(true);
    ASSERT_TRUE(waitFor([&] { return !dialog->isVisible(); }));
    EXPECT_EQ(status(), "Device is connected!");
    EXPECT_EQ(dialog->moduleId(), 0);
}

TEST_F(UpdaterTest, ConnectionChangesDuringAnUpgradeKeepTheDialogAndItsTexts)
{
    open(1);
    qAppModel::instance().setWorkState(qAppModel::kWorkUpgrading);
    exitButton()->setEnabled(false);
    // Queued like the dialog's own connection and made after it: when both
    // changes have come through here, the dialog has taken them too.
    int delivered = 0;
    QObject after;
    QObject::connect(
        &connection, &ConnectionSource::connectionChanged, &after, [&] { ++delivered; }, Qt::QueuedConnection);
    emit connection.connectionChanged(false);
    emit connection.connectionChanged(true);
    ASSERT_TRUE(waitFor([&] { return delivered == 2; }));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(child<QLabel>("label_version_cur")->text(), "1.1.0.0");
    EXPECT_FALSE(exitButton()->isEnabled());
    dialog->reject();
    EXPECT_TRUE(dialog->isVisible()) << "Escape does not hide a running upgrade";
}

// ---------------------------------------------------------------- the flash against a silent device

class SilentDeviceTest : public UpdaterTest {
protected:
    void SetUp() override
    {
        UpdaterTest::SetUp();
        engine.setEffects(kel::programUpgradeEffects(qAppModel::instance(), nullptr, channel));
        channel.addListener(&engine);
        // Only the dialog's ticks, driven below, decide here.
        engine.setTickIntervalMs(60 * 60 * 1000);
        const std::string image = makeImage(1000);
        offer(image, image.size(), md5(image));
        open(1);
        ASSERT_TRUE(downloaded()) << logs.text();
    }
    void TearDown() override
    {
        channel.removeListener(&engine);
        UpdaterTest::TearDown();
    }
    void startUpgrade()
    {
        upgradeButton()->click();
        ASSERT_EQ(asked.size(), 1u);
        dialog->refreshTimer()->stop();
    }
    void tick(int times)
    {
        for (int i = 0; i < times; ++i)
            dialog->refreshProgress();
    }

    kt9test::FakeChannel channel;
};

// Without stand-ins, the Warning box and the test login are windows of their
// own over the updater: the click or the key returns at once, and what
// follows runs from their answers.
TEST_F(SilentDeviceTest, TheRealQuestionsOpenOverTheDialogAndAnswerLater)
{
    dialog->hide();
    QWidget main;
    main.show();
    qUpdater::Host host;
    host.connection = &connection;
    host.connected = [this] { return connected; };
    qUpdater real(engine, uploader, host, &main);
    qUpdater::Boxes boxes;
    boxes.tell = [this](QMessageBox::Icon icon, const QString& title, const QString& text) {
        told.push_back(ShownBox{icon, title, text});
    };
    real.setBoxes(boxes);
    real.setModuleId(1);
    real.show();
    emit real.signal_EnterPage();
    ASSERT_TRUE(waitFor([&] { return real.downloadState() == qUpdater::kDownloaded; }, kWaitMs)) << logs.text();

    for (const char* k = "BETA"; *k; ++k) {
        QKeyEvent press(QEvent::KeyPress, *k, Qt::NoModifier, QString(QChar::fromLatin1(*k).toLower()));
        QCoreApplication::sendEvent(&real, &press);
    }
    QPointer<qDebugModeCheckDlg> login = real.findChild<qDebugModeCheckDlg*>();
    ASSERT_TRUE(login);
    EXPECT_TRUE(login->isVisible() && login->isModal());
    EXPECT_TRUE(real.testMode());
    login->cancelButton()->click();
    EXPECT_FALSE(real.testMode()) << "cancelled: back to the normal path";

    auto* upgrade = real.findChild<QPushButton*>(QStringLiteral("buttonUpgrade"));
    auto warning = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return real.findChild<QMessageBox*>(QStringLiteral("yesNoWarning"));
    };
    upgrade->click();
    QMessageBox* box = warning();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible() && box->isModal());
    EXPECT_TRUE(engine.isIdle()) << "nothing starts before the answer";
    upgrade->click();
    EXPECT_EQ(warning(), box) << "one question at a time";
    box->button(QMessageBox::No)->click();
    EXPECT_TRUE(engine.isIdle());
    EXPECT_TRUE(upgrade->isEnabled());

    upgrade->click();
    box = warning();
    ASSERT_NE(box, nullptr);
    box->button(QMessageBox::Yes)->click();
    EXPECT_FALSE(engine.isIdle());
    EXPECT_EQ(real.statusText(), "Upgrading ,please wait...");
    real.refreshTimer()->stop();
}

TEST_F(SilentDeviceTest, TheWarningDecidesAndNoChangesNothing)
{
    answer = QMessageBox::No;
    upgradeButton()->click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Warning");
    EXPECT_TRUE(asked[0].text.contains("Do you really want to upgrade the Firmware?"));
    EXPECT_TRUE(engine.isIdle());
    EXPECT_FALSE(dialog->refreshTimer()->isActive());
    EXPECT_TRUE(upgradeButton()->isEnabled());

    answer = QMessageBox::Yes;
    upgradeButton()->click();
    EXPECT_FALSE(engine.isIdle());
    EXPECT_TRUE(dialog->refreshTimer()->isActive());
    EXPECT_EQ(dialog->refreshTimer()->interval(), 100);
    EXPECT_EQ(status(), "Upgrading ,please wait...");
    EXPECT_FALSE(upgradeButton()->isEnabled());
    EXPECT_FALSE(exitButton()->isEnabled());
    EXPECT_TRUE(refreshButton()->isHidden());
    EXPECT_EQ(child<QProgressBar>("progressBar")->maximum(), 0) << "busy until the transfer starts";
}

TEST_F(SilentDeviceTest, StalledProgressTimesOutThenReportsFailure)
{
    startUpgrade();
    tick(160);
    EXPECT_EQ(status(), "Upgrading ,please wait...") << "160 unchanged ticks are still patience";
    EXPECT_FALSE(engine.isIdle());
    tick(1);
    EXPECT_EQ(status(), red(kTimeout));
    EXPECT_TRUE(engine.isIdle()) << "the engine was made to finish";
    EXPECT_EQ(dialog->stallTicks(), 0);
    EXPECT_TRUE(told.empty());

    tick(1);
    EXPECT_EQ(status(), red(kFailure));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].title, "Failure");
    EXPECT_EQ(told[0].text, kFailure);
    EXPECT_EQ(told[0].icon, QMessageBox::Critical);
    EXPECT_EQ(navigationFreed, 1);
    EXPECT_FALSE(dialog->refreshTimer()->isActive());
    EXPECT_FALSE(dialog->isVisible()) << "closed by Exit";
    EXPECT_EQ(qAppModel::instance().workState(), qAppModel::kWorkIdle);
}

TEST_F(SilentDeviceTest, TheVerifyRestartsTheStallCount)
{
    startUpgrade();
    tick(150);
    dialog->onUpgradeStartCheck();
    EXPECT_EQ(status(), "Verifying the data, Please wait...");
    tick(150);
    EXPECT_EQ(dialog->stallTicks(), 150);
    EXPECT_EQ(status(), "Verifying the data, Please wait...");
    tick(11);
    EXPECT_EQ(status(), red(kTimeout));
}

// ---------------------------------------------------------------- the flash against the simulated gimbal

class SimFlashTest : public UpdaterTest {
protected:
    void SetUp() override
    {
        UpdaterTest::SetUp();
        ASSERT_TRUE(sim.started());
        flash = kt9sim::installFlashHandlers(sim.sim());
        engine.setEffects(kel::programUpgradeEffects(qAppModel::instance(), nullptr, channel));
        channel.addListener(&engine);
        channel.onPortArrived(sim.path());
        ASSERT_TRUE(channel.isOpen()) << "open error " << channel.openError() << " on " << sim.path();
        // A busy machine delays the answers; see the engine's flash tests.
        engine.setTickIntervalMs(100);
    }
    void TearDown() override
    {
        channel.removeListener(&engine);
        channel.close();
        UpdaterTest::TearDown();
    }

    kt9test::SimGimbal sim;
    std::shared_ptr<kt9sim::FlashDevice> flash;
    kel::SimpleDevIo channel;
};

struct FlashCase {
    const char* name;
    int module;
    size_t size;
    bool verify; // the CAN form's verify step
};

void PrintTo(const FlashCase& c, std::ostream* os)
{
    *os << c.name;
}

class EveryModuleForm : public SimFlashTest, public ::testing::WithParamInterface<FlashCase> {};

TEST_P(EveryModuleForm, AnswerDownloadChecksAndFlashEndInSuccess)
{
    const FlashCase& c = GetParam();
    StatusAfterEngineSignals statuses(engine, *dialog);
    const std::string image = makeImage(c.size, static_cast<uint32_t>(c.module));
    offer(image, image.size(), md5(image));
    open(c.module);
    ASSERT_TRUE(downloaded()) << logs.text();
    upgradeButton()->click();
    ASSERT_EQ(asked.size(), 1u);
    ASSERT_TRUE(waitFor([&] { return !told.empty(); }, kFlashWaitMs)) << logs.text();

    EXPECT_EQ(told[0].title, "Success") << logs.text();
    EXPECT_EQ(told[0].text, kSuccess);
    EXPECT_EQ(status(), green(kSuccess));
    EXPECT_EQ(flash->image(c.module), std::vector<uint8_t>(image.begin(), image.end()))
        << "byte for byte at the device";
    EXPECT_EQ(flash->lastFlag(), 1) << "the download goes out as an enciphered image";
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(navigationFreed, 1);
    if (c.verify) {
        ASSERT_EQ(statuses.seen.size(), 2u);
        EXPECT_EQ(statuses.seen[0], "Verifying the data, Please wait...");
        EXPECT_EQ(statuses.seen[1], green("Verify Success!"));
    } else {
        EXPECT_TRUE(statuses.seen.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, EveryModuleForm,
                         ::testing::Values(FlashCase{"MainControllerDirect", 1, 20000, false},
                                           FlashCase{"ImuGimbalForm", 2, 3000, false},
                                           FlashCase{"GpsCanForm", 3, 9000, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimFlashTest, ARefusedPacketShowsUpgradeErrorThenTheFailure)
{
    kt9sim::FlashOptions options;
    options.refusePacket = 3;
    flash->setOptions(options);
    const std::string image = makeImage(3000);
    offer(image, image.size(), md5(image));
    open(1);
    ASSERT_TRUE(downloaded()) << logs.text();
    upgradeButton()->click();
    // The tick is the test's from here, so the message stays to be read.
    dialog->refreshTimer()->stop();
    ASSERT_TRUE(waitFor([&] { return status() == red("Upgrade Error!") && engine.isIdle(); }, kFlashWaitMs))
        << logs.text();
    EXPECT_TRUE(child<QProgressBar>("progressBar")->isHidden());
    dialog->refreshProgress();
    EXPECT_EQ(status(), red(kFailure));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].title, "Failure");
    EXPECT_EQ(flash->completedCount(1), 0);
}

TEST_F(SimFlashTest, AGimbalThatStallsMidFlashTimesOutAfter161UnchangedTicks)
{
    // The gimbal form has no resend of its own: only the dialog's stall rule
    // ends a transfer the device stopped answering.
    kt9sim::FlashOptions options;
    options.stallAfterPacket = 6;
    flash->setOptions(options);
    const std::string image = makeImage(3000);
    offer(image, image.size(), md5(image));
    open(2);
    ASSERT_TRUE(downloaded()) << logs.text();
    upgradeButton()->click();
    dialog->refreshTimer()->stop();
    ASSERT_TRUE(waitFor([&] { return flash->packetsStored() >= 3 && engine.isTransferring(); }, kFlashWaitMs))
        << logs.text();
    // Whatever the device answered before it fell silent has been taken in
    // once the progress has held still for a while.
    int last = engine.progress();
    QElapsedTimer still;
    still.start();
    ASSERT_TRUE(waitFor(
        [&] {
            const int now = engine.progress();
            if (now != last) {
                last = now;
                still.restart();
            }
            return still.elapsed() >= 300;
        },
        kFlashWaitMs));
    ASSERT_GT(last, 0);
    ASSERT_LT(last, 100);

    // Counted from the last change of the engine's progress, in case a late
    // answer still moved it.
    dialog->refreshProgress();
    int unchanged = 0;
    int ticks = 0;
    while (status() != red(kTimeout) && ticks < 1000) {
        const int now = engine.progress();
        if (now != last) {
            last = now;
            unchanged = 0;
        }
        dialog->refreshProgress();
        ++unchanged;
        ++ticks;
    }
    EXPECT_EQ(status(), red(kTimeout));
    EXPECT_EQ(unchanged, 161) << "the 161st unchanged tick, about 16 s of the 100 ms timer";
    EXPECT_TRUE(child<QProgressBar>("progressBar")->isHidden());
    // The engine is told to finish with a failure; the next tick reports it.
    ASSERT_TRUE(waitFor([&] { return engine.isIdle(); }, kFlashWaitMs));
    dialog->refreshProgress();
    EXPECT_EQ(status(), red(kFailure));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].title, "Failure");
    EXPECT_EQ(flash->completedCount(2), 0);
}

// ---------------------------------------------------------------- the hidden test path

class TestPathTest : public UpdaterTest {
protected:
    void SetUp() override
    {
        UpdaterTest::SetUp();
        image = makeImage(2000);
        server.on("/firmware", [this](const HttpFixture::Request& r) {
            if (r.field("debug") != "1")
                return HttpFixture::xml(firmwareAnswer("", 0, ""));
            if (r.field("user") != "tester" || r.field("password") != "p&ss word")
                return HttpFixture::xml("<reply><code>1</code></reply>");
            return HttpFixture::xml(firmwareAnswer("beta-7", image.size(), md5(image), "1.3.0.0-beta"));
        });
        server.on("/download", HttpFixture::Response{200, image, "application/octet-stream"});
        dialog->setTestLogin([this](QString& user, QString& password) {
            ++loginsAsked;
            user = typedUser;
            password = typedPassword;
            return confirm;
        });
        open(1);
        ASSERT_TRUE(waitFor([&] { return !refreshButton()->isHidden(); }, kWaitMs)) << "the normal check answered";
    }

    std::vector<HttpFixture::Request> testRequests()
    {
        std::vector<HttpFixture::Request> found;
        for (const auto& r : server.requestsTo("/firmware"))
            if (r.field("debug") == "1")
                found.push_back(r);
        return found;
    }

    std::string image;
    int loginsAsked = 0;
    bool confirm = true;
    QString typedUser = "tester";
    QString typedPassword = "p&ss word";
};

TEST_F(TestPathTest, TheKeySequenceOpensTheLoginAndAWrongKeyRestartsIt)
{
    QSignalSpy entered(dialog.get(), &qUpdater::enterDebugMode);
    confirm = false;
    typeKeys("BEXTA");
    EXPECT_EQ(entered.count(), 0);
    typeKeys("BBETA");
    EXPECT_EQ(entered.count(), 1) << "a repeated first letter begins the sequence again";
    EXPECT_EQ(loginsAsked, 1);
    EXPECT_FALSE(dialog->testMode()) << "cancelled";
    EXPECT_TRUE(testRequests().empty());
}

TEST_F(TestPathTest, ARefusedLoginIsShown)
{
    typedPassword = "wrong";
    typeKeys("BETA");
    ASSERT_TRUE(waitFor([&] { return !dialog->testMode(); }, kWaitMs));
    EXPECT_EQ(status(), red("Test: Username or Password Error!"));
    EXPECT_TRUE(server.requestsTo("/download").empty());
}

TEST_F(TestPathTest, AnAcceptedLoginDownloadsLikeANormalAnswer)
{
    typeKeys("BETA");
    ASSERT_TRUE(downloaded()) << logs.text();
    const auto requests = testRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].field("ssid"), "session-1");
    EXPECT_EQ(requests[0].field("series"), "KT9_mc");
    EXPECT_EQ(requests[0].field("user"), "tester");
    EXPECT_EQ(requests[0].field("password"), "p&ss word");
    EXPECT_EQ(server.requestsTo("/download").back().field("id"), "beta-7");
    EXPECT_EQ(child<QLabel>("label_version_new")->text(), "1.3.0.0-beta");
    EXPECT_EQ(dialog->image().toStdString(), image);
    EXPECT_FALSE(dialog->testMode());
}

TEST_F(TestPathTest, AMalformedOrEmptyReplyEndsTheTestQuietly)
{
    for (const char* body : {"<reply><code>0", ""}) {
        SCOPED_TRACE(body);
        server.on("/firmware", HttpFixture::xml(body));
        typeKeys("BETA");
        ASSERT_TRUE(waitFor([&] { return !dialog->testMode(); }, kWaitMs));
        EXPECT_EQ(dialog->downloadState(), qUpdater::kNothingDownloaded);
    }
    EXPECT_TRUE(logs.contains("XML parse error!"));
    EXPECT_TRUE(logs.contains("Nothing received!"));
}

// ---------------------------------------------------------------- the test login dialog

TEST(DebugModeCheckDlg, RefusesEmptyFieldsAndAcceptsBoth)
{
    qDebugModeCheckDlg dialog;
    dialog.show();
    dialog.okButton()->click();
    EXPECT_EQ(dialog.tipLabel()->text(), "User name can not be null");
    EXPECT_EQ(dialog.focusWidget(), dialog.userEdit());
    EXPECT_TRUE(dialog.isVisible());

    dialog.userEdit()->setText("tester");
    dialog.okButton()->click();
    EXPECT_EQ(dialog.tipLabel()->text(), "Password can not be null");
    EXPECT_EQ(dialog.focusWidget(), dialog.passwordEdit());
    EXPECT_TRUE(dialog.isVisible());

    dialog.passwordEdit()->setText("secret");
    dialog.okButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.userName(), "tester");
    EXPECT_EQ(dialog.password(), "secret");

    dialog.show();
    dialog.cancelButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

} // namespace

#include "test_updater.moc"
