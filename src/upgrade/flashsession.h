#pragma once
// One flash of one module, from start to outcome: starts the engine in the
// form the module needs, polls its progress on a 100 ms tick of its own,
// owns the stall rule and follows the CAN form's verify, then reports one
// outcome. The firmware updater dialog and kt9-flash both draw from it, so
// a flash fails for the same reasons, after the same patience, everywhere.
//
// Threads: the session lives on the GUI thread, as the engine's accessors
// and timer do. The engine's signals come from the serial listener thread
// and reach the session queued; the session's own signals are emitted on
// the GUI thread from its tick or those queued slots.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>

namespace kel {

class DevUpgrade;

class FlashSession : public QObject {
    Q_OBJECT
public:
    enum class Outcome { Success, Refused, Stalled, VerifyFailed, DeviceLost, NotStarted };
    Q_ENUM(Outcome)
    /// How the engine addresses the module: its own identifiers, the shared
    /// CAN-form identifiers, or the IMU's gimbal form.
    enum class Form { Direct, Can, Gimbal };
    Q_ENUM(Form)

    static constexpr int kTickMs = 100;
    /// Unchanged progress ticks tolerated; the 161st unchanged tick (about
    /// 16 s) is a stall.
    static constexpr int kStallTicks = 160;
    /// Ticks a port may stay away after the module was asked into its loader
    /// (it restarts and comes back as a new USB device) before the module
    /// counts as lost.
    static constexpr int kReturnTicks = 50;

    explicit FlashSession(DevUpgrade& engine, QObject* parent = nullptr);
    ~FlashSession() override;

    /// The form a module takes from a file: 1 and 12 direct, 13 to 15 direct
    /// with records, 2 the gimbal form, any other the CAN form.
    static Form defaultForm(int module);
    /// Why startImage(module, image) would refuse an image of `size` bytes
    /// (no such module, no such size); empty when it would take it. Lets a
    /// download refuse what can never be flashed before anyone is asked to
    /// confirm it.
    static QString imageRefusal(int module, qint64 size);

    /// Flashes an image held in memory, sent enciphered: modules 1 and 12 in
    /// the direct form, 2 in the gimbal form, any other in the CAN form.
    /// False when the flash did not start: the next tick reports NotStarted
    /// with the reason. While this session runs a flash, false and nothing else.
    bool startImage(int module, const QByteArray& image);
    /// Flashes an image held in memory in `form`, its data packets marked
    /// with the enciphered `flag`. Same return as startImage.
    bool startImage(int module, const QByteArray& image, Form form, uint8_t flag);
    /// Flashes a file in `form`: the direct form reads it in the engine (a
    /// record file for modules 13 to 15), the others send its bytes, marked
    /// enciphered when the name ends in "c" or "C". Same return as startImage.
    bool startFile(int module, const QString& path, Form form);

    /// Tells how the link is seen lost; asked on every tick, and once more
    /// when the engine ends with a failure nothing else explains. A lost link
    /// ends the flash at once, unless the module was just asked into its
    /// loader: its port then has kReturnTicks to come back. Without one a
    /// lost link shows as a stall.
    void setLinkLost(std::function<bool()> lost);
    /// Ends a running flash now, without an outcome: the engine gives up
    /// (it closes the port on its next tick) and no signal follows. For an
    /// owner that is itself told to stop and reports that on its own.
    void stop();
    /// Tests and tools: the tick period and the unchanged ticks tolerated
    /// (defaults kTickMs and kStallTicks).
    void setTickIntervalMs(int ms);
    void setStallTicks(int tolerated);
    int tickIntervalMs() const { return m_tickMs; }
    int stallTicks() const { return m_stallTicks; }

    /// Unchanged ticks counted so far.
    int unchangedTicks() const { return m_unchanged; }
    /// Between a start and the report of its outcome.
    bool isRunning() const { return m_running; }
    /// The tick's timer (runs while the session does).
    QTimer* timer() { return &m_timer; }
    /// The last outcome reported and its reason.
    Outcome outcome() const { return m_outcome; }
    QString reason() const { return m_reason; }

public slots:
    /// One poll of the engine: reports the outcome once it is idle, else the
    /// progress, a lost link or a stall.
    void tick();
    /// Gives the next phase the whole stall allowance again.
    void restartStallCount();

signals:
    /// Every tick while the engine works: its progress figure, and whether
    /// packets flow yet.
    void progressed(int percent, bool transferring);
    /// The device refused a packet (the engine's code, always 1).
    void refused(int code);
    /// The CAN-form image is sent and its verify request is out.
    void verifyStarted();
    /// The CAN-form verify result byte (0 = good).
    void verifyResult(int result);
    /// The stall rule ended the flash; the outcome follows on the next tick.
    void stalled();
    /// The outcome, with a one-line reason (empty for Success).
    void finished(kel::FlashSession::Outcome outcome, const QString& reason);

private slots:
    void onEngineError(int code);
    void onEngineStartCheck();
    void onEngineCheckResult(int result);

private:
    void begin();
    bool refuse(const QString& reason);
    void conclude();

    DevUpgrade& m_engine;
    QTimer m_timer;
    std::function<bool()> m_linkLost;
    int m_tickMs = kTickMs;
    int m_stallTicks = kStallTicks;

    bool m_running = false;
    QString m_startError; // set when the start was refused
    int m_lastProgress = 0;
    int m_unchanged = 0;
    bool m_refused = false;
    int m_verifyResult = -1;
    bool m_stalled = false;
    bool m_lost = false;
    bool m_lostInTransfer = false;
    int m_awayTicks = 0;
    Outcome m_outcome = Outcome::NotStarted;
    QString m_reason;
};

} // namespace kel
