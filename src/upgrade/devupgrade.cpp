/*
 * Drives a firmware upgrade of one device module over DevIo. Each start call builds a packet
 * queue, and every state change is made under m_lock into a Pending record. apply() then carries
 * out that record's writes, log output, effects and signals outside the lock. Device frames from
 * the listener thread and ticks of the GUI-thread timer advance the same state: the module is
 * polled until it reports its loader, and packets go out one at a time. Each packet is released
 * only by its matching acknowledgement, and a tick resends the front packet or gives up after
 * repeated retries. The gimbal form runs its own start-and-next handshake, with no polls or
 * resends.
 */
#include "upgrade/devupgrade.h"

#include "codec/commandids.h"
#include "codec/commands.h"
#include "config/globalcfg.h"
#include "config/qappmodel.h"
#include "debug/log.h"
#include "upgrade/upgradeeffects.h"
#include "upgrade/upgradefile.h"
#include "upgrade/upgradeids.h"

#include <QThread>

#include <cstring>
#include <iterator>

namespace kel {

namespace {

const char kTag[] = "Upgrade";

// Copies each queued frame, so the caller gets a snapshot that later sends cannot change.
std::vector<std::vector<uint8_t>> framesOf(const std::deque<UpgradePacket>& queue)
{
    std::vector<std::vector<uint8_t>> out;
    out.reserve(queue.size());
    for (const UpgradePacket& packet : queue)
        out.push_back(packet.frame);
    return out;
}

void fill(std::deque<UpgradePacket>& queue, std::vector<UpgradePacket>&& packets)
{
    // Replaces any previous contents; the packets are moved in.
    queue.assign(std::make_move_iterator(packets.begin()), std::make_move_iterator(packets.end()));
}

} // namespace

void DevUpgrade::Pending::addFrame(const uint8_t* frame, int size)
{
    // A full list, an empty frame or one larger than a slot is dropped silently, so a Pending
    // holds at most sends.size() writes.
    if (sendCount >= static_cast<int>(sends.size()) || size <= 0 || size > kMaxFrameSize)
        return;
    Send& send = sends[static_cast<size_t>(sendCount++)];
    std::memcpy(send.bytes.data(), frame, static_cast<size_t>(size));
    send.size = size;
}

void DevUpgrade::Pending::addBare(uint16_t commandId)
{
    if (sendCount >= static_cast<int>(sends.size()))
        return;
    Send& send = sends[static_cast<size_t>(sendCount++)];
    // A size of zero marks the send as a bare command id for apply().
    send.size = 0;
    send.bareCommand = commandId;
}

// The reply id that status polls are matched against is read from the global configuration once,
// here. The timer repeats, and each tick may poll, resend or stop it.
DevUpgrade::DevUpgrade(QObject* parent)
    : QObject(parent), m_timer(this), m_statusReplyId(GlobalCfg::instance().linkReplyCommand())
{
    m_timer.setSingleShot(false);
    connect(&m_timer, &QTimer::timeout, this, &DevUpgrade::handleTimeout);
    // Emitted on the listener thread; finishing runs on this object's thread.
    connect(this, &DevUpgrade::upgradeCheckResult, this, &DevUpgrade::onUpgradeFinished);
}

void DevUpgrade::setEffects(std::unique_ptr<UpgradeEffects> effects)
{
    m_effects = std::move(effects);
}

DevUpgrade::~DevUpgrade()
{
    m_timer.stop();
    if (DevIo* io = devIo())
        io->removeListener(this);
}

void DevUpgrade::setTickIntervalMs(int ms)
{
    // Zero or a negative value falls back to kTickMs; the value is atomic, so any thread may set
    // it.
    m_tickMs.store(ms > 0 ? ms : kTickMs);
    // A running timer is restarted with the new interval only on its own thread; elsewhere the
    // value takes effect at the next start.
    if (m_timer.isActive() && QThread::currentThread() == m_timer.thread())
        m_timer.start(m_tickMs.load());
}

void DevUpgrade::setTarget(uint8_t deviceId, uint8_t subId, int direct)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_deviceId = deviceId;
    m_subId = subId;
    m_direct = direct;
}

// ---------------------------------------------------------------- accessors

int DevUpgrade::progress() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_progress;
}

bool DevUpgrade::isIdle() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_idle;
}

uint8_t DevUpgrade::result() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_result;
}

bool DevUpgrade::isTransferring() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_transferStarted || m_gimbalStarted;
}

bool DevUpgrade::isInLoader() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_inLoader == 1;
}

bool DevUpgrade::isUpgrading() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_upgrading;
}

bool DevUpgrade::entrySent() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_entrySent;
}

bool DevUpgrade::refusedPacket() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_refusedPacket;
}

std::vector<std::vector<uint8_t>> DevUpgrade::queuedPackets() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return framesOf(m_packetQueue);
}

std::vector<std::vector<uint8_t>> DevUpgrade::queuedGimbalPackets() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return framesOf(m_gimbalQueue);
}

int DevUpgrade::progressFigure(int remaining, int total)
{
    // Turns the number of packets left into percent done. Example: with 37 of 200 left, 3700/200 =
    // 18, giving 82. With 1 of 300 left, the share rounds down to 0 and is raised to 1, giving 99.
    // So 100 appears only when none are left or the total is not positive.
    if (total <= 0 || remaining <= 0)
        return 100;
    const long long scaled = 100LL * remaining;
    long long share = scaled / total;
    if (share == 0)
        share = 1; // a share strictly between 0 and 1
    if (share > 100)
        share = 100;
    return static_cast<int>(100 - share);
}

// ------------------------------------------------------------ start operations

bool DevUpgrade::refuseWhileRunningLocked(const char* operation)
{
    // Called with m_lock held; when this returns true the caller returns, leaving the running
    // upgrade untouched.
    if (!m_upgrading)
        return false;
    log(LogError, kTag, "%s refused: an upgrade of module %d is under way", operation, m_deviceId);
    return true;
}

void DevUpgrade::upgradeMc(const QString& path)
{
    startFileUpgrade(path, kModuleMc, false);
}
void DevUpgrade::upgradeCmu(const QString& path)
{
    startFileUpgrade(path, kModuleCmu, false);
}
void DevUpgrade::upgradePitch(const QString& path)
{
    startFileUpgrade(path, kModulePitch, true);
}
void DevUpgrade::upgradeRoll(const QString& path)
{
    startFileUpgrade(path, kModuleRoll, true);
}
void DevUpgrade::upgradeYaw(const QString& path)
{
    startFileUpgrade(path, kModuleYaw, true);
}

void DevUpgrade::startFileUpgrade(const QString& path, uint8_t module, bool records)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Checked now so that no file is read during an upgrade, and checked again below because
        // another start may begin while the file is read.
        if (refuseWhileRunningLocked("Upgrade"))
            return;
    }
    // The file is read before the lock is taken again: the listener thread
    // must not wait on a slow disk.
    const FirmwareFile image = readFirmwareFile(path, kMaxImageBytes);

    Pending p;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (refuseWhileRunningLocked("Upgrade"))
            return;
        resetLocked(p);
        m_idle = false;
        if (!path.isEmpty()) {
            m_firmwarePath = path;
            m_deviceId = module;
            m_subId = 0;
            m_direct = 1;
            m_result = 0;
            m_inLoader = 0;
            m_sequence = 1;
            m_packetQueue.clear();
            std::vector<UpgradePacket> packets;
            // Only a file that yields packets starts the entry; otherwise no poll is sent and no
            // timer starts.
            if (prepareFilePackets(image, path, module, records, kMaxImageBytes, packets)) {
                fill(m_packetQueue, std::move(packets));
                m_totalPackets = static_cast<int>(m_packetQueue.size());
                beginEntryLocked(p);
            }
        }
    }
    // Runs even when nothing started, so the reset's echo and idle work state still reach the
    // effects.
    apply(p);
}

void DevUpgrade::upgradeFromBuffer(const uint8_t* data, int length, uint8_t flag)
{
    Pending p;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (refuseWhileRunningLocked("Upgrade"))
            return;
        resetLocked(p);
        // A negative length, a null pointer with bytes to read, or an image over kMaxImageBytes is
        // refused after the reset. A zero length with null data passes.
        if (length < 0 || (length > 0 && !data) || length > kMaxImageBytes) {
            log(LogError, kTag, "Upgrade refused: no image of %d bytes", length);
        } else {
            UpgradeIds ids;
            // The direct form needs the module's upgrade ids. The CAN form also keeps the image's
            // last block for the verify frame.
            if (m_direct && !directUpgradeIds(m_deviceId, ids)) {
                log(LogError, kTag, "Upgrade refused: module %d has no direct form", m_deviceId);
            } else {
                m_idle = false;
                m_inLoader = 0;
                m_sequence = 0;
                const size_t size = static_cast<size_t>(length);
                if (m_direct) {
                    fill(m_packetQueue, directPackets(data, size, ids, flag));
                } else {
                    fill(m_packetQueue, canPackets(data, size, m_deviceId, m_subId, flag));
                    m_lastBlock = lastImageBlock(data, size);
                }
                m_totalPackets = static_cast<int>(m_packetQueue.size());
                log(LogInfo, kTag, "Total :%d ,fw Len:%d", m_totalPackets, length);
                m_sequence = 1;
                beginEntryLocked(p);
            }
        }
    }
    apply(p);
}

void DevUpgrade::beginEntryLocked(Pending& p)
{
    // Every buffer and file start ends here. The status poll goes out now, the timer keeps polling
    // while m_waitingForLoader holds, and m_lastBlockValid lets the verify frame copy the last
    // block.
    m_upgrading = true;
    p.startTimer = true;
    m_finished = false;
    m_lastBlockValid = 1;
    p.workState = qAppModel::kWorkUpgrading;
    addStatusQueryLocked(p);
    m_waitingForLoader = true;
}

void DevUpgrade::upgradeGimbal(const uint8_t* data, int length)
{
    Pending p;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (refuseWhileRunningLocked("Gimbal upgrade"))
            return;
        resetLocked(p);
        m_gimbalQueue.clear();
        if (length < 0 || (length > 0 && !data) || length > kMaxImageBytes) {
            log(LogError, kTag, "Gimbal upgrade refused: no image of %d bytes", length);
        } else {
            // The gimbal form is the IMU's, whatever target was set before.
            m_deviceId = kModuleImu;
            fill(m_gimbalQueue, gimbalPackets(data, static_cast<size_t>(length)));
            m_totalPackets = static_cast<int>(m_gimbalQueue.size());
            log(LogInfo, kTag, "Total :%d ,fw Len:%d", m_totalPackets, length);
            // The gimbal form opens with a bare start command instead of a status poll, and its
            // start ack sends the first packet.
            p.addBare(cmd::GimbalStart);
            m_upgrading = true;
            m_finished = false;
            m_waitingForLoader = true;
            m_idle = false;
            m_gimbalStarted = false;
            // Acknowledgement echo is turned off for the gimbal transfer and turned back on by any
            // reset.
            p.echo = 0;
            p.workState = qAppModel::kWorkUpgrading;
            p.startTimer = true;
        }
    }
    apply(p);
}

// ------------------------------------------------------------------ lifecycle

void DevUpgrade::reset()
{
    // Unlike finish(), a reset reports no outcome and leaves m_finished alone, so the next tick
    // stops the timer without closing the port.
    Pending p;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        resetLocked(p);
    }
    apply(p);
}

// Clears the transfer state but leaves the target (device, sub id, direct), the sequence,
// m_inLoader and m_finished as they are; callers set the ones they need.
void DevUpgrade::resetLocked(Pending& p)
{
    m_refusedPacket = false;
    m_result = 0;
    m_totalPackets = 0;
    m_packetQueue.clear();
    m_firmwarePath.clear();
    m_upgrading = false;
    p.echo = 1;
    m_idle = true;
    m_progress = 0;
    m_transferStarted = false;
    m_gimbalStarted = false;
    m_waitingForLoader = false;
    m_entrySent = false;
    m_retryCount = 0;
    p.workState = qAppModel::kWorkIdle;
}

void DevUpgrade::finish(bool ok)
{
    Pending p;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The first outcome stands: a stall noticed on the GUI thread just as
        // the last acknowledgement arrived on the listener thread must not
        // turn the device's success into a failure.
        if (m_idle) {
            log(LogInfo, kTag, "finish(%s) ignored: the upgrade has already ended", ok ? "success" : "failure");
            return;
        }
        finishLocked(ok, p);
    }
    apply(p);
}

void DevUpgrade::finishLocked(bool ok, Pending& p)
{
    if (ok)
        log(LogSuccess, kTag, "success, re-power device !");
    else
        log(LogError, kTag, "failure !");
    // resetLocked sets progress and result to 0, so both are written after it. m_finished tells
    // the next tick to stop the timer and close the port.
    resetLocked(p);
    m_progress = 100;
    m_result = ok ? 1 : 0;
    m_finished = true;
}

void DevUpgrade::onUpgradeFinished(int result)
{
    Pending p;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // A verify result that arrives after the upgrade was ended another
        // way (stall, reset) must not report a second outcome.
        if (!m_upgrading)
            return;
        // A verify result of 0 counts as success; any other value is a failure.
        finishLocked(result == 0, p);
    }
    apply(p);
}

// ------------------------------------------------------------------- receive

void DevUpgrade::onDevEvent(const DevEvent* event)
{
    if (!event)
        return;
    Pending p;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Events outside an upgrade are ignored, so frames from normal traffic never reach the
        // handlers.
        if (!m_upgrading)
            return;
        if (event->kind == kDevEventConnected) {
            // A module that re-enumerates after switching to its loader is
            // polled as soon as its port is back. The gimbal form has no poll.
            if (m_inLoader == 0 && m_deviceId != kModuleImu)
                addStatusQueryLocked(p);
        } else if (event->kind == kDevEventFrame && event->data) {
            const uint8_t* frame = event->data;
            const uint16_t id = frameCommandId(frame);
            // Bare frames carry no result byte.
            const uint8_t result = frameLength(frame) > kMinFrameLength ? frame[kOffResult] : 0;
            if (m_deviceId == kModuleImu) {
                handleGimbalFrame(id, p);
            } else {
                // The CAN verify result is only recorded here. apply() emits it, and the
                // connection made in the constructor then finishes the upgrade on this object's
                // thread.
                if (m_direct == 0 && id == cmd::CanVerifyResult) {
                    log(LogInfo, kTag, "Verify result:0x%.2x", result);
                    p.checkResult = result;
                }
                if (m_inLoader == 0) {
                    handleEntryFrame(frame, id, p);
                } else {
                    // Any frame while in the loader marks the transfer as started, whether or not
                    // it releases a packet.
                    m_transferStarted = true;
                    if (isTransferAck(id))
                        handleTransferAck(id, readU16(frame + kOffSequence), result, p);
                }
            }
        }
    }
    apply(p);
}

void DevUpgrade::handleEntryFrame(const uint8_t* frame, uint16_t id, Pending& p)
{
    if (id == m_statusReplyId) {
        const uint8_t status = frameLength(frame) > kMinFrameLength ? frame[kOffResult] : 0;
        if (m_direct) {
            // In the direct form, a status from 0xFA to 0xFE marks the module as in its loader and
            // turns acknowledgement echo off. Any other status sends the module's entry command,
            // and the next poll checks again.
            if (status >= 0xFA && status <= 0xFE) {
                m_inLoader = 1;
                m_entrySent = false;
                p.echo = 0;
            } else {
                UpgradeIds ids;
                if (directUpgradeIds(m_deviceId, ids)) {
                    p.addBare(ids.entry);
                    m_entrySent = true;
                    log(LogInfo, kTag, "%s", entryLogText(m_deviceId));
                }
            }
        } else if ((status & 0xF0) != 0) {
            // In the CAN form, a status with any of the high four bits set marks the loader. A
            // clear high nibble gets an entry frame naming the device and sub id.
            m_inLoader = 1;
        } else {
            InPlaceFrame<6> entry(cmd::CanEntry);
            entry.payload()[0] = m_deviceId;
            entry.payload()[1] = m_subId;
            p.addFrame(entry.data(), entry.size());
            log(LogInfo, kTag, "Write Entry Upgrade, Device ID: 0x%.2X", m_deviceId);
        }
    } else if (isEntryAck(id)) {
        log(LogInfo, kTag, "Entry Update Ack!");
    }
}

void DevUpgrade::handleTransferAck(uint16_t id, uint16_t sequence, uint8_t result, Pending& p)
{
    // A packet the timer resent is answered twice, and a late answer crosses
    // the packet sent after it. Only the answer the packet in flight expects
    // may release it, or the device's second answer to the last data packet
    // would stand in for the end packet's and report success the device
    // never gave. A device that echoes the sequence number is held to it.
    if (m_packetQueue.empty()) {
        log(LogInfo, kTag, "Ack ID=0x%.4X,Seq=%d ignored: no packet in flight", id, sequence);
        return;
    }
    const UpgradePacket& front = m_packetQueue.front();
    // A sequence of 0 is accepted, as from a device that does not echo it; any other value must
    // equal m_sequence.
    if (id != front.ackId || (sequence != 0 && sequence != m_sequence)) {
        log(LogInfo, kTag, "Ack ID=0x%.4X,Seq=%d ignored: waiting for 0x%.4X,Seq=%d", id, sequence, front.ackId,
            m_sequence);
        return;
    }
    // The acknowledgement of the end packet queues the verify frame.
    if (id == cmd::CanEndAck)
        addVerifyLocked(p);
    // A result byte of 1 refuses the packet and fails the upgrade at once. m_refusedPacket is set
    // after finishLocked because its reset would clear it.
    if (result == 1) {
        print("\tAck ID=0x%.4X,result=0x%.2X,Seq=%d\n", id, result, m_sequence);
        log(LogError, kTag, "data transmit error!");
        p.emitError = true;
        finishLocked(false, p);
        m_refusedPacket = true;
        return;
    }
    // Clearing both counters gives the next packet a full two ticks and a fresh retry budget.
    m_tickCount = 0;
    m_retryCount = 0;
    m_packetQueue.pop_front();
    const int remaining = static_cast<int>(m_packetQueue.size());
    m_progress = progressFigure(remaining, m_totalPackets);
    // The next packet gets the next sequence number before its first send, and timer resends reuse
    // that same number.
    if (remaining > 0) {
        ++m_sequence;
        p.progressBar = m_progress;
        UpgradePacket& next = m_packetQueue.front();
        next.setSequence(m_sequence);
        p.addFrame(next.frame.data(), static_cast<int>(next.frame.size()));
    } else if (m_direct) {
        p.progressBar = m_progress;
        finishLocked(true, p);
    }
}

void DevUpgrade::addVerifyLocked(Pending& p)
{
    VerifyFrame verify(cmd::CanVerify);
    uint8_t* payload = verify.payload();
    payload[0] = m_deviceId;
    payload[1] = m_subId;
    // The last image block follows the device and sub id in the payload.
    if (m_lastBlockValid)
        std::memcpy(payload + 2, m_lastBlock.data(), m_lastBlock.size());
    p.addFrame(verify.data(), verify.size());
    log(LogInfo, kTag, "Verifying ...");
    p.emitStartCheck = true;
}

void DevUpgrade::sendGimbalFrontLocked(Pending& p)
{
    const UpgradePacket& front = m_gimbalQueue.front();
    p.addFrame(front.frame.data(), static_cast<int>(front.frame.size()));
    // A gimbal packet leaves the queue when it is sent, not when it is acknowledged, so a lost
    // packet is never sent again.
    m_gimbalQueue.pop_front();
    m_progress = progressFigure(static_cast<int>(m_gimbalQueue.size()), m_totalPackets);
}

void DevUpgrade::handleGimbalFrame(uint16_t id, Pending& p)
{
    if (id == cmd::GimbalStartAck) {
        // A repeated start ack after the first packet is ignored because of m_gimbalStarted.
        if (!m_gimbalQueue.empty() && !m_gimbalStarted) {
            sendGimbalFrontLocked(p);
            m_gimbalStarted = true;
        }
    } else if (id == cmd::GimbalNext1 || id == cmd::GimbalNext2) {
        if (!m_gimbalQueue.empty()) {
            sendGimbalFrontLocked(p);
            p.progressBar = m_progress;
        }
    } else if (id == cmd::GimbalDone) {
        m_gimbalStarted = false;
        m_gimbalQueue.clear();
        m_progress = 100;
        p.progressBar = 100;
        // Only GimbalDone ends the transfer; any packets still queued are dropped first.
        finishLocked(true, p);
    }
}

void DevUpgrade::addStatusQueryLocked(Pending& p)
{
    ModuleInfoFrame query(cmd::LinkRequest);
    query.payload()[0] = m_deviceId;
    query.payload()[1] = m_subId;
    p.addFrame(query.data(), query.size());
}

// --------------------------------------------------------------------- timer

void DevUpgrade::handleTimeout()
{
    Pending p;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // A finish recorded since the last tick stops the timer and closes the port on the timer's
        // thread. m_finished is cleared so this happens once.
        if (m_finished) {
            p.stopTimer = true;
            m_finished = false;
            p.closePort = true;
        }
        if (!m_upgrading) {
            // Nothing to drive: a reset or a finish ended the upgrade.
            p.stopTimer = true;
        } else if (m_deviceId == kModuleImu) {
            // The gimbal form has no retransmission.
        } else if (m_inLoader == 1) {
            // Example: once the loader is reported, the start packet goes out two ticks later with
            // m_retryCount at 1. Without an ack it is resent every two ticks until the count
            // reaches 3, and the next due tick fails the upgrade. So the timer sends a packet at
            // most three times.
            if (++m_tickCount >= 2) {
                if (m_retryCount > 2) {
                    log(LogError, kTag, "try 3 times!");
                    finishLocked(false, p);
                } else if (!m_packetQueue.empty()) {
                    // Also the first send of the start packet, two ticks
                    // after the loader was reported.
                    ++m_retryCount;
                    UpgradePacket& front = m_packetQueue.front();
                    front.setSequence(m_sequence);
                    p.addFrame(front.frame.data(), static_cast<int>(front.frame.size()));
                    m_tickCount = 0;
                } else {
                    // An empty queue waits for the CAN verify result, which
                    // is never resent; the caller's stall time-out ends that
                    // wait. The count restarts as after a send, so what is
                    // left over for the next upgrade stays below two.
                    m_tickCount = 0;
                }
            }
        } else if (m_waitingForLoader) {
            // Until the loader is reported, every tick polls the module's status again.
            log(LogInfo, kTag, "Waitting for Response...");
            addStatusQueryLocked(p);
        }
    }
    apply(p);
}

// ---------------------------------------------------------- outside the lock

void DevUpgrade::apply(Pending& p)
{
    // Writes go out in the order they were queued; with no DevIo every send in this record is
    // skipped, but the rest still runs.
    DevIo* io = devIo();
    for (int i = 0; i < p.sendCount; ++i) {
        Pending::Send& send = p.sends[static_cast<size_t>(i)];
        if (!io)
            break;
        if (send.size > 0)
            io->write(send.bytes.data(), send.size);
        else
            io->sendCommand(send.bareCommand);
    }
    if (p.progressBar >= 0)
        logProgress(p.progressBar);
    if (m_effects) {
        // A negative echo or work state leaves that effect as it is.
        if (p.echo >= 0)
            m_effects->setAckEcho(p.echo == 1);
        if (p.workState >= 0)
            m_effects->setWorkState(p.workState);
    }
    if (p.emitError)
        emit upgradeError(1);
    if (p.emitStartCheck)
        emit upgradeStartCheck();
    // Emitted after m_lock is released, so onUpgradeFinished can take the lock again whether its
    // connection runs direct or queued.
    if (p.checkResult >= 0)
        emit upgradeCheckResult(p.checkResult);
    if (p.startTimer) {
        // The console thread may start an upgrade; the timer belongs to the
        // GUI thread and is started there.
        if (QThread::currentThread() == m_timer.thread())
            m_timer.start(m_tickMs.load());
        else
            QMetaObject::invokeMethod(this, "startTickTimer", Qt::QueuedConnection);
    }
    if (p.stopTimer && m_timer.isActive())
        m_timer.stop();
    // The port is closed after the sends above, so this record's frames are written first.
    if (p.closePort && m_effects)
        m_effects->closePort();
}

// Reached through the queued invokeMethod by name, so it must stay known to the meta-object
// system.
void DevUpgrade::startTickTimer()
{
    m_timer.start(m_tickMs.load());
}

} // namespace kel
