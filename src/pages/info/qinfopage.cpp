/*
 * Runs the info page: it shows the connected gimbal's serial number, the logged-in user, the
 * software version and the server's answers, and routes login, update and announcement clicks to
 * windows supplied through setHost. Identity frames arrive on the listener thread in takeFrame,
 * which stores the serial behind a flag guarded by frameLock; refreshUi later copies it out on the
 * GUI thread. Two other device records are decoded straight into the global data cache. Uploader
 * signals fill in the update button, the latest-version button and the online-help link. A
 * process-wide flag lets only the first login of the run start the news, document and software
 * checks.
 */
#include "pages/info/qinfopage.h"

#include "codec/commandids.h"
#include "codec/framecodec.h"
#include "codec/replycheck.h"
#include "config/qappmodel.h"
#include "debug/log.h"
#include "model/devicesession.h"
#include "model/globaldatacache.h"
#include "online/datauploader.h"
#include "ui/dialogpresenter.h"
#include "ui/newsletter.h"
#include "ui/qlogin.h"
#include "ui/qresources.h"
#include "ui/qsoftwareupdater.h"
#include "ui_qinfopage.h"

#include <QDesktopServices>
#include <QEvent>
#include <QMutexLocker>
#include <QUrl>

#include <optional>
#include <utility>

namespace cmd = kel::cmd;

namespace {

// Tag for this page's log lines.
const char kLogTag[] = "Info";
// Red bold style applied to the tip label each time a tip is shown.
const QString kTipStyle = QStringLiteral("QLabel {font:bold 12px \"Arial\";color:red}");

} // namespace

// Set when the program starts; the first login of the run clears it.
std::atomic<bool> qInfoPage::s_loginFollowUpPending{true};

// Function-local static, built on first use; both the latest-version button's tooltip and its
// click use it.
const QString& qInfoPage::makerWebAddress()
{
    static const QString address = QStringLiteral("https://www.stelvar.invalid/");
    return address;
}

qInfoPage::qInfoPage(QWidget* parent, int helpWidth, int helpOnRight, int kind)
    : qPageTemplate(parent, helpWidth, helpOnRight, kind), m_ui(std::make_unique<Ui::qInfoPage>())
{
    m_ui->setupUi(pageArea());
    setTitle(tr("Info"), nullptr, QStringLiteral("Info"));
    setWhatsThis(QStringLiteral("Info"));

    connect(this, &qPageTemplate::signal_PageTick, this, &qInfoPage::PageTick);
    connect(this, &qPageTemplate::signal_EnterSubPage, this, &qInfoPage::PageEnter);
    connect(this, &qPageTemplate::signal_LeaveSubPage, this, &qInfoPage::PageLeave);
    // Single-shot: a shown tip hides itself kTipShownMs after the latest text arrived.
    m_tipTimer.setSingleShot(true);
    m_tipTimer.setInterval(kTipShownMs);
    connect(&m_tipTimer, &QTimer::timeout, this, &qInfoPage::hideTipText);

    connect(m_ui->pushButton_news, &QPushButton::clicked, this, &qInfoPage::onShowNewsletterButtonClicked);
    connect(m_ui->pushButton_change_user, &QPushButton::clicked, this, &qInfoPage::onLoginButtonClicked);
    connect(m_ui->pushButton_soft_update, &QPushButton::clicked, this, &qInfoPage::onSoftwareUpdateButtonClicked);
    connect(m_ui->pushButton_server_latest, &QPushButton::clicked, this, &qInfoPage::onLatestVersionButtonClicked);
    // Without an uploader instance the three server results never reach this page.
    if (DataUploader* uploader = DataUploader::instance()) {
        connect(uploader, &DataUploader::softwareCheckResult, this, &qInfoPage::onSoftwareCheckResult);
        connect(uploader, &DataUploader::latestVersion, this, &qInfoPage::onLatestVersinFound);
        connect(uploader, &DataUploader::serverAddressStatus, this, &qInfoPage::onGetAddressResult);
    }
    // The three link-like buttons get hover underlining from eventFilter.
    for (QWidget* w :
         {static_cast<QWidget*>(m_ui->pushButton_server_latest), static_cast<QWidget*>(m_ui->pushButton_soft_update),
          static_cast<QWidget*>(m_ui->pushButton_change_user)})
        w->installEventFilter(this);

    // Start state: no tip, no online-help link until an address arrives, and no latest-version
    // button until versions are found.
    m_ui->label_tip->hide();
    m_ui->label_onlinehelp->hide();
    m_ui->pushButton_server_latest->hide();
    m_ui->pushButton_change_user->setText(tr("Login"));
    // The software version is read from the app model once, at construction.
    m_ui->software_version->setText(qAppModel::instance().value("software"));
    m_ui->pushButton_soft_update->setText(tr("No updates"));
}

qInfoPage::~qInfoPage()
{
    if (kel::DevIo* io = devIo())
        io->removeListener(this);
}

void qInfoPage::setHost(const Host& host)
{
    // The previous login window's signals to this page are cut first, so swapping hosts does not
    // deliver each login result twice.
    if (m_host.login)
        disconnect(m_host.login, nullptr, this, nullptr);
    m_host = host;
    if (m_host.login) {
        connect(m_host.login, &qLogin::loginCanceled, this, &qInfoPage::onLoginCanceled);
        connect(m_host.login, &qLogin::signal_LoginOK, this, &qInfoPage::onLoginOK);
    }
}

QLabel* qInfoPage::tipLabel() const
{
    return m_ui->label_tip;
}
QLabel* qInfoPage::currentUserLabel() const
{
    return m_ui->qCurUser;
}
QLabel* qInfoPage::serialNumberLabel() const
{
    return m_ui->label_sn;
}
QLabel* qInfoPage::onlineHelpLabel() const
{
    return m_ui->label_onlinehelp;
}
QPushButton* qInfoPage::loginButton() const
{
    return m_ui->pushButton_change_user;
}
QPushButton* qInfoPage::newsButton() const
{
    return m_ui->pushButton_news;
}
QPushButton* qInfoPage::softwareUpdateButton() const
{
    return m_ui->pushButton_soft_update;
}
QPushButton* qInfoPage::latestVersionButton() const
{
    return m_ui->pushButton_server_latest;
}

bool qInfoPage::loginFollowUpPending()
{
    // The flag is static and atomic, so every info page and thread sees the same pending state.
    return s_loginFollowUpPending.load();
}

void qInfoPage::resetLoginFollowUp()
{
    // Makes the next successful login run the follow-up checks again.
    s_loginFollowUpPending.store(true);
}

// ---------------------------------------------------------------- visibility and tips

void qInfoPage::PageTick() {}

void qInfoPage::PageEnter()
{
    // Connected only while the page is shown and only once, because the handle is kept until
    // PageLeave drops it.
    if (m_host.tipSource && !m_tipConnection)
        m_tipConnection =
            connect(m_host.tipSource, SIGNAL(signal_showTipText(QString)), this, SLOT(onShowTipText(QString)));
    // Asked on every entry: another gimbal may have been plugged in since.
    if (kel::DevIo* io = devIo())
        io->sendCommand(cmd::ReadIdentity);
}

void qInfoPage::PageLeave()
{
    m_ui->label_tip->hide();
    // The handle is cleared afterwards so the next PageEnter connects again.
    if (m_tipConnection)
        disconnect(m_tipConnection);
    m_tipConnection = {};
}

void qInfoPage::onShowTipText(const QString& text)
{
    m_ui->label_tip->setText(text);
    m_ui->label_tip->setStyleSheet(kTipStyle);
    m_ui->label_tip->show();
    // start() on the running single-shot timer restarts it, so the tip stays kTipShownMs after the
    // latest text.
    m_tipTimer.start();
}

void qInfoPage::hideTipText()
{
    m_ui->label_tip->hide();
}

bool qInfoPage::eventFilter(QObject* watched, QEvent* event)
{
    // Enter underlines a watched widget and Leave removes the underline, with italic forced off
    // each time; the event still goes on to the base class's filter.
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        if (auto* w = qobject_cast<QWidget*>(watched)) {
            QFont font = w->font();
            font.setItalic(false);
            font.setUnderline(event->type() == QEvent::Enter);
            w->setFont(font);
        }
    }
    return qPageTemplate::eventFilter(watched, event);
}

// ---------------------------------------------------------------- the main window's operations

void qInfoPage::showTip(const QString& text)
{
    // With no host callback the tip is shown on this page's own label instead.
    if (m_host.showTip)
        m_host.showTip(text);
    else
        onShowTipText(text);
}

void qInfoPage::showLogin()
{
    // Without a host login callback the request is dropped.
    if (m_host.showLogin)
        m_host.showLogin();
}

QString qInfoPage::networkErrorText() const
{
    const qResources* res = qResources::instance();
    // Falls back to a built-in message when no resources object exists.
    return res ? res->networkErrorText()
               : tr("Network error,please check you connection to the internet and restart the application! ");
}

bool qInfoPage::hasServerConfig() const
{
    const DataUploader* uploader = DataUploader::instance();
    // False both when there is no uploader and when it has no server config.
    return uploader && uploader->hasServerConfig();
}

// ---------------------------------------------------------------- login

void qInfoPage::onLoginButtonClicked()
{
    if (hasServerConfig())
        showLogin();
    else
        showTip(networkErrorText());
}

// Canceling a login leaves the page as it is.
void qInfoPage::onLoginCanceled() {}

void qInfoPage::onLoginOK(int type)
{
    // The labels change on every successful login; the follow-up checks run only when the flag is
    // still set.
    m_ui->qCurUser->setText(qAppModel::instance().value("currentloginUser"));
    m_ui->pushButton_change_user->setText(tr("Change User"));
    // exchange(false) reads and clears in one step, so of several logins only the first of the
    // run, or the first after resetLoginFollowUp, goes on.
    if (!s_loginFollowUpPending.exchange(false))
        return;
    DataUploader* uploader = DataUploader::instance();
    // With no uploader the flag is still cleared, so later logins do not retry the checks.
    if (!uploader)
        return;
    // The requests go out back to back and may reach the server in any
    // order; these lines keep the order they were sent in.
    kel::log(kel::LogInfo, kLogTag, "login %d: checking announcements", type);
    uploader->checkNews();
    kel::log(kel::LogInfo, kLogTag, "login %d: checking help documents", type);
    uploader->checkDocs();
    kel::log(kel::LogInfo, kLogTag, "login %d: checking software", type);
    uploader->checkSoftware();
}

// ---------------------------------------------------------------- software and announcements

void qInfoPage::onSoftwareUpdateButtonClicked()
{
    qAppModel& model = qAppModel::instance();
    if (model.value("login_server_url").isEmpty())
        showTip(networkErrorText());
    // Without an ssid in the model the user is asked to log in and the dialog is not opened.
    if (model.value("ssid").isEmpty()) {
        showTip(tr("Please login first! "));
        showLogin();
        return;
    }
    // Opened only when the host supplied an updater that is not already visible, so repeated
    // clicks do not present it again.
    if (qSoftwareUpdater* dialog = m_host.softwareUpdater; dialog && !dialog->isVisible()) {
        // Modal for the user, without a nested event loop: replies keep
        // arriving while it is open.
        presentDialog(dialog);
    }
}

void qInfoPage::onSoftwareCheckResult(const SoftwareInfo& info)
{
    qSoftwareUpdater* dialog = m_host.softwareUpdater;
    // An empty version means no update is offered; the button keeps the text it last showed.
    if (info.version.isEmpty()) {
        if (dialog)
            dialog->showNoUpdates();
        return;
    }
    // The button shows the newest version even when no dialog was supplied.
    m_ui->pushButton_soft_update->setText(tr("New version:") + info.version);
    if (dialog)
        dialog->showUpdate(info);
}

void qInfoPage::onShowNewsletterButtonClicked()
{
    if (!hasServerConfig())
        showTip(networkErrorText());
    if (qAppModel::instance().value("ssid").isEmpty()) {
        showTip(tr("Please login first! "));
        showLogin();
        return;
    }
    // Presented only when the host supplied the window and it is not already visible.
    if (newsletter* window = m_host.newsLetter; window && !window->isVisible())
        presentDialog(window);
}

// ---------------------------------------------------------------- server addresses and versions

void qInfoPage::onGetAddressResult(int code)
{
    // Only code 0 is acted on; any other code leaves the link as it was.
    if (code != 0)
        return;
    const QString address = qAppModel::instance().value("online_help_info_url");
    QLabel* label = m_ui->label_onlinehelp;
    if (address.isEmpty()) {
        label->hide();
        return;
    }
    // The address is HTML-escaped before it goes into the href, so quotes or angle brackets in it
    // cannot break the rich-text link.
    label->setText(QStringLiteral("<a href=\"") + address.toHtmlEscaped() + QStringLiteral("\">") + tr("OnLine Help") +
                   QStringLiteral("</a>"));
    label->setToolTip(address);
    label->show();
}

void qInfoPage::onLatestVersinFound(const QString& fwVer, const QString& softVer)
{
    // Both versions must be known; if either is empty the button stays as it was.
    if (fwVer.isEmpty() || softVer.isEmpty())
        return;
    QPushButton* button = m_ui->pushButton_server_latest;
    button->setText(tr("Latest Firmware:") + fwVer + QStringLiteral("   ") + tr("Matching software:") + softVer);
    button->setToolTip(makerWebAddress());
    button->show();
}

void qInfoPage::onLatestVersionButtonClicked()
{
    // A failure to open the browser is only logged.
    if (!QDesktopServices::openUrl(QUrl(makerWebAddress())))
        kel::log(kel::LogError, kLogTag, "cannot open \"%s\" in the browser", qPrintable(makerWebAddress()));
}

// ---------------------------------------------------------------- device replies

bool qInfoPage::takeFrame(const uint8_t* frame)
{
    // Dispatches by the frame's command id; frames of other commands are ignored.
    switch (kel::frameCommandId(frame)) {
    case cmd::IdentityReply:
        // A serial that cannot be read from the frame leaves the stored serial and flag untouched.
        if (std::optional<QString> serial = DeviceSession::serialNumberOf(frame)) {
            m_serialNumber = std::move(*serial);
            m_identityFlag = true;
        }
        break;
    case cmd::DeviceRecord257: {
        // Decoded into a fixed-size buffer and stored in the global cache only when decodeReply
        // succeeds; a failed decode keeps the cache's previous value.
        kel::GlobalDataCache::Reply0257 data{};
        if (kel::decodeReply(frame, cmd::DeviceRecord257, data.data(), static_cast<int>(data.size())))
            kel::GlobalDataCache::instance().setReply0257(data.data(), data.size());
        break;
    }
    case cmd::DeviceRecord602: {
        std::array<uint8_t, 12> data{};
        if (kel::decodeReply(frame, cmd::DeviceRecord602, data.data(), static_cast<int>(data.size())))
            kel::GlobalDataCache::instance().setReply0602(data.data(), data.size());
        break;
    }
    default: break;
    }
    // Returns whether an identity is still waiting for refreshUi, including one stored by an
    // earlier frame that has not been shown yet.
    return m_identityFlag;
}

void qInfoPage::refreshUi()
{
    QString serial;
    {
        QMutexLocker lock(&frameLock());
        // The flag is consumed under the lock, so each stored identity updates the label once;
        // with none pending the label keeps its text.
        if (!std::exchange(m_identityFlag, false))
            return;
        serial = m_serialNumber;
    }
    // The model's "sn" is the device session's: it belongs to the connected
    // gimbal, not to this page's last look at it.
    m_ui->label_sn->setText(serial.isEmpty() ? QStringLiteral("--") : serial);
}
