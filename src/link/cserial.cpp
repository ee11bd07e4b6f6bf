/*
 * Wraps a Linux serial terminal as a status-code device. open() accepts only a character device
 * that is a terminal, takes an exclusive advisory lock and the tty's exclusive flag, sets raw mode
 * and publishes the descriptor last. Every descriptor is non-blocking, so read(), write() and
 * waitCommEvent() wait through poll against one deadline per call. When opened with `overlapped`,
 * an eventfd lets setEventMask() interrupt a pending wait and is also what allows finite
 * time-outs. Each call records its status through store(), and a hang-up found anywhere is latched
 * in m_hungUp so later waits report it at once; open() must precede every other call.
 */
#include "link/cserial.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace kel {

namespace {

using Clock = std::chrono::steady_clock;

// Pairs a numeric rate with its termios speed code: configureLine() looks it up by rate and
// rejects rates not listed, while baudRate() looks it up by code and gives 0 for codes not listed.
struct BaudEntry {
    uint32_t rate;
    speed_t code;
};

const BaudEntry kBaudTable[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

// Milliseconds left before `deadline`, or -1 (wait forever) for an infinite time-out.
int remainingMs(uint32_t timeoutMs, Clock::time_point deadline)
{
    if (timeoutMs == kSerialInfinite)
        return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A deadline already passed gives 0, not a negative count, so poll only checks once: a
    // deadline 30 ms ago yields 0.
    return left > 0 ? static_cast<int>(left) : 0;
}

Clock::time_point deadlineFor(uint32_t timeoutMs)
{
    // An infinite time-out uses time_point::max instead of adding to now(), which could overflow;
    // remainingMs() never subtracts from it, since it returns -1 first.
    return timeoutMs == kSerialInfinite ? Clock::time_point::max()
                                        : Clock::now() + std::chrono::milliseconds(timeoutMs);
}

bool hangUpPending(int fd)
{
    struct pollfd p = {fd, POLLIN, 0};
    // A zero time-out poll that only asks whether a hang-up or error is already flagged; read()
    // uses it to tell a hung-up 0-byte read from an empty read under another program's VMIN 0.
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

void drainEventFd(int fd)
{
    uint64_t value;
    // The eventfd is non-blocking, so the loop ends at the first EAGAIN; resetting its counter
    // stops the next wait from completing at once.
    while (::read(fd, &value, sizeof value) == static_cast<ssize_t>(sizeof value)) {}
}

const char* fileKind(mode_t mode)
{
    switch (mode & S_IFMT) {
    case S_IFREG: return "regular file";
    case S_IFDIR: return "directory";
    case S_IFIFO: return "FIFO";
    case S_IFSOCK: return "socket";
    case S_IFBLK: return "block device";
    case S_IFLNK: return "symbolic link";
    default: return "unknown kind of file";
    }
}

} // namespace

std::string serialPortRefusal(const struct stat& st, bool terminal)
{
    // An empty result means the device is accepted: a regular file gives "not a character device
    // (regular file)", and a character device that is not a terminal gives the second refusal.
    if (!S_ISCHR(st.st_mode))
        return std::string("not a character device (") + fileKind(st.st_mode) + ")";
    if (!terminal)
        return "a character device but not a terminal";
    return std::string();
}

CSerial::CSerial() = default;

CSerial::~CSerial()
{
    if (isOpen())
        CSerial::close();
    // The exchange hands the eventfd to only one closer, so it is never closed twice, even when
    // close() already took it.
    const int ev = m_ioEvent.exchange(-1);
    if (ev >= 0)
        ::close(ev);
}

// The two unnamed rate parameters are ignored. Each failure closes the new descriptor before
// returning, and the returned code is either an errno value or one of the kSerial codes.
uint32_t CSerial::open(const std::string& device, uint32_t, uint32_t, bool overlapped)
{
    if (isOpen())
        return store(kSerialAlreadyOpen);
    store(kSerialSuccess);
    // A refusal left from an earlier attempt must not describe this one.
    m_refusal.clear();

    // O_NONBLOCK makes every read and write return EAGAIN rather than block, so all waiting
    // happens in poll; O_NOCTTY keeps the port from becoming the process's controlling terminal.
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        // Opening a directory read-write fails before fstat can see it, so its refusal is produced
        // here in the same form serialPortRefusal() would give.
        if (err == EISDIR) {
            m_refusal = "not a character device (directory)";
            return store(kSerialNotATerminal);
        }
        return store(static_cast<uint32_t>(err));
    }
    // Frames written into anything but a terminal would damage it (a file
    // named by mistake): what was opened is checked, not the path, before
    // any byte is written or any setting changed.
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return store(static_cast<uint32_t>(err));
    }
    m_refusal = serialPortRefusal(st, ::isatty(fd) == 1);
    if (!m_refusal.empty()) {
        ::close(fd);
        return store(kSerialNotATerminal);
    }

    // TIOCEXCL below does not hold back a privileged process, and a bench
    // flasher or a second assistant often runs as one: the advisory lock on
    // the device node is what every program of ours honours.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        // EWOULDBLOCK means another process holds the lock; any other failure is passed on as its
        // errno.
        return store(err == EWOULDBLOCK ? kSerialBusy : static_cast<uint32_t>(err));
    }

    int ev = -1;
    // Without `overlapped` no eventfd exists: only infinite time-outs are then accepted by read,
    // write and waitCommEvent.
    if (overlapped) {
        ev = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (ev < 0) {
            const int err = errno;
            ::close(fd);
            return store(static_cast<uint32_t>(err));
        }
    }

    // Nobody else may use the gimbal's port while we hold it (the system's
    // exclusive open). Raw mode, so no byte is translated or swallowed; the
    // line speed stays what the driver gives (a USB virtual port ignores it).
    ::ioctl(fd, TIOCEXCL);
    struct termios tio;
    if (::tcgetattr(fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        // CLOCAL ignores the modem control lines and CREAD enables the receiver, both of which
        // cfmakeraw leaves alone.
        tio.c_cflag |= CLOCAL | CREAD;
        // VMIN 1: an empty non-blocking read says EAGAIN, so a read of 0
        // bytes can only mean the other side is gone.
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = 0;
        ::tcsetattr(fd, TCSANOW, &tio);
    }

    // The per-open state is reset before the handle is stored with release, so a thread that sees
    // the descriptor also sees the reset flags and mask.
    m_hungUp.store(false, std::memory_order_release);
    m_eventType.store(0);
    m_eventMask.store(kDefaultEventMask);
    m_readMode.store(0);
    m_ioEvent.store(ev);
    m_handle.store(fd, std::memory_order_release);
    commErrors(); // start the line-error counts from now
    return store(kSerialSuccess);
}

uint32_t CSerial::close()
{
    store(kSerialSuccess);
    // The handle is cleared first, so other callers see the port closed before its descriptors go
    // away.
    const int fd = m_handle.exchange(-1, std::memory_order_acq_rel);
    const int ev = m_ioEvent.exchange(-1);
    if (ev >= 0)
        ::close(ev);
    if (fd >= 0) {
        // The exclusive flag belongs to the tty, not the descriptor: left
        // set, it would lock others out while anyone else holds the device.
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
    }
    // Closing a port that is not open also succeeds.
    return kSerialSuccess;
}

bool CSerial::readTermios(::termios& tio)
{
    // Shared by configuration and queries: a closed port records kSerialNotOpen, a failed
    // tcgetattr its errno, and the caller returns that recorded error.
    const int fd = m_handle.load(std::memory_order_acquire);
    if (fd < 0) {
        store(kSerialNotOpen);
        return false;
    }
    if (::tcgetattr(fd, &tio) != 0) {
        store(static_cast<uint32_t>(errno));
        return false;
    }
    return true;
}

uint32_t CSerial::configureLine(uint32_t baudRate, int dataBits, int parity, int stopBits)
{
    store(kSerialSuccess);
    struct termios tio;
    if (!readTermios(tio))
        return lastError();
    speed_t code = 0;
    bool known = false;
    // The whole table is scanned; rates are distinct, so at most one entry matches.
    for (const BaudEntry& e : kBaudTable) {
        if (e.rate == baudRate) {
            code = e.code;
            known = true;
        }
    }
    // Ranges: data bits 5 to 8, parity 0 none, 1 odd, 2 even, 3 and 4 stick parity (CMSPAR, with
    // and without PARODD), stop bits 0 for one and 1 or 2 for two. For example
    // configureLine(115200, 8, 2, 0) gives B115200, CS8, even parity with INPCK and one stop bit.
    if (!known || dataBits < 5 || dataBits > 8 || parity < 0 || parity > 4 || stopBits < 0 || stopBits > 2)
        return store(EINVAL);
    ::cfsetispeed(&tio, code);
    ::cfsetospeed(&tio, code);
    static const tcflag_t kSize[] = {CS5, CS6, CS7, CS8};
    // Indexed by dataBits - 5, which the range check keeps within 0 to 3.
    tio.c_cflag = (tio.c_cflag & ~CSIZE) | kSize[dataBits - 5];
    // Every parity bit is cleared first, so switching from odd to none leaves no PARODD or CMSPAR
    // behind.
    tio.c_cflag &= ~(PARENB | PARODD | CMSPAR);
    tio.c_iflag &= ~INPCK;
    if (parity != 0) {
        tio.c_cflag |= PARENB;
        tio.c_iflag |= INPCK;
        if (parity == 1 || parity == 3)
            tio.c_cflag |= PARODD;
        if (parity >= 3)
            tio.c_cflag |= CMSPAR;
    }
    if (stopBits == 0)
        tio.c_cflag &= ~CSTOPB;
    else
        tio.c_cflag |= CSTOPB;
    if (::tcsetattr(m_handle.load(), TCSANOW, &tio) != 0)
        return store(static_cast<uint32_t>(errno));
    return kSerialSuccess;
}

uint32_t CSerial::setEventChar(char character, bool addToMask)
{
    store(kSerialSuccess);
    if (!isOpen())
        return store(kSerialNotOpen);
    m_eventChar.store(character);
    // Goes through setEventMask(), so a pending wait is woken with the new mask.
    if (addToMask)
        return setEventMask(m_eventMask.load() | kEvRxFlag);
    return kSerialSuccess;
}

uint32_t CSerial::setEventMask(uint32_t mask)
{
    store(kSerialSuccess);
    if (!isOpen())
        return store(kSerialNotOpen);
    m_eventMask.store(mask);
    // A waitCommEvent() in progress returns with no event and can wait again under the new mask.
    wakeWaiter();
    return kSerialSuccess;
}

void CSerial::wakeWaiter()
{
    const int ev = m_ioEvent.load();
    // Adds one to the eventfd counter that waitCommEvent() polls; without an eventfd nothing is
    // woken.
    if (ev >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(ev, &one, sizeof one);
    }
}

// The result is left in m_eventType for takeEventType(), which is cleared first so a failed wait
// reports no event; a hang-up already latched answers kEvErr at once without polling.
uint32_t CSerial::waitCommEvent(uint32_t timeoutMs)
{
    store(kSerialSuccess);
    m_eventType.store(0);
    const int fd = m_handle.load(std::memory_order_acquire);
    if (fd < 0)
        return store(kSerialNotOpen);
    const int ev = m_ioEvent.load();
    if (ev < 0 && timeoutMs != kSerialInfinite)
        return store(kSerialNotOverlapped);
    if (m_hungUp.load(std::memory_order_acquire)) {
        m_eventType.store(kEvErr);
        return kSerialSuccess;
    }

    const auto deadline = deadlineFor(timeoutMs);
    struct pollfd fds[2] = {{fd, POLLIN, 0}, {ev, POLLIN, 0}};
    // Without an eventfd only the port is polled.
    const nfds_t count = ev >= 0 ? 2 : 1;
    for (;;) {
        const int r = ::poll(fds, count, remainingMs(timeoutMs, deadline));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return store(static_cast<uint32_t>(errno));
        }
        if (r == 0)
            return store(kSerialTimeout);
        break;
    }
    if (count == 2 && (fds[1].revents & POLLIN)) {
        // Someone set the mask again: the wait completes with no event.
        drainEventFd(ev);
        return kSerialSuccess;
    }
    uint32_t events = 0;
    // POLLIN can come with nothing to read when the device is gone, so queued bytes are checked
    // before reporting the hang-up.
    if ((fds[0].revents & POLLIN) && queuedBytes() > 0) {
        // Queued bytes first, even when the device is going away behind them.
        events |= kEvRxChar;
    } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        // The device vanished under the open descriptor: report it as a line
        // error once; the caller stops waiting (poll would report it forever).
        m_hungUp.store(true, std::memory_order_release);
        events |= kEvErr;
    } else if (fds[0].revents & POLLIN) {
        events |= kEvRxChar;
    }
    m_eventType.store(events);
    return kSerialSuccess;
}

uint32_t CSerial::setFlowControl(int mode)
{
    store(kSerialSuccess);
    // 0 none, 1 RTS/CTS, 2 XON/XOFF; both kinds are cleared before one is set.
    if (mode < 0 || mode > 2)
        return store(kSerialInvalidArgument);
    struct termios tio;
    if (!readTermios(tio))
        return lastError();
    tio.c_cflag &= ~CRTSCTS;
    tio.c_iflag &= ~(IXON | IXOFF);
    if (mode == 1)
        tio.c_cflag |= CRTSCTS;
    else if (mode == 2)
        tio.c_iflag |= IXON | IXOFF;
    if (::tcsetattr(m_handle.load(), TCSANOW, &tio) != 0)
        return store(static_cast<uint32_t>(errno));
    return kSerialSuccess;
}

uint32_t CSerial::setReadMode(int mode)
{
    store(kSerialSuccess);
    if (!isOpen())
        return store(kSerialNotOpen);
    if (mode != 0 && mode != 1)
        return store(kSerialInvalidArgument);
    // 0 returns after the first successful read; 1 keeps reading until the buffer is full or the
    // time-out ends.
    m_readMode.store(mode);
    return kSerialSuccess;
}

int CSerial::baudRate()
{
    store(kSerialSuccess);
    struct termios tio;
    if (!readTermios(tio))
        return -1;
    const speed_t code = ::cfgetospeed(&tio);
    for (const BaudEntry& e : kBaudTable) {
        if (e.code == code)
            return static_cast<int>(e.rate);
    }
    // -1 means the settings could not be read; 0 means a speed missing from the table.
    return 0;
}

int CSerial::dataBits()
{
    store(kSerialSuccess);
    struct termios tio;
    if (!readTermios(tio))
        return -1;
    switch (tio.c_cflag & CSIZE) {
    case CS5: return 5;
    case CS6: return 6;
    case CS7: return 7;
    default: return 8;
    }
}

int CSerial::parity()
{
    store(kSerialSuccess);
    struct termios tio;
    if (!readTermios(tio))
        return -1;
    if (!(tio.c_cflag & PARENB))
        return 0;
    const bool odd = tio.c_cflag & PARODD;
    if (tio.c_cflag & CMSPAR)
        return odd ? 3 : 4;
    return odd ? 1 : 2;
}

int CSerial::stopBits()
{
    store(kSerialSuccess);
    struct termios tio;
    if (!readTermios(tio))
        return -1;
    // Mirrors configureLine(): 0 stands for one stop bit.
    return (tio.c_cflag & CSTOPB) ? 2 : 0;
}

int CSerial::flowControl()
{
    store(kSerialSuccess);
    struct termios tio;
    if (!readTermios(tio))
        return -1;
    if (tio.c_cflag & CRTSCTS)
        return 1;
    // XON/XOFF counts only when both directions are set, as setFlowControl(2) sets them.
    if ((tio.c_iflag & IXON) && (tio.c_iflag & IXOFF))
        return 2;
    return 0;
}

uint32_t CSerial::eventMask()
{
    store(kSerialSuccess);
    if (!isOpen()) {
        store(kSerialNotOpen);
        return 0;
    }
    return m_eventMask.load();
}

char CSerial::eventChar()
{
    store(kSerialSuccess);
    if (!isOpen()) {
        store(kSerialNotOpen);
        return 0;
    }
    return m_eventChar.load();
}

uint32_t CSerial::writeText(const char* text, uint32_t* written, uint32_t timeoutMs)
{
    return write(text, text ? std::strlen(text) : 0, written, timeoutMs);
}

uint32_t CSerial::waitMore(int fd, Direction dir, uint32_t timeoutMs, Clock::time_point deadline)
{
    bool hangup = false;
    const int left = remainingMs(timeoutMs, deadline);
    // The deadline becomes the milliseconds left, and a hang-up seen while waiting is latched for
    // the calls that follow.
    const uint32_t r = waitReady(fd, dir, left < 0 ? kSerialInfinite : uint32_t(left), hangup);
    if (hangup)
        m_hungUp.store(true, std::memory_order_release);
    return r;
}

uint32_t CSerial::waitReady(int fd, Direction dir, uint32_t timeoutMs, bool& hangup)
{
    // Called with the deadline already folded into timeoutMs by the caller.
    struct pollfd p = {fd, static_cast<short>(dir == Direction::Read ? POLLIN : POLLOUT), 0};
    for (;;) {
        const int r = ::poll(&p, 1, timeoutMs == kSerialInfinite ? -1 : static_cast<int>(timeoutMs));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return static_cast<uint32_t>(errno);
        }
        if (r == 0)
            return kSerialTimeout;
        // Success only when the requested readiness is present; any other flag (hang-up, error,
        // invalid) counts as a hang-up and gives EIO.
        if (p.revents & p.events)
            return kSerialSuccess;
        hangup = true;
        return EIO;
    }
}

uint32_t CSerial::write(const void* data, size_t size, uint32_t* written, uint32_t timeoutMs)
{
    uint32_t local = 0;
    // The count is written on every exit, so a caller sees how much went out even on failure.
    uint32_t& done = written ? *written : local;
    done = 0;
    store(kSerialSuccess);
    const int fd = m_handle.load(std::memory_order_acquire);
    if (fd < 0)
        return store(kSerialNotOpen);
    if (m_ioEvent.load() < 0 && timeoutMs != kSerialInfinite)
        return store(kSerialNotOverlapped);

    const auto deadline = deadlineFor(timeoutMs);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t sent = 0;
    while (sent < size) {
        // Partial writes continue from where they stopped: 100 bytes taken as 64, then EAGAIN, a
        // wait, then 36.
        const ssize_t n = ::write(fd, p + sent, size - sent);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const uint32_t r = waitMore(fd, Direction::Write, timeoutMs, deadline);
            if (r != kSerialSuccess) {
                // A timed-out write is abandoned: what did not go out stays unsent.
                done = static_cast<uint32_t>(sent);
                return store(r);
            }
            continue;
        }
        // A write of 0 bytes is treated as EIO; EIO latches the hang-up so the next
        // waitCommEvent() reports kEvErr.
        const int err = n < 0 ? errno : EIO;
        if (err == EIO)
            m_hungUp.store(true, std::memory_order_release);
        done = static_cast<uint32_t>(sent);
        return store(static_cast<uint32_t>(err));
    }
    done = static_cast<uint32_t>(sent);
    return kSerialSuccess;
}

uint32_t CSerial::read(void* buffer, size_t size, uint32_t* count, uint32_t timeoutMs)
{
    uint32_t local = 0;
    uint32_t& got = count ? *count : local;
    got = 0;
    store(kSerialSuccess);
    const int fd = m_handle.load(std::memory_order_acquire);
    if (fd < 0)
        return store(kSerialNotOpen);
    if (m_ioEvent.load() < 0 && timeoutMs != kSerialInfinite)
        return store(kSerialNotOverlapped);

    // In mode 0 a read with nothing queued succeeds with a count of 0.
    const bool fill = m_readMode.load() == 1;
    const auto deadline = deadlineFor(timeoutMs);
    uint8_t* p = static_cast<uint8_t*>(buffer);
    size_t have = 0;
    while (have < size) {
        const ssize_t n = ::read(fd, p + have, size - have);
        if (n > 0) {
            have += static_cast<size_t>(n);
            if (!fill)
                break;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!fill)
                break;
            const uint32_t r = waitMore(fd, Direction::Read, timeoutMs, deadline);
            if (r != kSerialSuccess) {
                got = static_cast<uint32_t>(have);
                return store(r);
            }
            continue;
        }
        // Only a 0 return without a pending hang-up is taken as an empty read.
        if (n == 0 && !hangUpPending(fd)) {
            // Someone else's termios (VMIN 0) makes an empty read return 0.
            if (!fill)
                break;
            const uint32_t r = waitMore(fd, Direction::Read, timeoutMs, deadline);
            if (r != kSerialSuccess) {
                got = static_cast<uint32_t>(have);
                return store(r);
            }
            continue;
        }
        // End of file on a terminal means the other side hung up.
        const int err = n < 0 ? errno : EIO;
        if (err == EIO)
            m_hungUp.store(true, std::memory_order_release);
        got = static_cast<uint32_t>(have);
        return store(static_cast<uint32_t>(err));
    }
    got = static_cast<uint32_t>(have);
    return kSerialSuccess;
}

uint32_t CSerial::purge()
{
    store(kSerialSuccess);
    const int fd = m_handle.load(std::memory_order_acquire);
    if (fd < 0)
        return store(kSerialNotOpen);
    // TCIOFLUSH discards both unread input and unsent output.
    if (::tcflush(fd, TCIOFLUSH) != 0)
        return store(static_cast<uint32_t>(errno));
    return kSerialSuccess;
}

uint32_t CSerial::sendBreak()
{
    store(kSerialSuccess);
    const int fd = m_handle.load(std::memory_order_acquire);
    if (fd < 0)
        return store(kSerialNotOpen);
    if (::ioctl(fd, TIOCSBRK) != 0)
        return store(static_cast<uint32_t>(errno));
    // The break is held for 100 ms, during which the caller's thread sleeps.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (::ioctl(fd, TIOCCBRK) != 0)
        return store(static_cast<uint32_t>(errno));
    return kSerialSuccess;
}

uint32_t CSerial::takeEventType()
{
    // The exchange hands each event to only one caller; bits outside the current mask are dropped.
    return m_eventType.exchange(0) & m_eventMask.load();
}

uint32_t CSerial::commErrors()
{
    const int fd = m_handle.load(std::memory_order_acquire);
    if (fd < 0)
        return 0;
    struct serial_icounter_struct ic;
    std::memset(&ic, 0, sizeof ic);
    // No status is stored here, so a port without counters simply reports no errors.
    if (::ioctl(fd, TIOCGICOUNT, &ic) != 0)
        return 0; // pseudo-terminals and CDC-ACM keep no counts
    // Reports which counters changed since the last call, not by how much: frame errors going from
    // 3 to 5 set kCeFrame once, and the new values become the baseline.
    uint32_t bits = 0;
    if (ic.buf_overrun != m_lastBufOverrun)
        bits |= kCeRxOver;
    if (ic.overrun != m_lastOverrun)
        bits |= kCeOverrun;
    if (ic.parity != m_lastParity)
        bits |= kCeRxParity;
    if (ic.frame != m_lastFrame)
        bits |= kCeFrame;
    if (ic.brk != m_lastBrk)
        bits |= kCeBreak;
    m_lastBufOverrun = ic.buf_overrun;
    m_lastOverrun = ic.overrun;
    m_lastParity = ic.parity;
    m_lastFrame = ic.frame;
    m_lastBrk = ic.brk;
    return bits;
}

uint32_t CSerial::queuedBytes()
{
    const int fd = m_handle.load(std::memory_order_acquire);
    int n = 0;
    // Bytes waiting in the input queue; a closed port or failed ioctl gives 0.
    if (fd < 0 || ::ioctl(fd, TIOCINQ, &n) != 0 || n < 0)
        return 0;
    return static_cast<uint32_t>(n);
}

int CSerial::modemBit(int bit)
{
    store(kSerialSuccess);
    const int fd = m_handle.load(std::memory_order_acquire);
    if (fd < 0) {
        store(kSerialNotOpen);
        return 0;
    }
    int status = 0;
    if (::ioctl(fd, TIOCMGET, &status) != 0) {
        store(static_cast<uint32_t>(errno));
        return 0;
    }
    // 0 stands both for a clear line and for a failure, which only lastError() tells apart.
    return (status & bit) ? 1 : 0;
}

int CSerial::cts()
{
    return modemBit(TIOCM_CTS);
}
int CSerial::dsr()
{
    return modemBit(TIOCM_DSR);
}
int CSerial::ring()
{
    return modemBit(TIOCM_RI);
}
int CSerial::rlsd()
{
    return modemBit(TIOCM_CD);
}

} // namespace kel
