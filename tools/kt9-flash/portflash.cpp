/*
 * Drives the flash of one gimbal port: discovery's arrivals and removals reach the channel through
 * onPortArrived and onPortRemoved, poll waits for the channel to open and then starts the session,
 * and the session's signals become this object's started, progressed, verifyStarted and finished.
 * The state moves from Waiting to Flashing to Done, or from Waiting straight to Done on a refused
 * port, a give-up or an interrupt. Only end sets Done, with the code and reason, and it lets the
 * port go before finished is emitted. The found name and the arrival count are kept under m_lock
 * between the arrival call and poll.
 */
#include "portflash.h"

#include "link/cserial.h"
#include "upgrade/upgradeeffects.h"
#include "upgrade/upgradefile.h"

#include <cstring>
#include <memory>

namespace kt9flash {

namespace {

// The engine's effects come down to closing the channel; work state and acknowledgement echo are
// ignored.
class FlashEffects : public kel::UpgradeEffects {
public:
    explicit FlashEffects(kel::SimpleDevIo& channel) : m_channel(channel) {}
    void setWorkState(int) override {}
    void setAckEcho(bool) override {}
    void closePort() override { m_channel.close(); }

private:
    kel::SimpleDevIo& m_channel;
};

} // namespace

PortFlash::PortFlash(std::string port, const Job& job, const Timing& timing, QObject* parent)
    : QObject(parent), m_wanted(std::move(port)), m_job(job), m_session(m_engine)
{
    m_engine.setEffects(std::make_unique<FlashEffects>(m_channel));
    m_engine.setTickIntervalMs(timing.engineTickMs);
    // The engine hears the channel's data as its listener until release removes it.
    m_channel.addListener(&m_engine);
    m_session.setTickIntervalMs(timing.stallTickMs);
    // Only a count of zero or more replaces the session's own stall count.
    if (timing.stallTicks >= 0)
        m_session.setStallTicks(timing.stallTicks);
    // The session treats a fault on the channel's link as a lost device.
    m_session.setLinkLost([this] { return m_channel.linkFault(); });

    connect(&m_session, &kel::FlashSession::progressed, this, [this](int percent, bool) {
        // Repeats are dropped, so 41, 41, 42 from the session emits only 41 and 42.
        if (percent == m_percent)
            return;
        m_percent = percent;
        emit progressed(percent);
    });
    connect(&m_session, &kel::FlashSession::verifyStarted, this, [this] {
        m_verifying = true;
        emit verifyStarted();
    });
    connect(&m_session, &kel::FlashSession::finished, this, &PortFlash::conclude);
}

PortFlash::~PortFlash()
{
    release();
}

// Returns before the channel sees the arrival, so a released port is never reopened.
void PortFlash::onPortArrived(const std::string& portName)
{
    // A port let go stays closed, whatever discovery reports after.
    if (m_released.load())
        return;
    m_channel.onPortArrived(portName);
    std::lock_guard<std::mutex> lock(m_lock);
    m_found = portName;
    ++m_arrivals;
}

void PortFlash::onPortRemoved(const std::string& portName)
{
    m_channel.onPortRemoved(portName);
}

std::string PortFlash::port() const
{
    // A named port is reported by its name even before discovery shows it.
    if (!m_wanted.empty())
        return m_wanted;
    std::lock_guard<std::mutex> lock(m_lock);
    return m_found;
}

void PortFlash::poll()
{
    if (m_state != State::Waiting)
        return;
    // The channel opens inside the arrival, before it is counted: an arrival
    // seen with the port still closed is a port that refused.
    if (m_channel.isOpen()) {
        m_state = State::Flashing;
        emit started();
        // A start the engine refuses is reported by the session's first tick,
        // like every other outcome. The direct form reads the file in the
        // engine (records for the axes); the others send the bytes already read.
        if (m_job.kept)
            m_session.startImage(m_job.module, m_job.image);
        else if (m_job.form == kel::FlashSession::Form::Direct)
            m_session.startFile(m_job.module, m_job.file, m_job.form);
        else
            m_session.startImage(m_job.module, m_job.image, m_job.form, kel::isEncipheredFile(m_job.file) ? 1 : 0);
        return;
    }
    int arrivals = 0;
    std::string found;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        arrivals = m_arrivals;
        found = m_found;
    }
    if (arrivals == 0)
        return;
    // Besides the two known codes, the open error is read as an errno value for strerror.
    const uint32_t why = m_channel.openError();
    if (why == kel::kSerialBusy)
        end(kExitPortRefused, found + ": in use by another program (the KT9 Assistant or another kt9-flash)");
    else if (why == kel::kSerialNotATerminal)
        end(kExitPortRefused, found + ": not a serial port");
    else
        end(kExitPortRefused, found + ": cannot open: " + std::strerror(static_cast<int>(why)));
}

void PortFlash::giveUp(const std::string& discoveryError)
{
    // Polling first lets a port whose channel opened just before the deadline start instead of
    // failing.
    poll();
    if (m_state != State::Waiting)
        return;
    if (!discoveryError.empty())
        end(kExitNoDevice, "cannot look for the gimbal: " + discoveryError);
    else if (m_wanted.empty())
        end(kExitNoDevice, "no KT9 gimbal found");
    else
        end(kExitNoDevice, m_wanted + ": no such port");
}

void PortFlash::interrupt()
{
    if (m_state == State::Done)
        return;
    // Taken before stop and release, since the reason depends on whether bytes were already going
    // out.
    const bool flashing = m_state == State::Flashing;
    m_session.stop();
    release();
    end(kExitInterrupted,
        flashing ? "interrupted before the flash was complete" : "interrupted before the flash began");
}

void PortFlash::release()
{
    // The exchange makes release run once, however often end, interrupt, main and the destructor
    // call it.
    if (m_released.exchange(true))
        return;
    m_channel.removeListener(&m_engine);
    m_channel.close();
}

void PortFlash::conclude(kel::FlashSession::Outcome outcome, const QString& why)
{
    // A session that finishes after an interrupt has already ended the port changes nothing.
    if (m_state == State::Done)
        return;
    const std::string reason = why.toStdString();
    switch (outcome) {
    case kel::FlashSession::Outcome::Success: end(kExitOk, std::string()); return;
    case kel::FlashSession::Outcome::NotStarted: end(kExitBadFile, m_job.file.toStdString() + ": " + reason); return;
    case kel::FlashSession::Outcome::Refused: end(kExitRefused, reason); return;
    case kel::FlashSession::Outcome::VerifyFailed: end(kExitVerifyFailed, reason); return;
    case kel::FlashSession::Outcome::Stalled: end(kExitStalled, reason); return;
    case kel::FlashSession::Outcome::DeviceLost: end(kExitDeviceLost, reason); return;
    }
    // Any outcome the switch does not name ends as a general failure.
    end(kExitFailed, reason);
}

void PortFlash::end(int code, std::string reason)
{
    m_state = State::Done;
    m_code = code;
    m_reason = std::move(reason);
    // The port is let go at once, so a gimbal done early can be unplugged
    // while the others still flash.
    release();
    emit finished();
}

} // namespace kt9flash
