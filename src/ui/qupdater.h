#pragma once
// The modal "Firmware Upgrade" dialog: asks the server client for the latest
// firmware of one module, shows its release notes, downloads the image,
// checks its size and MD5 digest and hands it to a flash session, whose
// progress, verify, stall and outcome it shows. A hidden test path asks the
// server for unreleased firmware with a user name and password.
//
// Everything runs on the GUI thread. The flash itself runs in the engine and
// is followed by the session (upgrade/flashsession.h), so the dialog never
// waits for the device and never runs an event loop of its own: the warning
// box before the flash and the test path's login open on top of it, and
// what follows goes on from their answers.
//
// What the dialog needs of the main window (the connection state, the login
// dialog, the navigation lock) it reaches through the Host it is given.
//
// The download with its checks, and the test request, are FirmwareDownload's:
// the dialog starts them and shows what they report.
//
// A flash someone else started (the Internal page's runs on when that page
// is left) is only shown: the dialog neither resets the engine nor changes
// the work state while it runs.

#include "online/datauploader.h"
#include "online/firmwaredownload.h"

#include <QByteArray>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;
class WebPane;

namespace kel {
class DevUpgrade;
class FlashSession;
} // namespace kel

class qUpdater : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTitleBandPx = 36;
    /// Download states.
    enum : int { kNothingDownloaded = 0, kDownloading = 1, kDownloaded = 2 };
    /// The hidden test path's key sequence.
    static const char kTestKeys[5];

    /// What the dialog uses of the main window.
    struct Host {
        /// Emits connectionChanged(bool) (the connection manager); may be null.
        QObject* connection = nullptr;
        /// Whether the device is connected now.
        std::function<bool()> connected;
        std::function<void()> showLogin;
        /// Frees the tabs once an upgrade has ended.
        std::function<void()> enableNavigation;
        /// Emits signal_LoginOK(int) and loginCanceled() (the login dialog);
        /// may be null. A download the server refused is retried after a login.
        QObject* login = nullptr;
        /// Whether the link to the device is gone (the port hung up or was
        /// removed); may be empty, and a lost device then shows as a stall.
        std::function<bool()> linkLost;
    };

    /// The message boxes, replaceable so tests can answer them. `ask` stands
    /// in for the warning before the flash and returns the button chosen; unset,
    /// the warning box opens and the flash starts from its answer. `tell`
    /// shows the outcome and must not wait for the user.
    struct Boxes {
        std::function<QMessageBox::StandardButton(const QString& title, const QString& text)> ask;
        std::function<void(QMessageBox::Icon icon, const QString& title, const QString& text)> tell;
    };
    /// The test path's login, replaceable for the same reason: true with the
    /// user name and password when the user confirmed. Unset, the login
    /// dialog opens and the request goes out from its answer.
    using TestLogin = std::function<bool(QString& user, QString& password)>;

    qUpdater(kel::DevUpgrade& engine, DataUploader& uploader, const Host& host, QWidget* parent = nullptr);
    ~qUpdater() override;

    void setBoxes(const Boxes& boxes);
    void setTestLogin(const TestLogin& login);

    /// The module the next run upgrades (the upgrade page sets it).
    void setModuleId(int moduleId) { m_moduleId = moduleId; }
    int moduleId() const { return m_moduleId; }
    int downloadState() const { return m_downloadState; }
    bool testMode() const { return m_testMode; }
    const QByteArray& image() const { return m_image; }
    /// The flash session's unchanged ticks so far.
    int stallTicks() const;
    /// The flash session's 100 ms tick.
    QTimer* refreshTimer();
    /// The download or the test request is still out.
    bool downloadPending() const { return m_download.isPending(); }
    /// Shows a flash that another part of the program runs, touching nothing.
    bool watchingOtherFlash() const { return m_watching; }
    /// A refused download waits for a login to be retried.
    bool awaitingLogin() const { return m_retryAfterLogin; }
    FirmwareDownload& download() { return m_download; }
    WebPane* notesView() const { return m_webView; }
    /// The status line's text as set (with its colour wrapping).
    QString statusText() const;

    /// The folder downloaded images are kept in and offered from offline.
    void setKeptFolder(const QString& folder) { m_download.setKeptFolder(folder); }

    /// A module's display name, empty for an unknown one.
    static QString moduleName(int moduleId);
    /// The application-model key of a module's stored version.
    static QByteArray versionKey(int moduleId);

    void reject() override;

signals:
    void signal_EnterPage();
    void enterDebugMode();
    void debugFirmwareCheckResult(const FirmwareDataInfo& info);

public slots:
    void cmdRefresh();
    void cmdUpgrade();
    void cmdExit();
    void doEnterDebugMode();
    void onUpgradeError(int code);
    void onConnectionChanged(bool connected);
    void refreshStatusInfo(const QString& text, int colour);
    void refreshStatusInfo(const QString& text);
    void onFirmwareCheckResult(const FirmwareDataInfo& info);
    void networkError(int code);
    /// Starts the download of `fileUrl`, the file of the answer taken last.
    bool requestFile(const QString& fileUrl);
    void downFileProgress(int percent);
    /// The image arrived whole and checked.
    void downloadFinished(const QByteArray& image);
    /// The test request's answer has been handled.
    void onReplayFinish();
    void refreshProgress();
    void refreshAppState();
    void refreshVersionInfo();
    void onUpgradeStartCheck();
    void onUpgradeCheckResult(int result);
    void onOpenUrl(const QUrl& url);
    /// A login succeeded: the download the server refused goes out again.
    void onLoginOK(int loginType);
    void onLoginCanceled();
    /// The server cannot be reached or nobody is logged in: offers the newest
    /// kept image of the module, unless it is older than what the module
    /// runs. True when one is offered (checked again, ready to flash).
    bool offerKeptFirmware();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool connected() const;
    bool upgradeFlag() const;
    void showNotesMessage(const QString& text);
    void showResultIcon(bool ok);
    void dropReply();
    void rejectImage();
    void sendTestRequest(const QString& user, const QString& password);
    void startDownload();
    void askLoginForDownload();
    void watchOtherFlash();
    void showOtherFlash();
    /// The Warning box was answered Yes.
    void startFlash();
    /// The test path's login was confirmed.
    void continueTestLogin(const QString& user, const QString& password);

    kel::DevUpgrade& m_engine;
    DataUploader& m_uploader;
    Host m_host;
    Boxes m_boxes;
    TestLogin m_testLogin;

    int m_moduleId = 0;
    int m_downloadState = kNothingDownloaded;
    bool m_testMode = false;
    /// The firmware answer whose file is downloaded.
    FirmwareDataInfo m_offer;
    QByteArray m_image;
    FirmwareDownload m_download;
    std::unique_ptr<kel::FlashSession> m_flash;
    /// Polls a flash begun elsewhere while it is shown.
    QTimer m_watchTimer;
    int m_keysMatched = 0;
    bool m_watching = false;
    bool m_retryAfterLogin = false;
    QPointer<QMessageBox> m_warning;
    QPointer<QDialog> m_testDialog;

    QLabel* m_product = nullptr;
    QLabel* m_versionCur = nullptr;
    QWidget* m_newVersionArea = nullptr;
    QLabel* m_versionNew = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_result = nullptr;
    QProgressBar* m_progressBar = nullptr;
    WebPane* m_webView = nullptr;
    QPushButton* m_upgrade = nullptr;
    QPushButton* m_exit = nullptr;
    QPushButton* m_refresh = nullptr;
};
