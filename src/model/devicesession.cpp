#include "model/devicesession.h"

#include "codec/cmdparams.h"
#include "codec/commandids.h"
#include "codec/commands.h"
#include "codec/framecodec.h"
#include "codec/replycheck.h"
#include "codec/replies/versions.h"
#include "config/globalcfg.h"
#include "config/qappmodel.h"
#include "debug/log.h"
#include "model/globaldatacache.h"
#include "model/navigationstate.h"
#include "protocol/qcmdqueue.h"
#include "protocol/qconnector.h"

#include <array>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>

namespace cmd = kel::cmd;

const DeviceSession::FirmwareFlag DeviceSession::kFirmwareFlagOrder[9] = {
    {0x001, 1}, {0x002, 2}, {0x004, 4}, {0x008, 3}, {0x010, 7}, {0x040, 11}, {0x020, 9}, {0x080, 10}, {0x100, 12},
};

namespace {

// The session's lines keep the tag they had when the main window wrote them,
// so logs of older and newer runs compare.
constexpr char kLogTag[] = "MAINFRM";

// The parameter reads after a connection, each with the reply it waits for.
struct ParameterRead {
    uint16_t command;
    uint16_t reply;
};
constexpr ParameterRead kParameterReads[] = {
    {cmd::ReadVersions, cmd::VersionsReply},       {cmd::ReadCmuVersions, cmd::CmuVersionsReply},
    {cmd::ReadGimbalSet1, cmd::GimbalSet1Reply},   {cmd::ReadGimbalSet2, cmd::GimbalSet2Reply},
    {cmd::ReadCameraState, cmd::CameraStateReply},
};

int currentLoaderDevice()
{
    const qConnector* connector = qConnector::instance();
    return connector ? connector->loaderDevice() : -1;
}

// A module's firmware and loader versions: the cache's two records and the
// model's "fw_" and "loader_" keys of its short name.
void storeModuleVersions(size_t firmwareOffset, size_t loaderOffset, const char* name, uint32_t firmware,
                         uint32_t loader)
{
    kel::GlobalDataCache& cache = kel::GlobalDataCache::instance();
    cache.setModuleVersion(firmwareOffset, firmware);
    cache.setModuleVersion(loaderOffset, loader);
    qAppModel& model = qAppModel::instance();
    model.setValue(QByteArray("fw_") + name, DeviceSession::versionText(firmware));
    model.setValue(QByteArray("loader_") + name, DeviceSession::versionText(loader));
}

} // namespace

DeviceSession::DeviceSession(const AppContext& context, QObject* parent) : QObject(parent), m_context(context)
{
    // Automatic connections: the level check and the version replies emit
    // on the listener thread, and the decisions follow queued on the GUI
    // thread, which owns the session.
    connect(this, &DeviceSession::firmwareMismatch, this, &DeviceSession::onFwVersionCheck);
    connect(this, &DeviceSession::checkFirmwareUpdates, this, &DeviceSession::onCheckFirmUpdates);
}

DeviceSession::~DeviceSession()
{
    if (kel::DevIo* io = devIo())
        io->removeListener(this);
}

void DeviceSession::setOnlineServices(const OnlineServices& services)
{
    m_online = services;
}

void DeviceSession::setNavigation(bool enabled)
{
    navigationEnabled.store(enabled);
    emit navigationLocked(!enabled);
}

// ---------------------------------------------------------------- channel threads

void DeviceSession::onDevEvent(const kel::DevEvent* event)
{
    if (!event)
        return;
    switch (event->kind) {
    case kel::kDevEventConnected:
        // A newly opened port may be another gimbal, even without a close
        // before it: the serial number of the last one must not reach the
        // server in this one's firmware checks.
        qAppModel::instance().setValue("sn", QString());
        m_pendingFirmwareChecks.store(0);
        if (qAppModel::instance().workState() != qAppModel::kWorkUpgrading) {
            m_firmwareCheckArmed.store(true);
            if (qCmdQueue* queue = qCmdQueue::instance())
                queue->setEnabled(true);
            // Asked before the parameter load starts, so the gimbal answers
            // it before the version reply that leads to the first check.
            if (kel::DevIo* io = devIo())
                io->sendCommand(cmd::ReadIdentity);
        }
        break;
    case kel::kDevEventDisconnected: qAppModel::instance().setValue("sn", QString()); break;
    case kel::kDevEventFrame: {
        if (!event->data)
            return;
        const uint16_t id = kel::frameCommandId(event->data);
        if (id == cmd::DeviceStatus)
            return;
        if (id == cmd::VersionsReply)
            takeVersions(event->data);
        else if (id == cmd::CmuVersionsReply)
            takeCmuVersions(event->data);
        else if (id == cmd::IdentityReply) {
            if (const std::optional<QString> serial = serialNumberOf(event->data))
                qAppModel::instance().setValue("sn", *serial);
        }
        break;
    }
    default: break;
    }
}

std::optional<QString> DeviceSession::serialNumberOf(const uint8_t* frame)
{
    std::array<uint8_t, kIdentityBytes> identity{};
    if (!kel::decodeReply(frame, cmd::IdentityReply, identity.data(), kIdentityBytes))
        return std::nullopt;
    // The text ends at its zero byte, or at the record's end when the device
    // filled all of it.
    const auto* text = reinterpret_cast<const char*>(identity.data());
    return QString::fromLatin1(text, static_cast<int>(strnlen(text, identity.size())));
}

QString DeviceSession::versionText(uint32_t version)
{
    return QStringLiteral("%1.%2").arg(version >> 24).arg(version & 0xFF);
}

void DeviceSession::takeVersions(const uint8_t* frame)
{
    const std::optional<kel::ModuleVersions> versions = kel::decodeVersions(frame);
    if (!versions)
        return;
    const int loader = currentLoaderDevice();
    kel::GlobalDataCache& cache = kel::GlobalDataCache::instance();
    qAppModel& model = qAppModel::instance();
    if (loader != -1 && loader != 1) {
        // The device's minor level is not meaningful: the second byte is
        // kept as zero, the hide level is the third.
        const uint32_t mc = versions->mcVersion & 0xFF00FFFFu;
        cache.setModuleVersion(kel::GlobalDataCache::kMcFirmwareOffset, mc);
        model.setValue("fw_mc", versionText(mc));
        if (m_firmwareCheckArmed.exchange(false))
            checkFirmwareLevel(static_cast<uint8_t>((mc >> 16) & 0xFF), static_cast<uint8_t>((mc >> 8) & 0xFF));
    }
    if (loader != -1 && loader != 2) {
        model.setValue("hwid_imu", QString::number(versions->imuHardwareId));
        storeModuleVersions(kel::GlobalDataCache::kImuFirmwareOffset, kel::GlobalDataCache::kImuLoaderOffset, "imu",
                            versions->imuFirmware, versions->imuLoader);
        emit checkFirmwareUpdates(0x002);
    }
    markLoaderModule(loader);
    emit versionsKnown();
}

void DeviceSession::takeCmuVersions(const uint8_t* frame)
{
    const std::optional<kel::CmuVersions> versions = kel::decodeCmuVersions(frame);
    if (!versions)
        return;
    const int loader = currentLoaderDevice();
    if (loader != -1 && loader != 12) {
        storeModuleVersions(kel::GlobalDataCache::kCmuFirmwareOffset, kel::GlobalDataCache::kCmuLoaderOffset, "cmu",
                            versions->firmware, versions->loader);
        emit checkFirmwareUpdates(0x100);
    }
    markLoaderModule(loader);
    emit versionsKnown();
}

void DeviceSession::markLoaderModule(int loaderDevice)
{
    // A module in its loader counts as needing an upgrade.
    const char* key = nullptr;
    switch (loaderDevice) {
    case 1: key = "fw_mc"; break;
    case 2: key = "fw_imu"; break;
    case 3: key = "fw_gps"; break;
    case 4: key = "fw_led"; break;
    case 7: key = "fw_pmu"; break;
    case 9: key = "fw_receiver"; break;
    case 12: key = "fw_cmu"; break;
    default: return;
    }
    qAppModel::instance().setValue(key, QStringLiteral("0"));
}

int DeviceSession::compareFirmwareLevel(uint8_t deviceMinor, uint8_t deviceHide, uint8_t definedMinor,
                                        uint8_t definedHide)
{
    if (deviceMinor != definedMinor)
        return deviceMinor < definedMinor ? 1 : 2;
    if (deviceHide != definedHide)
        return deviceHide < definedHide ? 1 : 2;
    return 0;
}

void DeviceSession::checkFirmwareLevel(uint8_t deviceMinor, uint8_t deviceHide)
{
    const GlobalCfg& cfg = GlobalCfg::instance();
    kel::log(kel::LogInfo, kLogTag, "Software defined (minor,hide):%d,%d", cfg.firmwareMinor(), cfg.firmwareHide());
    kel::log(kel::LogInfo, kLogTag, "Current device   (minor,hide):%d,%d", deviceMinor, deviceHide);
    const int result = compareFirmwareLevel(deviceMinor, deviceHide, cfg.firmwareMinor(), cfg.firmwareHide());
    if (result == 0)
        setNavigation(true);
    emit firmwareMismatch(result);
}

// ---------------------------------------------------------------- GUI thread

void DeviceSession::onFwVersionCheck(int flags)
{
    emit checkFirmwareUpdates(0x001);
    if (flags == 0)
        return;
    // No more retries: the parameters of a mismatched firmware are not read.
    if (qCmdQueue* queue = qCmdQueue::instance())
        queue->setEnabled(false);
    if (m_context.debugMode)
        return;
    setNavigation(false);
    emit focusUpgradePage();
    emit showTip(flags == 1 ? tr("Main controller Firmware mis-match!,please update you firmware!")
                            : tr("Main controller Firmware mis-match!"));
}

void DeviceSession::enterForceUpgrade(int deviceId)
{
    emit focusUpgradePage();
    setNavigation(false);
    if (qAppModel::instance().workState() == qAppModel::kWorkUpgrading)
        return;
    kel::log(kel::LogInfo, kLogTag, "enter Force Upgrade...");
    if (deviceId == 1 || deviceId == 4) {
        if (qCmdQueue* queue = qCmdQueue::instance(); queue && queue->isRunning())
            queue->stop();
    }
    emit forceUpgrade(deviceId);
    switch (deviceId) {
    case 1:
        emit showTip(tr("The main controller must be upgraded !"));
        emit checkFirmwareUpdates(0x001);
        break;
    case 12:
        emit showTip(tr("The CMU must be upgraded !"));
        emit checkFirmwareUpdates(0x100);
        break;
    case 2:
        emit showTip(tr("The IMU must be upgraded !"));
        emit checkFirmwareUpdates(0x002);
        break;
    default: break;
    }
}

void DeviceSession::startLoadsAtLinkReply(qConnector& connector, qCmdQueue* queue)
{
    connect(&connector, &qConnector::connectionChanged, this, &DeviceSession::takeLinkReply, Qt::DirectConnection);
    if (queue) {
        connect(
            queue, &qCmdQueue::queuefinished, this, [this](bool) { m_finishesInFlight.fetch_add(1); },
            Qt::DirectConnection);
    }
}

void DeviceSession::takeLinkReply(bool connected)
{
    // Decided here only when nothing on its way to the window's thread could
    // change the decision: the end of an earlier run (which sets the work
    // state back to idle there) or a work state that is not idle. Otherwise
    // the window's forwarded call decides, after what is queued before it.
    if (!connected || m_finishesInFlight.load() > 0 || qAppModel::instance().workState() != qAppModel::kWorkIdle)
        return;
    // Counted first: the window's forwarded call for this connection must
    // find it.
    m_linksTaken.fetch_add(1);
    loadAllParameters();
}

void DeviceSession::onConnectionChanged(bool connected)
{
    if (connected) {
        int taken = m_linksTaken.load();
        while (taken > 0 && !m_linksTaken.compare_exchange_weak(taken, taken - 1)) {
        }
        if (taken == 0)
            loadAllParameters();
        return;
    }
    if (qAppModel::instance().workState() == qAppModel::kWorkIdle)
        setNavigation(true);
    if (m_online.resetFirmwareChecks)
        m_online.resetFirmwareChecks();
}

void DeviceSession::loadAllParameters()
{
    qAppModel& model = qAppModel::instance();
    const int state = model.workState();
    const int loader = currentLoaderDevice();
    qCmdQueue* queue = qCmdQueue::instance();
    if (loader == -1 || loader == 1 || state != qAppModel::kWorkIdle || !queue) {
        kel::print("_loadAllParameters not invoked,APP_STATUS = %d,isLoaderMode = %d\n", state, loader);
        return;
    }
    kel::print("apploadingData -- status:%d ,isLoaderMode:%d\n", state, loader);
    m_loading.store(true);
    model.setWorkState(qAppModel::kWorkLoading);
    for (const ParameterRead& read : kParameterReads) {
        auto command = std::make_unique<kel::cmd_t<vex::tagNoneParm>>(read.command);
        if (queue->add(command.get(), read.reply))
            command.release();
    }
    queue->start();
}

void DeviceSession::onQueueFinished(bool ok)
{
    qAppModel& model = qAppModel::instance();
    const int state = model.workState();
    const bool wasLoading = m_loading.exchange(false) || state == qAppModel::kWorkLoading;
    if (state == qAppModel::kWorkResetting)
        emit showTip(ok ? tr(" Reset OK.  ") : tr("Reset failure,please check the connection!  "));
    model.setWorkState(qAppModel::kWorkIdle);
    if (wasLoading) {
        const qCmdQueue* queue = qCmdQueue::instance();
        const int givenUp = queue ? queue->givenUp() : 0;
        if (givenUp > 0)
            kel::log(kel::LogInfo, kLogTag, "parameter load finished: %s, work state %d, %d of %d commands given up",
                     ok ? "ok" : "failed", model.workState(), givenUp, static_cast<int>(std::size(kParameterReads)));
        else
            kel::log(kel::LogInfo, kLogTag, "parameter load finished: %s, work state %d", ok ? "ok" : "failed",
                     model.workState());
    }
    // The connection manager hears an unplug before the queue ends the run,
    // and a disconnection during the load leaves the lock alone; with no
    // device left, nothing may keep the user on the upgrade page.
    const qConnector* connector = qConnector::instance();
    if (wasLoading && !(connector && connector->isConnected()))
        setNavigation(true);
    // Last: until here a link reply leaves its load to the window's thread.
    int inFlight = m_finishesInFlight.load();
    while (inFlight > 0 && !m_finishesInFlight.compare_exchange_weak(inFlight, inFlight - 1)) {
    }
}

// ---------------------------------------------------------------- firmware news and login

void DeviceSession::sendFirmwareChecks(int flags)
{
    for (const FirmwareFlag& f : kFirmwareFlagOrder) {
        if ((flags & f.flag) && m_online.checkFirmware)
            m_online.checkFirmware(f.moduleId);
    }
}

void DeviceSession::onCheckFirmUpdates(int flags)
{
    if (!m_online.loggedIn || !m_online.loggedIn()) {
        // Kept as a set: a check asked for while another one waits must not
        // push the first one out.
        m_pendingFirmwareChecks.fetch_or(flags & 0x1FF);
        return;
    }
    sendFirmwareChecks(flags);
}

void DeviceSession::onLoginOK(int)
{
    kel::print("onLogin OK: %d\n", m_pendingFirmwareChecks.load());
    for (const FirmwareFlag& f : kFirmwareFlagOrder) {
        const int before = m_pendingFirmwareChecks.fetch_and(~f.flag);
        if ((before & f.flag) && m_online.checkFirmware)
            m_online.checkFirmware(f.moduleId);
    }
}

void DeviceSession::doAutoLogin(int status)
{
    if (status != 0) {
        ++m_serverConfigFailures;
        if (m_serverConfigFailures < kServerConfigAttempts) {
            if (m_online.fetchServerConfig)
                m_online.fetchServerConfig();
        } else if (!m_offlineReported) {
            m_offlineReported = true;
            kel::print("Cann't get Server config, offline...\n");
        }
        return;
    }
    if (m_online.loggedIn && m_online.loggedIn())
        return;
    if (m_online.showLogin)
        m_online.showLogin(true);
}

void DeviceSession::requestServerConfig()
{
    if (m_serverConfigRequested)
        return;
    m_serverConfigRequested = true;
    if (m_online.fetchServerConfig)
        m_online.fetchServerConfig();
}

bool DeviceSession::openLogin()
{
    if (m_online.serverConfigAvailable && m_online.serverConfigAvailable() && m_online.showLogin) {
        m_online.showLogin(false);
        return true;
    }
    return false;
}
