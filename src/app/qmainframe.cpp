#include "app/qmainframe.h"

#include "config/appsettings.h"
#include "config/docfolders.h"
#include "config/errorexplanation.h"
#include "config/globalcfg.h"
#include "config/language.h"
#include "config/qappmodel.h"
#include "debug/log.h"
#include "model/globaldatacache.h"
#include "online/datauploader.h"
#include "online/sessionlink.h"
#include "pages/qtabpage.h"
#include "protocol/qcmdqueue.h"
#include "protocol/qconnector.h"
#include "upgrade/devupgrade.h"
#include "ui/messageboxlook.h"
#include "ui/navigation.h"
#include "ui/newsletter.h"
#include "ui/qimagebutton.h"
#include "ui/qlogin.h"
#include "ui/qmessagewin.h"
#include "ui/qpagebutton.h"
#include "ui/qresources.h"
#include "ui/qsoftwareupdater.h"
#include "ui/qupdater.h"
#include "ui/setbackgroundimage.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <memory>

namespace {

constexpr int kTipShownMs = 10000;

// The flight controller's mode byte and fail-safe flag, which the hidden
// mode label shows. This product's gimbal never sends them, so the record
// stays zero; it is the third one of the cache (two bytes).
constexpr size_t kModeRecord = 2;

const QString kWhite = QStringLiteral("color:white");

QString catalogue(qResources::Image image)
{
    const qResources* res = qResources::instance();
    return res ? res->image(image) : QString();
}

QWidget* namedWidget(const char* name, QWidget* parent)
{
    auto* w = new QWidget(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

QHBoxLayout* tightRow(QWidget* owner)
{
    auto* row = new QHBoxLayout(owner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    return row;
}

void showImage(QLabel* label, const QString& image)
{
    const QPixmap pixmap = loadThemePixmap(image);
    if (!pixmap.isNull()) {
        label->setPixmap(pixmap);
        label->setFixedSize(logicalSize(pixmap));
    }
}

} // namespace

qMainFrame::qMainFrame(DeviceSession& session, const AppContext& context, QWidget* parent)
    : QWidget(parent), m_session(session), m_context(context)
{
    buildWidgetTree();
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);
    m_languageName = qAppModel::instance().value("language");
    m_warningBox = new QMessageBox(this);
    m_warningBox->setIcon(QMessageBox::Warning);
    m_warningBox->setStandardButtons(QMessageBox::Ok);
    m_warningBox->setModal(true);
    applyMessageBoxLook(m_warningBox);
    m_login = new qLogin(this);
    connect(m_login, &qLogin::signal_LoginOK, this, &qMainFrame::onLoginOK);
    createUpdater();
    m_softwareUpdater = new qSoftwareUpdater(this);
    m_newsletter = new newsletter(this);
    connectServerClient();
    decorate();
    connectSignals();
}

qMainFrame::~qMainFrame() = default;

void qMainFrame::createUpdater()
{
    DataUploader* uploader = DataUploader::instance();
    kel::DevUpgrade* engine = kel::DevUpgrade::instance();
    if (!uploader || !engine)
        return;
    qUpdater::Host host;
    host.connection = qConnector::instance();
    host.connected = [] {
        const qConnector* connector = qConnector::instance();
        return connector && connector->isConnected();
    };
    host.showLogin = [this] { showLogin(); };
    host.enableNavigation = [this] { m_session.setNavigation(true); };
    m_updater = new qUpdater(*engine, *uploader, host, this);
}

// ---------------------------------------------------------------- building

void qMainFrame::buildWidgetTree()
{
    QFont arial = font();
    arial.setFamily(QStringLiteral("Arial"));
    setFont(arial);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->setSizeConstraint(QLayout::SetFixedSize);

    m_barMenu = namedWidget("barMenu", this);
    auto* bar = tightRow(m_barMenu);
    m_itemLogo = new QLabel(m_barMenu);
    m_itemLogo->setObjectName(QStringLiteral("itemLogo"));
    m_itemTitle = new QLabel(m_barMenu);
    m_itemTitle->setObjectName(QStringLiteral("itemTitle"));
    m_itemMenus = namedWidget("itemMenus", m_barMenu);
    m_itemButtons = namedWidget("itemButtons", m_barMenu);
    m_itemMin = new qImageButton(m_itemButtons);
    m_itemMin->setObjectName(QStringLiteral("itemMin"));
    m_itemExit = new qImageButton(m_itemButtons);
    m_itemExit->setObjectName(QStringLiteral("itemExit"));
    auto* buttons = tightRow(m_itemButtons);
    buttons->addWidget(m_itemMin);
    buttons->addWidget(m_itemExit);
    bar->addWidget(m_itemLogo);
    bar->addWidget(m_itemTitle);
    bar->addStretch(1);
    bar->addWidget(m_itemMenus);
    bar->addWidget(m_itemButtons);
    root->addWidget(m_barMenu);

    m_body = namedWidget("body", this);
    auto* body = tightRow(m_body);
    m_bodyLeft = namedWidget("bodyLeft", m_body);
    m_bodyContent = namedWidget("bodyContent", m_body);
    m_bodyRight = namedWidget("bodyRight", m_body);
    auto* content = new QVBoxLayout(m_bodyContent);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    m_pageTabButton = namedWidget("pageTabButton", m_bodyContent);
    auto* tabGrid = new QGridLayout(m_pageTabButton);
    tabGrid->setContentsMargins(0, 0, 0, 0);
    tabGrid->setSpacing(0);
    m_pageTabLeft = namedWidget("pageTabLeft", m_pageTabButton);
    m_pageTabTop = namedWidget("pageTabTop", m_pageTabButton);
    m_pageTabContent = namedWidget("pageTabContent", m_pageTabButton);
    m_pageTabBottom = namedWidget("pageTabBottom", m_pageTabButton);
    m_pageTabRight = namedWidget("pageTabRight", m_pageTabButton);
    tabGrid->addWidget(m_pageTabLeft, 0, 0, 3, 1);
    tabGrid->addWidget(m_pageTabTop, 0, 1);
    tabGrid->addWidget(m_pageTabContent, 1, 1);
    tabGrid->addWidget(m_pageTabBottom, 2, 1);
    tabGrid->addWidget(m_pageTabRight, 0, 2, 3, 1);
    m_pageCur = namedWidget("pageCur", m_bodyContent);
    m_pageCur->setStyleSheet(QStringLiteral("#pageCur{background-color: rgb(255, 255, 255);}"));
    content->addWidget(m_pageTabButton);
    content->addWidget(m_pageCur);
    body->addWidget(m_bodyLeft);
    body->addWidget(m_bodyContent);
    body->addWidget(m_bodyRight);
    root->addWidget(m_body);

    m_footer = namedWidget("footer", this);
    auto* footer = tightRow(m_footer);
    m_barStatus = namedWidget("barStatus", m_footer);
    footer->addWidget(m_barStatus);
    auto* status = tightRow(m_barStatus);
    m_itemStatusLeft = namedWidget("itemStatusLeft", m_barStatus);
    m_itemStatusMid = namedWidget("itemStatusMid", m_barStatus);
    m_itemStatusRight = namedWidget("itemStatusRight", m_barStatus);
    status->addWidget(m_itemStatusLeft);
    status->addWidget(m_itemStatusMid, 1);
    status->addWidget(m_itemStatusRight);
    root->addWidget(m_footer);

    connect(m_itemExit, &QPushButton::clicked, this, &QWidget::close);
    connect(m_itemMin, &QPushButton::clicked, this, &QWidget::showMinimized);
}

void qMainFrame::decorate()
{
    const qResources* res = qResources::instance();
    setBackgroundImage(m_bodyLeft, catalogue(qResources::BodyLeft), true);
    setBackgroundImage(m_bodyRight, catalogue(qResources::BodyRight), true);
    setBackgroundImage(m_pageTabLeft, catalogue(qResources::PageTabBorderLeft), true);
    setBackgroundImage(m_pageTabRight, catalogue(qResources::PageTabBorderRight), true);
    setBackgroundImage(m_pageTabTop, catalogue(qResources::PageTabBorderTop), true);
    setBackgroundImage(m_pageTabBottom, catalogue(qResources::PageTabBorderBottom), true);
    setBackgroundImage(m_pageTabContent, catalogue(qResources::TabContent), true);
    setBackgroundImage(m_barStatus, catalogue(qResources::Status), true);
    setBackgroundImage(m_barMenu, catalogue(qResources::Title), true);
    showImage(m_itemLogo, QStringLiteral(":/Utility/res/logo_") + GlobalCfg::instance().product()
                              + QStringLiteral(".png"));
    m_itemTitle->setText(tr("Assistant") + QLatin1Char(' ') + GlobalCfg::instance().softwareVersion());
    m_itemTitle->setStyleSheet(QStringLiteral("QLabel {color: rgb(190, 190, 190); font: normal 13px;}"));
    m_itemTitle->setContentsMargins(6, 0, 0, 0);

    buildLanguageMenu();

    m_itemMin->setImages(catalogue(qResources::MinimizeNormal), catalogue(qResources::MinimizeHover),
                         catalogue(qResources::MinimizeFocus));
    m_itemExit->setImages(catalogue(qResources::ExitNormal), catalogue(qResources::ExitHover),
                          catalogue(qResources::ExitFocus));
    for (qImageButton* b : {m_itemMin, m_itemExit}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setFixedSize(b->sizeHint());
    }
    m_itemMin->setToolTip(tr("Minimize"));
    m_itemExit->setToolTip(tr("Close"));

    // The tab row: scroll arrows at both ends of the tab content, the tab
    // buttons on a strip between them.
    auto* scrollUp = new qImageButton(m_pageTabContent);
    scrollUp->setObjectName(QStringLiteral("pageScrollUp"));
    scrollUp->setImages(catalogue(qResources::ScrollUpNormal), catalogue(qResources::ScrollUpHover),
                        catalogue(qResources::ScrollUpPressed));
    auto* scrollDown = new qImageButton(m_pageTabContent);
    scrollDown->setObjectName(QStringLiteral("pageScrollDown"));
    scrollDown->setImages(catalogue(qResources::ScrollDownNormal), catalogue(qResources::ScrollDownHover),
                          catalogue(qResources::ScrollDownPressed));
    m_tabStrip = new TabStrip(m_pageTabContent);
    m_tabStrip->setObjectName(QStringLiteral("pageTabStrip"));
    m_tabStrip->setFixedSize(std::max(0, m_pageTabContent->width() - scrollUp->width() - scrollDown->width()),
                             m_pageTabContent->height());
    m_tabStrip->setScrollButtons(scrollUp, scrollDown);
    scrollUp->setFixedSize(scrollUp->sizeHint());
    scrollDown->setFixedSize(scrollDown->sizeHint());
    auto* row = tightRow(m_pageTabContent);
    row->addWidget(scrollUp);
    row->addWidget(m_tabStrip);
    row->addWidget(scrollDown);

    // The content area takes what the sides, the title, the tab row and the
    // status bar leave.
    const int contentWidth = std::max(0, m_barMenu->width() - m_bodyLeft->width() - m_bodyRight->width());
    const int contentHeight = std::max(0, m_bodyLeft->height() - m_pageTabLeft->height());
    m_pageCur->setFixedSize(contentWidth, contentHeight);

    buildStatusBar();
    if (res)
        setWindowIcon(QIcon(res->windowIcon()));
    setFixedSize(sizeHint());
}

void qMainFrame::buildLanguageMenu()
{
    m_languageButton = new QPushButton(m_itemMenus);
    m_languageButton->setObjectName(QStringLiteral("languageButton"));
    m_languageButton->setFlat(true);
    m_languageButton->setFocusPolicy(Qt::NoFocus);
    m_languageButton->setStyleSheet(QStringLiteral("background:rgb(29,29,29);color:white;border:0px;"));
    m_languageButton->setCursor(Qt::PointingHandCursor);
    auto* row = tightRow(m_itemMenus);
    row->setContentsMargins(0, 0, 10, 0);
    row->addWidget(m_languageButton);

    m_languageMenu = new QMenu(tr("Language"), this);
    m_languageMenu->setStyleSheet(QStringLiteral("background:rgb(29,29,29);color:white"));
    m_languageGroup = new QActionGroup(this);
    m_languageGroup->setExclusive(true);

    QList<LanguageEntry> entries;
    const QString configPath = m_context.dataFolder + QStringLiteral("/config.xml");
    switch (readLanguageList(configPath, entries)) {
    case LanguageListStatus::ParseError:
        kel::print("Error:config file parse error,language set failed!\n");
        break;
    case LanguageListStatus::Missing:
    case LanguageListStatus::Ok:
        break;
    }
    for (const LanguageEntry& entry : entries) {
        QAction* action = m_languageMenu->addAction(entry.menuText);
        action->setCheckable(true);
        action->setWhatsThis(entry.shortName);
        action->setData(entry.file);
        m_languageGroup->addAction(action);
        connect(action, &QAction::triggered, this, &qMainFrame::OnLanguageItemChanged);
        if (entry.shortName == m_languageName && !m_languageGroup->checkedAction()) {
            action->setChecked(true);
            m_languageButton->setText(entry.menuText
                                      + (entry.menuText == QLatin1String("English") ? QStringLiteral(" ")
                                                                                    : QStringLiteral("(Language) ")));
        }
    }
    if (m_languageMenu->actions().isEmpty()) {
        m_languageButton->hide();
        return;
    }
    if (m_languageButton->text().isEmpty())
        m_languageButton->setText(QStringLiteral("Language "));
    connect(m_languageButton, &QPushButton::clicked, this, [this] {
        m_languageMenu->popup(m_languageButton->mapToGlobal(QPoint(0, m_languageButton->height())));
    });
}

void qMainFrame::buildStatusBar()
{
    auto* left = tightRow(m_itemStatusLeft);
    left->setContentsMargins(8, 0, 0, 0);
    left->setSpacing(6);
    m_connectIndicator = new QLabel(m_itemStatusLeft);
    m_connectIndicator->setObjectName(QStringLiteral("connectIndicator"));
    showImage(m_connectIndicator, catalogue(qResources::Disconnect));
    m_connectIndicator->setToolTip(tr("Gimbal connection"));
    m_trafficIndicator = new QLabel(m_itemStatusLeft);
    m_trafficIndicator->setObjectName(QStringLiteral("trafficIndicator"));
    // Traffic blinks up to 25 times a second: both pictures are made once
    // and the label's size fixed once, so a blink is a repaint of 22 pixels
    // rather than a file read and a look at the status bar's layout.
    m_trafficBusyPixmap = loadThemePixmap(catalogue(qResources::Recv));
    m_trafficIdlePixmap = loadThemePixmap(catalogue(qResources::Send));
    if (!m_trafficIdlePixmap.isNull()) {
        m_trafficIndicator->setPixmap(m_trafficIdlePixmap);
        m_trafficIndicator->setFixedSize(logicalSize(m_trafficIdlePixmap));
    }
    m_trafficIndicator->setToolTip(tr("Data traffic"));
    m_trafficIdle = true;
    left->addWidget(m_connectIndicator);
    left->addWidget(m_trafficIndicator);
    m_trafficTimer.setSingleShot(true);
    m_trafficTimer.setInterval(kTrafficBlinkMs);
    connect(&m_trafficTimer, &QTimer::timeout, this, &qMainFrame::_shutCommunitcation);

    auto* mid = tightRow(m_itemStatusMid);
    mid->setContentsMargins(12, 0, 12, 0);
    mid->setSpacing(6);
    m_modeLabel = new QLabel(tr("MODE:"), m_itemStatusMid);
    m_modeValue = new QLabel(tr("N/A"), m_itemStatusMid);
    m_mcOutputLabel = new QLabel(tr("MC OUTPUT:"), m_itemStatusMid);
    m_mcOutputValue = new QLabel(tr("ON"), m_itemStatusMid);
    // Flight-controller values: kept up to date, never shown by this product.
    for (QLabel* l : {m_modeLabel, m_modeValue, m_mcOutputLabel, m_mcOutputValue}) {
        l->setStyleSheet(kWhite);
        l->hide();
        mid->addWidget(l);
    }
    // Tips reach the pages through signal_showTipText; the status bar shows
    // the latest one too, so a tip is seen whichever page is open.
    m_tipLabel = new QLabel(m_itemStatusMid);
    m_tipLabel->setObjectName(QStringLiteral("tipLabel"));
    m_tipLabel->setStyleSheet(QStringLiteral("QLabel {color: rgb(255, 190, 60); font: bold 12px;}"));
    m_tipLabel->hide();
    mid->addStretch(1);
    mid->addWidget(m_tipLabel);
    mid->addStretch(1);
    m_tipTimer.setSingleShot(true);
    m_tipTimer.setInterval(kTipShownMs);
    connect(&m_tipTimer, &QTimer::timeout, m_tipLabel, &QWidget::hide);

    auto* right = tightRow(m_itemStatusRight);
    right->setContentsMargins(0, 0, 8, 0);
    m_errorButton = new QPushButton(m_itemStatusRight);
    m_errorButton->setObjectName(QStringLiteral("errorButton"));
    m_errorButton->setFlat(true);
    m_errorButton->setAttribute(Qt::WA_TranslucentBackground);
    m_errorButton->setFocusPolicy(Qt::NoFocus);
    m_errorButton->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
    m_errorButton->setToolTip(tr("Click here for details"));
    m_errorButton->hide();
    right->addWidget(m_errorButton);
    connect(m_errorButton, &QPushButton::clicked, this, &qMainFrame::onErrorButtonClicked);

    m_heartbeat.setInterval(kHeartbeatMs);
    connect(&m_heartbeat, &QTimer::timeout, this, &qMainFrame::_porcessheardbeat);
    m_heartbeat.start();
}

void qMainFrame::connectSignals()
{
    if (qConnector* connector = qConnector::instance()) {
        connect(connector, &qConnector::connectionChanged, this, &qMainFrame::_changeConnection);
        connect(connector, &qConnector::dataTransfer, this, &qMainFrame::_dataTransfer);
        connect(connector, &qConnector::connectFail, this, &qMainFrame::onConnectFail);
        connect(connector, &qConnector::deviceAbnormal, this, &qMainFrame::enterForceUpgrade);
    }
    // The session's findings, relayed under the window's own signal names;
    // those emitted on the listener thread arrive here queued.
    connect(&m_session, &DeviceSession::firmwareMismatch, this, &qMainFrame::fwVersionCheck);
    connect(&m_session, &DeviceSession::versionsKnown, this, &qMainFrame::devValueChanged);
    connect(&m_session, &DeviceSession::checkFirmwareUpdates, this, &qMainFrame::checkFirmwareUpdates);
    connect(&m_session, &DeviceSession::focusUpgradePage, this, [this] { focusPage(1); });
    connect(&m_session, &DeviceSession::showTip, this, &qMainFrame::showTip);
    if (const qResources* res = qResources::instance()) {
        setWindowIcon(QIcon(res->windowIcon()));
        setWindowTitle(res->appTitle());
    } else {
        setWindowTitle(GlobalCfg::instance().product());
    }
    if (qCmdQueue* queue = qCmdQueue::instance()) {
        connect(queue, &qCmdQueue::posChanged, this, &qMainFrame::QMainFramePosChange);
        connect(queue, &qCmdQueue::queuefinished, this, &qMainFrame::QMainFrameQueueFinished);
    }
    connect(this, &qMainFrame::devValueChanged, this, &qMainFrame::onUpdate);
    m_messageWin = new qMessageWin(this);
    connect(this, &qMainFrame::showErrorMessage, this, &qMainFrame::onShowErrorMessage);

    connect(&NavigationGate::instance(), &NavigationGate::s_navigator_disabled, this,
            &qMainFrame::s_navigator_disabled);
    connect(this, &qMainFrame::signal_showTipText, this, [this](const QString& text) {
        m_tipLabel->setText(text.trimmed());
        m_tipLabel->setVisible(!text.trimmed().isEmpty());
        m_tipTimer.start();
    });
}

void qMainFrame::setOnlineServices(const OnlineServices& services)
{
    m_session.setOnlineServices(services);
}

void qMainFrame::connectServerClient()
{
    DataUploader* uploader = DataUploader::instance();
    if (!uploader)
        return;
    // The configuration's status reaches doAutoLogin through the session,
    // which keeps the retries.
    ::connectServerClient(m_session, *uploader);
    // The session asks the dialog; set after the client's services, which
    // keep theirs.
    OnlineServices services = m_session.onlineServices();
    QPointer<qLogin> login = m_login;
    services.loggedIn = [login] { return login && login->isLoggedIn(); };
    services.showLogin = [login](bool automatic) {
        if (!login)
            return;
        if (automatic)
            login->tryStoredLogin();
        else
            login->showLoginDlg();
    };
    m_session.setOnlineServices(services);
    connect(uploader, &DataUploader::showNewsLetter, this,
            qOverload<const QString&, int>(&qMainFrame::onShowNewsLetter));
    // Queued: the notice's own event loop must not run inside the reply
    // handler, which still delivers the software record after it.
    connect(uploader, &DataUploader::currentVersionDisabled, this, &qMainFrame::onSoftwareDisabled,
            Qt::QueuedConnection);
    // The two windows ask for their checks; the answers come back here.
    connect(m_softwareUpdater, &qSoftwareUpdater::softwareCheckRequested, uploader, &DataUploader::checkSoftware);
    connect(m_newsletter, &newsletter::newsRequested, uploader, &DataUploader::checkNews);
    // The software check's answer goes to the info page, which updates its
    // own button and then this window's software dialog.
}

// ---------------------------------------------------------------- pages and tabs

qTabPage* qMainFrame::page(int index) const
{
    return index >= 0 && index < pageCount() ? m_pages[static_cast<size_t>(index)] : nullptr;
}

qPageButton* qMainFrame::pageButton(int index) const
{
    return m_tabStrip->button(index);
}

void qMainFrame::addPage(qTabPage* page)
{
    if (!page)
        return;
    const qResources* res = qResources::instance();
    auto* button = new qPageButton(m_tabStrip, m_tabStrip->count());
    if (res) {
        const QString styles[3] = {res->labelStyle(qResources::LabelWhite), res->labelStyle(qResources::LabelBlue),
                                   res->labelStyle(qResources::LabelHeading)};
        button->setup(page->pageTitle(), styles, res->imageTriple(qResources::PageTabItemNormal), page->tabImages());
    }
    connect(button, &qPageButton::click, this, &qMainFrame::focusPage);
    page->setParent(m_pageCur);
    page->setGeometry(QRect(QPoint(0, 0), m_pageCur->size()));
    // A container whose tab strip is hidden (one sub-page) is shorter than
    // the content area; keep its parts together at the top instead of
    // letting its layout spread them apart.
    if (QLayout* layout = page->layout())
        layout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    page->hide();
    m_pages.push_back(page);
    m_tabStrip->addButton(button);
}

void qMainFrame::layOutTabButtons()
{
    m_tabStrip->layOutButtons();
}

void qMainFrame::scrollPageUp()
{
    m_tabStrip->scrollUp();
}

void qMainFrame::scrollPageDown()
{
    m_tabStrip->scrollDown();
}

void qMainFrame::scrollFinished()
{
    m_tabStrip->scrollFinished();
}

void qMainFrame::focusPage(int index)
{
    const int count = pageCount();
    if (index >= count || count == 0)
        return;
    index = std::max(0, index);
    if (index == m_currentPage)
        return;
    for (int i = 0; i < count; ++i)
        m_tabStrip->button(i)->setFocused(i == index);
    if (qTabPage* current = page(m_currentPage)) {
        current->leavePage();
        current->hide();
    }
    qTabPage* next = m_pages[static_cast<size_t>(index)];
    next->show();
    next->enterPage();
    next->setFocus();
    m_currentPage = index;
}

void qMainFrame::leaveAllPages()
{
    for (qTabPage* p : m_pages)
        p->leavePage();
}

void qMainFrame::showTip(const QString& text)
{
    emit signal_showTipText(text);
}

void qMainFrame::showWarning(const QString& text, const QString& title)
{
    if (m_warningBox->isVisible())
        return;
    m_warningBox->setWindowTitle(title);
    m_warningBox->setText(text);
    // Shown without a nested event loop: the box is modal for the user, while
    // queued device signals keep reaching the window underneath.
    m_warningBox->show();
}

void qMainFrame::showLogin()
{
    if (m_session.openLogin())
        return;
    const qResources* res = qResources::instance();
    showTip(res ? res->networkErrorText()
                : tr("Network error,please check you connection to the internet and restart the application! "));
}

// ---------------------------------------------------------------- device

void qMainFrame::onFwVersionCheck(int flags)
{
    m_session.onFwVersionCheck(flags);
}

void qMainFrame::enterForceUpgrade(int deviceId)
{
    m_session.enterForceUpgrade(deviceId);
}

void qMainFrame::_changeConnection(bool connected)
{
    showImage(m_connectIndicator, catalogue(connected ? qResources::Connect : qResources::Disconnect));
    if (connected) {
        m_session.onConnectionChanged(true);
        const QString green = QStringLiteral("color:rgb(0, 255, 64)");
        m_mcOutputValue->setText(tr("OFF"));
        m_mcOutputValue->setStyleSheet(green);
        m_mcOutputLabel->setStyleSheet(green);
        return;
    }
    m_mcOutputValue->setText(tr("ON"));
    m_mcOutputValue->setStyleSheet(QStringLiteral("color:red;"));
    m_mcOutputLabel->setStyleSheet(QStringLiteral("color:red"));
    m_session.onConnectionChanged(false);
    m_errorButton->hide();
    // The next device's errors are news even when their codes repeat.
    m_errorPending = false;
    m_lastErrorCode = 0;
}

void qMainFrame::QMainFramePosChange(int) {}

void qMainFrame::QMainFrameQueueFinished(bool ok)
{
    m_session.onQueueFinished(ok);
}

void qMainFrame::_dataTransfer(bool)
{
    if (!m_trafficIdle)
        return;
    if (!m_trafficBusyPixmap.isNull())
        m_trafficIndicator->setPixmap(m_trafficBusyPixmap);
    m_trafficTimer.start();
    m_trafficIdle = false;
}

void qMainFrame::_shutCommunitcation()
{
    if (!m_trafficIdlePixmap.isNull())
        m_trafficIndicator->setPixmap(m_trafficIdlePixmap);
    m_trafficIdle = true;
}

void qMainFrame::_porcessheardbeat()
{
    const qConnector* connector = qConnector::instance();
    if (!connector || !connector->isConnected())
        return;
    if (m_updater && m_updater->isVisible() && qAppModel::instance().workState() != qAppModel::kWorkUpgrading)
        m_updater->refreshVersionInfo();
    // The button stays while an error is reported: it is the way back to
    // the explanation once its window is closed.
    if (!m_errorPending)
        m_errorButton->hide();
}

void qMainFrame::onConnectFail()
{
    showWarning(tr("Connection failure! Please make sure the COM-port is not occupied by other applications and "
                   "re-plug in."),
                tr("Warning"));
}

void qMainFrame::onUpdate()
{
    m_modeValue->setText(tr("N/A"));
    uint8_t record[2] = {0, 0};
    if (!kel::GlobalDataCache::instance().readRecord(kModeRecord, record, sizeof(record)))
        return;
    const uint8_t mode = record[0];
    const bool failsafe = record[1] != 0;
    if (failsafe) {
        m_modeValue->setText(tr("Failsafe"));
        return;
    }
    switch (mode) {
    case 0: m_modeValue->setText(tr("Manual")); break;
    case 1: m_modeValue->setText(tr("GPS Cruise")); break;
    case 2: m_modeValue->setText(tr("GPS Atti.")); break;
    case 3: m_modeValue->setText(tr("Atti.")); break;
    default: m_modeValue->setText(tr("UNKnown")); break;
    }
}

// ---------------------------------------------------------------- firmware news and login

void qMainFrame::onCheckFirmUpdates(int flags)
{
    m_session.onCheckFirmUpdates(flags);
}

void qMainFrame::onCheckFirmUpdates()
{
    onCheckFirmUpdates(0x102);
}

void qMainFrame::onLoginOK(int loginType)
{
    m_session.onLoginOK(loginType);
}

void qMainFrame::doAutoLogin(int status)
{
    m_session.doAutoLogin(status);
}

// ---------------------------------------------------------------- errors, news, version, language

void qMainFrame::onShowErrorMessage(int code)
{
    if (code == 0) {
        m_errorPending = false;
        m_errorButton->hide();
        m_messageWin->slideOut();
        return;
    }
    m_errorPending = true;
    m_errorButton->show();
    if (code == m_lastErrorCode)
        return;
    m_lastErrorCode = code;
    ++m_errorLookups;
    const QStringList roots = docRoots(m_context.userDataFolder, m_context.dataFolder);
    if (!readErrorExplanation(roots, m_languageName, code, m_errorTitle, m_errorText)) {
        m_errorTitle = tr("Error[%1]").arg(code);
        m_errorText = tr("None");
    }
    m_messageWin->setTitle(m_errorTitle);
    m_messageWin->setText(m_errorText);
    if (!m_messageWin->isVisible())
        m_messageWin->slideIn();
}

void qMainFrame::onErrorButtonClicked()
{
    m_messageWin->slideIn();
}

void qMainFrame::onShowNewsLetter(const QString& url, int version)
{
    if (version == 0) {
        m_newsletter->setText(tr("No newsletter!"));
        m_newsletter->enableRefresh();
        return;
    }
    m_newsletter->setAddress(url);
    m_newsletter->enableRefresh();
    if (m_newsletter->storedVersion() < version) {
        m_newsletter->storeVersion(version);
        onShowNewsLetter();
    }
}

void qMainFrame::onShowNewsLetter()
{
    if (m_newsletter->isVisible())
        return;
    // Modal for the user without a nested event loop, as the warning box.
    m_newsletter->setModal(true);
    m_newsletter->show();
}

void qMainFrame::onSoftwareDisabled()
{
    markCurrentVersion(true);
    QMessageBox box(QMessageBox::Information, tr("Warning"),
                    tr("Current version of software has been disabled,Please download the latest version!"),
                    QMessageBox::Ok, this);
    applyMessageBoxLook(&box);
    box.exec();
    close();
}

void qMainFrame::OnLanguageItemChanged()
{
    auto* action = qobject_cast<QAction*>(sender());
    if (!action)
        action = m_languageGroup->checkedAction();
    if (!action)
        return;
    m_languageName = action->whatsThis();
    const QLocale::Language language = QLocale(m_languageName).language();
    const auto settings = openSettings();
    settings->setValue(kSettingsLanguage, languageToCode(language));
    if (language == QLocale::English)
        kel::print("App set language :English \n");
    else
        kel::print("App set language : %s\n", QLocale::languageToString(language).toUtf8().constData());
    auto* box = new QMessageBox(QMessageBox::Information, tr("Info"), tr("Please restart the application!"),
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("restartNotice"));
    applyMessageBoxLook(box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(true);
    box->show();
}

// ---------------------------------------------------------------- window

void qMainFrame::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    update();
    m_session.requestServerConfig();
}

// A desktop without a window manager (a kiosk, a virtual display) never
// activates the window; the configuration is asked for when it first shows
// then. The session asks only once, whichever comes first.
void qMainFrame::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_session.requestServerConfig();
}

void qMainFrame::closeEvent(QCloseEvent* event)
{
    const qConnector* connector = qConnector::instance();
    if (connector && connector->isConnected()) {
        if (kel::DevIo* io = m_session.devIo())
            io->close();
    }
    event->accept();
}

bool qMainFrame::inDragArea(const QPoint& pos) const
{
    return m_barMenu->geometry().contains(pos) || m_footer->geometry().contains(pos);
}

void qMainFrame::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !inDragArea(event->position().toPoint())) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    // Where the window system moves windows itself (Wayland, most X11 window
    // managers) let it; elsewhere follow the pointer by hand.
    if (windowHandle() && windowHandle()->startSystemMove())
        return;
    m_dragging = true;
    m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void qMainFrame::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    move(event->globalPosition().toPoint() - m_dragOffset);
    event->accept();
}

void qMainFrame::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_dragging) {
        m_dragging = false;
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
