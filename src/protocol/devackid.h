#pragma once
// The acknowledgement logger: one console line per received frame, so the
// device's answers can be followed in debug mode.

#include "debug/singleton.h"
#include "link/devio.h"

#include <atomic>
#include <cstdint>

namespace kel {

class DevAckID : public DevListener, public SingletonEx<DevAckID> {
public:
    DevAckID() = default;

    void onDevEvent(const DevEvent* event) override;

    /// Switched off by the console and during an upgrade, whose packets
    /// would flood the console.
    void setEcho(bool on) { m_echo.store(on, std::memory_order_relaxed); }
    bool echo() const { return m_echo.load(std::memory_order_relaxed); }

    /// Frames the device sends so often that a line each would drown the rest.
    static bool isSilent(uint16_t commandId);

private:
    std::atomic<bool> m_echo{true};
};

} // namespace kel
