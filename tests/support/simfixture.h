#pragma once
// The simulated gimbal in-process, and a recorder of channel events.

#include "link/devio.h"
#include "sim/simulator.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace kt9test {

/// Records every channel event (frames copied) for later inspection.
class EventRecorder : public kel::DevListener {
public:
    struct Event {
        int kind = 0;
        uint16_t commandId = 0;
        std::vector<uint8_t> frame; ///< from the length field
    };
    void onDevEvent(const kel::DevEvent* event) override;
    std::vector<Event> events() const;
    size_t count() const;
    /// Frames only, in arrival order.
    std::vector<uint16_t> frameIds() const;
    size_t countKind(int kind) const;
    void clear();

private:
    mutable std::mutex m_lock;
    std::vector<Event> m_events;
};

/// A started simulator with the core handlers; fails the test when no pty.
class SimGimbal {
public:
    explicit SimGimbal(kt9sim::Options options = kt9sim::Options());
    ~SimGimbal();
    kt9sim::Simulator& sim() { return m_sim; }
    kt9sim::Simulator* operator->() { return &m_sim; }
    bool started() const { return m_started; }
    std::string path() const { return m_sim.portPath(); }

private:
    kt9sim::Simulator m_sim;
    bool m_started = false;
};

} // namespace kt9test
