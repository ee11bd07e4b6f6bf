#pragma once
// A serial port with a listener thread that waits for port events and hands
// each batch to onCommEvent.

#include "link/cserial.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kel {

class CSerialEx : public CSerial {
public:
    CSerialEx();
    ~CSerialEx() override;

    /// Always overlapped; starts the listener when asked to.
    uint32_t open(const std::string& device, uint32_t rxQueue = 0, uint32_t txQueue = 0,
                  bool startListening = false) override;
    /// Stops the listener (1000 ms) before closing the port.
    uint32_t close() override;

    virtual uint32_t startListener();
    /// Always returns 0. Called on the listener thread itself (from inside
    /// onCommEvent) it only asks the thread to end after the callback.
    virtual uint32_t stopListener(uint32_t timeoutMs = kSerialInfinite);

protected:
    /// Runs on the listener thread with the event bits and line-error bits.
    virtual void onCommEvent(uint32_t events, uint32_t errors) = 0;

public:
    bool isListening() const { return m_running.load(std::memory_order_acquire); }
    bool onListenerThread() const { return m_listenerId.load() == std::this_thread::get_id(); }

private:
    void run();
    /// Joins a finished (or finishing) thread left from an earlier stop.
    void reap();

    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
    std::atomic<std::thread::id> m_listenerId{};
    std::atomic<bool> m_running{false};
    // m_controlLock serialises start and stop; m_doneLock/m_done signal the
    // thread's end so a stop can wait with a time-out.
    std::mutex m_controlLock;
    std::mutex m_doneLock;
    std::condition_variable m_done;
};

} // namespace kel
