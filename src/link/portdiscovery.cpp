/*
 * Runs one process-wide discovery thread that takes ports from a source (an injected enumerator,
 * else the KT9_PORT path watcher, else udev), keeps those with an accepted USB description and
 * compares each scan with the previous one to report removals, then arrivals, to the listener. The
 * thread sleeps in poll on an eventfd, which stop, rescan and retry requests write to, plus the
 * source's change descriptor when it has one; a source without one is rescanned at its interval.
 * The control lock serialises start and stop, the report lock keeps listener callbacks in
 * sequence, and the state lock guards the lists, listener, retries and handlers. Setup failures go
 * to a replaceable fatal handler.
 */
#include "link/portdiscovery.h"

#include "debug/log.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kel {

namespace {

const char kFatalTitle[] = "Falt Errors!";
const char* const kAcceptedDescriptions[] = {"VEX USB Virtual COM", "USB Virtual COM"};

// stdout is flushed because _Exit skips it; a zero code becomes 1 so a failure never exits as
// success.
void defaultFatal(const std::string&, const std::string&, int code)
{
    std::fflush(stdout);
    std::_Exit(code != 0 ? code : 1);
}

// Reports its path as present whenever stat succeeds, under the first accepted description so
// rescan's filter keeps it.
class PathPortEnumerator : public PortEnumerator {
public:
    explicit PathPortEnumerator(std::string path) : m_path(std::move(path)) {}
    // Nothing to watch: with no change descriptor, the thread rescans every pollIntervalMs.
    bool start() override { return true; }
    // Nothing announces a pseudo-terminal's end; a stat a tenth of a second
    // is cheap, and a hang-up seen by the channel asks for a rescan at once.
    int pollIntervalMs() const override { return 100; }
    std::vector<PortDevice> enumerate() override
    {
        struct stat st;
        if (::stat(m_path.c_str(), &st) != 0) {
            // Said once per absence: a mistyped path must not look like a
            // gimbal that is merely slow to answer.
            if (!m_waitingSaid) {
                m_waitingSaid = true;
                const int err = errno;
                log(LogError, "DevIo", "waiting for %s: %s", m_path.c_str(),
                    err == ENOENT ? "no such device" : std::strerror(err));
            }
            return {};
        }
        // Reset on presence so the next absence is logged again.
        m_waitingSaid = false;
        PortDevice device;
        device.description = kAcceptedDescriptions[0];
        device.entry.symbolicName = m_path;
        device.entry.portName = m_path;
        // A node made anew under the same name (a pseudo-terminal number
        // reused) has a new change time.
        device.entry.instance =
            static_cast<uint64_t>(st.st_rdev) * 1000003u ^ static_cast<uint64_t>(st.st_ino) ^
            (static_cast<uint64_t>(st.st_ctim.tv_sec) * 1000000000u + static_cast<uint64_t>(st.st_ctim.tv_nsec));
        return {device};
    }

private:
    std::string m_path;
    bool m_waitingSaid = false; // only the discovery thread scans
};

class PortDiscovery {
public:
    ~PortDiscovery() { stop(); }

    // The report lock is held throughout so no scan report interleaves with the replay; known
    // ports are replayed outside the state lock so the listener may call back into discovery, such
    // as retryLater.
    void setListener(CommDeviceChangeListener* listener)
    {
        std::lock_guard<std::mutex> report(m_reportLock);
        std::vector<PortEntry> known;
        {
            std::lock_guard<std::mutex> state(m_stateLock);
            m_portListeners.clear();
            if (listener)
                m_portListeners.push_back(listener);
            known = m_knownPorts;
        }
        if (!listener)
            return;
        for (const PortEntry& entry : known)
            listener->onPortArrived(entry.portName);
    }

    void start()
    {
        // Ending any running thread first keeps at most one thread. The eventfd is made once and
        // kept across restarts.
        stop();
        std::lock_guard<std::mutex> control(m_controlLock);
        if (m_wakeFd < 0) {
            m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
            if (m_wakeFd < 0) {
                // If the fatal handler returns, start returns with no thread running.
                fatal("Can't register DevFinder class object!", errno);
                return;
            }
        }
        std::shared_ptr<PortEnumerator> source;
        {
            std::lock_guard<std::mutex> state(m_stateLock);
            source = m_injected;
        }
        if (!source) {
            const char* path = std::getenv("KT9_PORT");
            if (path && *path)
                source = makePathPortEnumerator(path);
            else
                source = makeUdevPortEnumerator();
        }
        // Cleared before the thread starts, so a stop requested earlier does not end the new
        // thread.
        m_stopRequested.store(false);
        try {
            // The thread holds its own shared_ptr, so a later inject() cannot destroy the source
            // under it.
            m_finderThread = std::thread(&PortDiscovery::run, this, source);
        } catch (const std::system_error& e) {
            fatal("Can't create listener window!", e.code().value());
        }
    }

    void stop()
    {
        std::lock_guard<std::mutex> control(m_controlLock);
        if (!m_finderThread.joinable())
            return;
        m_stopRequested.store(true);
        wake();
        // A thread cannot join itself (std::thread::join throws in that case), hence the detach.
        if (m_finderThread.get_id() == std::this_thread::get_id()) {
            // A listener stopping discovery from its callback: the thread
            // ends when the callback returns.
            m_finderThread.detach();
            return;
        }
        m_finderThread.join();
    }

    void requestRescan()
    {
        // The flag is consumed with exchange when the eventfd is read, so several requests before
        // the thread wakes give one rescan.
        m_rescanRequested.store(true);
        wake();
    }

    void retryLater(const std::string& portName, int delayMs)
    {
        {
            std::lock_guard<std::mutex> state(m_stateLock);
            // Only a port from the latest scan can be queued, and the whole entry, instance
            // included, is stored so a device re-plugged meanwhile will not match.
            auto it = std::find_if(m_scannedPorts.begin(), m_scannedPorts.end(),
                                   [&](const PortEntry& e) { return e.portName == portName; });
            if (it == m_scannedPorts.end())
                return;
            if (!contains(m_retryPorts, *it))
                m_retryPorts.push_back(*it);
            const auto at = Clock::now() + std::chrono::milliseconds(std::max(delayMs, 0));
            // Keeps the earliest due time: a retry due in 500 ms followed by one for 200 ms moves
            // it to 200; one for 800 ms leaves 500, and both ports are offered then.
            if (!m_retryDue || at < m_retryAt)
                m_retryAt = at;
            m_retryDue = true;
        }
        wake(); // the thread's wait may be longer than the delay
    }

    std::vector<PortEntry> known()
    {
        std::lock_guard<std::mutex> state(m_stateLock);
        return m_knownPorts;
    }

    void inject(std::shared_ptr<PortEnumerator> source)
    {
        std::lock_guard<std::mutex> state(m_stateLock);
        m_injected = std::move(source);
    }

    void setFatalHandler(DiscoveryFatalHandler handler)
    {
        std::lock_guard<std::mutex> state(m_stateLock);
        m_fatalHandler = std::move(handler);
    }

private:
    void wake()
    {
        // Each write adds one to the eventfd counter; before start the descriptor is -1 and waking
        // does nothing.
        const int fd = m_wakeFd.load();
        if (fd >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
        }
    }

    void fatal(const char* text, int code)
    {
        log(LogError, kFatalTitle, "%s", text);
        DiscoveryFatalHandler handler;
        {
            std::lock_guard<std::mutex> state(m_stateLock);
            // Read under the state lock but called outside it, so the handler may call back into
            // discovery.
            handler = m_fatalHandler;
        }
        if (handler)
            handler(text, kFatalTitle, code);
        else
            defaultFatal(text, kFatalTitle, code);
    }

    void run(std::shared_ptr<PortEnumerator> source)
    {
        // A source that cannot start ends the thread before any scan.
        if (!source->start()) {
            fatal("Register device notification failed!", errno);
            return;
        }
        // Scanning before the first wait reports present ports without waiting for a change.
        rescan(*source);
        const int changeFd = source->changeFd();
        struct pollfd fds[2] = {{m_wakeFd.load(), POLLIN, 0}, {changeFd, POLLIN, 0}};
        const nfds_t count = changeFd >= 0 ? 2 : 1;
        while (!m_stopRequested.load()) {
            fds[0].revents = fds[1].revents = 0;
            const int periodMs = source->pollIntervalMs();
            // A period of -1 means poll waits until woken, unless a retry is pending.
            const int timeoutMs = waitMs(periodMs);
            const int r = ::poll(fds, count, timeoutMs);
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                fatal("Error while loop message!", errno);
                break;
            }
            if (m_stopRequested.load())
                break;
            // The period of a source without notifications (not a retry's wait).
            bool due = r == 0 && timeoutMs == periodMs;
            if (fds[0].revents & POLLIN) {
                uint64_t value;
                // Reading resets the eventfd counter, so the same wakes do not make poll return
                // again.
                [[maybe_unused]] ssize_t n = ::read(fds[0].fd, &value, sizeof value);
                due = m_rescanRequested.exchange(false) || due;
            }
            // Any revents, including error or hang-up, is handed to takeChanges to decide on a
            // rescan.
            if (count == 2 && fds[1].revents)
                due = source->takeChanges() || due;
            if (due)
                rescan(*source);
            // Checked every pass; it returns early when no retry is due yet.
            retryDuePorts();
        }
        source->stop();
        std::lock_guard<std::mutex> state(m_stateLock);
        // Pending retries are dropped so a restarted thread does not offer stale ports.
        m_retryPorts.clear();
        m_retryDue = false;
    }

    // The poll's timeout: the source's period, shortened to a pending retry.
    int waitMs(int periodMs)
    {
        std::lock_guard<std::mutex> state(m_stateLock);
        if (!m_retryDue)
            return periodMs;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_retryAt - Clock::now()).count();
        // The added millisecond keeps poll from waking just before the due time, when
        // retryDuePorts would still refuse. Example: 37.6 ms left truncates to 37, giving 38; a
        // past due time gives 1.
        const int retryMs = static_cast<int>(std::max<long long>(0, left)) + 1;
        return periodMs < 0 ? retryMs : std::min(periodMs, retryMs);
    }

    // Arrivals again, without the arrival line, for the ports still present
    // as the same devices; a port gone meanwhile had its removal reported.
    void retryDuePorts()
    {
        // The report lock is taken before the state lock, as in rescan and setListener, so the
        // three cannot deadlock.
        std::lock_guard<std::mutex> report(m_reportLock);
        std::vector<PortEntry> due;
        std::vector<CommDeviceChangeListener*> listeners;
        {
            std::lock_guard<std::mutex> state(m_stateLock);
            if (!m_retryDue || Clock::now() < m_retryAt)
                return;
            m_retryDue = false;
            for (const PortEntry& entry : m_retryPorts) {
                if (contains(m_scannedPorts, entry))
                    due.push_back(entry);
            }
            m_retryPorts.clear();
            listeners = m_portListeners;
        }
        for (const PortEntry& entry : due) {
            for (CommDeviceChangeListener* listener : listeners)
                listener->onPortArrived(entry.portName);
        }
    }

    // Uses full equality, instance included, so a re-plugged device under the same names counts as
    // a different port.
    static bool contains(const std::vector<PortEntry>& list, const PortEntry& entry)
    {
        for (const PortEntry& e : list) {
            if (e == entry)
                return true;
        }
        return false;
    }

    void rescan(PortEnumerator& source)
    {
        std::vector<PortEntry> scanned;
        // Enumeration runs without locks, so a slow scan does not block known(), retryLater() or
        // the listener setter.
        for (PortDevice& device : source.enumerate()) {
            if (isAcceptedPortDescription(device.description))
                scanned.push_back(std::move(device.entry));
        }
        std::lock_guard<std::mutex> report(m_reportLock);
        std::vector<PortEntry> previous;
        std::vector<CommDeviceChangeListener*> listeners;
        {
            std::lock_guard<std::mutex> state(m_stateLock);
            // previous is the last scan; both lists take the new one, so known() returns exactly
            // what was just reported.
            previous.swap(m_scannedPorts);
            m_scannedPorts = scanned;
            m_knownPorts = scanned;
            listeners = m_portListeners;
        }
        // The lists are compared whatever their lengths, so a removal and an
        // arrival between two notifications are both reported. Removals go
        // first: any removal closes the channel's port, and the port that
        // arrived must be the one left open.
        for (const PortEntry& entry : previous) {
            // Example: previous {A}, scanned {B}: A's removal is reported, then B's arrival.
            if (contains(scanned, entry))
                continue;
            print("Comm device remove complete :%s\n", entry.portName.c_str());
            for (CommDeviceChangeListener* listener : listeners)
                listener->onPortRemoved(entry.portName);
        }
        for (const PortEntry& entry : scanned) {
            if (contains(previous, entry))
                continue;
            print("Comm device arrival :%s\n", entry.portName.c_str());
            for (CommDeviceChangeListener* listener : listeners)
                listener->onPortArrived(entry.portName);
        }
    }

    using Clock = std::chrono::steady_clock;

    std::mutex m_controlLock; // start and stop
    std::mutex m_reportLock;  // one report to the listener at a time
    std::mutex m_stateLock;   // the lists, the listener, the injected source
    std::vector<PortEntry> m_knownPorts;
    std::vector<PortEntry> m_scannedPorts;
    std::vector<CommDeviceChangeListener*> m_portListeners;
    std::shared_ptr<PortEnumerator> m_injected;
    std::vector<PortEntry> m_retryPorts; // refused as busy, to be offered again
    Clock::time_point m_retryAt;
    bool m_retryDue = false;
    DiscoveryFatalHandler m_fatalHandler;
    std::thread m_finderThread;
    std::atomic<int> m_wakeFd{-1};
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_rescanRequested{false};
};

PortDiscovery& discovery()
{
    // Built on first use; its destructor at exit stops the thread.
    static PortDiscovery service;
    return service;
}

} // namespace

std::unique_ptr<PortEnumerator> makePathPortEnumerator(const std::string& path)
{
    return std::make_unique<PathPortEnumerator>(path);
}

bool isAcceptedPortDescription(const std::string& description)
{
    // Exact, case-sensitive comparison against each accepted string.
    for (const char* accepted : kAcceptedDescriptions) {
        if (description == accepted)
            return true;
    }
    return false;
}

// Each of these forwards to the singleton, creating it on first call.
void setPortListener(CommDeviceChangeListener* listener)
{
    discovery().setListener(listener);
}
void startDiscovery()
{
    discovery().start();
}
void stopDiscovery()
{
    discovery().stop();
}
std::vector<PortEntry> knownPorts()
{
    return discovery().known();
}
void requestPortRescan()
{
    discovery().requestRescan();
}
void retryPortLater(const std::string& portName, int delayMs)
{
    discovery().retryLater(portName, delayMs);
}
void setPortEnumerator(std::shared_ptr<PortEnumerator> enumerator)
{
    discovery().inject(std::move(enumerator));
}
void setDiscoveryFatalHandler(DiscoveryFatalHandler handler)
{
    discovery().setFatalHandler(std::move(handler));
}

} // namespace kel
