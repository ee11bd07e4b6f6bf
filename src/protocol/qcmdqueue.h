#pragma once
// The command queue: runs a batch of commands one at a time. The front
// command is written, and the next one goes out as soon as the frame its
// caller declared as the acknowledgement arrives. A 300 ms tick resends the
// front command while nothing comes and gives it up after a few ticks.
//
// Threads: acknowledgements and disconnects arrive on the channel's threads
// (inside its ioLock); the tick runs on the queue's own (GUI) thread, and so
// does start() except for the parameter load, started at the link reply on
// the listener thread. All state is under m_lock. Frames are copied under the lock and
// written after it is released, so the lock order stays ioLock -> m_lock and
// a command is never written after it was destroyed. Signals are emitted with
// no lock held.

#include "codec/commands.h"
#include "debug/singleton.h"
#include "link/devio.h"

#include <QObject>
#include <QTimer>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

class qCmdQueue : public QObject, public kel::DevListener, public SingletonEx<qCmdQueue> {
    Q_OBJECT
public:
    explicit qCmdQueue(QObject* parent = nullptr);
    ~qCmdQueue() override;

    /// Appends a command and the identifier of the frame that acknowledges
    /// it. On success the queue owns the command; when refused (a run is
    /// under way, or no command) the caller keeps it.
    bool add(kel::cmd_base_t* command, uint16_t ackId);
    void start();
    /// Ends the run as failed.
    void stop();
    /// The most recently added command still queued, or nullptr.
    kel::cmd_base_t* lastCommand();
    /// While disabled the queue refuses to start and the next tick ends a run.
    void setEnabled(bool enabled);
    bool isEnabled() const;
    bool isRunning() const;
    /// Commands waiting, the one in flight included.
    int pending() const;
    /// Commands given up (never acknowledged) in the current run, or in the
    /// last one once it has finished.
    int givenUp() const;
    /// Only on the queue's thread.
    bool timerActive() const { return m_timer.isActive(); }

    void onDevEvent(const kel::DevEvent* event) override;

    static constexpr int kIntervalMs = 300;
    static constexpr int kRetryLimit = 3;

signals:
    void posChanged(int pos);
    void queuefinished(bool finishstatus);

public slots:
    void handleTimeout();
    void slot_finished(bool bSuccess);

private slots:
    /// Queued by startTimer() from another thread.
    void startTimerIfRunning();

private:
    // A frame copied under the lock, to be written after it is released.
    struct FrameCopy {
        std::array<uint8_t, kel::kMaxFrameSize> bytes;
        int size = 0;
        bool take(kel::cmd_base_t& command);
    };
    // What a finished run announces once the lock is released.
    struct FinishNote {
        bool finished = false;
        bool success = false;
        int position = 0;
        bool hadAck = false;
        uint16_t ackId = 0;
    };

    void handleFrame(const uint8_t* frame);
    /// Under m_lock: ends the run and empties the queues.
    void finishLocked(bool success, FinishNote& note);
    /// Without the lock: the console line and queuefinished.
    void announce(const FinishNote& note);
    void finish(bool success);
    void clearLocked();
    void writeFrame(FrameCopy& copy);
    void startTimer();

    mutable std::mutex m_lock;
    std::deque<std::unique_ptr<kel::cmd_base_t>> m_commands;
    std::deque<uint16_t> m_ackIds;
    int m_position = 0;
    int m_retries = 0;
    const int m_retryLimit = kRetryLimit;
    const int m_interval = kIntervalMs;
    bool m_running = false;
    int m_queued = 0;
    // Kept past the end of a run: its receivers ask after queuefinished.
    int m_givenUp = 0;
    bool m_enabled = true;
    // Touched only on the queue's thread.
    QTimer m_timer;
};
