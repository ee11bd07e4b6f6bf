#pragma once
// One gimbal on a bench: its own channel, engine and flash session, from the
// wait for its port to the exit code of its outcome. Several of these run side
// by side on the one event loop; none of them ever waits for another.

#include "exitcodes.h"

#include "link/commdevicechangelistener.h"
#include "link/simpledevio.h"
#include "upgrade/devupgrade.h"
#include "upgrade/flashsession.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <mutex>
#include <string>

namespace kt9flash {

/// What is flashed, the same on every port.
struct Job {
    int module = 1;
    kel::FlashSession::Form form = kel::FlashSession::Form::Direct;
    QString file;
    QByteArray image; ///< the file's bytes, checked already
    bool kept = false; ///< a kept download: sent the way the updater sends it
};

/// Tick periods and patience, from the environment so tests can shorten them.
struct Timing {
    int engineTickMs = kel::DevUpgrade::kTickMs;
    int stallTickMs = kel::FlashSession::kTickMs;
    int stallTicks = -1; ///< unchanged ticks tolerated; -1 the session's own
};

class PortFlash : public QObject, public kel::CommDeviceChangeListener {
    Q_OBJECT
public:
    enum class State { Waiting, Flashing, Done };

    /// `port` empty: whichever gimbal port discovery reports first.
    PortFlash(std::string port, const Job& job, const Timing& timing, QObject* parent = nullptr);
    ~PortFlash() override;

    // Discovery's reports for this port (any thread).
    void onPortArrived(const std::string& portName) override;
    void onPortRemoved(const std::string& portName) override;

    /// The port as asked for, else as found, else "".
    std::string port() const;
    const std::string& wanted() const { return m_wanted; }
    int module() const { return m_job.module; }
    State state() const { return m_state; }
    /// The exit code of the outcome, and its one-line reason (empty for success).
    int code() const { return m_code; }
    const std::string& reason() const { return m_reason; }
    int percent() const { return m_percent; }
    bool verifying() const { return m_verifying; }

    /// While waiting: starts the flash once the port is open, or ends with the
    /// port refused once it was seen but could not be opened.
    void poll();
    /// The wait for the port is over: a port still not seen ends here.
    void giveUp(const std::string& discoveryError);
    /// Stops whatever runs and ends as interrupted; nothing once done.
    void interrupt();
    /// Lets go of the port; after it the channel delivers nothing more.
    void release();

signals:
    void started();
    void progressed(int percent);
    void verifyStarted();
    void finished();

private:
    void conclude(kel::FlashSession::Outcome outcome, const QString& why);
    void end(int code, std::string reason);

    const std::string m_wanted;
    const Job& m_job;
    kel::SimpleDevIo m_channel;
    kel::DevUpgrade m_engine;
    kel::FlashSession m_session;

    mutable std::mutex m_lock; // the discovery thread's arrivals
    std::string m_found;
    int m_arrivals = 0;

    State m_state = State::Waiting;
    int m_code = kExitFailed;
    std::string m_reason;
    int m_percent = -1;
    bool m_verifying = false;
    std::atomic<bool> m_released{false};
};

} // namespace kt9flash
