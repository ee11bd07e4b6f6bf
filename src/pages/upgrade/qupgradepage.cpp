/*
 * Shows a firmware-upgrade page with one row per device module, each row holding loader, hardware
 * and firmware version labels and a button that starts that module's upgrade. Frames from the
 * device only set a flag on the listener thread, and the page's tick later copies versions from
 * the global data cache into the labels and into qAppModel. The row buttons report the state of
 * the server's firmware check: why it has not run, a network error, no updates, the latest version
 * or a new version. A newer version opens the updater through the same handler a click runs.
 * Everything outside the page is reached through the callbacks in m_host, falling back to the
 * page's own tip label and message boxes.
 */
#include "pages/upgrade/qupgradepage.h"

#include "codec/commandids.h"
#include "codec/framecodec.h"
#include "config/qappmodel.h"
#include "debug/log.h"
#include "model/globaldatacache.h"
#include "online/datauploader.h"
#include "protocol/qconnector.h"
#include "ui/messageboxlook.h"
#include "ui/qresources.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace cmd = kel::cmd;

namespace {

const char kUpgradeTag[] = "UpgradeOL";
const QString kTipStyle = QStringLiteral("QLabel {font:bold 12px \"Arial\";color:red}");
const QString kNoVersion = QStringLiteral("---");

} // namespace

// Module table in row order; buildRows() and m_rows share this index. The fields are: id,
// object-name stem, button object name, row label, display name, row bit for setRowMask(),
// qAppModel version key, and whether the row sits on the "Advance" tab. Main controller, IMU and
// CMU are the rows on the Basic tab.
const std::array<qUpgradePage::Module, qUpgradePage::kModuleCount>& qUpgradePage::modules()
{
    static const std::array<Module, kModuleCount> table = {{
        {1, "mc", "BTN_MC", QT_TR_NOOP("Main Controller"), QT_TR_NOOP("Main Controller"), 0, "fw_mc", false},
        {2, "imu", "BTN_IMU", QT_TR_NOOP("IMU"), QT_TR_NOOP("IMU"), 0x01, "fw_imu", false},
        {7, "pmu", "BTN_PMU", QT_TR_NOOP("PMU"), QT_TR_NOOP("PMU"), 0x08, "fw_pmu", true},
        {4, "led", "BTN_LED", QT_TR_NOOP("LED"), QT_TR_NOOP("LED"), 0x02, "fw_led", true},
        {3, "gps", "BTN_GPS", QT_TR_NOOP("GPS"), QT_TR_NOOP("GPS"), 0x04, "fw_gps", true},
        {9, "receiver", "BTN_RECEIVER", QT_TR_NOOP("Receiver"), QT_TR_NOOP("Receiver"), 0x10, "fw_receiver", true},
        {10, "nv08c", "BTN_NV08C", QT_TR_NOOP("NV08C"), QT_TR_NOOP("NV08C"), 0x40, "fw_nv08c", true},
        {11, "glonass", "BTN_GLONASS", QT_TR_NOOP("Glonass"), QT_TR_NOOP("Glonass"), 0x20, "fw_glonass", true},
        {12, "cmu", "BTN_CMU", QT_TR_NOOP("CMU"), QT_TR_NOOP("CMU"), 0x80, "fw_cmu", false},
    }};
    return table;
}

const qUpgradePage::Module* qUpgradePage::moduleById(int moduleId)
{
    for (const Module& m : modules())
        if (m.id == moduleId)
            return &m;
    return nullptr;
}

// Reads the major byte at `offset` and the minor byte three bytes further on, and appends a
// trailing space. For example, bytes 2 and 5 give "2.5 ".
QString qUpgradePage::versionLabelText(const uint8_t* record, size_t offset)
{
    return QString::asprintf("%d.%d%c", record[offset], record[offset + 3], ' ');
}

qUpgradePage::qUpgradePage(QWidget* parent, int helpWidth, int helpOnRight, int kind)
    : qPageTemplate(parent, helpWidth, helpOnRight, kind)
{
    setTitle(tr("Upgrade"), nullptr, QStringLiteral("Upgrade"));
    setWhatsThis(QStringLiteral("Upgrade"));
    // The rows must exist before connectSlotsByName, because it matches slots such as
    // on_BTN_MC_clicked to the object names set in buildRows().
    buildRows();
    // The slots carry the names of their widgets.
    QMetaObject::connectSlotsByName(this);

    connect(this, &qPageTemplate::signal_PageTick, this, &qUpgradePage::PageTick);
    connect(this, &qPageTemplate::signal_EnterSubPage, this, &qUpgradePage::PageEnter);
    connect(this, &qPageTemplate::signal_LeaveSubPage, this, &qUpgradePage::PageLeave);
    m_tipTimer.setSingleShot(true);
    m_tipTimer.setInterval(kTipShownMs);
    connect(&m_tipTimer, &QTimer::timeout, this, &qUpgradePage::hideTipText);
    // Emitted on the discovery thread; queued to this page.
    if (qConnector* connector = qConnector::instance())
        connect(connector, &qConnector::connectionChanged, this, &qUpgradePage::onConnectionChanged);
    if (DataUploader* uploader = DataUploader::instance()) {
        connect(uploader, &DataUploader::firmwareCheckResult, this, &qUpgradePage::onFirmwareCheckResult);
        connect(uploader, &DataUploader::serverAddressStatus, this, &qUpgradePage::onGetAddressResult);
    }
    // Hides the rows named in kRowsHiddenAtStart. The main controller has row bit 0, so no mask
    // can hide its row. The buttons then get their "not checked" text before the first tick.
    setRowMask(kRowsHiddenAtStart, false);
    refreshUncheckedButtons();
}

qUpgradePage::~qUpgradePage()
{
    if (kel::DevIo* io = devIo())
        io->removeListener(this);
}

void qUpgradePage::buildRows()
{
    auto* root = new QVBoxLayout(pageArea());
    m_tabs = new QTabWidget(pageArea());
    m_tabs->setObjectName(QStringLiteral("tabWidget_Upgrade"));
    // The tab bar stays hidden; m_changeTab is the only way to switch between the Basic and
    // Advance sets.
    m_tabs->tabBar()->hide();
    // The "Advance" button switches the sets; with its tab bar hidden, a tab
    // widget that took the focus would hand it to nothing and hold Tab there.
    m_tabs->setFocusPolicy(Qt::NoFocus);
    std::array<QGridLayout*, 2> grids{};
    const std::array<const char*, 2> tabNames = {"tab_Basic", "tab_Advance"};
    for (size_t t = 0; t < tabNames.size(); ++t) {
        auto* tab = new QWidget;
        tab->setObjectName(QString::fromLatin1(tabNames[t]));
        grids[t] = new QGridLayout(tab);
        grids[t]->setHorizontalSpacing(24);
        grids[t]->setVerticalSpacing(14);
        int column = 1;
        // Row 0 of each grid holds the column headers in columns 1 to 4; column 0 is left for the
        // module names.
        for (const QString& header : {tr("Loader"), tr("Hardware ID"), tr("Firmware"), tr("Upgrade")}) {
            auto* label = new QLabel(header, tab);
            label->setStyleSheet(QStringLiteral("font: bold 12px \"Arial\";"));
            grids[t]->addWidget(label, 0, column++);
        }
        m_tabs->addTab(tab, t == 0 ? tr("Basic") : tr("Advance"));
    }
    std::array<int, 2> nextRow = {1, 1};
    // Each module takes the next free grid row of its own tab, so every tab numbers its rows from
    // 1 with no gaps.
    for (size_t i = 0; i < modules().size(); ++i) {
        const Module& m = modules()[i];
        const size_t t = m.advanced ? 1 : 0;
        QWidget* tab = m_tabs->widget(static_cast<int>(t));
        const QString stem = QString::fromLatin1(m.stem);
        auto label = [&](const QString& name, const QString& text) {
            auto* l = new QLabel(text, tab);
            l->setObjectName(name);
            return l;
        };
        Row& row = m_rows[i];
        row.name = label(QStringLiteral("label_") + stem, tr(m.rowName));
        row.loader = label(stem + QStringLiteral("_loader_version"), kNoVersion);
        row.hardware = label(stem + QStringLiteral("_HW_ID"), kNoVersion);
        row.firmware = label(stem + QStringLiteral("_fw_version"), kNoVersion);
        row.button = new QPushButton(tab);
        row.button->setObjectName(QString::fromLatin1(m.buttonName));
        row.button->setToolTip(tr(m.displayName));
        row.button->setMinimumWidth(220);
        // The page filters each button's enter and leave events to underline it on hover; see
        // eventFilter().
        row.button->installEventFilter(this);
        const int r = nextRow[t]++;
        grids[t]->addWidget(row.name, r, 0);
        grids[t]->addWidget(row.loader, r, 1);
        grids[t]->addWidget(row.hardware, r, 2);
        grids[t]->addWidget(row.firmware, r, 3);
        grids[t]->addWidget(row.button, r, 4);
    }
    // The stretch goes on the row after the last module row, which keeps the rows packed at the
    // top of the tab.
    for (size_t t = 0; t < grids.size(); ++t)
        grids[t]->setRowStretch(nextRow[t], 1);
    root->addWidget(m_tabs, 1);

    auto* bottom = new QHBoxLayout;
    m_tip = new QLabel(pageArea());
    m_tip->setObjectName(QStringLiteral("label_tip"));
    m_tip->hide();
    m_changeTab = new QPushButton(tr("Advance"), pageArea());
    m_changeTab->setObjectName(QStringLiteral("pushButtonChangeTab"));
    bottom->addWidget(m_tip);
    bottom->addStretch(1);
    bottom->addWidget(m_changeTab);
    root->addLayout(bottom);
}

void qUpgradePage::setHost(const Host& host)
{
    // Open connections were made to the old host's window, so they are cut before m_host is
    // replaced. The new window is connected only at the next PageEnter().
    const bool wasListening = m_navigatorConnection || m_tipConnection;
    if (wasListening)
        PageLeave();
    m_host = host;
}

// Returns modules().size() when the id is unknown. Callers compare the result against that size
// before they index m_rows, m_answered or m_checkFailed.
size_t qUpgradePage::indexOf(int moduleId) const
{
    for (size_t i = 0; i < modules().size(); ++i)
        if (modules()[i].id == moduleId)
            return i;
    return modules().size();
}

const qUpgradePage::Row* qUpgradePage::rowOf(int moduleId) const
{
    for (size_t i = 0; i < modules().size(); ++i)
        if (modules()[i].id == moduleId)
            return &m_rows[i];
    return nullptr;
}

QPushButton* qUpgradePage::button(int moduleId) const
{
    const Row* r = rowOf(moduleId);
    return r ? r->button : nullptr;
}

QLabel* qUpgradePage::firmwareLabel(int moduleId) const
{
    const Row* r = rowOf(moduleId);
    return r ? r->firmware : nullptr;
}

QLabel* qUpgradePage::loaderLabel(int moduleId) const
{
    const Row* r = rowOf(moduleId);
    return r ? r->loader : nullptr;
}

QLabel* qUpgradePage::hardwareLabel(int moduleId) const
{
    const Row* r = rowOf(moduleId);
    return r ? r->hardware : nullptr;
}

// Affects only modules whose rowBit shares a bit with `mask`. For example, mask 0x0C acts on PMU
// (0x08) and GPS (0x04).
void qUpgradePage::setRowMask(int mask, bool shown)
{
    for (size_t i = 0; i < modules().size(); ++i) {
        if ((modules()[i].rowBit & mask) == 0)
            continue;
        const Row& r = m_rows[i];
        for (QWidget* w :
             {static_cast<QWidget*>(r.name), static_cast<QWidget*>(r.loader), static_cast<QWidget*>(r.hardware),
              static_cast<QWidget*>(r.firmware), static_cast<QWidget*>(r.button)})
            w->setVisible(shown);
    }
}

// isHidden() reflects only the button's own visibility, so a row on the tab not shown now still
// counts as shown.
bool qUpgradePage::isRowShown(int moduleId) const
{
    const Row* r = rowOf(moduleId);
    return r && !r->button->isHidden();
}

bool qUpgradePage::isConnected() const
{
    const qConnector* connector = qConnector::instance();
    return connector && connector->isConnected();
}

int qUpgradePage::loaderDevice() const
{
    const qConnector* connector = qConnector::instance();
    return connector ? connector->loaderDevice() : -1;
}

// ---------------------------------------------------------------- frames and versions

bool qUpgradePage::takeFrame(const uint8_t* frame)
{
    // The status stream and the module-information replies carry no versions.
    const uint16_t id = kel::frameCommandId(frame);
    // Listener thread: only the flag is touched here. Returning false means no refreshUi() is
    // queued per frame.
    if (id != cmd::DeviceStatus && id != cmd::ModuleInfoReply)
        m_versionsDirty.store(true);
    // The tick shows the versions; no refresh per frame.
    return false;
}

void qUpgradePage::PageTick()
{
    refreshUncheckedButtons();
    // Until the link reply is examined nobody knows whether a module runs
    // its loader, and the cache may still hold the previous device's
    // versions: wait for the next tick rather than store them.
    if (loaderDevice() == -1)
        return;
    // exchange() clears the flag in the same step as reading it, so a frame that arrives during
    // refreshVersions() sets it again for the next tick. The early return above leaves the flag
    // set.
    if (m_versionsDirty.exchange(false))
        refreshVersions();
}

void qUpgradePage::refreshVersions()
{
    const kel::GlobalDataCache::VersionRecord record = kel::GlobalDataCache::instance().versionRecord();
    const uint8_t* bytes = record.data();
    qAppModel& model = qAppModel::instance();
    const int loader = loaderDevice();
    const QString zero = QStringLiteral("0");
    using Cache = kel::GlobalDataCache;

    // Module 1 always has a row, and so do modules 2 and 12 below, so these pointers are never
    // null.
    const Row* mc = rowOf(1);
    // When the main controller runs its loader, its firmware shows "0" and "0" is stored under
    // hwid_mc, which the next lines then show as its hardware.
    if (loader == 1) {
        mc->firmware->setText(zero);
        model.setValue("hwid_mc", zero);
    } else {
        const QString fw = versionLabelText(bytes, Cache::kMcFirmwareOffset);
        mc->firmware->setText(fw);
        model.setValue("fw_mc", fw);
    }
    const QString mcHardware = model.value("hwid_mc");
    if (!mcHardware.isEmpty())
        mc->hardware->setText(mcHardware);

    struct Pair {
        int moduleId;
        size_t firmwareOffset;
        size_t loaderOffset;
        const char* firmwareKey;
        const char* loaderKey;
        const char* hardwareKey;
    };
    for (const Pair& p :
         {Pair{2, Cache::kImuFirmwareOffset, Cache::kImuLoaderOffset, "fw_imu", "loader_imu", "hwid_imu"},
          Pair{12, Cache::kCmuFirmwareOffset, Cache::kCmuLoaderOffset, "fw_cmu", "loader_cmu", "hwid_cmu"}}) {
        const Row* row = rowOf(p.moduleId);
        // A module running its loader shows "0" for both its firmware and loader versions and
        // leaves its stored values unchanged. Its hardware label always comes from qAppModel, even
        // when that value is empty.
        if (loader == p.moduleId) {
            row->firmware->setText(zero);
            row->loader->setText(zero);
        } else {
            const QString fw = versionLabelText(bytes, p.firmwareOffset);
            const QString ld = versionLabelText(bytes, p.loaderOffset);
            row->firmware->setText(fw);
            row->loader->setText(ld);
            model.setValue(p.firmwareKey, fw);
            model.setValue(p.loaderKey, ld);
        }
        row->hardware->setText(model.value(p.hardwareKey));
    }
}

// ---------------------------------------------------------------- entering and leaving

void qUpgradePage::PageEnter()
{
    refreshUncheckedButtons();
    if (qConnector* connector = qConnector::instance()) {
        connector->requestModuleInfo(1, 0);
        connector->requestModuleInfo(2, 0);
    }
    QObject* window = m_host.windowSignals;
    if (!window)
        return;
    // The connection handles stop repeated entries from connecting the same window signal twice.
    if (!m_navigatorConnection)
        m_navigatorConnection = connect(window, SIGNAL(s_navigator_disabled()), this, SLOT(onNavigatorDisabled()));
    if (!m_tipConnection)
        m_tipConnection = connect(window, SIGNAL(signal_showTipText(QString)), this, SLOT(onShowTipText(QString)));
}

void qUpgradePage::PageLeave()
{
    hideTipText();
    if (m_navigatorConnection)
        disconnect(m_navigatorConnection);
    if (m_tipConnection)
        disconnect(m_tipConnection);
    // Clearing the handles lets the next PageEnter() connect again.
    m_navigatorConnection = {};
    m_tipConnection = {};
}

// ---------------------------------------------------------------- tips

void qUpgradePage::showTip(const QString& text)
{
    // The host's tip display is used when it is set; otherwise the page's own label shows the tip.
    if (m_host.showTip)
        m_host.showTip(text);
    else
        onShowTipText(text);
}

void qUpgradePage::onShowTipText(const QString& text)
{
    m_tip->setText(text);
    m_tip->setStyleSheet(kTipStyle);
    m_tip->show();
    // The timer is single-shot, so a second tip within kTipShownMs restarts it and the label stays
    // up for the full time again.
    m_tipTimer.start();
}

void qUpgradePage::hideTipText()
{
    m_tip->hide();
}

bool qUpgradePage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        if (auto* b = qobject_cast<QPushButton*>(watched)) {
            QFont font = b->font();
            font.setUnderline(event->type() == QEvent::Enter);
            b->setFont(font);
        }
    }
    // The event is still passed on to the base class, so the hover underline never consumes it.
    return qPageTemplate::eventFilter(watched, event);
}

void qUpgradePage::onNavigatorDisabled()
{
    int moduleId = 1;
    // Only a loader running on IMU (2), GPS (3) or LED (4) is named. Any other value, including
    // -1, names the main controller, whose table entry moduleById() always finds.
    switch (const int loader = loaderDevice()) {
    case 2:
    case 4:
    case 3: moduleId = loader; break;
    default: break;
    }
    showTip(tr(" You must update ") + tr(moduleById(moduleId)->displayName) + tr(" firmware to new version.  "));
}

// ---------------------------------------------------------------- server answers and the connection

void qUpgradePage::refreshUncheckedButtons()
{
    // "No updates" before anything was asked reads as "up to date": say
    // instead what stands in the way of the check.
    qAppModel& model = qAppModel::instance();
    // The checks run in order, and the first that applies supplies the reason. Connection comes
    // first, then a server failure, then a missing server URL, then a missing login. Only when all
    // pass does the button read as checking.
    QString reason;
    if (!isConnected())
        reason = tr("Not checked: connect the gimbal");
    else if (m_serverFailed)
        reason = tr("Network error! Click to check again");
    else if (model.value("login_server_url").isEmpty())
        reason = tr("Not checked: no server");
    else if (model.value("ssid").isEmpty())
        reason = tr("Not checked: please log in");
    else
        reason = tr("Checking for updates...");
    for (size_t i = 0; i < m_rows.size(); ++i) {
        // A row that has an answer keeps its text. An unanswered row whose own check failed shows
        // the network error, but only while connected.
        if (m_answered[i])
            continue;
        const QString text =
            m_checkFailed[i] && isConnected() ? tr("Network error! Click to check again") : reason;
        // This runs on every tick, so the text is written only when it changes.
        if (m_rows[i].button->text() != text)
            m_rows[i].button->setText(text);
    }
}

bool qUpgradePage::retryFailedCheck(int moduleId)
{
    const size_t i = indexOf(moduleId);
    // Returns true only when the click was used up by a retry. That needs an unanswered row, a
    // connection, and either a server failure or a failure of this row's own check. In every other
    // case the click goes on to the upgrade checks.
    if (i >= m_rows.size() || m_answered[i] || !isConnected() || (!m_serverFailed && !m_checkFailed[i]))
        return false;
    DataUploader* uploader = DataUploader::instance();
    if (!uploader)
        return false;
    if (m_serverFailed || qAppModel::instance().value("login_server_url").isEmpty()) {
        // The checks follow the configuration once it has come.
        m_serverFailed = false;
        uploader->fetchServerConfig();
    } else {
        m_checkFailed[i] = false;
        // A request that cannot be sent marks the row failed again at once, so its button goes
        // straight back to the network error.
        if (!uploader->checkFirmware(moduleId))
            m_checkFailed[i] = true;
    }
    refreshUncheckedButtons();
    return true;
}

void qUpgradePage::onFirmwareCheckResult(const FirmwareDataInfo& info)
{
    const size_t index = indexOf(info.moduleId);
    // An id with no row skips the bookkeeping. moduleById() then returns null for it below, so
    // nothing else happens.
    if (index < m_rows.size()) {
        if (info.checkFailed) {
            // The check could not be made: the button says so and asks again
            // when clicked, instead of reading as "no updates".
            if (!m_answered[index]) {
                // A failure that comes after an answer is ignored, so a row that has already
                // answered does not fall back to an error.
                m_checkFailed[index] = true;
                refreshUncheckedButtons();
            }
            return;
        }
        m_checkFailed[index] = false;
        if (!m_answered[index]) {
            m_answered[index] = true;
            m_rows[index].button->setText(tr("No updates"));
        }
    }
    // A reply without a version, file URL or size means there is no update, and the "No updates"
    // text stays.
    if (info.version.isEmpty() || info.fileUrl.isEmpty() || info.size == 0)
        return;
    const Module* module = moduleById(info.moduleId);
    if (!module)
        return;
    QPushButton* b = button(info.moduleId);
    const QString stored = qAppModel::instance().value(module->versionKey);
    // When compareVersions(stored, offered) is zero or negative, the button shows the offered
    // version as the latest. Otherwise it announces a new version and opens the updater.
    if (DataUploader::compareVersions(stored, info.version) <= 0) {
        b->setText(tr("Latest version:") + info.version);
        return;
    }
    b->setText(tr("New version available:") + info.version);
    if (m_host.isDebugMode && m_host.isDebugMode())
        return;
    // The updater asks the server itself while it is open, and that answer
    // comes here too: it must not open the updater a second time.
    if (m_host.updaterVisible && m_host.updaterVisible())
        return;
    if (m_host.switchToUpgradePage)
        m_host.switchToUpgradePage();
    // Goes through the module's click handler, so the same retry and connection checks apply as
    // for a click.
    runButtonHandler(info.moduleId);
}

void qUpgradePage::onGetAddressResult(int status)
{
    // Any non-zero status counts as a server failure until retryFailedCheck() clears it.
    m_serverFailed = status != 0;
    refreshUncheckedButtons();
}

void qUpgradePage::onConnectionChanged(bool connected)
{
    if (connected) {
        refreshUncheckedButtons();
        return;
    }
    // The version labels go back to "---" on every disconnect, even during an upgrade.
    for (const Row& r : m_rows) {
        r.loader->setText(kNoVersion);
        r.hardware->setText(kNoVersion);
        r.firmware->setText(kNoVersion);
    }
    // An upgrade restarts the device: the news stays for when it is back.
    if (qAppModel::instance().workState() == qAppModel::kWorkUpgrading)
        return;
    // What was found belonged to that gimbal.
    m_answered.fill(false);
    m_checkFailed.fill(false);
    refreshUncheckedButtons();
    qAppModel::instance().setValue("receiver_freq", QString());
    // The receiver rows stay hidden until something shows them again for the next gimbal.
    setRowMask(kReceiverRow, false);
}

void qUpgradePage::on_pushButtonChangeTab_clicked()
{
    // The button's text always names the set that is not currently shown.
    if (m_tabs->currentIndex() == 0) {
        m_tabs->setCurrentIndex(1);
        m_changeTab->setText(tr("Basic"));
    } else {
        m_tabs->setCurrentIndex(0);
        m_changeTab->setText(tr("Advance"));
    }
}

// ---------------------------------------------------------------- starting an upgrade

void qUpgradePage::runButtonHandler(int moduleId)
{
    switch (moduleId) {
    case 1: on_BTN_MC_clicked(); break;
    case 2: on_BTN_IMU_clicked(); break;
    case 3: on_BTN_GPS_clicked(); break;
    case 4: on_BTN_LED_clicked(); break;
    case 7: on_BTN_PMU_clicked(); break;
    case 9: on_BTN_RECEIVER_clicked(); break;
    case 10: on_BTN_NV08C_clicked(); break;
    case 11: on_BTN_GLONASS_clicked(); break;
    case 12: on_BTN_CMU_clicked(); break;
    default: break;
    }
}

bool qUpgradePage::passesCommonChecks()
{
    // While the updater is open, clicks are ignored without any message.
    if (m_host.updaterVisible && m_host.updaterVisible())
        return false;
    if (!isConnected()) {
        const QString title = tr("Info");
        const QString text = tr("Please connect to the controller!");
        if (m_host.showInformation)
            m_host.showInformation(title, text);
        else
            openMessageBox(this, QMessageBox::Information, title, text);
        return false;
    }
    qAppModel& model = qAppModel::instance();
    if (model.value("login_server_url").isEmpty()) {
        const qResources* res = qResources::instance();
        showTip(res ? res->networkErrorText()
                    : tr("Network error,please check you connection to the internet and restart the application! "));
        return false;
    }
    if (model.value("ssid").isEmpty()) {
        showTip(tr("Please login first! "));
        if (m_host.showLogin)
            m_host.showLogin();
        return false;
    }
    return true;
}

void qUpgradePage::startUpgrade(int moduleId)
{
    if (!m_host.runUpdater) {
        kel::log(kel::LogError, kUpgradeTag, "updater not available (module %d)", moduleId);
        return;
    }
    // The updater may wait for a dialog already open; the pages go on
    // until it opens. Every page is left for it, which stops this page's
    // tick too: entering through the framework once it has closed starts
    // the tick again and runs PageEnter(), so the versions it flashed show.
    QPointer<qUpgradePage> self(this);
    // The updater may call its callbacks after this page is gone, so each callback checks the
    // QPointer first. The first callback leaves every page when the updater opens, and the second
    // re-enters this page when it closes.
    m_host.runUpdater(
        moduleId,
        [self] {
            if (self && self->m_host.leaveAllPages)
                self->m_host.leaveAllPages();
        },
        [self] {
            if (self)
                self->enterPage();
        });
}

void qUpgradePage::startCanUpgrade(int moduleId)
{
    if (retryFailedCheck(moduleId))
        return;
    if (!passesCommonChecks())
        return;
    // Only a connector whose linkForm() is 0 can upgrade these modules. A missing connector gets
    // the same tip.
    if (const qConnector* connector = qConnector::instance(); !connector || connector->linkForm() != 0) {
        showTip(tr("Current connection does not support upgrade! "));
        return;
    }
    // The module id is logged in two-digit hex; for example, PMU logs 0x07.
    kel::log(kel::LogInfo, kUpgradeTag, "Upgrade Device Id: 0x%.2X", moduleId);
    startUpgrade(moduleId);
}

void qUpgradePage::on_BTN_MC_clicked()
{
    if (retryFailedCheck(1))
        return;
    // No checks: a main controller in its loader must always be reachable,
    // and the updater says itself what is missing.
    startUpgrade(1);
}

// IMU and CMU use the common checks but not the linkForm() test that startCanUpgrade() adds for
// the remaining modules.
void qUpgradePage::on_BTN_IMU_clicked()
{
    if (retryFailedCheck(2))
        return;
    if (passesCommonChecks())
        startUpgrade(2);
}

void qUpgradePage::on_BTN_CMU_clicked()
{
    if (retryFailedCheck(12))
        return;
    if (passesCommonChecks())
        startUpgrade(12);
}

void qUpgradePage::on_BTN_PMU_clicked()
{
    startCanUpgrade(7);
}
void qUpgradePage::on_BTN_LED_clicked()
{
    startCanUpgrade(4);
}
void qUpgradePage::on_BTN_GPS_clicked()
{
    startCanUpgrade(3);
}
void qUpgradePage::on_BTN_RECEIVER_clicked()
{
    startCanUpgrade(9);
}
void qUpgradePage::on_BTN_NV08C_clicked()
{
    startCanUpgrade(10);
}
void qUpgradePage::on_BTN_GLONASS_clicked()
{
    startCanUpgrade(11);
}
