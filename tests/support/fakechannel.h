#pragma once
// A device I/O channel without a port: it records every written frame and
// delivers events the test makes up, under a recursive lock like the real
// channel's ioLock, so a listener may write from inside its callback.

#include "codec/commands.h"
#include "codec/framecodec.h"
#include "link/devio.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace kt9test {

class FakeChannel : public kel::DevIo {
public:
    void onPortArrived(const std::string&) override {}
    void onPortRemoved(const std::string&) override {}
    void addListener(kel::DevListener* listener) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_ioLock);
        bindListener(listener, this);
        m_listeners.push_back(listener);
    }
    void removeListener(kel::DevListener* listener) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_ioLock);
        for (auto it = m_listeners.begin(); it != m_listeners.end(); ++it) {
            if (*it == listener) {
                m_listeners.erase(it);
                return;
            }
        }
    }
    void sendCommand(uint16_t commandId) override
    {
        kel::BareFrame frame(commandId);
        write(frame.data(), frame.size());
    }
    bool write(uint8_t* data, int size) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_ioLock);
        m_written.emplace_back(data, data + size);
        if (m_onWrite)
            m_onWrite(kel::frameCommandId(data + kel::kLeadInSize));
        return true;
    }
    void close() override {}
    bool reopen() override { return false; }

    /// Delivers one event to every listener, as the receive path does.
    void deliver(int kind, const uint8_t* frame = nullptr)
    {
        std::lock_guard<std::recursive_mutex> lock(m_ioLock);
        kel::DevEvent event;
        event.kind = kind;
        event.data = frame;
        for (size_t i = 0; i < m_listeners.size(); ++i)
            m_listeners[i]->onDevEvent(&event);
    }
    /// A reply frame with this identifier and result byte.
    void reply(uint16_t commandId, uint8_t result = 0)
    {
        auto frame = kel::makeFrame(commandId, &result, 1);
        deliver(kel::kDevEventFrame, frame.data() + kel::kLeadInSize);
    }

    /// Identifiers of the written frames, in order.
    std::vector<uint16_t> writtenIds() const
    {
        std::lock_guard<std::recursive_mutex> lock(m_ioLock);
        std::vector<uint16_t> ids;
        for (const auto& frame : m_written)
            ids.push_back(kel::frameCommandId(frame.data() + kel::kLeadInSize));
        return ids;
    }
    std::vector<std::vector<uint8_t>> written() const
    {
        std::lock_guard<std::recursive_mutex> lock(m_ioLock);
        return m_written;
    }
    /// Called inside write, under the lock, with the written identifier.
    void setOnWrite(std::function<void(uint16_t)> onWrite)
    {
        std::lock_guard<std::recursive_mutex> lock(m_ioLock);
        m_onWrite = std::move(onWrite);
    }
    std::recursive_mutex& ioLock() { return m_ioLock; }

private:
    mutable std::recursive_mutex m_ioLock;
    std::vector<kel::DevListener*> m_listeners;
    std::vector<std::vector<uint8_t>> m_written;
    std::function<void(uint16_t)> m_onWrite;
};

} // namespace kt9test
