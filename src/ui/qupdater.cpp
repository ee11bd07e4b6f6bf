#include "ui/qupdater.h"

#include "config/qappmodel.h"
#include "debug/log.h"
#include "ui/dialogpresenter.h"
#include "ui/framedpanel.h"
#include "ui/messageboxlook.h"
#include "ui/qdebugmodecheckdlg.h"
#include "ui/qresources.h"
#include "ui/topdrag.h"
#include "ui/webpane.h"
#include "upgrade/devupgrade.h"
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
        const QString text = ok ? tr("Upgrade success! Please power cycle device!")
                                : tr("Upgrade failure! Please power cycle device and try again!");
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
        else
            rejectImage();
    });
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
    m_engine.reset();
    dropReply();

    qAppModel& model = qAppModel::instance();
    if (model.value("ssid").isEmpty() && m_uploader.hasServerConfig()) {
        if (m_host.showLogin)
            m_host.showLogin();
        return;
    }
    m_refresh->hide();
    if (m_uploader.checkFirmware(m_moduleId)) {
        showNotesMessage(tr("Checking for %1 firmware updates, please wait...").arg(moduleName(m_moduleId)));
        m_versionNew->clear();
    } else {
        m_refresh->show();
        refreshStatusInfo(tr("Network error! Please"), 1);
        m_uploader.fetchServerConfig();
    }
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
    qAppModel::instance().setWorkState(qAppModel::kWorkIdle);
    m_moduleId = 0;
    m_downloadState = kNothingDownloaded;
    dropReply();
    m_result->hide();
    QDialog::done(QDialog::Rejected);
}

void qUpdater::doEnterDebugMode()
{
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
}

void qUpdater::refreshStatusInfo(const QString& text)
{
    refreshStatusInfo(text, 0);
}

void qUpdater::onFirmwareCheckResult(const FirmwareDataInfo& info)
{
    if (!isVisible() || info.moduleId != m_moduleId || upgradeFlag())
        return;
    if (m_downloadState == kDownloading || m_downloadState == kDownloaded) {
        kel::log(kel::LogInfo, "Download", "Downloading Status:%d", m_downloadState);
        return;
    }
    m_result->hide();
    if (info.size <= 0) {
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
    m_downloadState = kDownloading;
    m_image.clear();
    requestFile(info.fileUrl);
    refreshStatusInfo(tr("Downloading, please wait..."));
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
