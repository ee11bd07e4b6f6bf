#pragma once
// One serial port of the system, opened by device path (/dev/ttyACM0,
// /dev/ttyUSB0, a pseudo-terminal slave).
//
// Failures travel as result codes, never exceptions: every operation first
// resets lastError() to 0, stores its result there and returns it. The codes
// keep the values the rest of the program and its logs have always used:
// system failures are errno values (a missing device is 2, like the
// file-not-found code), and the wrapper's own failures are the named
// constants below.
//
// The descriptor is non-blocking; "overlapped" operations are emulated with
// poll(), so a finite time-out can end any read, write or event wait.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

struct termios;
struct stat;

namespace kel {

constexpr uint32_t kSerialSuccess = 0;
/// A timed wait was requested on a port opened without overlapped I/O.
constexpr uint32_t kSerialNotOverlapped = 1;
/// The port is not open.
constexpr uint32_t kSerialNotOpen = 6;
/// `open` on a port that is already open.
constexpr uint32_t kSerialAlreadyOpen = 1247;
/// A read, write or event wait did not complete within its time-out.
constexpr uint32_t kSerialTimeout = 1460;
/// Unknown mode for setFlowControl or setReadMode.
constexpr uint32_t kSerialInvalidArgument = 0x80070057;
/// `open` refused the path: it is not a character device that is a terminal
/// (refusalReason() says what it is instead).
constexpr uint32_t kSerialNotATerminal = 25; // ENOTTY
/// `open` found the port held by another program (its exclusive lock).
constexpr uint32_t kSerialBusy = 16; // EBUSY

constexpr uint32_t kSerialInfinite = 0xFFFFFFFF;

// Event bits of waitCommEvent / onCommEvent.
constexpr uint32_t kEvRxChar = 0x0001; ///< a character arrived
constexpr uint32_t kEvRxFlag = 0x0002; ///< the event character arrived
constexpr uint32_t kEvBreak = 0x0040;  ///< a break was detected
constexpr uint32_t kEvErr = 0x0080;    ///< a line error (also: the device hung up)
constexpr uint32_t kDefaultEventMask = kEvRxChar | kEvBreak | kEvErr;

// Line-error bits of commErrors().
constexpr uint32_t kCeRxOver = 0x0001;
constexpr uint32_t kCeOverrun = 0x0002;
constexpr uint32_t kCeRxParity = 0x0004;
constexpr uint32_t kCeFrame = 0x0008;
constexpr uint32_t kCeBreak = 0x0010;

class CSerial {
public:
    CSerial();
    CSerial(const CSerial&) = delete;
    CSerial& operator=(const CSerial&) = delete;

    // The virtual slot order is kept as the rest of the device layer knows it.
    virtual ~CSerial();
    /// Opens the device. The queue sizes are accepted for compatibility; a
    /// tty's queues are sized by the kernel, so they are not applied.
    virtual uint32_t open(const std::string& device, uint32_t rxQueue = 0, uint32_t txQueue = 0,
                          bool overlapped = true);
    virtual uint32_t close();
    /// Parity: 0 none, 1 odd, 2 even, 3 mark, 4 space. Stop bits: 0 one,
    /// 1 one and a half (sent as two), 2 two.
    virtual uint32_t configureLine(uint32_t baudRate, int dataBits, int parity, int stopBits);
    virtual uint32_t setEventChar(char character, bool addToMask = true);
    virtual uint32_t setEventMask(uint32_t mask);
    /// Waits until an event of the mask is pending (or setEventMask is called
    /// again from another thread, which ends the wait with no event bits).
    virtual uint32_t waitCommEvent(uint32_t timeoutMs = kSerialInfinite);
    /// 0 none, 1 hardware (RTS/CTS), 2 XON/XOFF.
    virtual uint32_t setFlowControl(int mode);
    /// 0: a read returns at once with what is buffered; 1: a read waits
    /// until the request is filled (or its time-out passes).
    virtual uint32_t setReadMode(int mode);
    virtual int baudRate();
    virtual int dataBits();
    virtual int parity();
    virtual int stopBits();
    virtual int flowControl();
    virtual uint32_t eventMask();
    virtual char eventChar();
    virtual uint32_t writeText(const char* text, uint32_t* written = nullptr, uint32_t timeoutMs = kSerialInfinite);
    virtual uint32_t write(const void* data, size_t size, uint32_t* written = nullptr,
                           uint32_t timeoutMs = kSerialInfinite);
    virtual uint32_t read(void* buffer, size_t size, uint32_t* count = nullptr, uint32_t timeoutMs = kSerialInfinite);

    bool isOpen() const { return m_handle.load(std::memory_order_acquire) >= 0; }
    /// Why the last open refused its path ("not a character device (regular
    /// file)"); empty when it did not. Read it from the thread that opened.
    const std::string& refusalReason() const { return m_refusal; }
    uint32_t lastError() const { return m_lastError.load(std::memory_order_relaxed); }
    /// Drops whatever waits in the transmit and receive queues.
    uint32_t purge();
    uint32_t sendBreak();
    /// The delivered event bits that are in the mask; clears them.
    uint32_t takeEventType();
    /// Line errors since the last call (0 where the driver keeps no counts).
    uint32_t commErrors();
    /// Bytes waiting in the receive queue.
    uint32_t queuedBytes();
    /// True once the device has gone away under an open descriptor.
    bool hungUp() const { return m_hungUp.load(std::memory_order_acquire); }
    int cts();
    int dsr();
    int ring();
    int rlsd();

protected:
    uint32_t store(uint32_t code)
    {
        m_lastError.store(code, std::memory_order_relaxed);
        return code;
    }
    /// Ends a pending waitCommEvent on another thread.
    void wakeWaiter();

private:
    enum class Direction { Read, Write };
    uint32_t waitReady(int fd, Direction dir, uint32_t timeoutMs, bool& hangup);
    /// waitReady for the time left before `deadline` of an operation with
    /// `timeoutMs`; a hang-up is remembered for the listener.
    uint32_t waitMore(int fd, Direction dir, uint32_t timeoutMs, std::chrono::steady_clock::time_point deadline);
    bool readTermios(::termios& tio);
    int modemBit(int bit);

    std::atomic<uint32_t> m_lastError{0};
    std::atomic<int> m_handle{-1};
    std::atomic<uint32_t> m_eventType{0};
    std::atomic<uint32_t> m_eventMask{0};
    /// eventfd that ends a pending event wait; exists only for overlapped ports.
    std::atomic<int> m_ioEvent{-1};
    std::atomic<int> m_readMode{0};
    std::atomic<bool> m_hungUp{false};
    std::atomic<char> m_eventChar{0};
    std::string m_refusal;
    // Driver counters at the last commErrors() call.
    int m_lastFrame = 0, m_lastOverrun = 0, m_lastParity = 0, m_lastBrk = 0, m_lastBufOverrun = 0;
};

} // namespace kel
