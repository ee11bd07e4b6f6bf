#include "upgrade/flashsession.h"

#include "upgrade/devupgrade.h"
#include "upgrade/upgradefile.h"
#include "upgrade/upgradeids.h"

#include <climits>

namespace kel {

FlashSession::FlashSession(DevUpgrade& engine, QObject* parent) : QObject(parent), m_engine(engine), m_timer(this)
{
    m_timer.setSingleShot(false);
    m_timer.setInterval(m_tickMs);
    connect(&m_timer, &QTimer::timeout, this, &FlashSession::tick);
    // Emitted on the serial listener thread. Connected once, here, so that
    // whoever connects to the engine after the session's owner hears of a
    // signal after the owner has drawn it.
    connect(&m_engine, &DevUpgrade::upgradeError, this, &FlashSession::onEngineError, Qt::QueuedConnection);
    connect(&m_engine, &DevUpgrade::upgradeStartCheck, this, &FlashSession::onEngineStartCheck, Qt::QueuedConnection);
    connect(&m_engine, &DevUpgrade::upgradeCheckResult, this, &FlashSession::onEngineCheckResult, Qt::QueuedConnection);
}

FlashSession::~FlashSession()
{
    m_timer.stop();
}

FlashSession::Form FlashSession::defaultForm(int module)
{
    if (module == kModuleMc || module == kModuleCmu || (module >= kModulePitch && module <= kModuleYaw))
        return Form::Direct;
    return module == kModuleImu ? Form::Gimbal : Form::Can;
}

QString FlashSession::imageRefusal(int module, qint64 size)
{
    if (module < 1 || module > 255)
        return QStringLiteral("no module %1").arg(module);
    if (size < 0)
        return QStringLiteral("no image of %1 bytes").arg(size);
    if (size > DevUpgrade::kMaxImageBytes)
        return QStringLiteral("an image of %1 bytes is larger than any module's image").arg(size);
    // Every module in range has the form startImage picks for it.
    return QString();
}

void FlashSession::setLinkLost(std::function<bool()> lost)
{
    m_linkLost = std::move(lost);
}

void FlashSession::setTickIntervalMs(int ms)
{
    m_tickMs = ms > 0 ? ms : kTickMs;
    m_timer.setInterval(m_tickMs);
}

void FlashSession::setStallTicks(int tolerated)
{
    m_stallTicks = tolerated >= 0 ? tolerated : kStallTicks;
}

void FlashSession::stop()
{
    if (!m_running)
        return;
    m_running = false;
    m_timer.stop();
    m_startError.clear();
    m_engine.finish(false);
}

// ------------------------------------------------------------------ starting

void FlashSession::begin()
{
    m_running = true;
    m_startError.clear();
    // The engine starts again from 0, so the wait for the loader already
    // counts towards the stall.
    m_lastProgress = 0;
    m_unchanged = 0;
    m_refused = false;
    m_verifyResult = -1;
    m_stalled = false;
    m_lost = false;
    m_awayTicks = 0;
    m_timer.start(m_tickMs);
}

bool FlashSession::refuse(const QString& reason)
{
    // Reported by the next tick like every other outcome, so the owner draws
    // it from one place.
    m_startError = reason;
    return false;
}

bool FlashSession::startImage(int module, const QByteArray& image)
{
    if (m_running)
        return false;
    Form form = Form::Can;
    if (module == kModuleMc || module == kModuleCmu)
        form = Form::Direct;
    else if (module == kModuleImu)
        form = Form::Gimbal;
    return startImage(module, image, form, 1);
}

bool FlashSession::startFile(int module, const QString& path, Form form)
{
    if (m_running)
        return false;
    if (form != Form::Direct) {
        const FirmwareFile file = readFirmwareFile(path, DevUpgrade::kMaxImageBytes);
        if (file.status == FirmwareFile::kRead)
            return startImage(module, file.contents, form, isEncipheredFile(path) ? 1 : 0);
        begin();
        return refuse(file.status == FirmwareFile::kTooLarge ? QStringLiteral("larger than any module's image")
                                                             : QStringLiteral("cannot be read"));
    }
    begin();
    if (m_engine.isUpgrading())
        return refuse(QStringLiteral("another upgrade is under way"));
    switch (module) {
    case kModuleMc: m_engine.upgradeMc(path); break;
    case kModuleCmu: m_engine.upgradeCmu(path); break;
    case kModulePitch: m_engine.upgradePitch(path); break;
    case kModuleRoll: m_engine.upgradeRoll(path); break;
    case kModuleYaw: m_engine.upgradeYaw(path); break;
    default: return refuse(QStringLiteral("module %1 has no direct form").arg(module));
    }
    if (!m_engine.isUpgrading() && m_engine.result() != 1)
        return refuse(QStringLiteral("the upgrade engine refused the image"));
    return true;
}

bool FlashSession::startImage(int module, const QByteArray& image, Form form, uint8_t flag)
{
    if (m_running)
        return false;
    begin();
    if (module < 1 || module > 255)
        return refuse(QStringLiteral("no module %1").arg(module));
    if (form == Form::Gimbal && module != kModuleImu)
        return refuse(QStringLiteral("the gimbal form is the IMU's (module 2) only"));
    if (m_engine.isUpgrading())
        return refuse(QStringLiteral("another upgrade is under way"));
    const auto* data = reinterpret_cast<const uint8_t*>(image.constData());
    // Anything past int is far past the engine's limit, which refuses it.
    const int length = image.size() > INT_MAX ? INT_MAX : static_cast<int>(image.size());
    const auto target = static_cast<uint8_t>(module);
    switch (form) {
    case Form::Direct:
        m_engine.setTarget(target, 0, 1);
        m_engine.upgradeFromBuffer(data, length, flag);
        break;
    case Form::Gimbal:
        m_engine.setTarget(target, 0, 1);
        m_engine.upgradeGimbal(data, length);
        break;
    case Form::Can:
        m_engine.setTarget(target, 0, 0);
        m_engine.upgradeFromBuffer(data, length, flag);
        break;
    }
    // A tiny gimbal image may already be through when the start returns.
    if (!m_engine.isUpgrading() && m_engine.result() != 1)
        return refuse(QStringLiteral("the upgrade engine refused the image"));
    return true;
}

// ---------------------------------------------------------------- the tick

void FlashSession::tick()
{
    if (!m_running)
        return;
    if (!m_startError.isEmpty() || m_engine.isIdle()) {
        conclude();
        return;
    }
    const int figure = m_engine.progress();
    const bool transferring = m_engine.isTransferring();
    emit progressed(figure, transferring);
    if (m_linkLost && m_linkLost()) {
        // A module restarting into its loader drops its port on purpose and
        // comes back; any other loss is the end of this flash, now rather
        // than after the stall rule's patience.
        const bool mayReturn = !transferring && m_engine.entrySent();
        if (!mayReturn || ++m_awayTicks > kReturnTicks) {
            m_lost = true;
            m_lostInTransfer = transferring;
            m_engine.finish(false);
            conclude();
            return;
        }
    } else {
        m_awayTicks = 0;
    }
    if (figure != m_lastProgress) {
        m_lastProgress = figure;
        m_unchanged = 0;
    } else if (figure >= 0 && figure <= 100) {
        ++m_unchanged;
    } else {
        m_unchanged = 0;
    }
    if (m_unchanged > m_stallTicks) {
        // The engine closes the port on its next tick; this session reports
        // the failure on its own next one.
        m_unchanged = 0;
        m_engine.finish(false);
        // A success that arrived since this tick began stands.
        if (m_engine.result() == 1)
            return;
        m_stalled = true;
        emit stalled();
    }
}

void FlashSession::restartStallCount()
{
    m_unchanged = 0;
}

void FlashSession::conclude()
{
    m_running = false;
    m_timer.stop();
    Outcome outcome = Outcome::Stalled;
    QString reason;
    if (!m_startError.isEmpty()) {
        outcome = Outcome::NotStarted;
        reason = m_startError;
        m_startError.clear();
    } else if (m_engine.result() == 1) {
        outcome = Outcome::Success;
    } else if (m_refused || m_engine.refusedPacket()) {
        outcome = Outcome::Refused;
        reason = QStringLiteral("the device refused a packet (Upgrade Error!)");
    } else if (m_verifyResult > 0) {
        outcome = Outcome::VerifyFailed;
        reason = QString::asprintf("verify failed (result 0x%02X)", m_verifyResult);
    } else if (m_stalled) {
        const qint64 seconds = (static_cast<qint64>(m_stallTicks) + 1) * m_tickMs / 1000;
        reason = QStringLiteral("no progress for %1 s: the device stopped answering (Upgrade timeout!)").arg(seconds);
    } else if (m_lost || (m_linkLost && m_linkLost())) {
        outcome = Outcome::DeviceLost;
        reason = m_lost && !m_lostInTransfer ? QStringLiteral("the device was lost before the transfer began")
                                             : QStringLiteral("the device was lost during the transfer");
    } else {
        // The engine's own retries ran out.
        reason = QStringLiteral("the device stopped answering packets");
    }
    m_outcome = outcome;
    m_reason = reason;
    emit finished(outcome, reason);
}

// ------------------------------------------------------- the engine's signals

void FlashSession::onEngineError(int code)
{
    if (m_running)
        m_refused = true;
    emit refused(code);
}

void FlashSession::onEngineStartCheck()
{
    // The verify gets its own stall allowance.
    restartStallCount();
    emit verifyStarted();
}

void FlashSession::onEngineCheckResult(int result)
{
    if (m_running)
        m_verifyResult = result;
    emit verifyResult(result);
}

} // namespace kel
