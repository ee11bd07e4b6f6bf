/*
 * Times a frame's round trip through a raw pseudo-terminal. The calling thread writes each frame
 * to the slave side and reads it back, while a helper thread reads it from the master side and
 * writes it straight back, so only one frame is in flight at a time. The caller records its wall
 * time and its own CPU time and divides both by the number of completed round trips.
 */
#include "ptyroundtrip.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace kt9bench {

namespace {

double threadCpuNs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

// Loops because a pty read may return fewer bytes than asked for; end of file or an error returns
// false so the caller can stop.
bool readAll(int fd, unsigned char* p, size_t n)
{
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, p + got, n - got);
        if (r <= 0)
            return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

bool writeAll(int fd, const unsigned char* p, size_t n)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::write(fd, p + done, n - done);
        if (r <= 0)
            return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

} // namespace

RoundTrip measurePtyRoundTrip(size_t frameSize, size_t iterations)
{
    RoundTrip result;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        return result;
    char name[128];
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) {
        ::close(master);
        return result;
    }
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        ::close(master);
        return result;
    }
    // cfmakeraw turns off echo, line buffering and newline translation, so bytes come back
    // unchanged and without waiting for a line end.
    termios tio;
    ::tcgetattr(slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);

    std::thread echo([master, frameSize, iterations] {
        std::vector<unsigned char> buffer(frameSize);
        for (size_t i = 0; i < iterations; ++i) {
            if (!readAll(master, buffer.data(), frameSize) || !writeAll(master, buffer.data(), frameSize))
                return;
        }
    });

    std::vector<unsigned char> out(frameSize, 0x5A), in(frameSize);
    const double cpu0 = threadCpuNs();
    const auto t0 = std::chrono::steady_clock::now();
    size_t done = 0;
    for (; done < iterations; ++done) {
        if (!writeAll(slave, out.data(), frameSize) || !readAll(slave, in.data(), frameSize))
            break;
    }
    const auto t1 = std::chrono::steady_clock::now();
    const double cpu1 = threadCpuNs();
    echo.join();
    ::close(slave);
    ::close(master);
    // With no completed round trip the zeroed result is returned rather than dividing by zero.
    if (done == 0)
        return result;
    result.samples = done;
    result.meanNs = std::chrono::duration<double, std::nano>(t1 - t0).count() / static_cast<double>(done);
    // Only the calling thread's CPU time is counted; the echo thread's work is not included.
    result.cpuNs = (cpu1 - cpu0) / static_cast<double>(done);
    return result;
}

} // namespace kt9bench
