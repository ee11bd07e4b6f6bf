#pragma once
// The device I/O channel interface, its listeners and the program-wide
// current channel.

#include "link/commdevicechangelistener.h"

#include <atomic>
#include <cstdint>

namespace kel {

class DevIo;

enum DevEventKind : int {
    kDevEventFrame = 1,        ///< `data` is a received frame, from its length field
    kDevEventConnected = 2,    ///< the port opened
    kDevEventDisconnected = 3, ///< the port closed
};

/// Valid only during the callback; a listener that keeps the frame copies it.
struct DevEvent {
    int kind = 0;
    const uint8_t* data = nullptr;
};

/// Everything that receives channel events.
class DevListener {
public:
    /// Starts out on the channel that is current now.
    DevListener();
    virtual ~DevListener() = default;
    virtual void onDevEvent(const DevEvent* event) = 0;
    /// The channel this listener writes through.
    virtual DevIo* devIo() const { return m_devIo.load(std::memory_order_acquire); }

private:
    friend class DevIo;
    std::atomic<DevIo*> m_devIo;
};

class DevIo : public CommDeviceChangeListener {
public:
    ~DevIo() override = default;
    void onPortArrived(const std::string& portName) override = 0;
    void onPortRemoved(const std::string& portName) override = 0;
    virtual void addListener(DevListener* listener) = 0;
    virtual void removeListener(DevListener* listener) = 0;
    /// Sends the bare 34-byte frame of this command.
    virtual void sendCommand(uint16_t commandId) = 0;
    /// Sends one complete frame (lead-in to checksum) of `size` bytes; the
    /// checksum is filled in place. True when the frame went to the port.
    virtual bool write(uint8_t* data, int size) = 0;
    virtual void close() = 0;
    /// Opens the last port again.
    virtual bool reopen() = 0;
    virtual void toggleDump() {}

protected:
    /// Points the listener at this channel (registration does this).
    static void bindListener(DevListener* listener, DevIo* channel)
    {
        listener->m_devIo.store(channel, std::memory_order_release);
    }
};

/// The channel before start-up chooses one: does nothing, refuses writes.
class NullDevIo : public DevIo {
public:
    void onPortArrived(const std::string&) override {}
    void onPortRemoved(const std::string&) override {}
    void addListener(DevListener*) override {}
    void removeListener(DevListener*) override {}
    void sendCommand(uint16_t) override {}
    bool write(uint8_t*, int) override { return false; }
    void close() override {}
    bool reopen() override { return false; }
};

/// The channel everybody uses; a static NullDevIo until start-up sets one.
DevIo* currentDevIo();
/// nullptr restores the NullDevIo.
void setCurrentDevIo(DevIo* channel);

} // namespace kel
