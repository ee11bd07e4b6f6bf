#pragma once
// Ticks an engine's retry timer only while nothing is on its way between the
// program and the simulated gimbal.
//
// An engine that gives a packet up after so many ticks without an answer
// fails a healthy flash when its timer runs while the answer still waits for
// a processor: on a busy machine the simulator's and the listener's threads
// can be held off for longer than any tick a test can afford. Here a tick
// comes only when every frame written has been handled by the device, every
// reply it made has been handled by the program, and the engine has not
// written since; so a tick means "the device had its chance and said
// nothing", however slowly the threads ran. A lost or damaged answer still
// meets the retry rule tick for tick, and a silent device still fails it.

#include "link/simpledevio.h"
#include "sim/simulator.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>

namespace kt9test {

/// The serial channel, counting the frames it wrote to the port.
class CountingDevIo : public kel::SimpleDevIo {
public:
    bool write(uint8_t* data, int size) override
    {
        const bool ok = kel::SimpleDevIo::write(data, size);
        if (ok)
            m_written.fetch_add(1);
        return ok;
    }
    uint64_t framesWritten() const { return m_written.load(); }

private:
    std::atomic<uint64_t> m_written{0};
};

/// Counts the frames the channel delivered. Added after the engine, so a
/// frame is counted once the engine is done with it, writes included.
class FrameCounter : public kel::DevListener {
public:
    void onDevEvent(const kel::DevEvent* event) override
    {
        if (event && event->kind == kel::kDevEventFrame)
            m_frames.fetch_add(1);
    }
    uint64_t frames() const { return m_frames.load(); }

private:
    std::atomic<uint64_t> m_frames{0};
};

class SettledTicker : public QObject {
public:
    /// `counter` must listen to `channel` after the engine does.
    SettledTicker(kt9sim::Simulator& sim, CountingDevIo& channel, FrameCounter& counter, std::function<void()> tick)
        : m_sim(sim), m_channel(channel), m_counter(counter), m_tick(std::move(tick))
    {
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            if (settled())
                m_tick();
        });
    }

    /// Call while nothing is on its way, before the first frame: a frame or
    /// answer in flight now, or one lost with a vanished port, would keep
    /// the link from ever looking settled.
    void start()
    {
        m_outOffset = static_cast<int64_t>(m_channel.framesWritten()) - static_cast<int64_t>(m_sim.framesHandled());
        m_inOffset = static_cast<int64_t>(m_sim.repliesMade()) - static_cast<int64_t>(received());
        // Polled rather than ticked on the engine's own period: how often a
        // settled link is seen does not matter, only that it was settled.
        m_timer.start(2);
    }
    void stop() { m_timer.stop(); }

    bool settled() const
    {
        if (!m_channel.isOpen() || m_channel.linkFault())
            return true; // nothing more can arrive
        // The order of the reads matters: the device's handled count before
        // and after the replies shows that no handler ran in between, and
        // the written count last, that none was started.
        const uint64_t handledBefore = m_sim.framesHandled();
        const uint64_t seen = received();
        const uint64_t made = m_sim.repliesMade();
        const uint64_t handledAfter = m_sim.framesHandled();
        const uint64_t written = m_channel.framesWritten();
        return handledBefore == handledAfter
               && static_cast<int64_t>(made) - static_cast<int64_t>(seen) == m_inOffset
               && static_cast<int64_t>(written) - static_cast<int64_t>(handledAfter) == m_outOffset;
    }

private:
    // Damaged replies reach the engine as drops, not frames.
    uint64_t received() const { return m_counter.frames() + m_channel.rxDrops(); }

    kt9sim::Simulator& m_sim;
    CountingDevIo& m_channel;
    FrameCounter& m_counter;
    std::function<void()> m_tick;
    QTimer m_timer;
    int64_t m_outOffset = 0;
    int64_t m_inOffset = 0;
};

} // namespace kt9test
