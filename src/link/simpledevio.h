#pragma once
// The serial device I/O channel: opens the port discovery reports, writes
// frames with their checksum, cuts the received stream into checked frames
// and hands frames and link changes to the listeners.
//
// Every delivery (frames on the listener thread, connect and disconnect on
// the discovery thread) runs under the recursive ioLock, so listeners never
// see two events at once and may write from inside onDevEvent.

#include "codec/framecodec.h"
#include "codec/framestream.h"
#include "link/cserialex.h"
#include "link/devio.h"
#include "link/framerecord.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace kel {

class SimpleDevIo : public DevIo {
public:
    SimpleDevIo();
    ~SimpleDevIo() override;

    void onPortArrived(const std::string& portName) override;
    void onPortRemoved(const std::string& portName) override;
    void addListener(DevListener* listener) override;
    /// After it returns no event is being delivered to that listener.
    void removeListener(DevListener* listener) override;
    void sendCommand(uint16_t commandId) override;
    bool write(uint8_t* data, int size) override;
    void close() override;
    bool reopen() override;
    void toggleDump() override;
    bool dumpEnabled() const { return m_dumpEnabled.load(); }

    /// The dump file exists only in debug mode; start-up says which it is.
    void setDebugMode(bool on) { m_debugMode.store(on); }
    bool isOpen() const { return m_port.isOpen(); }
    bool isListening() const { return m_port.isListening(); }
    bool linkFault() const { return m_linkFault.load(std::memory_order_acquire); }
    std::string portPath() const;
    /// Result of the latest attempt to open a port (kSerialSuccess, kSerialBusy,
    /// kSerialNotATerminal or the system's error number).
    uint32_t openError() const { return m_openError.load(std::memory_order_relaxed); }
    /// Received segments thrown away (damaged, wrong checksum) since creation.
    uint64_t rxDrops() const { return m_rxDrops.load(std::memory_order_relaxed); }
    /// Bytes the receive buffer holds now.
    size_t rxBufferBytes();
    /// Where the dump goes (default "iodump.txt" in the working directory).
    void setDumpPath(const std::string& path);
    /// The latest frames each way, kept in every mode.
    const FrameRecord& frameRecord() const { return m_frameRecord; }

    static constexpr uint32_t kWriteTimeoutMs = 500;
    static constexpr uint32_t kReadTimeoutMs = 1000;
    static constexpr uint32_t kCloseTimeoutMs = 1000;
    static constexpr size_t kRxBufferLimitBytes = 256 * 1024;
    /// How soon a port another program holds is tried again.
    static constexpr int kBusyRetryMs = 1000;

private:
    class Port : public CSerialEx {
    public:
        explicit Port(SimpleDevIo& owner) : m_owner(owner) {}
        ~Port() override { CSerialEx::close(); }

    protected:
        void onCommEvent(uint32_t events, uint32_t errors) override { m_owner.onCommEvent(events, errors); }

    private:
        SimpleDevIo& m_owner;
    };

    void onCommEvent(uint32_t events, uint32_t errors);
    /// Closes whatever is open and opens `path`; the listener is not started.
    bool openPort(const std::string& path);
    void notify(int kind, const uint8_t* data);
    void dump(const char* prefix, const uint8_t* bytes, size_t count);

    std::recursive_mutex m_ioLock;
    Port m_port;
    FrameStream m_rxBuffer;
    uint8_t m_frameBuffer[kFrameBufferSize];
    uint8_t m_readChunk[kFrameBufferSize];
    // Guarded by m_ioLock; entries removed during a delivery are nulled and
    // swept once the delivery ends.
    std::vector<DevListener*> m_listeners;
    int m_notifyDepth = 0;
    bool m_listenersDirty = false;

    mutable std::mutex m_pathLock;
    std::string m_portPath;
    std::string m_refusedPath; // the latest refused open, for saying it once
    uint32_t m_refusedResult = 0;
    std::atomic<bool> m_linkFault{false};
    std::atomic<uint32_t> m_openError{0};
    std::atomic<uint64_t> m_rxDrops{0};
    std::atomic<bool> m_debugMode{false};
    std::atomic<bool> m_dumpEnabled{false};
    std::mutex m_dumpLock;
    std::FILE* m_dumpFile = nullptr;
    bool m_dumpOpened = false;
    std::string m_dumpPath = "iodump.txt";
    std::string m_dumpLine;
    FrameRecord m_frameRecord;
};

} // namespace kel
