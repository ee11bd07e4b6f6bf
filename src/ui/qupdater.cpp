#include "ui/qupdater.h"

#include "config/qappmodel.h"
#include "debug/log.h"
#include "ui/dialogpresenter.h"
#include "ui/focusmark.h"
#include "ui/framedpanel.h"
#include "ui/messageboxlook.h"
#include "ui/qdebugmodecheckdlg.h"
#include "ui/qresources.h"
#include "ui/topdrag.h"
#include "ui/webpane.h"
#include "upgrade/devupgrade.h"
#include "upgrade/firmwarestore.h"
#include "upgrade/flashsession.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

struct Module {
    int id;
    const char* name;
    const char* versionKey;
};

const Module kModules[] = {
    {1, QT_TRANSLATE_NOOP("qUpdater", "Main Controller"), "fw_mc"},
    {2, QT_TRANSLATE_NOOP("qUpdater", "IMU"), "fw_imu"},
    {3, QT_TRANSLATE_NOOP("qUpdater", "GPS"), "fw_gps"},
    {4, QT_TRANSLATE_NOOP("qUpdater", "LED"), "fw_led"},
    {7, QT_TRANSLATE_NOOP("qUpdater", "PMU"), "fw_pmu"},
    {9, QT_TRANSLATE_NOOP("qUpdater", "Receiver"), "fw_receiver"},
    {10, QT_TRANSLATE_NOOP("qUpdater", "NV08C"), "fw_nv08c"},
    {11, QT_TRANSLATE_NOOP("qUpdater", "Glonass"), "fw_glonass"},
    {12, QT_TRANSLATE_NOOP("qUpdater", "CMU"), "fw_cmu"},
};

const Module* findModule(int id)
{
    for (const Module& m : kModules) {
        if (m.id == id)
            return &m;
    }
    return nullptr;
}

const QString kOkIcon = QStringLiteral(":/Utility/res/ok.png");
const QString kFailureIcon = QStringLiteral(":/Utility/res/failure.png");

// Release notes come as a remote page; anything else (an empty or relative
// address, as when the server knows no notes page) is not worth starting the
// web engine for.
bool isRemotePage(const QUrl& url)
{
    return url.isValid() && !url.isRelative() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

} // namespace

// ---------------------------------------------------------------- qUpdater

// "BETA": the test path fetches firmware that is not released yet.
const char qUpdater::kTestKeys[5] = "BETA";

qUpdater::qUpdater(kel::DevUpgrade& engine, DataUploader& uploader, const Host& host, QWidget* parent)
    : QDialog(parent), m_engine(engine), m_uploader(uploader), m_host(host),
      m_flash(std::make_unique<kel::FlashSession>(engine))
{
    const FramedPanel framed =
        buildFramedPanel(this, QStringLiteral("qUpdater"), tr("Firmware Upgrade"),
                         QStringLiteral("QWidget#widget{background-image:url(:/Utility/res/firmware_dlg_bg.png);}"),
                         QSize(520, 420), kTitleBandPx);
    QWidget* panel = framed.panel;
    QVBoxLayout* column = framed.column;

    auto* info = new QGridLayout;
    info->addWidget(new QLabel(tr("Device name:"), panel), 0, 0);
    m_product = new QLabel(panel);
    m_product->setObjectName(QStringLiteral("label_product"));
    info->addWidget(m_product, 0, 1);
    info->addWidget(new QLabel(tr("Current version:"), panel), 1, 0);
    m_versionCur = new QLabel(QStringLiteral("--"), panel);
    m_versionCur->setObjectName(QStringLiteral("label_version_cur"));
    info->addWidget(m_versionCur, 1, 1);
    m_newVersionArea = new QWidget(panel);
    m_newVersionArea->setObjectName(QStringLiteral("widget_version_new"));
    auto* newRow = new QHBoxLayout(m_newVersionArea);
    newRow->setContentsMargins(0, 0, 0, 0);
    newRow->addWidget(new QLabel(tr("Upgrade to:"), m_newVersionArea));
    m_versionNew = new QLabel(m_newVersionArea);
    m_versionNew->setObjectName(QStringLiteral("label_version_new"));
    newRow->addWidget(m_versionNew, 1);
    m_newVersionArea->hide();
    info->addWidget(m_newVersionArea, 2, 0, 1, 2);
    info->setColumnStretch(1, 1);
    column->addLayout(info);

    m_webView = new WebPane(panel);
    m_webView->setObjectName(QStringLiteral("webView"));
    m_webView->setText(QString());
    column->addWidget(m_webView, 1);
    connect(m_webView, &WebPane::linkClicked, this, &qUpdater::onOpenUrl);

    auto* statusRow = new QHBoxLayout;
    m_result = new QLabel(panel);
    m_result->setObjectName(QStringLiteral("label_Result"));
    m_result->setFixedSize(24, 24);
    m_result->setScaledContents(true);
    m_result->hide();
    m_status = new QLabel(panel);
    m_status->setObjectName(QStringLiteral("label_Status"));
    m_status->setTextFormat(Qt::RichText);
    m_status->setWordWrap(true);
    m_refresh = new QPushButton(tr("Refresh"), panel);
    m_refresh->setObjectName(QStringLiteral("buttonRefresh"));
    m_refresh->setFlat(true);
    m_refresh->setCursor(Qt::PointingHandCursor);
    m_refresh->setStyleSheet(QStringLiteral(
        "QPushButton{color: rgb(11, 163, 212); text-decoration: underline; border: none; background: transparent;}"));
    statusRow->addWidget(m_result);
    statusRow->addWidget(m_status, 1);
    statusRow->addWidget(m_refresh);
    column->addLayout(statusRow);

    m_progressBar = new QProgressBar(panel);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setRange(0, 100);
    m_progressBar->hide();
    column->addWidget(m_progressBar);

    auto* buttons = new QHBoxLayout;
    m_upgrade = new QPushButton(tr("Upgrade"), panel);
    m_upgrade->setObjectName(QStringLiteral("buttonUpgrade"));
    m_upgrade->setEnabled(false);
    m_exit = new QPushButton(tr("Exit"), panel);
    m_exit->setObjectName(QStringLiteral("buttonExit"));
    buttons->addStretch(1);
    buttons->addWidget(m_upgrade);
    buttons->addWidget(m_exit);
    column->addLayout(buttons);
    // Enter must not start a flash nor end the dialog by accident.
    for (QPushButton* b : {m_upgrade, m_exit, m_refresh})
        b->setAutoDefault(false);

    connect(m_upgrade, &QPushButton::clicked, this, &qUpdater::cmdUpgrade);
    connect(m_exit, &QPushButton::clicked, this, &qUpdater::cmdExit);
    connect(m_refresh, &QPushButton::clicked, this, &qUpdater::cmdRefresh);
    new TopDrag(this, kTitleBandPx);

    // The session's signals come from its tick or, for the engine's, from
    // its queued slots: all on this thread.
    connect(m_flash.get(), &kel::FlashSession::progressed, this, [this](int progress, bool transferring) {
        if (!transferring)
            return;
        if (m_progressBar->maximum() == 0)
            m_progressBar->setRange(0, 100);
        m_progressBar->show();
        if (progress >= 0)
            m_progressBar->setValue(progress);
    });
    connect(m_flash.get(), &kel::FlashSession::stalled, this, [this] {
        refreshStatusInfo(tr("Upgrade timeout! Please power cycle device and try again!"), 1);
        m_progressBar->hide();
        showResultIcon(false);
    });
    connect(m_flash.get(), &kel::FlashSession::finished, this, [this](kel::FlashSession::Outcome outcome) {
        m_progressBar->setRange(0, 100);
        m_progressBar->setValue(100);
        m_progressBar->hide();
        if (m_host.enableNavigation)
            m_host.enableNavigation();
        const bool ok = outcome == kel::FlashSession::Outcome::Success;
        QString text = ok ? tr("Upgrade success! Please power cycle device!")
                          : tr("Upgrade failure! Please power cycle device and try again!");
        if (outcome == kel::FlashSession::Outcome::DeviceLost)
            text = tr("Upgrade failure! The gimbal was lost. Please reconnect it, power cycle it and try again!");
        refreshStatusInfo(text, ok ? 2 : 1);
        showResultIcon(ok);
        m_boxes.tell(ok ? QMessageBox::Information : QMessageBox::Critical, ok ? tr("Success") : tr("Failure"), text);
        cmdExit();
    });
    connect(m_flash.get(), &kel::FlashSession::refused, this, &qUpdater::onUpgradeError);
    connect(m_flash.get(), &kel::FlashSession::verifyStarted, this, &qUpdater::onUpgradeStartCheck);
    connect(m_flash.get(), &kel::FlashSession::verifyResult, this, &qUpdater::onUpgradeCheckResult);
    if (m_host.connection)
        connect(m_host.connection, SIGNAL(connectionChanged(bool)), this, SLOT(onConnectionChanged(bool)),
                Qt::QueuedConnection);
    connect(&m_uploader, &DataUploader::firmwareCheckResult, this, &qUpdater::onFirmwareCheckResult);
    connect(&m_download, &FirmwareDownload::progress, this, &qUpdater::downFileProgress);
    connect(&m_download, &FirmwareDownload::imageReady, this, &qUpdater::downloadFinished);
    connect(&m_download, &FirmwareDownload::failed, this, [this](const DownloadFailure& failure) {
        if (failure.reason == DownloadFailure::NetworkError)
            networkError(failure.networkCode);
        else if (failure.reason == DownloadFailure::Refused)
            askLoginForDownload();
        else
            rejectImage();
    });
    if (m_host.linkLost)
        m_flash->setLinkLost(m_host.linkLost);
    if (m_host.login) {
        connect(m_host.login, SIGNAL(signal_LoginOK(int)), this, SLOT(onLoginOK(int)));
        connect(m_host.login, SIGNAL(loginCanceled()), this, SLOT(onLoginCanceled()));
    }
    m_watchTimer.setInterval(kel::FlashSession::kTickMs);
    connect(&m_watchTimer, &QTimer::timeout, this, &qUpdater::refreshProgress);
    connect(&m_download, &FirmwareDownload::testFirmwareOffered, this, &qUpdater::debugFirmwareCheckResult);
    connect(&m_download, &FirmwareDownload::testFirmwareRefused, this, [this] {
        m_testMode = false;
        refreshStatusInfo(tr("Test: Username or Password Error!"), 1);
    });
    connect(&m_download, &FirmwareDownload::testRequestEnded, this, &qUpdater::onReplayFinish);
    connect(this, &qUpdater::signal_EnterPage, this, &qUpdater::refreshAppState);
    connect(this, &qUpdater::enterDebugMode, this, &qUpdater::doEnterDebugMode);
    connect(this, &qUpdater::debugFirmwareCheckResult, this, &qUpdater::onFirmwareCheckResult);

    // Not exec(): the outcome is shown from the session's tick, and the
    // dialog closes right after; the box stays up on its own, above the
    // dialog it replaces rather than behind whatever waits for its turn.
    m_boxes.tell = [this](QMessageBox::Icon icon, const QString& title, const QString& text) {
        openMessageBox(parentWidget() ? parentWidget()->window() : nullptr, icon, title, text,
                       DialogPresenter::Order::OnTop);
    };
}

qUpdater::~qUpdater()
{
    m_watchTimer.stop();
    m_flash->timer()->stop();
    dropReply();
}

void qUpdater::setBoxes(const Boxes& boxes)
{
    if (boxes.ask)
        m_boxes.ask = boxes.ask;
    if (boxes.tell)
        m_boxes.tell = boxes.tell;
}

void qUpdater::setTestLogin(const TestLogin& login)
{
    if (login)
        m_testLogin = login;
}

QString qUpdater::moduleName(int moduleId)
{
    const Module* m = findModule(moduleId);
    return m ? tr(m->name) : QString();
}

QByteArray qUpdater::versionKey(int moduleId)
{
    const Module* m = findModule(moduleId);
    return m ? QByteArray(m->versionKey) : QByteArray();
}

QString qUpdater::statusText() const
{
    return m_status->text();
}

int qUpdater::stallTicks() const
{
    return m_flash->unchangedTicks();
}

QTimer* qUpdater::refreshTimer()
{
    return m_flash->timer();
}

bool qUpdater::connected() const
{
    return m_host.connected && m_host.connected();
}

bool qUpdater::upgradeFlag() const
{
    return qAppModel::instance().workState() == qAppModel::kWorkUpgrading;
}

void qUpdater::showNotesMessage(const QString& text)
{
    m_webView->show();
    m_webView->setText(QStringLiteral("<div style= \"font-size; 10px;\">") + text + QStringLiteral("</div>"));
}

void qUpdater::showResultIcon(bool ok)
{
    m_result->setPixmap(QPixmap(ok ? kOkIcon : kFailureIcon));
    m_result->setProperty("resultIcon", ok ? kOkIcon : kFailureIcon);
    m_result->show();
}

void qUpdater::dropReply()
{
    m_download.cancel();
}

void qUpdater::reject()
{
    // Escape or the window's close button: the same as Exit, and only when
    // Exit may be pressed, so a running flash is never hidden from the user.
    if (m_exit->isEnabled())
        cmdExit();
}

// ---------------------------------------------------------------- slots

void qUpdater::cmdRefresh()
{
    // A flash begun elsewhere (the Internal page's keeps running when that
    // page is left) is shown, never reset: resetting would cut it short.
    if (m_engine.isUpgrading() && !m_flash->isRunning()) {
        watchOtherFlash();
        return;
    }
    if (!connected()) {
        refreshStatusInfo(tr("Please connect to the controller!"), 1);
        return;
    }
    if (m_downloadState == kDownloading) {
        kel::print("Firmware is downloading ...refresh not permitted! \n");
        return;
    }
    refreshStatusInfo(QString());
    m_progressBar->hide();
    m_result->hide();
    m_upgrade->setEnabled(false);
    m_downloadState = kNothingDownloaded;
    m_retryAfterLogin = false;
    m_engine.reset();
    dropReply();

    qAppModel& model = qAppModel::instance();
    const bool loggedIn = !model.value("ssid").isEmpty();
    if (!loggedIn && m_uploader.hasServerConfig()) {
        offerKeptFirmware();
        if (m_host.showLogin)
            m_host.showLogin();
        return;
    }
    m_refresh->hide();
    const bool sent = m_uploader.checkFirmware(m_moduleId);
    if (sent) {
        showNotesMessage(tr("Checking for %1 firmware updates, please wait...").arg(moduleName(m_moduleId)));
        m_versionNew->clear();
    } else {
        m_refresh->show();
        refreshStatusInfo(tr("Network error! Please"), 1);
        m_uploader.fetchServerConfig();
    }
    // Nobody logged in: no answer can bring a download, and what was kept
    // can be flashed meanwhile. A failed check offers it as it ends.
    if (!loggedIn || !sent)
        offerKeptFirmware();
}

void qUpdater::cmdUpgrade()
{
    if (!connected()) {
        refreshStatusInfo(tr("Please connect to the controller!"), 1);
        return;
    }
    if (m_downloadState != kDownloaded)
        return;
    const QString title = tr("Warning");
    const QString text = qResources::instance() ? qResources::instance()->upgradeWarning() : QString();
    if (m_boxes.ask) {
        if (m_boxes.ask(title, text) == QMessageBox::Yes)
            startFlash();
        return;
    }
    // One question at a time; an answered one may linger until deleted.
    if (m_warning && m_warning->isVisible())
        return;
    // Asked without a nested event loop: the click that got here returns at
    // once, and the flash starts from the box's answer.
    QPointer<qUpdater> self(this);
    m_warning = askYesNoWarning(this, title, text, [self](QMessageBox::StandardButton answer) {
        if (self && answer == QMessageBox::Yes)
            self->startFlash();
    });
}

void qUpdater::startFlash()
{
    // The world may have moved on while the question was up.
    if (!isVisible() || !connected() || m_downloadState != kDownloaded) {
        if (isVisible() && !connected())
            refreshStatusInfo(tr("Please connect to the controller!"), 1);
        return;
    }
    m_progressBar->setRange(0, 0);
    m_progressBar->show();
    m_result->hide();
    m_refresh->hide();
    m_upgrade->setEnabled(false);
    m_exit->setEnabled(false);
    refreshStatusInfo(tr("Upgrading ,please wait..."));
    // A start the engine refuses ends, on the session's next tick, in the
    // failure every other end shows.
    m_flash->startImage(m_moduleId, m_image);
}

void qUpdater::cmdExit()
{
    // The state of a flash that runs on belongs to whoever started it.
    if (!m_engine.isUpgrading())
        qAppModel::instance().setWorkState(qAppModel::kWorkIdle);
    m_watching = false;
    m_watchTimer.stop();
    m_retryAfterLogin = false;
    m_moduleId = 0;
    m_downloadState = kNothingDownloaded;
    dropReply();
    m_result->hide();
    QDialog::done(QDialog::Rejected);
}

void qUpdater::doEnterDebugMode()
{
    // Nothing is downloaded or flashed beside a flash begun elsewhere.
    if (m_watching)
        return;
    m_testMode = true;
    if (m_testLogin) {
        QString user;
        QString password;
        if (m_testLogin(user, password))
            continueTestLogin(user, password);
        else
            m_testMode = false;
        return;
    }
    if (m_testDialog)
        return;
    // Opened without a nested event loop: this runs from the key sequence's
    // signal, and the request goes out from the dialog's answer.
    auto* dialog = new qDebugModeCheckDlg(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_testDialog = dialog;
    connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
        if (result == QDialog::Accepted)
            continueTestLogin(dialog->userName(), dialog->password());
        else
            m_testMode = false;
    });
    presentDialog(dialog);
}

void qUpdater::continueTestLogin(const QString& user, const QString& password)
{
    if (m_downloadState == kDownloading) {
        refreshStatusInfo(tr("Firmware downloading is in process, please try again later!"));
        m_refresh->show();
        m_testMode = false;
        return;
    }
    refreshStatusInfo(QString());
    m_webView->hide();
    m_result->hide();
    m_upgrade->setEnabled(false);
    m_downloadState = kNothingDownloaded;
    m_image.clear();
    sendTestRequest(user, password);
}

void qUpdater::sendTestRequest(const QString& user, const QString& password)
{
    if (!m_download.requestTestFirmware(m_moduleId, user, password))
        m_testMode = false;
}

void qUpdater::onUpgradeError(int)
{
    refreshStatusInfo(tr("Upgrade Error!"), 1);
    m_progressBar->hide();
}

void qUpdater::onConnectionChanged(bool isConnected)
{
    const bool upgrading = upgradeFlag();
    if (!isConnected) {
        m_upgrade->setEnabled(false);
        if (!upgrading)
            m_versionCur->setText(QStringLiteral("--"));
    } else if (!upgrading) {
        refreshStatusInfo(tr("Device is connected!"));
        m_result->hide();
        m_refresh->show();
        cmdExit();
    }
    if (!upgrading)
        m_exit->setEnabled(true);
}

void qUpdater::refreshStatusInfo(const QString& text, int colour)
{
    if (colour == 1)
        m_status->setText(QStringLiteral("<div style=\"color: red;\">") + text + QStringLiteral("</div>"));
    else if (colour == 2)
        m_status->setText(QStringLiteral("<div style=\"color: green;\">") + text + QStringLiteral("</div>"));
    else
        m_status->setText(text);
    // Red and green lines are results (the flash's outcome, its stall, a
    // refused download): read out even though the focus stays on a button.
    // The running "Downloading ... n%" lines would only drown them.
    if (colour == 1 || colour == 2)
        announce(m_status, text);
    else
        m_status->setAccessibleName(text);
}

void qUpdater::refreshStatusInfo(const QString& text)
{
    refreshStatusInfo(text, 0);
}

void qUpdater::onFirmwareCheckResult(const FirmwareDataInfo& info)
{
    if (!isVisible() || info.moduleId != m_moduleId || upgradeFlag() || m_watching)
        return;
    if (m_downloadState == kDownloading || m_downloadState == kDownloaded) {
        kel::log(kel::LogInfo, "Download", "Downloading Status:%d", m_downloadState);
        return;
    }
    m_result->hide();
    if (info.checkFailed) {
        // Nobody answered: that is not "up to date".
        m_webView->setText(QString());
        m_newVersionArea->hide();
        refreshStatusInfo(tr("Network error! Please"), 1);
        m_refresh->show();
        offerKeptFirmware();
        return;
    }
    // A file with a size that is no image is the download's to refuse.
    if (info.fileUrl.isEmpty()) {
        showNotesMessage(tr("No firmware updates!"));
        m_newVersionArea->hide();
        m_refresh->show();
        return;
    }
    m_offer = info;
    const QUrl notes(info.noteUrl);
    if (isRemotePage(notes)) {
        m_webView->show();
        m_webView->load(notes);
    } else {
        showNotesMessage(tr("New version:") + QLatin1Char(' ') + info.version.toHtmlEscaped());
    }
    m_versionNew->setText(info.version);
    m_newVersionArea->show();
    startDownload();
}

void qUpdater::startDownload()
{
    m_downloadState = kDownloading;
    m_image.clear();
    m_upgrade->setEnabled(false);
    m_refresh->hide();
    refreshStatusInfo(tr("Downloading, please wait..."));
    // A refused offer has been drawn by the failure it reported; a request
    // that could not go out has not.
    if (!requestFile(m_offer.fileUrl) && m_downloadState == kDownloading)
        networkError(0);
}

void qUpdater::askLoginForDownload()
{
    m_image.clear();
    m_downloadState = kNothingDownloaded;
    m_upgrade->setEnabled(false);
    refreshStatusInfo(tr("The server refused the download! Please log in again."), 1);
    m_refresh->show();
    // The session the server forgot is renewed here: while the main
    // controller sits in its loader no page offers a login.
    if (m_host.showLogin) {
        m_retryAfterLogin = true;
        m_host.showLogin();
    }
}

void qUpdater::onLoginOK(int)
{
    if (!m_retryAfterLogin)
        return;
    m_retryAfterLogin = false;
    if (!isVisible() || m_downloadState != kNothingDownloaded || m_offer.fileUrl.isEmpty() || upgradeFlag())
        return;
    startDownload();
}

void qUpdater::onLoginCanceled()
{
    // The refusal stays on the status line, with Refresh beside it.
    m_retryAfterLogin = false;
}

void qUpdater::watchOtherFlash()
{
    m_watching = true;
    m_upgrade->setEnabled(false);
    m_refresh->hide();
    m_result->hide();
    m_newVersionArea->hide();
    m_webView->setText(QString());
    // Leaving touches nothing either.
    m_exit->setEnabled(true);
    refreshStatusInfo(tr("Upgrading ,please wait..."));
    m_progressBar->setRange(0, 0);
    m_progressBar->show();
    m_watchTimer.start();
    showOtherFlash();
}

void qUpdater::showOtherFlash()
{
    if (!m_watching)
        return;
    if (m_engine.isUpgrading()) {
        if (m_engine.isTransferring()) {
            if (m_progressBar->maximum() == 0)
                m_progressBar->setRange(0, 100);
            const int progress = m_engine.progress();
            if (progress >= 0)
                m_progressBar->setValue(progress);
        }
        return;
    }
    // Its owner reports the outcome and its stall; this only shows it.
    m_watching = false;
    m_watchTimer.stop();
    m_progressBar->hide();
    const bool ok = m_engine.result() == 1;
    refreshStatusInfo(ok ? tr("Upgrade success! Please power cycle device!")
                         : tr("Upgrade failure! Please power cycle device and try again!"),
                      ok ? 2 : 1);
    showResultIcon(ok);
    m_refresh->show();
}

bool qUpdater::requestFile(const QString& fileUrl)
{
    FirmwareDataInfo offer = m_offer;
    offer.fileUrl = fileUrl;
    return m_download.start(offer);
}

void qUpdater::networkError(int)
{
    refreshStatusInfo(tr("Network error, Please "), 1);
    m_refresh->show();
    // The download is over. While the test request is out nothing has been
    // downloaded, so its failure leaves the same state.
    m_downloadState = kNothingDownloaded;
    offerKeptFirmware();
}

void qUpdater::downFileProgress(int percent)
{
    refreshStatusInfo(tr("Downloading ... %1%").arg(percent));
}

void qUpdater::rejectImage()
{
    m_image.clear();
    refreshStatusInfo(tr("Download error! Please"), 1);
    m_upgrade->setEnabled(false);
    m_downloadState = kNothingDownloaded;
    m_refresh->show();
}

void qUpdater::downloadFinished(const QByteArray& image)
{
    m_image = image;
    refreshStatusInfo(tr("Download successfully!"), 2);
    m_upgrade->setEnabled(connected());
    m_downloadState = kDownloaded;
    m_refresh->show();
}

void qUpdater::onReplayFinish()
{
    m_testMode = false;
}

void qUpdater::refreshProgress()
{
    if (m_watching)
        showOtherFlash();
    else
        m_flash->tick();
}

void qUpdater::refreshAppState()
{
    m_testMode = false;
    m_keysMatched = 0;
    m_product->setText(moduleName(m_moduleId));
    refreshVersionInfo();
    if (!upgradeFlag())
        m_exit->setEnabled(true);
    if (m_downloadState != kDownloading)
        cmdRefresh();
}

void qUpdater::refreshVersionInfo()
{
    const QByteArray key = versionKey(m_moduleId);
    const QString version = key.isEmpty() ? QString() : qAppModel::instance().value(key);
    m_versionCur->setText(version.isEmpty() ? QStringLiteral("--") : version);
}

void qUpdater::onUpgradeStartCheck()
{
    // The verify gets its own stall allowance.
    m_flash->restartStallCount();
    refreshStatusInfo(tr("Verifying the data, Please wait..."));
}

void qUpdater::onUpgradeCheckResult(int result)
{
    if (result == 0)
        refreshStatusInfo(tr("Verify Success!"), 2);
    else
        refreshStatusInfo(tr("Verify Failed!"), 1);
}

void qUpdater::onOpenUrl(const QUrl& url)
{
    if (!url.isValid() || url.isEmpty() || !QDesktopServices::openUrl(url))
        kel::log(kel::LogError, "Upgrade", "cannot open \"%s\" in the browser", qPrintable(url.toString()));
}

bool qUpdater::offerKeptFirmware()
{
    const QString folder = m_download.keptFolder();
    if (folder.isEmpty() || m_moduleId == 0 || m_downloadState != kNothingDownloaded || upgradeFlag())
        return false;
    kel::FirmwareStore store(folder);
    const QString running = qAppModel::instance().value(versionKey(m_moduleId));
    // A module in its loader, or not read yet, runs nothing to compare with.
    const bool runningKnown = !running.isEmpty() && running != QLatin1String("0") && running != QLatin1String("--");
    for (const kel::KeptFirmware& kept : store.forModule(m_moduleId)) {
        // Newest first: once one is older than the module's, all the rest are.
        if (runningKnown && kel::FirmwareStore::compareVersions(kept.version, running) < 0)
            break;
        QByteArray image;
        QString why;
        if (!store.load(kept, image, &why)) {
            kel::log(kel::LogError, "Upgrade", "%s", qPrintable(why));
            continue;
        }
        m_offer = FirmwareDataInfo();
        m_offer.moduleId = m_moduleId;
        m_offer.version = kept.version;
        m_offer.size = static_cast<int>(kept.size);
        m_offer.checksum = kept.md5;
        m_image = image;
        showNotesMessage(tr("Offline: kept firmware %1 of %2")
                             .arg(kept.version.toHtmlEscaped(), kept.date.toUTC().date().toString(Qt::ISODate)));
        m_versionNew->setText(kept.version);
        m_newVersionArea->show();
        m_downloadState = kDownloaded;
        m_upgrade->setEnabled(connected());
        m_refresh->show();
        return true;
    }
    return false;
}

void qUpdater::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const bool testUnderWay = m_testMode && m_download.isPending();
    if (!testUnderWay && key == kTestKeys[m_keysMatched]) {
        if (++m_keysMatched == 4) {
            m_keysMatched = 0;
            emit enterDebugMode();
        }
        return;
    }
    // A wrong key may itself begin the sequence again.
    m_keysMatched = (!testUnderWay && key == kTestKeys[0]) ? 1 : 0;
    if (key == kTestKeys[0] && !testUnderWay)
        return;
    QDialog::keyPressEvent(event);
}
