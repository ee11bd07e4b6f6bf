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
#include "support/settledticker.h"
#include "support/simfixture.h"
#include "support/tabwalk.h"
#include "support/temphome.h"
#include "support/waitfor.h"
#include "ui/focusmark.h"
#include "ui/qdebugmodecheckdlg.h"
#include "ui/qupdater.h"
#include "ui/webpane.h"
#include "upgrade/devupgrade.h"
#include "upgrade/firmwarestore.h"
#include "upgrade/upgradeeffects.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QElapsedTimer>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>

#include <map>
#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

using kt9test::HttpFixture;
using kt9test::waitFor;

namespace {

// The alerts a screen reader would be sent, by the name of what sent them.
class AlertLog {
public:
    // Installs record as the announcement dispatch and keeps whatever it replaced, so the
    // destructor can put that back. s_log is a single static pointer, so alerts go to the most
    // recently built log only. A log therefore lives for one test body, as in
    // TheStallAndTheFailureAreAnnounced.
    AlertLog() : m_previous(setAnnouncementDispatch(&AlertLog::record)) { s_log = this; }
    ~AlertLog()
    {
        // The previous dispatch is restored first, so record is no longer called. Clearing s_log
        // afterwards turns any call that still arrives into a no-op through the guard in record.
        setAnnouncementDispatch(m_previous);
        s_log = nullptr;
    }
    // Names of the senders of Alert events, in the order they arrived. Tests compare this list to
    // the bare texts, for example {kTimeout, kFailure}.
    QStringList alerts;

private:
    static void record(QAccessibleEvent* event)
    {
        // Only Alert events count; focus, name or state changes pass unrecorded. A null s_log
        // means no log is alive, so the event is dropped.
        if (!s_log || event->type() != QAccessible::Alert)
            return;
        // The sender's accessible Name is recorded, not its rich text. That is why EveryModuleForm
        // can compare it to kSuccess rather than to green(kSuccess).
        if (QAccessibleInterface* source = event->accessibleInterface())
            s_log->alerts << source->text(QAccessible::Name);
    }
    static inline AlertLog* s_log = nullptr;
    // The dispatch that was installed before this log, given back in the destructor.
    AnnouncementDispatch m_previous;
};

} // namespace

// The connection manager as the dialog sees it.
class ConnectionSource : public QObject {
    Q_OBJECT
signals:
    // Emitted by the tests to drive the dialog's reaction: false for a link that went down, true
    // for one that came back.
    void connectionChanged(bool connected);
};

// The login dialog as the dialog sees it.
class LoginSource : public QObject {
    Q_OBJECT
signals:
    // Tests change the model's ssid before emitting this, so a download retried after the login
    // carries the new session. Every emit here passes 0.
    void signal_LoginOK(int loginType);
    // Ends the dialog's wait for a login; a later signal_LoginOK must then start nothing.
    void loginCanceled();
};

// Reads the dialog's status line each time one of the engine's signals has
// reached it: connected after the dialog, so it runs right after its slot.
class StatusAfterEngineSignals : public QObject {
    Q_OBJECT
public:
    // The connections are queued, and queued slots run in the order they were connected. Because
    // this object connects after the dialog, take reads the status once the dialog's own slot has
    // set it. The engine and the dialog must both outlive this object.
    StatusAfterEngineSignals(kel::DevUpgrade& engine, qUpdater& dialog) : m_dialog(dialog)
    {
        connect(&engine, &kel::DevUpgrade::upgradeError, this, &StatusAfterEngineSignals::take, Qt::QueuedConnection);
        connect(&engine, &kel::DevUpgrade::upgradeStartCheck, this, &StatusAfterEngineSignals::take,
                Qt::QueuedConnection);
        connect(&engine, &kel::DevUpgrade::upgradeCheckResult, this, &StatusAfterEngineSignals::take,
                Qt::QueuedConnection);
    }
    // One status text per engine signal, in order. The CAN form expects exactly two entries,
    // verifying and then verify success; the other forms expect none, so a stray upgradeError
    // would appear here as an extra entry.
    std::vector<QString> seen;

private slots:
    // Reads the status text through the held reference, at the moment the queued signal is
    // delivered.
    void take() { seen.push_back(m_dialog.statusText()); }

private:
    qUpdater& m_dialog;
};

namespace {

// kWaitMs bounds a check or download against the local server. kFlashWaitMs bounds a whole flash
// against the simulator, whose answers can be delayed on a busy machine.
constexpr int kWaitMs = 20000;
constexpr int kFlashWaitMs = 90000;
// These are the exact texts the dialog shows. Box texts and announcements compare with them bare;
// the status line compares with them wrapped by red or green.
const QString kSuccess = QStringLiteral("Upgrade success! Please power cycle device!");
const QString kFailure = QStringLiteral("Upgrade failure! Please power cycle device and try again!");
const QString kTimeout = QStringLiteral("Upgrade timeout! Please power cycle device and try again!");
const QString kLost =
    QStringLiteral("Upgrade failure! The gimbal was lost. Please reconnect it, power cycle it and try again!");
const QString kRefused = QStringLiteral("The server refused the download! Please log in again.");

// Must match byte for byte what refreshStatusInfo writes for colour 1, as checked in
// StatusColours; green matches colour 2.
QString red(const QString& text)
{
    return "<div style=\"color: red;\">" + text + "</div>";
}
QString green(const QString& text)
{
    return "<div style=\"color: green;\">" + text + "</div>";
}

// Makes deterministic bytes, the low 8 bits of one mt19937 draw each, so the same seed and size
// always give the same image. Different seeds give different images, which the kept-firmware cases
// rely on. A size of 0 gives an empty string.
std::string makeImage(size_t size, uint32_t seed = 11)
{
    std::mt19937 rng(seed);
    std::string image(size, '\0');
    for (char& c : image)
        c = static_cast<char>(rng());
    return image;
}

// Returns the lowercase hex MD5 of the bytes, the form put into the checksum attribute of a
// firmware answer.
std::string md5(const std::string& bytes)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5).toHex().toStdString();
}

// Builds a reply with code 0 and one file f0 whose text is the file id. For example, ("file-41",
// 5000, "") gives <f0 checksum="" size="5000">file-41</f0>. An empty id with size 0 is the "no
// updates" answer.
std::string firmwareAnswer(const std::string& file, size_t size, const std::string& checksum,
                           const std::string& version = "1.2.0.0")
{
    return "<?xml version=\"1.0\"?><reply><code>0</code><latest><id>41</id><ver>" + version +
           "</ver><files><f0 checksum=\"" + checksum + "\" size=\"" + std::to_string(size) + "\">" + file +
           "</f0></files></latest></reply>";
}

// One box the dialog asked to show. ask is not given an icon, so its entries are always recorded
// as Warning.
struct ShownBox {
    QMessageBox::Icon icon;
    QString title;
    QString text;
};

class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Nothing below can work without the local server, so the test stops here if it failed to
        // bind.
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

        // The host callbacks read and count fixture fields. A test can flip connected, supply
        // linkLost, or count the logins shown and navigation freed, all without a real main
        // window.
        qUpdater::Host host;
        host.connection = &connection;
        host.connected = [this] { return connected; };
        host.showLogin = [this] { ++loginsShown; };
        host.enableNavigation = [this] { ++navigationFreed; };
        host.login = &login;
        // An empty linkLost is tested before it is called, so the default answer is false rather
        // than a std::bad_function_call.
        host.linkLost = [this] { return linkLost && linkLost(); };
        dialog = std::make_unique<qUpdater>(engine, uploader, host);
        qUpdater::Boxes boxes;
        // Every question is recorded and answered with the fixture's answer, Yes unless a test
        // sets it. asked.size() therefore counts how many times the flash was asked to be
        // confirmed.
        boxes.ask = [this](const QString& title, const QString& text) {
            asked.push_back(ShownBox{QMessageBox::Warning, title, text});
            return answer;
        };
        // Result boxes are only recorded, so nothing waits on a modal loop. told then shows the
        // title, text and icon of each outcome.
        boxes.tell = [this](QMessageBox::Icon icon, const QString& title, const QString& text) {
            told.push_back(ShownBox{icon, title, text});
        };
        dialog->setBoxes(boxes);
    }

    // Resets the shared work state, so a test that ended with kWorkUpgrading set cannot leak it
    // into the next test.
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

    // Returns false once kWaitMs passes without the state reaching kDownloaded; callers append the
    // captured log to the failure.
    bool downloaded()
    {
        return waitFor([&] { return dialog->downloadState() == qUpdater::kDownloaded; }, kWaitMs);
    }

    // Looks up a dialog child by object name. A missing widget is recorded as a failure, but
    // nullptr is still returned to the caller.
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

    // Sends only KeyPress events, straight to the dialog. Each key code is the character's Latin-1
    // value (for a capital letter this equals Qt's Key_ value) and its text is lower-case. For
    // example, "BETA" sends B, E, T and A in turn.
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
    LoginSource login;
    // Empty by default, which makes the host report that the link is not lost.
    std::function<bool()> linkLost;
    bool connected = true;
    int loginsShown = 0;
    int navigationFreed = 0;
    // Yes by default, so a click on Upgrade starts the flash unless a test says No.
    QMessageBox::StandardButton answer = QMessageBox::Yes;
    std::vector<ShownBox> asked;
    std::vector<ShownBox> told;
    // Declared last, so it is destroyed before the engine, uploader and signal sources it was
    // built with, and before the fields its lambdas capture.
    std::unique_ptr<qUpdater> dialog;
};

// ---------------------------------------------------------------- widgets and entering

TEST_F(UpdaterTest, EnteringShowsTheModuleAndAsksTheServerForItsFirmware)
{
    // The fourth field holds the answer back for 300 ms. Meanwhile the check is still out, so the
    // hidden Refresh button and the checking note can be observed.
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
    // Module 1's check goes out under the model's series KT9 with the _mc suffix.
    EXPECT_EQ(server.requestsTo("/firmware").front().field("series"), "KT9_mc");
    for (const char* name : {"label_version_new", "label_Status", "label_Result", "progressBar", "webView"})
        EXPECT_NE(dialog->findChild<QWidget*>(name), nullptr) << name;
}

TEST_F(UpdaterTest, RefreshAndUpgradeNeedAConnection)
{
    // With connected false, entering makes no request and cmdUpgrade asks nothing; both only show
    // the red request to connect.
    connected = false;
    open(1);
    EXPECT_EQ(status(), red("Please connect to the controller!"));
    EXPECT_TRUE(server.requestsTo("/firmware").empty());
    dialog->cmdUpgrade();
    EXPECT_EQ(status(), red("Please connect to the controller!"));
    EXPECT_TRUE(asked.empty());
}

TEST_F(UpdaterTest, AccessibleTreeNamesButtonsAndTheStatusLine)
{
    open(1);
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(dialog.get());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text(QAccessible::Name), "Firmware Upgrade");
    std::vector<std::pair<QAccessible::Role, QString>> seen;
    // A depth-first walk that keeps the role and name of every visible node. Hidden widgets, such
    // as the Refresh button while a check is out, are skipped.
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        if (!node)
            return;
        if (!node->state().invisible)
            seen.emplace_back(node->role(), node->text(QAccessible::Name));
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i));
    };
    auto has = [&](QAccessible::Role role, const QString& name) {
        return std::find(seen.begin(), seen.end(), std::make_pair(role, name)) != seen.end();
    };
    // The status is set before the walk, so its label has a name. The walk then shows it without
    // the red div.
    dialog->refreshStatusInfo(QStringLiteral("Download error! Please"), 1);
    walk(root);
    for (const char* button : {"Upgrade", "Exit"})
        EXPECT_TRUE(has(QAccessible::Button, QString::fromLatin1(button))) << button;
    EXPECT_TRUE(has(QAccessible::StaticText, "Device name:"));
    EXPECT_TRUE(has(QAccessible::StaticText, "Main Controller"));
    EXPECT_TRUE(has(QAccessible::StaticText, "Download error! Please")) << "the status line, without its markup";
}

TEST_F(UpdaterTest, StatusColours)
{
    // Colour 1 wraps the text in red and 2 in green; 7, or no colour at all, leaves the text as
    // given.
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
    // served is how many bytes the server really returns; announced is the size written into the
    // firmware answer.
    size_t served;
    size_t announced;
    enum { Right, Empty, Wrong } checksum;
    bool good;
};

// gtest prints the case through this, so failures and test names show the case's name rather than
// its raw bytes.
void PrintTo(const DownloadCase& c, std::ostream* os)
{
    *os << c.name;
}

class DownloadChecks : public UpdaterTest, public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(DownloadChecks, SizeAndDigestDecide)
{
    const DownloadCase& c = GetParam();
    const std::string image = makeImage(c.served);
    // A Wrong checksum is the digest of the image plus one byte, so it can never match what is
    // served.
    const std::string checksum = c.checksum == DownloadCase::Right   ? md5(image)
                                 : c.checksum == DownloadCase::Empty ? std::string()
                                                                     : md5(image + "x");
    offer(image, c.announced, checksum);
    open(1);
    // The state can only leave downloading if a download was asked for, so both conditions are
    // needed to avoid passing before the request.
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
    // Good means the right digest, or an empty checksum with the exact announced length. A length
    // off by one without a checksum, or a wrong digest at the right length, is bad.
    if (c.good) {
        EXPECT_EQ(dialog->downloadState(), qUpdater::kDownloaded);
        EXPECT_EQ(status(), green("Download successfully!"));
        EXPECT_TRUE(upgradeButton()->isEnabled());
        EXPECT_EQ(dialog->image().toStdString(), image);
        EXPECT_TRUE(logs.contains("Download [KT9_mc] Success:" + std::to_string(c.served) + " bytes"));
        // The kept image is read back from the temp home. Its server field is the host of the
        // download address, here 127.0.0.1.
        const QList<kel::KeptFirmware> kept = kel::FirmwareStore(home.keptFirmware()).forModule(1);
        ASSERT_EQ(kept.size(), 1) << "kept for use without the network";
        EXPECT_EQ(kept[0].series, "KT9_mc");
        EXPECT_EQ(kept[0].version, "1.2.0.0");
        EXPECT_EQ(kept[0].server, "127.0.0.1");
        EXPECT_EQ(kept[0].md5.toStdString(), md5(image));
    } else {
        EXPECT_EQ(dialog->downloadState(), qUpdater::kNothingDownloaded);
        EXPECT_EQ(status(), red("Download error! Please"));
        EXPECT_FALSE(upgradeButton()->isEnabled());
        // The log shows the announced size first. For announced 5000 it begins "Download
        // error:5000,real size=".
        EXPECT_TRUE(logs.contains("Download error:" + std::to_string(c.announced) + ",real size="));
        EXPECT_TRUE(kel::FirmwareStore(home.keptFirmware()).list().isEmpty()) << "a bad image is not kept";
    }
    // SetUp cleared query_info_url, so the notes never create a web view.
    EXPECT_EQ(dialog->notesView()->webView(), nullptr) << "no notes page, no web engine";
}

// The case name becomes the test's suffix, for example
// DownloadChecks/SizeAndDigestDecide/RightDigest.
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
    // An answer with size 0 and no file means nothing newer: the new-version row stays hidden and
    // nothing is downloaded.
    server.on("/firmware", HttpFixture::xml(firmwareAnswer("", 0, "")));
    open(1);
    ASSERT_TRUE(
        waitFor([&] { return dialog->notesView()->textView()->toHtml().contains("No firmware updates!"); }, kWaitMs));
    EXPECT_TRUE(dialog->findChild<QWidget*>("widget_version_new")->isHidden());
    EXPECT_FALSE(refreshButton()->isHidden());
    EXPECT_EQ(dialog->downloadState(), qUpdater::kNothingDownloaded);
    EXPECT_TRUE(server.requestsTo("/download").empty());
}

// The announced size is the only bound on what the download takes in, and
// the flash refuses more than the engine's limit: such an answer is refused
// before any download and before anyone is asked to confirm a flash.
TEST_F(UpdaterTest, AnnouncedImagesTheFlashCannotTakeAreRefusedBeforeAnyDownload)
{
    // Each size string is written unchanged into the XML. For example, 20 << 20 is 20971520 bytes,
    // and kMaxImageBytes + 1 is the first size past the engine's limit.
    const struct {
        const char* what;
        std::string size;
    } cases[] = {
        {"an absurd size", "1000000000000"},
        {"one byte over the engine's limit", std::to_string(kel::DevUpgrade::kMaxImageBytes + 1)},
        {"twenty mebibytes", std::to_string(20 << 20)},
        {"a negative size", "-5"},
        {"a file without a size", "0"},
    };
    // Ten bytes are served here, but this route must never be reached. The single download counted
    // at the end proves that.
    server.on("/download", HttpFixture::Response{200, "0123456789", "application/octet-stream"});
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.on("/firmware",
                  HttpFixture::xml("<reply><code>0</code><latest><id>41</id><ver>1.2.0.0</ver><files><f0 size=\"" +
                                   c.size + "\">file-41</f0></files></latest></reply>"));
        // std::exchange returns the old flag and clears it, so the first case enters the page and
        // each later one refreshes.
        if (std::exchange(first, false))
            open(1);
        else
            dialog->cmdRefresh();
        // isReplyFinished(1) also waits for module 1's reply to end, so the next refresh never
        // overlaps a check that is still out.
        ASSERT_TRUE(
            waitFor([&] { return status() == red("Download error! Please") && uploader.isReplyFinished(1); }, kWaitMs))
            << logs.text();
        EXPECT_EQ(dialog->downloadState(), qUpdater::kNothingDownloaded);
        EXPECT_FALSE(dialog->downloadPending());
        EXPECT_FALSE(upgradeButton()->isEnabled());
        EXPECT_FALSE(refreshButton()->isHidden());
    }
    EXPECT_TRUE(logs.contains("Download refused:")) << logs.text();

    // A good answer after them: its download is the only one asked for.
    const std::string image = makeImage(2000);
    // offer replaces both routes. The wait lets the last refused check end before Refresh asks
    // again.
    offer(image, image.size(), md5(image));
    ASSERT_TRUE(waitFor([&] { return uploader.isReplyFinished(1); }, kWaitMs));
    dialog->cmdRefresh();
    ASSERT_TRUE(downloaded()) << logs.text();
    EXPECT_EQ(server.requestsTo("/download").size(), 1u);
    upgradeButton()->click();
    ASSERT_EQ(asked.size(), 1u) << "only the good image came as far as the question";
}

// A check nobody answered is not "nothing newer": the user is told of the
// network and offered Refresh.
TEST_F(UpdaterTest, AFirmwareCheckThatCouldNotBeMadeSaysSoAndOffersRefresh)
{
    const struct {
        const char* what;
        QString address;
    } cases[] = {
        {"no server listening", QStringLiteral("http://127.0.0.1:1/firmware")},
        {"a server that fails", server.url("/failing")},
    };
    server.on("/failing", HttpFixture::Response{503, "", "text/plain"});
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The address is changed in the model before each check, and the dialog's request follows
        // it.
        qAppModel::instance().setValue("firmware_update_server_url", c.address);
        if (std::exchange(first, false))
            open(1);
        else
            dialog->cmdRefresh();
        ASSERT_TRUE(waitFor([&] { return !refreshButton()->isHidden() && uploader.isReplyFinished(1); }, kWaitMs))
            << logs.text();
        EXPECT_EQ(status(), red("Network error! Please"));
        // Neither the "no updates" note nor the checking note may remain: a check that failed is
        // not an answer.
        EXPECT_FALSE(dialog->notesView()->textView()->toHtml().contains("No firmware updates!"));
        EXPECT_FALSE(dialog->notesView()->textView()->toHtml().contains("Checking for"));
        EXPECT_TRUE(dialog->findChild<QWidget*>("widget_version_new")->isHidden());
        EXPECT_FALSE(upgradeButton()->isEnabled());
    }
}

// The server forgot the session: the login is asked for here, where the user
// is, and the download goes out again once it succeeded.
TEST_F(UpdaterTest, ADownloadTheServerRefusesAsksForALoginAndIsRetriedAfterIt)
{
    const std::string image = makeImage(3000);
    server.on("/firmware", HttpFixture::xml(firmwareAnswer("file-41", image.size(), md5(image))));
    int refusal = 0;
    // Only session-2 is served. Any other session gets the current refusal code, read by
    // reference, so each loop round can change it.
    server.on("/download", [&](const HttpFixture::Request& r) {
        if (r.field("ssid") == "session-2")
            return HttpFixture::Response{200, image, "application/octet-stream"};
        return HttpFixture::Response{refusal, "no session", "text/plain"};
    });
    bool first = true;
    // Both 403 and 401 must lead to the same login and retry.
    for (int code : {403, 401}) {
        SCOPED_TRACE(code);
        refusal = code;
        qAppModel::instance().setValue("ssid", QStringLiteral("session-1"));
        loginsShown = 0;
        if (std::exchange(first, false))
            open(1);
        else
            dialog->cmdRefresh();
        // The login is asked for exactly once per refusal, and no download is left pending while
        // the dialog waits for it.
        ASSERT_TRUE(waitFor([&] { return loginsShown == 1 && !dialog->downloadPending(); }, kWaitMs)) << logs.text();
        EXPECT_EQ(status(), red(kRefused));
        EXPECT_TRUE(dialog->awaitingLogin());
        EXPECT_EQ(dialog->downloadState(), qUpdater::kNothingDownloaded);
        EXPECT_FALSE(refreshButton()->isHidden());

        // The session changes before the login signal, so the retried download carries session-2,
        // as the last request shows.
        qAppModel::instance().setValue("ssid", QStringLiteral("session-2"));
        emit login.signal_LoginOK(0);
        ASSERT_TRUE(downloaded()) << logs.text();
        EXPECT_EQ(dialog->image().toStdString(), image);
        EXPECT_EQ(server.requestsTo("/download").back().field("ssid"), "session-2");
    }

    // A login given up leaves the refusal and Refresh; a later login by
    // someone else starts nothing.
    qAppModel::instance().setValue("ssid", QStringLiteral("session-1"));
    loginsShown = 0;
    // The previous reply must have ended before the refresh, or the new check could overlap it.
    ASSERT_TRUE(waitFor([&] { return uploader.isReplyFinished(1); }, kWaitMs));
    dialog->cmdRefresh();
    ASSERT_TRUE(waitFor([&] { return loginsShown == 1 && !dialog->downloadPending(); }, kWaitMs));
    // After the cancel, the dialog no longer waits, so the LoginOK emitted next belongs to someone
    // else and retries nothing.
    emit login.loginCanceled();
    EXPECT_FALSE(dialog->awaitingLogin());
    emit login.signal_LoginOK(0);
    EXPECT_FALSE(dialog->downloadPending());
    EXPECT_EQ(status(), red(kRefused));
}

// The share itself is the download's (see the online tests); the dialog shows it.
TEST_F(UpdaterTest, DownloadProgressIsShownOnTheStatusLine)
{
    // The download is held back, so the dialog is still waiting for it.
    server.on("/download", HttpFixture::Response{200, "x", "application/octet-stream", 1500});
    open(1);
    // The answer is emitted directly, without a server check. The 1500 ms hold on the download
    // keeps the dialog in the downloading state while progress is fed in.
    FirmwareDataInfo info;
    info.moduleId = 1;
    info.version = "1.2.0.0";
    info.fileUrl = "file-41";
    info.size = 1000000;
    emit uploader.firmwareCheckResult(info);
    ASSERT_EQ(dialog->downloadState(), qUpdater::kDownloading);
    EXPECT_EQ(status(), "Downloading, please wait...");
    // A progress of 25 is shown as "Downloading ... 25%", replacing the waiting text.
    emit dialog->download().progress(25);
    EXPECT_EQ(status(), "Downloading ... 25%");
}

TEST_F(UpdaterTest, AnswersForAnotherModuleOrDuringADownloadAreIgnored)
{
    server.on("/download", HttpFixture::Response{200, "x", "application/octet-stream", 1500});
    open(1);
    FirmwareDataInfo info;
    // An answer for module 2 while module 1 is shown leaves the state untouched.
    info.moduleId = 2;
    info.fileUrl = "other";
    info.size = 10;
    emit uploader.firmwareCheckResult(info);
    EXPECT_EQ(dialog->downloadState(), qUpdater::kNothingDownloaded) << "another module's answer";

    info.moduleId = 1;
    info.fileUrl = "first";
    emit uploader.firmwareCheckResult(info);
    ASSERT_EQ(dialog->downloadState(), qUpdater::kDownloading);
    // A second answer while the first download runs is ignored and logged. Only "first" ever
    // reaches the server.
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
    // The checksum is empty and the size is 100, but the 404 makes this a network error, not a
    // size error. The expected status ends in a space.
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

// ---------------------------------------------------------------- kept firmware

// The module runs 1.1.0.0. Kept: 1.0.0.0 (older) and, per case, newer ones;
// a newest one may be damaged since it was kept.
TEST_F(UpdaterTest, KeptFirmwareIsOfferedWhenTheServerCannotHelp)
{
    // serverAnswersEmpty is an empty 200 body, meaning a failed check. offered is the version
    // expected to be loaded from the kept store.
    struct Case {
        const char* name;
        bool loggedIn;
        bool serverAnswersEmpty; ///< else it answers "no updates"
        std::vector<const char*> newer;
        bool damageNewest;
        const char* offered; ///< null: nothing offered
    } const cases[] = {
        {"not logged in", false, false, {"1.2.0.0", "1.3.0.0"}, false, "1.3.0.0"},
        {"check failed", true, true, {"1.2.0.0"}, false, "1.2.0.0"},
        {"the server answers", true, false, {"1.2.0.0"}, false, nullptr},
        {"only an older image", false, false, {}, false, nullptr},
        {"newest damaged", true, true, {"1.2.0.0", "1.3.0.0"}, true, "1.2.0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The store is emptied per case, so images kept in an earlier case cannot be offered.
        QDir(home.keptFirmware()).removeRecursively();
        kel::FirmwareStore store(home.keptFirmware());
        std::map<std::string, std::string> images;
        for (const char* v : {"1.0.0.0"})
            images[v] = makeImage(3000, 1);
        for (const char* v : c.newer)
            images[v] = makeImage(3000, static_cast<uint32_t>(images.size() + 1));
        for (const auto& [version, bytes] : images)
            ASSERT_TRUE(store.keep("KT9_mc", 1, QString::fromStdString(version), QByteArray::fromStdString(bytes),
                                   "fw.example.com"));
        if (c.damageNewest) {
            // Opened ReadWrite without truncating, so the file keeps its length and only its first
            // seven bytes change. Its digest no longer matches, so the next newest image is
            // offered and the damaged file is removed.
            QFile newest(home.keptFirmware() + "/KT9_mc-" + c.newer.back() + ".bin");
            ASSERT_TRUE(newest.open(QIODevice::ReadWrite));
            newest.write("damaged");
        }
        // An empty ssid is how a user who is not logged in is represented.
        qAppModel::instance().setValue("ssid", c.loggedIn ? QStringLiteral("session-1") : QString());
        server.on("/firmware", c.serverAnswersEmpty ? HttpFixture::Response{200, "", "text/xml"}
                                                    : HttpFixture::xml(firmwareAnswer("", 0, "")));
        // Hiding and exiting before each case makes every case enter the page afresh.
        dialog->hide();
        dialog->cmdExit();
        // Every check ends in one answer, a failed one too; the offer, or its
        // absence, is settled by then.
        QSignalSpy answers(&uploader, &DataUploader::firmwareCheckResult);
        open(1);
        ASSERT_TRUE(waitFor([&] { return answers.count() > 0; }, kWaitMs));
        const QString notes = dialog->notesView()->textView()->toPlainText();
        if (!c.offered) {
            EXPECT_EQ(dialog->downloadState(), qUpdater::kNothingDownloaded);
            EXPECT_FALSE(upgradeButton()->isEnabled());
            EXPECT_FALSE(notes.contains("Offline")) << notes.toStdString();
            continue;
        }
        // The note's second value is the date the image was kept, which in this test is today's
        // UTC date in ISO form.
        const QString date = QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate);
        EXPECT_EQ(notes, QStringLiteral("Offline: kept firmware %1 of %2").arg(c.offered, date));
        EXPECT_EQ(dialog->downloadState(), qUpdater::kDownloaded);
        EXPECT_EQ(dialog->image().toStdString(), images[c.offered]);
        EXPECT_EQ(child<QLabel>("label_version_new")->text(), c.offered);
        EXPECT_TRUE(upgradeButton()->isEnabled());
        if (c.damageNewest) {
            EXPECT_FALSE(QFile::exists(home.keptFirmware() + "/KT9_mc-" + c.newer.back() + ".bin"));
        }
    }
}

// ---------------------------------------------------------------- connection and exit

TEST_F(UpdaterTest, ReconnectingWhileIdleClosesTheDialog)
{
    open(1);
    emit connection.connectionChanged(false);
    // Losing the connection while idle shows "--" as the current version and disables Upgrade, but
    // keeps the dialog open.
    ASSERT_TRUE(waitFor([&] { return child<QLabel>("label_version_cur")->text() == "--"; }));
    EXPECT_FALSE(upgradeButton()->isEnabled());
    EXPECT_TRUE(dialog->isVisible());

    emit connection.connectionChanged(true);
    // A new connection while idle closes the dialog and clears its module to 0.
    ASSERT_TRUE(waitFor([&] { return !dialog->isVisible(); }));
    EXPECT_EQ(status(), "Device is connected!");
    EXPECT_EQ(dialog->moduleId(), 0);
}

TEST_F(UpdaterTest, ConnectionChangesDuringAnUpgradeKeepTheDialogAndItsTexts)
{
    open(1);
    // The work state and the disabled Exit are set as a running flash leaves them.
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
    // reject is what Escape calls; a running upgrade keeps the dialog shown.
    dialog->reject();
    EXPECT_TRUE(dialog->isVisible()) << "Escape does not hide a running upgrade";
}

// ---------------------------------------------------------------- the flash against a silent device

class SilentDeviceTest : public UpdaterTest {
protected:
    // The channel never answers. The hour-long tick interval keeps the engine's own timer from
    // firing, so only tick() moves the dialog.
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
        // The engine is unregistered before the fixture and channel go away.
        channel.removeListener(&engine);
        UpdaterTest::TearDown();
    }
    // Clicking with answer Yes starts the flash. Stopping the 100 ms timer then leaves tick() as
    // the only driver of refreshProgress.
    void startUpgrade()
    {
        upgradeButton()->click();
        ASSERT_EQ(asked.size(), 1u);
        dialog->refreshTimer()->stop();
    }
    // Each call does the work of one tick of the dialog's 100 ms timer.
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
    // The fixture's dialog is hidden, and a second one with a parent and no ask callback is built.
    // Its Warning box and test login are therefore real dialogs.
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

    // B, E, T, A sent to the real dialog opens its modal test login, found as its child.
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
    // Flushes deferred deletions first, so a box closed by an earlier answer is gone before the
    // search by object name.
    auto warning = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return real.findChild<QMessageBox*>(QStringLiteral("yesNoWarning"));
    };
    upgrade->click();
    QMessageBox* box = warning();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible() && box->isModal());
    EXPECT_TRUE(engine.isIdle()) << "nothing starts before the answer";
    // A second click while the question is open finds the same box; no second question is stacked.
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
    // The flash really started, so its timer is stopped to keep it from ticking after the test.
    real.refreshTimer()->stop();
}

TEST_F(SilentDeviceTest, TheWarningDecidesAndNoChangesNothing)
{
    // No leaves everything as it was: the engine idle, the timer stopped and Upgrade still
    // enabled.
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
    // A maximum of 0 makes the QProgressBar show a busy indicator instead of a percentage.
    EXPECT_EQ(child<QProgressBar>("progressBar")->maximum(), 0) << "busy until the transfer starts";
}

TEST_F(SilentDeviceTest, StalledProgressTimesOutThenReportsFailure)
{
    startUpgrade();
    // The count is 160 unchanged ticks; the 161st times out.
    tick(160);
    EXPECT_EQ(status(), "Upgrading ,please wait...") << "160 unchanged ticks are still patience";
    EXPECT_FALSE(engine.isIdle());
    tick(1);
    EXPECT_EQ(status(), red(kTimeout));
    EXPECT_TRUE(engine.isIdle()) << "the engine was made to finish";
    // The timeout resets the stall count and makes the engine finish. Nothing is told yet: the
    // failure is reported on the next tick.
    EXPECT_EQ(dialog->stallTicks(), 0);
    EXPECT_TRUE(told.empty());

    tick(1);
    // This tick sees the finished engine and reports the failure. It shows the Critical box, frees
    // navigation, closes through Exit and returns the work state to idle.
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

TEST_F(SilentDeviceTest, TheStallAndTheFailureAreAnnounced)
{
    AlertLog announced;
    startUpgrade();
    // 100 ticks announce nothing. The next 62 bring the total to 162: tick 161 announces the
    // timeout and tick 162 the failure.
    tick(100);
    EXPECT_TRUE(announced.alerts.isEmpty()) << "nothing to read while the flash runs";
    tick(62);
    EXPECT_EQ(announced.alerts, QStringList({kTimeout, kFailure}));
}

TEST_F(SilentDeviceTest, TabWalksTheNotesThenTheButtonsAsDrawn)
{
    const std::string expected = "webViewText, buttonRefresh, buttonUpgrade, buttonExit";
    // The forward walk and the reversed backward walk must give the same order: notes, Refresh,
    // Upgrade, Exit.
    EXPECT_EQ(kt9test::joined(kt9test::tabWalk(dialog.get())), expected);
    QStringList back = kt9test::tabWalk(dialog.get(), true);
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(kt9test::joined(back), expected);
}

TEST_F(SilentDeviceTest, EnterNeverStartsAFlashAndEscapeIsExitOnlyWhileExitIs)
{
    // Return and Enter on every focus stop of the ready dialog: nothing asked,
    // nothing started, nothing closed.
    for (QWidget* stop : {static_cast<QWidget*>(dialog->notesView()), static_cast<QWidget*>(refreshButton()),
                          static_cast<QWidget*>(upgradeButton()), static_cast<QWidget*>(exitButton())}) {
        SCOPED_TRACE(stop->objectName().toStdString());
        stop->setFocus(Qt::TabFocusReason);
        QTest::keyClick(stop, Qt::Key_Return);
        QTest::keyClick(stop, Qt::Key_Enter);
        EXPECT_TRUE(asked.empty());
        EXPECT_TRUE(engine.isIdle());
        EXPECT_TRUE(dialog->isVisible());
    }
    // Space is the deliberate press, and the warning still asks first.
    answer = QMessageBox::No;
    // Space on Upgrade clicks it, which still goes through the question; with No, nothing starts.
    QTest::keyClick(upgradeButton(), Qt::Key_Space);
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_TRUE(engine.isIdle());

    answer = QMessageBox::Yes;
    // The earlier question is cleared, so startUpgrade's check for exactly one question holds.
    asked.clear();
    startUpgrade();
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible()) << "the flash runs, Exit is off";
}

TEST_F(SilentDeviceTest, TheVerifyRestartsTheStallCount)
{
    startUpgrade();
    // 150 ticks stay below the limit of 161.
    tick(150);
    // The verify step restarts the stall count. 150 more ticks leave it at 150, and 11 after them
    // reach 161, which times out.
    dialog->onUpgradeStartCheck();
    EXPECT_EQ(status(), "Verifying the data, Please wait...");
    tick(150);
    EXPECT_EQ(dialog->stallTicks(), 150);
    EXPECT_EQ(status(), "Verifying the data, Please wait...");
    tick(11);
    EXPECT_EQ(status(), red(kTimeout));
}

// ---------------------------------------------------------------- a flash begun elsewhere

class OtherFlashTest : public UpdaterTest {
protected:
    // No download here: the tests start the engine themselves, as another page would.
    void SetUp() override
    {
        UpdaterTest::SetUp();
        engine.setEffects(kel::programUpgradeEffects(qAppModel::instance(), nullptr, channel));
        channel.addListener(&engine);
        engine.setTickIntervalMs(60 * 60 * 1000);
    }
    void TearDown() override
    {
        // Resetting the engine stops the flash the test began, before the channel is unhooked.
        engine.reset();
        channel.removeListener(&engine);
        UpdaterTest::TearDown();
    }

    kt9test::FakeChannel channel;
};

// The Internal page's flash runs on when that page is left, and the Upgrade
// tab stays reachable: entering the updater shows that flash and touches
// nothing, neither on the way in nor on the way out.
TEST_F(OtherFlashTest, AFlashBegunElsewhereIsShownAndLeftAlone)
{
    const std::string image = makeImage(3000);
    // The flash is begun on the engine directly, so the work state is already kUpgrading when the
    // page is entered.
    engine.setTarget(3, 0, 0);
    engine.upgradeFromBuffer(reinterpret_cast<const uint8_t*>(image.data()), static_cast<int>(image.size()), 1);
    ASSERT_TRUE(engine.isUpgrading());
    qAppModel& model = qAppModel::instance();
    ASSERT_EQ(model.workState(), qAppModel::kWorkUpgrading);

    open(1);
    EXPECT_TRUE(engine.isUpgrading()) << "the running flash was not reset";
    EXPECT_TRUE(dialog->watchingOtherFlash());
    EXPECT_EQ(status(), "Upgrading ,please wait...");
    EXPECT_FALSE(child<QProgressBar>("progressBar")->isHidden());
    EXPECT_FALSE(upgradeButton()->isEnabled());
    EXPECT_TRUE(refreshButton()->isHidden());
    EXPECT_TRUE(exitButton()->isEnabled());
    // A finished module 1 reply means the page asked the server for nothing.
    EXPECT_TRUE(uploader.isReplyFinished(1)) << "no firmware check asked for";

    // Its transfer shows as it goes.
    channel.reply(0x0102, 0x30);
    engine.handleTimeout();
    engine.handleTimeout();
    channel.reply(0x0FA3, 0);
    ASSERT_GT(engine.progress(), 0);
    // One tick copies the engine's progress onto the bar and switches the bar from busy to a 0 to
    // 100 range.
    dialog->refreshProgress();
    EXPECT_EQ(child<QProgressBar>("progressBar")->maximum(), 100);
    EXPECT_EQ(child<QProgressBar>("progressBar")->value(), engine.progress());

    // Exit only hides the dialog. The flash and its work state stay with the page that began them.
    exitButton()->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(engine.isUpgrading());
    EXPECT_EQ(model.workState(), qAppModel::kWorkUpgrading) << "the flash's state is its owner's";

    // Back in, the flash ends; its owner tells the outcome, this shows it.
    open(1);
    ASSERT_TRUE(dialog->watchingOtherFlash());
    // The flash ends as a success; the next tick shows it and stops watching. Its owner tells the
    // outcome, so told and navigationFreed stay untouched.
    engine.finish(true);
    dialog->refreshProgress();
    EXPECT_FALSE(dialog->watchingOtherFlash());
    EXPECT_EQ(status(), green(kSuccess));
    EXPECT_TRUE(child<QProgressBar>("progressBar")->isHidden());
    EXPECT_FALSE(refreshButton()->isHidden());
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(navigationFreed, 0);
}

// ---------------------------------------------------------------- the flash against the simulated gimbal

class SimFlashTest : public UpdaterTest {
protected:
    // Starts the simulated gimbal with its flash handlers and opens the channel on its pty path.
    // The engine and the frame counter both listen to that channel.
    void SetUp() override
    {
        UpdaterTest::SetUp();
        ASSERT_TRUE(sim.started());
        flash = kt9sim::installFlashHandlers(sim.sim());
        engine.setEffects(kel::programUpgradeEffects(qAppModel::instance(), nullptr, channel));
        channel.addListener(&engine);
        channel.addListener(&handled);
        channel.onPortArrived(sim.path());
        ASSERT_TRUE(channel.isOpen()) << "open error " << channel.openError() << " on " << sim.path();
        // A busy machine delays the answers: the engine's ticks come from the
        // ticker once the link has settled, never from its own timer.
        engine.setTickIntervalMs(60 * 60 * 1000);
        ticker.start();
    }
    void TearDown() override
    {
        // The channel is closed after the engine stops listening.
        channel.removeListener(&engine);
        channel.close();
        UpdaterTest::TearDown();
    }

    // Declaration order matters: the ticker is built last from references to sim, channel and
    // handled, and is destroyed first.
    kt9test::SimGimbal sim;
    std::shared_ptr<kt9sim::FlashDevice> flash;
    kt9test::FrameCounter handled; // outlives the channel's listener thread
    kt9test::CountingDevIo channel;
    // The ticker calls the engine's timeout handler in place of the engine's own hour-long timer.
    kt9test::SettledTicker ticker{sim.sim(), channel, handled, [this] { engine.handleTimeout(); }};
};

struct FlashCase {
    const char* name;
    int module;
    size_t size;
    // True only for the form whose flash ends with a verify step.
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
    // Both recorders exist before the page is entered, so every engine signal and alert of the
    // flash is seen.
    StatusAfterEngineSignals statuses(engine, *dialog);
    AlertLog announced;
    // The module number is the seed, so each module's image differs.
    const std::string image = makeImage(c.size, static_cast<uint32_t>(c.module));
    offer(image, image.size(), md5(image));
    open(c.module);
    ASSERT_TRUE(downloaded()) << logs.text();
    upgradeButton()->click();
    ASSERT_EQ(asked.size(), 1u);
    // The flash runs on its own timer until the outcome box is told, bounded by kFlashWaitMs.
    ASSERT_TRUE(waitFor([&] { return !told.empty(); }, kFlashWaitMs)) << logs.text();

    EXPECT_EQ(told[0].title, "Success") << logs.text();
    EXPECT_EQ(told[0].text, kSuccess);
    EXPECT_EQ(status(), green(kSuccess));
    ASSERT_FALSE(announced.alerts.isEmpty());
    EXPECT_EQ(announced.alerts.back(), kSuccess) << "the outcome is read out, without its colour markup";
    // The image stored by the simulated device must equal the downloaded bytes exactly.
    EXPECT_EQ(flash->image(c.module), std::vector<uint8_t>(image.begin(), image.end()))
        << "byte for byte at the device";
    EXPECT_EQ(flash->lastFlag(), 1) << "the download goes out as an enciphered image";
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(navigationFreed, 1);
    // Only the verify form emits the check signals. The others must leave the list empty, which
    // also shows that no upgradeError came.
    if (c.verify) {
        ASSERT_EQ(statuses.seen.size(), 2u);
        EXPECT_EQ(statuses.seen[0], "Verifying the data, Please wait...");
        EXPECT_EQ(statuses.seen[1], green("Verify Success!"));
    } else {
        EXPECT_TRUE(statuses.seen.empty());
    }
}

// Module 1 uses 20000 bytes; module 2 uses 3000; module 3 uses 9000 and has the verify step.
INSTANTIATE_TEST_SUITE_P(Modules, EveryModuleForm,
                         ::testing::Values(FlashCase{"MainControllerDirect", 1, 20000, false},
                                           FlashCase{"ImuGimbalForm", 2, 3000, false},
                                           FlashCase{"GpsCanForm", 3, 9000, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimFlashTest, ARefusedPacketShowsUpgradeErrorThenTheFailure)
{
    kt9sim::FlashOptions options;
    // The device refuses the third packet.
    options.refusePacket = 3;
    flash->setOptions(options);
    const std::string image = makeImage(3000);
    offer(image, image.size(), md5(image));
    open(1);
    ASSERT_TRUE(downloaded()) << logs.text();
    upgradeButton()->click();
    // The tick is the test's from here, so the message stays to be read.
    dialog->refreshTimer()->stop();
    // The error status and an idle engine must both hold: the status alone could appear before the
    // engine has stopped.
    ASSERT_TRUE(waitFor([&] { return status() == red("Upgrade Error!") && engine.isIdle(); }, kFlashWaitMs))
        << logs.text();
    // The progress bar is hidden once the error is shown, before the failure is reported.
    EXPECT_TRUE(child<QProgressBar>("progressBar")->isHidden());
    // The next tick turns the error into the failure box.
    dialog->refreshProgress();
    EXPECT_EQ(status(), red(kFailure));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].title, "Failure");
    EXPECT_EQ(flash->completedCount(1), 0);
}

// The port's hang-up is known at once: a gimbal pulled before the transfer
// ends the flash on the next tick, as lost, not after the stall rule.
TEST_F(SimFlashTest, AGimbalPulledBeforeTheTransferIsReportedLostAtOnce)
{
    // The host's link check reads the channel's fault flag. Unplugging is then seen on the first
    // tick rather than after the stall rule's ticks.
    linkLost = [this] { return channel.linkFault(); };
    const std::string image = makeImage(3000);
    offer(image, image.size(), md5(image));
    open(1);
    ASSERT_TRUE(downloaded()) << logs.text();
    sim.sim().unplug();
    ASSERT_TRUE(waitFor([&] { return channel.linkFault(); }, kWaitMs));

    upgradeButton()->click();
    ASSERT_EQ(asked.size(), 1u);
    dialog->refreshTimer()->stop();
    EXPECT_EQ(status(), "Upgrading ,please wait...");
    // One tick is enough for a lost link to end the flash with the lost text.
    dialog->refreshProgress();
    EXPECT_EQ(status(), red(kLost));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].title, "Failure");
    EXPECT_EQ(told[0].text, kLost);
    EXPECT_TRUE(engine.isIdle());
    EXPECT_EQ(navigationFreed, 1);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(flash->completedCount(1), 0);
}

TEST_F(SimFlashTest, AGimbalThatStallsMidFlashTimesOutAfter161UnchangedTicks)
{
    // The gimbal form has no resend of its own: only the dialog's stall rule
    // ends a transfer the device stopped answering.
    kt9sim::FlashOptions options;
    // The device goes silent after packet 6, on module 2, the gimbal form.
    options.stallAfterPacket = 6;
    flash->setOptions(options);
    const std::string image = makeImage(3000);
    offer(image, image.size(), md5(image));
    open(2);
    ASSERT_TRUE(downloaded()) << logs.text();
    upgradeButton()->click();
    dialog->refreshTimer()->stop();
    // Waits until some packets have been stored and the transfer is under way.
    ASSERT_TRUE(waitFor([&] { return flash->packetsStored() >= 3 && engine.isTransferring(); }, kFlashWaitMs))
        << logs.text();
    // Whatever the device answered before it fell silent has been taken in
    // once the progress has held still for a while.
    int last = engine.progress();
    QElapsedTimer still;
    still.start();
    // Waits until the progress has held still for 300 ms of wall time. The progress is read on
    // each poll, and the clock restarts whenever it moved.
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
    // The progress must be strictly between 0 and 100, a transfer stopped part of the way.
    ASSERT_GT(last, 0);
    ASSERT_LT(last, 100);

    // Counted from the last change of the engine's progress, in case a late
    // answer still moved it.
    dialog->refreshProgress();
    int unchanged = 0;
    int ticks = 0;
    // A late change of progress restarts the count. The 1000-tick cap ends the loop if no timeout
    // ever comes.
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
    // 161 ticks of 100 ms come to about 16.1 s.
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
        // Only requests with debug=1 are test checks. Wrong credentials get code 1; the right ones
        // get the beta file. The password's ampersand and space test that the form field comes
        // back intact.
        server.on("/firmware", [this](const HttpFixture::Request& r) {
            if (r.field("debug") != "1")
                return HttpFixture::xml(firmwareAnswer("", 0, ""));
            if (r.field("user") != "tester" || r.field("password") != "p&ss word")
                return HttpFixture::xml("<reply><code>1</code></reply>");
            return HttpFixture::xml(firmwareAnswer("beta-7", image.size(), md5(image), "1.3.0.0-beta"));
        });
        server.on("/download", HttpFixture::Response{200, image, "application/octet-stream"});
        // The login fills both fields through references and returns confirm. loginsAsked counts
        // each time it is shown.
        dialog->setTestLogin([this](QString& user, QString& password) {
            ++loginsAsked;
            user = typedUser;
            password = typedPassword;
            return confirm;
        });
        open(1);
        // The normal check must have answered first, so a test request cannot be confused with it.
        ASSERT_TRUE(waitFor([&] { return !refreshButton()->isHidden(); }, kWaitMs)) << "the normal check answered";
    }

    // Keeps only the test checks, told apart by their debug field.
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
    // "BEXTA" is broken by the X. In "BBETA", the second B begins the sequence again and E, T, A
    // complete it, so the login opens exactly once.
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
    // A wrong password makes the server answer code 1, which ends test mode with a red status and
    // no download.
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
    // The accepted answer's file id, beta-7, is downloaded exactly like an ordinary answer.
    EXPECT_EQ(server.requestsTo("/download").back().field("id"), "beta-7");
    EXPECT_EQ(child<QLabel>("label_version_new")->text(), "1.3.0.0-beta");
    EXPECT_EQ(dialog->image().toStdString(), image);
    EXPECT_FALSE(dialog->testMode());
}

TEST_F(TestPathTest, AMalformedOrEmptyReplyEndsTheTestQuietly)
{
    // A truncated reply logs an XML parse error; an empty one logs that nothing was received. Both
    // leave nothing downloaded.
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
    // With both fields empty, the user name is checked first and gets the focus; the dialog stays
    // open.
    dialog.okButton()->click();
    EXPECT_EQ(dialog.tipLabel()->text(), "User name can not be null");
    EXPECT_EQ(dialog.focusWidget(), dialog.userEdit());
    EXPECT_TRUE(dialog.isVisible());

    dialog.userEdit()->setText("tester");
    // Once the user name is filled, the empty password is reported and focused.
    dialog.okButton()->click();
    EXPECT_EQ(dialog.tipLabel()->text(), "Password can not be null");
    EXPECT_EQ(dialog.focusWidget(), dialog.passwordEdit());
    EXPECT_TRUE(dialog.isVisible());

    dialog.passwordEdit()->setText("secret");
    // Both fields filled: the dialog accepts and keeps what was typed.
    dialog.okButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.userName(), "tester");
    EXPECT_EQ(dialog.password(), "secret");

    dialog.show();
    // Shown again and cancelled, the result becomes Rejected.
    dialog.cancelButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

} // namespace

#include "test_updater.moc"
