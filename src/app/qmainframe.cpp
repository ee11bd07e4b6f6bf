/*
 * Builds and runs the application's main window: a frameless, fixed-size frame made of a title
 * bar, a bordered page area with a scrolling tab row, and a status bar. Pages are added to it as
 * tabs and shown one at a time. Much of the device, login and firmware work is forwarded to the
 * DeviceSession, and much of the online work to the OnlineCoordinator. The window turns their
 * signals into tips, warnings, the error button with its sliding message window, the newsletter
 * and the updater. Construction order matters: the widget tree comes first, then the dialogs, then
 * the decoration that creates the status bar, then the signal wiring that uses it.
 */
#include "app/qmainframe.h"

#include "app/framedrag.h"
#include "app/framelook.h"
#include "app/maintitlebar.h"
#include "config/globalcfg.h"
#include "config/qappmodel.h"
#include "link/devio.h"
#include "link/portdoctor.h"
#include "link/simpledevio.h"
#include "model/supportreport.h"
#include "model/globaldatacache.h"
#include "online/datauploader.h"
#include "online/onlinecoordinator.h"
#include "pages/qtabpage.h"
#include "protocol/qcmdqueue.h"
#include "protocol/qconnector.h"
#include "upgrade/devupgrade.h"
#include "ui/dialogpresenter.h"
#include "ui/focusmark.h"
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
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

using framelook::catalogue;
using framelook::namedWidget;
using framelook::showImage;
using framelook::tightRow;

namespace {

// The flight controller's mode byte and fail-safe flag, which the hidden
// mode label shows. This product's gimbal never sends them, so the record
// stays zero; it is the third one of the cache (two bytes).
constexpr size_t kModeRecord = 2;

} // namespace

qMainFrame::qMainFrame(DeviceSession& session, OnlineCoordinator& online, const AppContext& context, QWidget* parent)
    : QWidget(parent), m_session(session), m_online(online), m_context(context)
{
    // Builds the bare widgets first. decorate() later sizes them and creates the status bar, which
    // connectSignals() needs, so these three calls must keep this order.
    buildWidgetTree();
    // Before any dialog: each finds it through its parent.
    m_presenter = new DialogPresenter(this);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // A single warning box is made here and reused; showWarning refuses to reuse it while it is
    // still up.
    m_warningBox = new QMessageBox(this);
    m_warningBox->setIcon(QMessageBox::Warning);
    m_warningBox->setStandardButtons(QMessageBox::Ok);
    applyMessageBoxLook(m_warningBox);
    // The login window must exist before createUpdater(), which hands it to the updater's host.
    m_login = new qLogin(this);
    connect(m_login, &qLogin::signal_LoginOK, this, &qMainFrame::onLoginOK);
    createUpdater();
    m_softwareUpdater = new qSoftwareUpdater(this);
    m_newsletter = new newsletter(this);
    // The two windows ask for their checks through the coordinator; the news
    // comes back through it, the software check's answer through the info page.
    connect(m_softwareUpdater, &qSoftwareUpdater::softwareCheckRequested, &m_online, &OnlineCoordinator::checkSoftware);
    connect(m_newsletter, &newsletter::newsRequested, &m_online, &OnlineCoordinator::checkNews);
    decorate();
    connectSignals();
}

qMainFrame::~qMainFrame() = default;

void qMainFrame::createUpdater()
{
    DataUploader* uploader = DataUploader::instance();
    kel::DevUpgrade* engine = kel::DevUpgrade::instance();
    // Without either singleton no updater is made, and the heartbeat skips its version refresh
    // while m_updater is null.
    if (!uploader || !engine)
        return;
    qUpdater::Host host;
    host.connection = qConnector::instance();
    // Looks the connector up on every call instead of capturing it, so a connector that appears or
    // disappears later is still seen.
    host.connected = [] {
        const qConnector* connector = qConnector::instance();
        return connector && connector->isConnected();
    };
    host.showLogin = [this] { showLogin(); };
    host.enableNavigation = [this] { m_session.setNavigation(true); };
    host.login = m_login;
    // The channel knows of a hang-up at once; the disconnection it leads to
    // comes later, through discovery.
    host.linkLost = [] {
        // Only a SimpleDevIo channel can report a link fault; any other kind of channel, or none
        // at all, counts as no loss.
        const auto* channel = dynamic_cast<const kel::SimpleDevIo*>(kel::currentDevIo());
        return channel && channel->linkFault();
    };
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
    // With a fixed size constraint the window takes exactly its layout's size hint; decorate()
    // then freezes it with setFixedSize.
    root->setSizeConstraint(QLayout::SetFixedSize);

    m_barMenu = namedWidget("barMenu", this);
    m_titleBar = new MainTitleBar(m_barMenu, this, m_context.dataFolder + QStringLiteral("/config.xml"),
                                  m_online.languageName());
    // Each language action switches through OnLanguageItemChanged, which finds the action it came
    // from through sender().
    for (QAction* action : m_titleBar->languageMenu()->actions())
        connect(action, &QAction::triggered, this, &qMainFrame::OnLanguageItemChanged);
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
    // The tab row is a 3x3 grid: the left and right borders span all three rows, and the middle
    // column stacks the top border, the tab content and the bottom border.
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
    // Only the middle status item stretches; the left and right items keep their own widths.
    status->addWidget(m_itemStatusMid, 1);
    status->addWidget(m_itemStatusRight);
    root->addWidget(m_footer);
    new FrameDrag(this, {m_barMenu, m_footer});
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
    // The strip gets what the two arrows leave of the tab content, never less than zero. For
    // example, content 600 wide with arrows 20 wide each leaves 560.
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
    // The width is the title bar's width minus both side borders, and the height is the left
    // border's height minus the tab row's. For example, a 900-wide title with 10-pixel sides gives
    // 880. Both values clamp at zero.
    const int contentHeight = std::max(0, m_bodyLeft->height() - m_pageTabLeft->height());
    m_pageCur->setFixedSize(contentWidth, contentHeight);

    m_statusBar = new MainStatusBar(m_itemStatusLeft, m_itemStatusMid, m_itemStatusRight, this);
    // The blink timer's timeout ends the blink, and the heartbeat drives _porcessheardbeat every
    // kHeartbeatMs.
    connect(&m_statusBar->trafficBlinkTimer(), &QTimer::timeout, this, &qMainFrame::_shutCommunitcation);
    connect(m_statusBar->errorButton(), &QPushButton::clicked, this, &qMainFrame::onErrorButtonClicked);
    connect(&m_statusBar->heartbeat(), &QTimer::timeout, this, &qMainFrame::_porcessheardbeat);
    connect(m_statusBar->doctorLink(), &QPushButton::clicked, this, &qMainFrame::showDoctorFindings);
    connect(m_statusBar->supportReportButton(), &QPushButton::clicked, this, &qMainFrame::askForSupportReport);
    if (res)
        setWindowIcon(QIcon(res->windowIcon()));
    // The window's size is frozen once the decorated children have their sizes.
    setFixedSize(sizeHint());
}

void qMainFrame::connectSignals()
{
    // Without a connector instance, none of the connection, traffic, failure or abnormal-device
    // signals reach the window.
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
    // focusPage ignores index 1 while fewer than two pages have been added.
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
    // A versionsKnown from the session therefore also refreshes the hidden mode label through
    // onUpdate.
    connect(this, &qMainFrame::devValueChanged, this, &qMainFrame::onUpdate);
    // Created here, before connectOnline(), whose handlers use it.
    m_messageWin = new qMessageWin(this);
    connect(this, &qMainFrame::showErrorMessage, this, &qMainFrame::onShowErrorMessage);

    connect(&NavigationGate::instance(), &NavigationGate::s_navigator_disabled, this,
            &qMainFrame::s_navigator_disabled);
    // Tips from the window and, through showTip, from the session all end up in the status bar.
    connect(this, &qMainFrame::signal_showTipText, m_statusBar, &MainStatusBar::showTip);
    // From anywhere in the window, as in a browser. Ctrl+Shift+Tab arrives
    // as Backtab on most keyboards, as Tab on some.
    const QKeySequence forward(Qt::CTRL | Qt::Key_Tab);
    const QKeySequence backward[] = {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
                                     QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab)};
    connect(new QShortcut(forward, this), &QShortcut::activated, this, [this] { stepPage(1); });
    for (const QKeySequence& keys : backward)
        connect(new QShortcut(keys, this), &QShortcut::activated, this, [this] { stepPage(-1); });
    connectOnline();
}

void qMainFrame::connectOnline()
{
    connect(&m_online, &OnlineCoordinator::errorReported, m_statusBar->errorButton(), &QWidget::show);
    // Each explanation replaces the message window's title and text, but the window only slides in
    // when it is hidden.
    connect(&m_online, &OnlineCoordinator::errorExplained, this, [this](const QString& title, const QString& text) {
        m_messageWin->setTitle(title);
        m_messageWin->setText(text);
        if (!m_messageWin->isVisible())
            m_messageWin->slideIn();
    });
    connect(&m_online, &OnlineCoordinator::errorCleared, this, [this] {
        m_statusBar->errorButton()->hide();
        m_messageWin->slideOut();
    });
    connect(&m_online, &OnlineCoordinator::announcementText, this, [this](const QString& text) {
        m_newsletter->setText(text);
        m_newsletter->enableRefresh();
    });
    connect(&m_online, &OnlineCoordinator::announcementOffered, this,
            [this](const QString& url, int version, bool isNew) {
                m_newsletter->setAddress(url);
                m_newsletter->enableRefresh();
                // An announcement already seen only updates the address; the version is stored and
                // the window opened only for a new one.
                if (!isNew)
                    return;
                // Kept as the check box says, before the window opens.
                m_newsletter->storeVersion(version);
                onShowNewsLetter();
            });
    connect(&m_online, &OnlineCoordinator::softwareDisabled, this, [this] {
        // In turn with what is open: a flash under way ends before the
        // window does.
        QMessageBox* box = openMessageBox(
            this, QMessageBox::Information, tr("Warning"),
            tr("Current version of software has been disabled,Please download the latest version!"));
        box->setObjectName(QStringLiteral("disabledNotice"));
        // The window closes once the notice is dismissed, however it was ended.
        connect(box, &QDialog::finished, this, &QWidget::close);
    });
}

// ---------------------------------------------------------------- pages and tabs

qTabPage* qMainFrame::page(int index) const
{
    // Any index outside 0..pageCount()-1, a negative one included, gives null.
    return index >= 0 && index < pageCount() ? m_pages[static_cast<size_t>(index)] : nullptr;
}

QMenu* qMainFrame::languageMenu() const
{
    return m_titleBar->languageMenu();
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
    // The button's index is the strip's count before it is added, so it equals the page's index in
    // m_pages.
    auto* button = new qPageButton(m_tabStrip, m_tabStrip->count());
    if (res) {
        const QString styles[3] = {res->labelStyle(qResources::LabelWhite), res->labelStyle(qResources::LabelBlue),
                                   res->labelStyle(qResources::LabelHeading)};
        // Without the resources singleton the button is left without title, styles or images.
        button->setup(page->pageTitle(), styles, res->imageTriple(qResources::PageTabItemNormal), page->tabImages());
    }
    // A click on the tab switches pages through focusPage with the button's index.
    connect(button, &qPageButton::click, this, &qMainFrame::focusPage);
    // The page is reparented into the content area and sized to fill it, then stays hidden until
    // focusPage shows it.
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
    // The page's widgets joined the focus chain after its button; Tab should
    // cross the whole tab row before it enters the page shown.
    if (const int n = m_tabStrip->count(); n > 1)
        setTabOrder(m_tabStrip->button(n - 2), button);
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
    // An index past the end, or an empty page list, is ignored; a negative index selects the first
    // page.
    if (index >= count || count == 0)
        return;
    index = std::max(0, index);
    // Choosing the page already shown does nothing, so its leave and enter hooks do not run again
    // and the focus order is not rebuilt.
    if (index == m_currentPage)
        return;
    for (int i = 0; i < count; ++i)
        m_tabStrip->button(i)->setFocused(i == index);
    // The old page gets leavePage before it hides, and the new one gets enterPage after it is
    // shown.
    if (qTabPage* current = page(m_currentPage)) {
        current->leavePage();
        current->hide();
    }
    qTabPage* next = m_pages[static_cast<size_t>(index)];
    next->show();
    next->enterPage();
    next->setFocus();
    m_currentPage = index;
    // The status bar's stops are the last, below the page: a page that
    // builds its widgets when first shown has just put them after them.
    const QList<QWidget*> bar = m_statusBar->focusStops();
    QWidget* last = previousInFocusChain();
    // Walks back from the end of the window's focus chain, past the bar's stops and any
    // unfocusable widgets, to the last widget outside the bar that Tab can reach.
    while (last != this && (bar.contains(last) || last->focusPolicy() == Qt::NoFocus))
        last = last->previousInFocusChain();
    // Reaching the window itself means no other focusable widget exists, so the bar's order is
    // left alone.
    if (last == this)
        return;
    for (QWidget* stop : bar) {
        // Only links that are out of place are changed, so an order that is already right is left
        // untouched.
        if (last->nextInFocusChain() != stop)
            setTabOrder(last, stop);
        last = stop;
    }
}

void qMainFrame::stepPage(int step)
{
    const int count = pageCount();
    if (count < 2)
        return;
    // Wraps both ways. With 4 pages, stepping -1 from page 0 gives ((0 - 1) % 4 + 4) % 4 = 3, and
    // stepping +1 from page 3 gives 0. A negative current index counts as 0.
    const int target = ((std::max(0, m_currentPage) + step) % count + count) % count;
    qPageButton* button = m_tabStrip->button(target);
    if (!button)
        return;
    // Through the button, so the navigation gate has its say as for a click.
    button->activate();
    // If the switch was refused, the current page differs from the target and focus stays where it
    // was.
    if (m_currentPage != target)
        return;
    m_tabStrip->showRowOf(target);
    noteKeyboardFocus(button);
    button->setFocus(Qt::TabFocusReason);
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
    // A warning already on screen or pending is kept; a second one that arrives meanwhile is
    // dropped, not queued.
    if (m_warningBox->isVisible() || m_presenter->isPresented(m_warningBox))
        return;
    m_warningBox->setWindowTitle(title);
    m_warningBox->setText(text);
    // Shown without a nested event loop: the box is modal for the user, while
    // queued device signals keep reaching the window underneath.
    presentDialog(m_warningBox);
}

void qMainFrame::showLogin()
{
    // When the session cannot open the login window, a tip appears instead, using the resources'
    // network text when the resources exist.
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
    // The indicator changes first. On connect the session is told before the MC output turns OFF;
    // on disconnect the MC output turns ON before the session hears of it. Only a disconnect hides
    // the error button and informs the online coordinator.
    m_statusBar->showConnection(connected);
    if (connected) {
        m_session.onConnectionChanged(true);
        m_statusBar->showMcOutput(true);
        return;
    }
    m_statusBar->showMcOutput(false);
    m_session.onConnectionChanged(false);
    m_statusBar->errorButton()->hide();
    m_online.onConnectionChanged(false);
}

void qMainFrame::QMainFramePosChange(int) {}

void qMainFrame::QMainFrameQueueFinished(bool ok)
{
    m_session.onQueueFinished(ok);
}

void qMainFrame::_dataTransfer(bool)
{
    // The bool is ignored: any transfer blinks the traffic indicator.
    m_statusBar->startBlink();
}

void qMainFrame::_shutCommunitcation()
{
    m_statusBar->endBlink();
}

void qMainFrame::_porcessheardbeat()
{
    const qConnector* connector = qConnector::instance();
    // Nothing happens while disconnected; the disconnect handler has already hidden the error
    // button.
    if (!connector || !connector->isConnected())
        return;
    // The updater's version info is refreshed only while its window is shown and no upgrade is
    // running.
    if (m_updater && m_updater->isVisible() && qAppModel::instance().workState() != qAppModel::kWorkUpgrading)
        m_updater->refreshVersionInfo();
    // The button stays while an error is reported: it is the way back to
    // the explanation once its window is closed.
    if (!m_online.errorPending())
        m_statusBar->errorButton()->hide();
}

void qMainFrame::showDoctorFindings()
{
    kel::DoctorOptions options;
    options.environmentPort = qEnvironmentVariable("KT9_PORT").toStdString();
    // The port check runs again on every click, with the KT9_PORT environment variable passed
    // along, so the box shows fresh findings each time.
    const kel::DoctorFindings findings = kel::runPortDoctor(options);
    // The box is made once and reused for later clicks.
    if (!m_doctorBox) {
        m_doctorBox = new QMessageBox(QMessageBox::Information, tr("Why is no gimbal connected?"), QString(),
                                      QMessageBox::Ok, this);
        m_doctorBox->setObjectName(QStringLiteral("doctorBox"));
        m_doctorBox->setTextFormat(Qt::RichText);
        applyMessageBoxLook(m_doctorBox);
    }
    // Both strings are HTML-escaped because the box shows rich text; the advice is set in bold and
    // the details are preformatted.
    m_doctorBox->setText(QStringLiteral("<b>%1</b><pre>%2</pre>")
                             .arg(QString::fromStdString(findings.advice).toHtmlEscaped(),
                                  QString::fromStdString(findings.text(false)).toHtmlEscaped()));
    presentDialog(m_doctorBox);
}

void qMainFrame::askForSupportReport()
{
    // The suggested name sits in the home folder and is stamped with the current date and minute
    // in yyyyMMdd-HHmm form.
    const QString suggested = QDir::home().filePath(
        QStringLiteral("kt9-support-%1.zip").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmm"))));
    // Asked without a nested event loop: the click returns at once and the
    // report is written from the dialog's answer.
    auto* dialog = new QFileDialog(this, tr("Save support report"), suggested, tr("Zip archives (*.zip)"));
    dialog->setObjectName(QStringLiteral("supportReportDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral("zip"));
    // Deleted on close, so each click makes a fresh dialog.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
        if (!path.isEmpty())
            saveSupportReport(path);
    });
    presentDialog(dialog);
}

bool qMainFrame::saveSupportReport(const QString& path)
{
    SupportReportInputs inputs;
    inputs.channel = kel::currentDevIo();
    inputs.connector = qConnector::instance();
    inputs.lastErrorCode = m_online.lastErrorCode();
    inputs.errorTitle = m_online.errorTitle();
    inputs.errorText = m_online.errorText();
    inputs.note = QStringLiteral("saved from the main window");
    inputs.doctor.environmentPort = qEnvironmentVariable("KT9_PORT").toStdString();
    QString error;
    // On failure the writer's error text goes into a warning and false is returned; on success a
    // tip gives the path with native separators.
    if (!SupportReport(inputs).write(path, &error)) {
        showWarning(tr("The support report could not be saved: %1").arg(error), tr("Warning"));
        return false;
    }
    showTip(tr("Support report saved: %1").arg(QDir::toNativeSeparators(path)));
    return true;
}

void qMainFrame::onConnectFail()
{
    showWarning(tr("Connection failure! Please make sure the COM-port is not occupied by other applications and "
                   "re-plug in."),
                tr("Warning"));
}

void qMainFrame::onUpdate()
{
    // Set first, so a failed read leaves "N/A" in the label.
    m_statusBar->showMode(tr("N/A"));
    uint8_t record[2] = {0, 0};
    if (!kel::GlobalDataCache::instance().readRecord(kModeRecord, record, sizeof(record)))
        return;
    const uint8_t mode = record[0];
    const bool failsafe = record[1] != 0;
    // The fail-safe flag wins over the mode byte. With the all-zero record this shows "Manual",
    // and mode values above 3 show "UNKnown".
    if (failsafe) {
        m_statusBar->showMode(tr("Failsafe"));
        return;
    }
    switch (mode) {
    case 0: m_statusBar->showMode(tr("Manual")); break;
    case 1: m_statusBar->showMode(tr("GPS Cruise")); break;
    case 2: m_statusBar->showMode(tr("GPS Atti.")); break;
    case 3: m_statusBar->showMode(tr("Atti.")); break;
    default: m_statusBar->showMode(tr("UNKnown")); break;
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
    m_online.onShowErrorMessage(code);
}

void qMainFrame::onErrorButtonClicked()
{
    m_messageWin->slideIn();
}

void qMainFrame::onShowNewsLetter(const QString& url, int version)
{
    m_online.onShowNewsLetter(url, version);
}

void qMainFrame::onShowNewsLetter()
{
    // As with the warning box, a newsletter already on screen or pending is not presented a second
    // time.
    if (m_newsletter->isVisible() || m_presenter->isPresented(m_newsletter))
        return;
    // Modal for the user without a nested event loop, as the warning box.
    presentDialog(m_newsletter);
}

void qMainFrame::onSoftwareDisabled()
{
    m_online.onSoftwareDisabled();
}

void qMainFrame::OnLanguageItemChanged()
{
    auto* action = qobject_cast<QAction*>(sender());
    // When called without a sender, as on a direct call, it falls back to the group's checked
    // action.
    if (!action)
        action = m_titleBar->languageGroup()->checkedAction();
    if (!action)
        return;
    // The short name the title bar stored in whatsThis is handed on. The change takes effect only
    // after a restart, which a fresh self-deleting box asks the user to do.
    m_online.chooseLanguage(action->whatsThis());
    auto* box = new QMessageBox(QMessageBox::Information, tr("Info"), tr("Please restart the application!"),
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("restartNotice"));
    applyMessageBoxLook(box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    presentDialog(box);
}

// ---------------------------------------------------------------- window

void qMainFrame::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    // Both gaining and losing activation repaint the window and ask for the server configuration.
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
    // The device channel is closed only while connected; the close event itself is always
    // accepted.
    if (connector && connector->isConnected()) {
        if (kel::DevIo* io = m_session.devIo())
            io->close();
    }
    event->accept();
}
