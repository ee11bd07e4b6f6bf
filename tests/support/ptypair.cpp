/*
 * Opens a pseudo-terminal master, makes the slave raw and leaves the master non-blocking, so
 * write(), read() and drain() bound their waits with poll(). If opening fails the master stays at
 * -1, and every I/O method then returns at once having done nothing.
 */
#include "ptypair.h"

#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace kt9test {

namespace {

// Clamped at 0 because a negative poll() time-out would wait with no limit; a passed deadline
// therefore polls once without waiting.
int msLeft(std::chrono::steady_clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

PtyPair::PtyPair(bool keepSlaveOpen)
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0)
        return;
    char name[128];
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0 || ::ptsname_r(m_master, name, sizeof name) != 0) {
        closeMaster();
        return;
    }
    m_slavePath = name;
    // Raw mode is set through a slave opened here, so bytes pass untranslated and without echo. If
    // this open fails, the path is kept and the terminal stays in its default mode.
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave >= 0) {
        struct termios tio;
        if (::tcgetattr(slave, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(slave, TCSANOW, &tio);
        }
        if (keepSlaveOpen)
            m_slave = slave;
        else
            ::close(slave);
    }
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
}

PtyPair::~PtyPair()
{
    closeMaster();
    closeSlave();
}

bool PtyPair::write(const std::vector<uint8_t>& bytes, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t done = 0;
    while (done < bytes.size() && m_master >= 0) {
        const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Only EAGAIN, meaning the pty is full, waits for room; any other error or a poll time-out
        // gives up.
        if (n < 0 && errno != EAGAIN)
            return false;
        struct pollfd p = {m_master, POLLOUT, 0};
        if (::poll(&p, 1, msLeft(deadline)) <= 0)
            return false;
    }
    return done == bytes.size();
}

std::vector<uint8_t> PtyPair::read(size_t size, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<uint8_t> out;
    uint8_t chunk[4096];
    while (out.size() < size && m_master >= 0) {
        const size_t want = std::min(sizeof chunk, size - out.size());
        const ssize_t n = ::read(m_master, chunk, want);
        if (n > 0) {
            out.insert(out.end(), chunk, chunk + n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // End of file or an error other than EAGAIN ends the read, and the bytes that came so far
        // are returned.
        if (n == 0 || errno != EAGAIN)
            break;
        struct pollfd p = {m_master, POLLIN, 0};
        if (::poll(&p, 1, msLeft(deadline)) <= 0)
            break;
    }
    return out;
}

std::vector<uint8_t> PtyPair::drain()
{
    std::vector<uint8_t> out;
    uint8_t chunk[4096];
    for (;;) {
        // The non-blocking master makes read() fail with EAGAIN as soon as nothing is left, which
        // ends the loop.
        const ssize_t n = m_master >= 0 ? ::read(m_master, chunk, sizeof chunk) : -1;
        if (n <= 0)
            break;
        out.insert(out.end(), chunk, chunk + n);
    }
    return out;
}

void PtyPair::closeMaster()
{
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}

void PtyPair::closeSlave()
{
    if (m_slave >= 0)
        ::close(m_slave);
    m_slave = -1;
}

} // namespace kt9test
