#pragma once
// The upgrade engine: streams one firmware image to one module of the device.
//
// Every packet is built up front (upgradepackets.h); the engine polls the
// module until its loader runs, then sends the packets one at a time, each
// released by its own acknowledgement (a duplicate or stale one is ignored)
// and resent by a 600 ms timer when none comes. At the end it records
// success or failure and has the port closed on the next tick; the user then
// power-cycles the device. What it changes outside itself (work state,
// acknowledgement echo, the port) goes through the UpgradeEffects start-up
// hands it.
//
// Threads: start operations, accessors and the timer run on the GUI thread
// (the console may start an upgrade from its own thread); frames arrive on
// the serial listener thread inside the channel's ioLock, the connected
// event on the discovery thread. One lock, m_lock, guards all state. It is
// taken after ioLock and never held while writing to the channel, emitting
// a signal or calling out: each path decides under the lock, copies the
// bytes to send, releases it and only then writes. A packet is therefore
// never touched after the other thread destroyed it.
//
// A start operation is refused, with a log line, while an upgrade is under
// way (from the start until it finishes or is reset): two images interleaved
// on one link would brick the module.

#include "codec/framecodec.h"
#include "debug/singleton.h"
#include "link/devio.h"
#include "upgrade/upgradepackets.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace kel {

class UpgradeEffects;

class DevUpgrade : public QObject, public DevListener, public SingletonEx<DevUpgrade> {
    Q_OBJECT
public:
    static constexpr int kTickMs = 600;
    static constexpr int kBlockSize = kUpgradeBlockSize;
    static constexpr int kGimbalChunkSize = kUpgradeChunkSize;
    /// Larger images are refused: the biggest module image is well under this,
    /// and every packet is built in memory up front.
    static constexpr qint64 kMaxImageBytes = 16 * 1024 * 1024;

    explicit DevUpgrade(QObject* parent = nullptr);
    ~DevUpgrade() override;

    void onDevEvent(const DevEvent* event) override;

    /// Where the engine's side effects land; set before the engine listens to
    /// a channel. Without one they are dropped.
    void setEffects(std::unique_ptr<UpgradeEffects> effects);

    /// Module, sub-id and form (1 direct, 0 CAN) of the next buffer or gimbal upgrade.
    void setTarget(uint8_t deviceId, uint8_t subId, int direct);

    // File upgrades, direct form, sub-id 0; the outcome is read through the accessors.
    void upgradeMc(const QString& path);
    void upgradeCmu(const QString& path);
    void upgradePitch(const QString& path);
    void upgradeRoll(const QString& path);
    void upgradeYaw(const QString& path);
    /// A binary image in memory, in the form setTarget chose; `flag` is the
    /// enciphered flag of every data packet.
    void upgradeFromBuffer(const uint8_t* data, int length, uint8_t flag);
    /// The gimbal form (module 2).
    void upgradeGimbal(const uint8_t* data, int length);

    /// Empties the packet queue and returns to idle; neither stops the timer
    /// nor clears the tick count.
    void reset();
    /// Ends the upgrade: logs the outcome, resets, and leaves the port to be
    /// closed by the next tick. The updater calls it when progress stalls.
    /// Does nothing once the upgrade has ended: its first outcome stands.
    void finish(bool ok);

    int progress() const;
    bool isIdle() const;
    uint8_t result() const;
    bool isTransferring() const;
    /// The module has reported that its loader runs.
    bool isInLoader() const;
    /// An upgrade is under way (start operations are refused meanwhile).
    bool isUpgrading() const;
    /// A module of the direct form has been asked to enter its loader and has
    /// not reported it yet: it may be restarting, its USB port gone until it
    /// comes back. (A CAN-form module restarts behind the main controller,
    /// whose port stays.)
    bool entrySent() const;
    /// The last upgrade ended because the device refused a packet. Read with
    /// the outcome: the upgradeError signal reaches other threads only after
    /// the engine has gone idle.
    bool refusedPacket() const;

    /// The packets still queued, each a copy of its frame from the lead-in.
    std::vector<std::vector<uint8_t>> queuedPackets() const;
    /// The same for the gimbal form's queue.
    std::vector<std::vector<uint8_t>> queuedGimbalPackets() const;

    /// The figure shown for `remaining` of `total` packets: 100 - 100 *
    /// remaining / total, truncated, where a share strictly between 0 and 1
    /// counts as 1, so 100 means nothing is left.
    static int progressFigure(int remaining, int total);

    /// Tests and benchmarks only: the tick period (the product uses kTickMs).
    void setTickIntervalMs(int ms);

signals:
    /// A packet was refused; the argument is always 1.
    void upgradeError(int code);
    /// The CAN-form verify result byte (0 = good).
    void upgradeCheckResult(int result);
    /// The CAN-form image has been sent and the verify request is out.
    void upgradeStartCheck();

public slots:
    void handleTimeout();
    /// Finishes with success when `result` is 0.
    void onUpgradeFinished(int result);

private slots:
    /// Queued when another thread starts an upgrade.
    void startTickTimer();

private:
    // What a locked section decided to do once the lock is released.
    struct Pending {
        struct Send {
            std::array<uint8_t, kMaxFrameSize> bytes;
            int size = 0;
            uint16_t bareCommand = 0; // sent with sendCommand when size is 0
        };
        std::array<Send, 3> sends;
        int sendCount = 0;
        int progressBar = -1;
        int echo = -1;      // 0 off, 1 on
        int workState = -1; // application model's upgrade flag
        bool emitError = false;
        bool emitStartCheck = false;
        int checkResult = -1;
        bool startTimer = false;
        bool stopTimer = false;
        bool closePort = false;

        void addFrame(const uint8_t* frame, int size);
        void addBare(uint16_t commandId);
    };

    void startFileUpgrade(const QString& path, uint8_t module, bool records);
    /// Shared tail of every start: flags, timer, status query.
    void beginEntryLocked(Pending& p);
    bool refuseWhileRunningLocked(const char* operation);

    void handleEntryFrame(const uint8_t* frame, uint16_t id, Pending& p);
    /// An acknowledgement in the transfer: `sequence` is the reply's own, 0
    /// when the device does not echo it.
    void handleTransferAck(uint16_t id, uint16_t sequence, uint8_t result, Pending& p);
    /// The CAN form's verify request, after the end packet's acknowledgement.
    void addVerifyLocked(Pending& p);
    void handleGimbalFrame(uint16_t id, Pending& p);
    void sendGimbalFrontLocked(Pending& p);
    void addStatusQueryLocked(Pending& p);
    void resetLocked(Pending& p);
    void finishLocked(bool ok, Pending& p);
    void apply(Pending& p);

    mutable std::mutex m_lock;

    // State, guarded by m_lock.
    bool m_upgrading = false;
    int m_inLoader = 0;
    std::deque<UpgradePacket> m_packetQueue;
    int m_totalPackets = 0;
    QString m_firmwarePath;
    uint8_t m_result = 0;
    uint16_t m_sequence = 0;
    int m_progress = 0;
    bool m_idle = true;
    bool m_transferStarted = false;
    bool m_waitingForLoader = false;
    std::deque<UpgradePacket> m_gimbalQueue;
    bool m_gimbalStarted = false;
    int m_retryCount = 0;
    int m_tickCount = 0;
    QTimer m_timer;
    uint8_t m_deviceId = 0;
    uint8_t m_subId = 0;
    uint8_t m_lastBlockValid = 0;
    int m_direct = 1;
    std::array<uint8_t, kBlockSize> m_lastBlock{};
    bool m_finished = false;
    bool m_refusedPacket = false;
    bool m_entrySent = false;

    const uint16_t m_statusReplyId; // the configured reply to the status query
    std::atomic<int> m_tickMs{kTickMs};
    std::unique_ptr<UpgradeEffects> m_effects;
};

} // namespace kel
