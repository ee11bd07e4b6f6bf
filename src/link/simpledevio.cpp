#include "link/simpledevio.h"

#include "debug/log.h"
#include "link/portdiscovery.h"

#include <cerrno>
#include <cstring>
#include <new>

#include <grp.h>
#include <sys/stat.h>

namespace kel {

namespace {

// One line that tells the user how to get access, naming the group that owns
// the device node when it can be found.
std::string permissionHint(const std::string& path)
{
    std::string group = "dialout";
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        struct group entry;
        struct group* found = nullptr;
        char buffer[1024];
        if (::getgrgid_r(st.st_gid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->gr_name &&
            st.st_gid != 0)
            group = found->gr_name;
    }
    return "No permission to open " + path + ": add your user to the group \"" + group + "\" (sudo usermod -aG " +
           group +
           " $USER, then log in again), or install the udev rule resources/udev/70-kt9-gimbal.rules into "
           "/etc/udev/rules.d and plug the gimbal in again";
}

} // namespace

SimpleDevIo::SimpleDevIo() : m_port(*this)
{
    m_dumpLine.reserve(6 + 3 * kMaxFrameSize + 2);
}

SimpleDevIo::~SimpleDevIo()
{
    m_port.stopListener(kSerialInfinite);
    {
        std::lock_guard<std::recursive_mutex> lock(m_ioLock);
        m_port.close();
    }
    std::lock_guard<std::mutex> guard(m_dumpLock);
    if (m_dumpFile)
        std::fclose(m_dumpFile);
    m_dumpFile = nullptr;
}

std::string SimpleDevIo::portPath() const
{
    std::lock_guard<std::mutex> lock(m_pathLock);
    return m_portPath;
}

void SimpleDevIo::setDumpPath(const std::string& path)
{
    std::lock_guard<std::mutex> guard(m_dumpLock);
    m_dumpPath = path;
}

bool SimpleDevIo::openPort(const std::string& path)
{
    // The old listener is stopped before ioLock is taken: it may be waiting
    // for that lock inside a receive batch.
    m_port.stopListener(kCloseTimeoutMs);
    uint32_t result;
    std::string refusal;
    {
        std::lock_guard<std::recursive_mutex> lock(m_ioLock);
        if (m_port.isOpen())
            m_port.close();
        result = m_port.open(path, 0, 0, false);
        refusal = m_port.refusalReason();
        // Emptied before the new listener can append anything.
        m_rxBuffer.clear();
    }
    m_openError.store(result, std::memory_order_relaxed);
    bool repeated;
    {
        // A port retried while another program holds it would otherwise
        // print its refusal every second for as long as the flash runs.
        std::lock_guard<std::mutex> lock(m_pathLock);
        repeated = result != kSerialSuccess && m_refusedPath == path && m_refusedResult == result;
        m_refusedPath = result == kSerialSuccess ? std::string() : path;
        m_refusedResult = result;
    }
    const LogLevel level = repeated ? LogInfo : LogError;
    if (result == kSerialNotATerminal)
        log(level, "DevIo", "refusing %s: %s", path.c_str(), refusal.c_str());
    else if (result == kSerialBusy)
        log(level, "DevIo", "Cannot open %s: another program holds it", path.c_str());
    else if (result == EACCES || result == EPERM)
        log(level, "DevIo", "%s", permissionHint(path).c_str());
    else if (result != kSerialSuccess)
        log(level, "DevIo", "Cannot open %s: %s (error %u)", path.c_str(), std::strerror(int(result)), result);
    return result == kSerialSuccess;
}

void SimpleDevIo::onPortArrived(const std::string& portName)
{
    {
        std::lock_guard<std::mutex> lock(m_pathLock);
        if (m_refusedPath != portName)
            log(LogSuccess, "DevIo", "Device Connected : %s", portName.c_str());
    }
    bool opened = false;
    try {
        opened = openPort(portName);
    } catch (...) {}
    if (opened) {
        if (m_port.startListener() != kSerialSuccess)
            log(LogError, "Device", "Cannot start the port listener (error %u)", m_port.lastError());
        log(LogSuccess, "Device", "connect success");
        m_linkFault.store(false, std::memory_order_release);
        std::lock_guard<std::recursive_mutex> lock(m_ioLock);
        notify(kDevEventConnected, nullptr);
    } else {
        m_linkFault.store(true, std::memory_order_release);
        // Nothing announces the other program letting go: ask again until it
        // does or the port goes away.
        if (m_openError.load(std::memory_order_relaxed) == kSerialBusy)
            retryPortLater(portName, kBusyRetryMs);
    }
    std::lock_guard<std::mutex> lock(m_pathLock);
    m_portPath = portName;
}

void SimpleDevIo::onPortRemoved(const std::string& portName)
{
    // Whatever port was removed, the open one is closed: discovery only ever
    // reports the gimbal's ports, and the last arrival is the one in use.
    m_linkFault.store(true, std::memory_order_release);
    m_port.stopListener(kSerialInfinite);
    {
        std::lock_guard<std::recursive_mutex> lock(m_ioLock);
        m_port.close();
    }
    log(LogSuccess, "DevIo", "Device Remove Completed : %s", portName.c_str());
    std::lock_guard<std::recursive_mutex> lock(m_ioLock);
    m_rxBuffer.clear();
    log(LogSuccess, "Device", "disconnect");
    notify(kDevEventDisconnected, nullptr);
}

void SimpleDevIo::close()
{
    try {
        m_port.stopListener(kCloseTimeoutMs);
        std::lock_guard<std::recursive_mutex> lock(m_ioLock);
        m_port.close();
    } catch (...) {
        log(LogError, "Device", "Exception catched when close Serial port");
    }
    log(LogSuccess, "Device", "disconnect");
    std::lock_guard<std::recursive_mutex> lock(m_ioLock);
    notify(kDevEventDisconnected, nullptr);
}

bool SimpleDevIo::reopen()
{
    const std::string path = portPath();
    if (path.empty())
        return false;
    if (!openPort(path))
        return false;
    if (m_port.startListener() != kSerialSuccess)
        log(LogError, "Device", "Cannot start the port listener (error %u)", m_port.lastError());
    log(LogSuccess, "Device", "connect success");
    std::lock_guard<std::recursive_mutex> lock(m_ioLock);
    notify(kDevEventConnected, nullptr);
    return true;
}

void SimpleDevIo::addListener(DevListener* listener)
{
    if (!listener)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_ioLock);
    bindListener(listener, this);
    for (DevListener* known : m_listeners) {
        if (known == listener)
            return;
    }
    m_listeners.push_back(listener);
}

void SimpleDevIo::removeListener(DevListener* listener)
{
    std::lock_guard<std::recursive_mutex> lock(m_ioLock);
    for (auto it = m_listeners.begin(); it != m_listeners.end(); ++it) {
        if (*it != listener)
            continue;
        if (m_notifyDepth > 0) {
            *it = nullptr;
            m_listenersDirty = true;
        } else {
            m_listeners.erase(it);
        }
        return;
    }
}

void SimpleDevIo::notify(int kind, const uint8_t* data)
{
    // Called with m_ioLock held. Indexing (not iterators) lets a listener
    // add or remove listeners, itself included, from inside its callback.
    DevEvent event;
    event.kind = kind;
    event.data = data;
    ++m_notifyDepth;
    for (size_t i = 0; i < m_listeners.size(); ++i) {
        if (DevListener* listener = m_listeners[i])
            listener->onDevEvent(&event);
    }
    if (--m_notifyDepth == 0 && m_listenersDirty) {
        std::vector<DevListener*> kept;
        for (DevListener* listener : m_listeners) {
            if (listener)
                kept.push_back(listener);
        }
        m_listeners.swap(kept);
        m_listenersDirty = false;
    }
}

void SimpleDevIo::sendCommand(uint16_t commandId)
{
    uint8_t frame[kBareFrameSize];
    const int size = buildFrame(commandId, nullptr, 0, frame, sizeof frame);
    if (size > 0)
        write(frame, size);
}

bool SimpleDevIo::write(uint8_t* data, int size)
{
    if (!data || size <= 0)
        return false;
    std::lock_guard<std::recursive_mutex> lock(m_ioLock);
    try {
        if (!m_port.isOpen() || m_linkFault.load(std::memory_order_acquire))
            return false;
        if (!fillChecksum(data, size))
            return false;
        const uint32_t result = m_port.write(data, static_cast<size_t>(size), nullptr, kWriteTimeoutMs);
        if (result == kSerialTimeout) {
            m_linkFault.store(true, std::memory_order_release);
            log(LogError, "Device", "Write Timeout !");
            return false;
        }
        m_frameRecord.record(FrameRecord::Direction::Written, data, static_cast<size_t>(size));
        if (m_dumpEnabled.load(std::memory_order_relaxed))
            dump("W:    ", data, static_cast<size_t>(size));
        return true;
    } catch (...) {
        log(LogError, "Device", "Exception catched when write Serial port");
        return false;
    }
}

void SimpleDevIo::onCommEvent(uint32_t events, uint32_t)
{
    std::lock_guard<std::recursive_mutex> lock(m_ioLock);
    if (events == kEvRxChar) {
        try {
            uint32_t queued = m_port.queuedBytes();
            while (queued > 0) {
                const size_t want = queued < sizeof m_readChunk ? queued : sizeof m_readChunk;
                uint32_t got = 0;
                const uint32_t result = m_port.read(m_readChunk, want, &got, kReadTimeoutMs);
                // Only what arrived goes in: padding a short read would feed
                // the decoder bytes the device never sent.
                if (got > 0)
                    m_rxBuffer.append(m_readChunk, got);
                if (result != kSerialSuccess || got < want)
                    break;
                queued -= got;
            }
            // Every frame complete in this batch, in order. A dropped segment
            // does not end the batch: the frame behind it is complete now and
            // must not wait for a byte that may never come (a link reply, an
            // acknowledgement), and a peer sending damaged frames faster than
            // one per read must not leave them piling up.
            while (m_port.isOpen()) {
                const FrameStream::Step step = m_rxBuffer.next();
                if (step.kind == FrameStream::Kind::NeedMore)
                    break;
                if (step.kind == FrameStream::Kind::ChecksumError && step.frame)
                    m_frameRecord.record(FrameRecord::Direction::Received, step.frame,
                                         static_cast<size_t>(frameLength(step.frame)));
                if (step.kind != FrameStream::Kind::Frame) {
                    // A checksum error has been logged by the stream.
                    m_rxDrops.fetch_add(1, std::memory_order_relaxed);
                    if (step.kind == FrameStream::Kind::Dropped)
                        log(LogInfo, "Decoder", "Dropped %zu bytes without a frame", step.consumed);
                    continue;
                }
                const int length = frameLength(step.frame);
                std::memcpy(m_frameBuffer, step.frame, static_cast<size_t>(length));
                m_frameRecord.record(FrameRecord::Direction::Received, m_frameBuffer, static_cast<size_t>(length));
                if (m_dumpEnabled.load(std::memory_order_relaxed))
                    dump("R:    ", m_frameBuffer, static_cast<size_t>(length));
                notify(kDevEventFrame, m_frameBuffer);
            }
            if (m_rxBuffer.empty()) {
                m_rxBuffer.clear(); // give back what a burst made it hold
            } else if (m_rxBuffer.storedBytes() > kRxBufferLimitBytes) {
                // Never reached by a peer that sends frames; a safety net
                // against one that does not.
                log(LogError, "Device", "Receive buffer over %zu bytes without a frame; emptied", kRxBufferLimitBytes);
                m_rxDrops.fetch_add(1, std::memory_order_relaxed);
                m_rxBuffer.clear();
            }
        } catch (...) {
            log(LogError, "Device", "Exception catched when Read Serial port");
            m_linkFault.store(true, std::memory_order_release);
        }
    }
    if (m_port.hungUp()) {
        // Writes to a vanished device would block or vanish silently; refuse
        // them until discovery reports the port again, and have it look now.
        // The listener ends after this call, so this happens once per port.
        m_linkFault.store(true, std::memory_order_release);
        log(LogError, "Device", "Port %s hung up", portPath().c_str());
        requestPortRescan();
    }
}

size_t SimpleDevIo::rxBufferBytes()
{
    std::lock_guard<std::recursive_mutex> lock(m_ioLock);
    return m_rxBuffer.storedBytes();
}

void SimpleDevIo::toggleDump()
{
    const bool enabled = !m_dumpEnabled.load();
    m_dumpEnabled.store(enabled);
    if (!enabled || !m_debugMode.load())
        return;
    std::lock_guard<std::mutex> guard(m_dumpLock);
    if (!m_dumpOpened) {
        // Truncated once per run, on the first switch-on.
        m_dumpFile = std::fopen(m_dumpPath.c_str(), "wb");
        m_dumpOpened = true;
        if (!m_dumpFile)
            log(LogError, "Device", "Cannot create %s: %s", m_dumpPath.c_str(), std::strerror(errno));
    }
}

void SimpleDevIo::dump(const char* prefix, const uint8_t* bytes, size_t count)
{
    static const char digits[] = "0123456789ABCDEF";
    std::lock_guard<std::mutex> guard(m_dumpLock);
    if (!m_dumpFile)
        return;
    m_dumpLine.assign(prefix);
    for (size_t i = 0; i < count; ++i) {
        m_dumpLine.push_back(digits[bytes[i] >> 4]);
        m_dumpLine.push_back(digits[bytes[i] & 0x0F]);
        m_dumpLine.push_back(' ');
    }
    m_dumpLine.append("\r\n");
    std::fwrite(m_dumpLine.data(), 1, m_dumpLine.size(), m_dumpFile);
    std::fflush(m_dumpFile);
}

} // namespace kel
