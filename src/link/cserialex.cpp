#include "link/cserialex.h"

#include <cerrno>
#include <chrono>
#include <system_error>

namespace kel {

CSerialEx::CSerialEx() = default;

CSerialEx::~CSerialEx()
{
    CSerialEx::close();
    reap();
}

uint32_t CSerialEx::open(const std::string& device, uint32_t rxQueue, uint32_t txQueue, bool startListening)
{
    const uint32_t result = CSerial::open(device, rxQueue, txQueue, true);
    if (result != kSerialSuccess)
        return result;
    if (startListening) {
        const uint32_t started = startListener();
        if (started != kSerialSuccess)
            return started;
    }
    return lastError();
}

uint32_t CSerialEx::close()
{
    stopListener(1000);
    return CSerial::close();
}

void CSerialEx::reap()
{
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) {
        m_thread.join();
        m_listenerId.store(std::thread::id());
        m_stopping.store(false);
    }
}

uint32_t CSerialEx::startListener()
{
    store(kSerialSuccess);
    if (onListenerThread()) {
        // The thread cannot wait for itself; it keeps serving.
        if (!m_stopping.load())
            return kSerialSuccess;
        return store(EDEADLK);
    }
    std::lock_guard<std::mutex> control(m_controlLock);
    if (m_running.load(std::memory_order_acquire) && !m_stopping.load())
        return kSerialSuccess;
    // A thread that outlived its stop's time-out ends at its next wake-up
    // (its port is closed by now); wait for it rather than run two.
    if (m_thread.joinable()) {
        m_stopping.store(true);
        wakeWaiter();
        reap();
    }
    m_stopping.store(false);
    m_running.store(true, std::memory_order_release);
    try {
        m_thread = std::thread(&CSerialEx::run, this);
    } catch (const std::system_error& e) {
        m_running.store(false);
        return store(static_cast<uint32_t>(e.code().value()));
    }
    m_listenerId.store(m_thread.get_id());
    return kSerialSuccess;
}

uint32_t CSerialEx::stopListener(uint32_t timeoutMs)
{
    if (onListenerThread()) {
        m_stopping.store(true);
        return store(kSerialSuccess);
    }
    std::lock_guard<std::mutex> control(m_controlLock);
    if (m_thread.joinable()) {
        m_stopping.store(true);
        // Setting the mask again completes the pending event wait.
        setEventMask(eventMask());
        wakeWaiter();
        std::unique_lock<std::mutex> lock(m_doneLock);
        auto finished = [this] { return !m_running.load(std::memory_order_acquire); };
        bool ended;
        if (timeoutMs == kSerialInfinite) {
            m_done.wait(lock, finished);
            ended = true;
        } else {
            ended = m_done.wait_for(lock, std::chrono::milliseconds(timeoutMs), finished);
        }
        lock.unlock();
        if (ended)
            reap();
        // Otherwise the thread stays marked as stopping and is joined by the
        // next start or the destructor.
    }
    return store(kSerialSuccess);
}

void CSerialEx::run()
{
    for (;;) {
        if (waitCommEvent(kSerialInfinite) != kSerialSuccess) {
            break; // closed under us, or the wait failed: lastError() tells
        }
        if (m_stopping.load())
            break;
        const uint32_t events = takeEventType();
        const uint32_t errors = commErrors();
        if (events != 0)
            onCommEvent(events, errors);
        if (m_stopping.load())
            break;
        if (hungUp()) {
            // Waiting again would report the hang-up forever; the port is
            // dead until discovery reports it again.
            store(EIO);
            break;
        }
    }
    std::lock_guard<std::mutex> lock(m_doneLock);
    m_running.store(false, std::memory_order_release);
    m_done.notify_all();
}

} // namespace kel
