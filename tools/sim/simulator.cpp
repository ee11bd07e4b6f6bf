/*
 * Runs the device side of the frame protocol on a pseudo-terminal from a single engine thread.
 * Public calls made on other threads are wrapped as actions, queued in Control and announced
 * through an eventfd. The Engine's loop polls that eventfd and the pty master, decodes requests
 * with FrameStream, dispatches them to the handler table, and pushes each answer through drop,
 * corrupt and delay into an output buffer that is written whenever the port is writable. Settings
 * and counters are atomics or sit behind Simulator's mutexes; descriptors, queues and timers
 * belong to the engine thread. start() must come first, since post() discards actions while the
 * simulator is stopped.
 */
#include "simulator.h"

#include "codec/commandids.h"
#include "codec/framecodec.h"
#include "codec/framestream.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

namespace kt9sim {

namespace {

using Clock = std::chrono::steady_clock;

// Opens a master pty and a raw slave. The master is non-blocking and its slave path is returned in
// path; on failure it returns false with error filled in.
bool openPty(int& master, int& slave, std::string& path, std::string& error)
{
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        error = std::string("posix_openpt: ") + std::strerror(errno);
        return false;
    }
    char name[128];
    // grantpt and unlockpt must both succeed before the slave can be opened; ptsname_r fails if
    // the name does not fit in the 128-byte buffer.
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) {
        error = std::string("pty setup: ") + std::strerror(errno);
        ::close(master);
        return false;
    }
    // The simulator keeps a slave descriptor of its own: without one the
    // master reports a hang-up whenever the assistant has the port closed.
    slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        error = std::string("open ") + name + ": " + std::strerror(errno);
        ::close(master);
        return false;
    }
    // Raw mode stops the line discipline from echoing or translating bytes, because frames are
    // binary. If tcgetattr fails, the slave keeps its default settings.
    struct termios tio;
    if (::tcgetattr(slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(slave, TCSANOW, &tio);
    }
    // A non-blocking master lets the read and write loops stop at EAGAIN instead of stalling the
    // engine thread.
    const int flags = ::fcntl(master, F_GETFL);
    ::fcntl(master, F_SETFL, flags | O_NONBLOCK);
    path = name;
    return true;
}

} // namespace

// Actions posted from other threads, drained in one batch by run().
struct Simulator::Control {
    std::mutex lock;
    std::vector<std::function<void(Engine&)>> actions;
};

// The using-declaration brings back the convenience overloads of reply(), which the override below
// would otherwise hide.
class Simulator::Engine : public Replier {
public:
    using Replier::reply;
    Engine(Simulator& owner) : m_owner(owner), m_rng(owner.m_options.randomSeed), m_decoder(false) {}
    ~Engine() override
    {
        closePty();
        if (m_wake >= 0)
            ::close(m_wake);
    }

    // The eventfd is created first, so wake() works for the engine's whole life, including while
    // unplugged.
    bool init(std::string& error)
    {
        m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (m_wake < 0) {
            error = std::string("eventfd: ") + std::strerror(errno);
            return false;
        }
        return openNewPty(error);
    }

    // Resets the decoder and the output buffer so that no bytes from an earlier pty reach the new
    // one.
    bool openNewPty(std::string& error)
    {
        std::string path;
        if (!openPty(m_master, m_slave, path, error))
            return false;
        m_decoder.clear();
        m_out.clear();
        m_outPos = 0;
        std::lock_guard<std::mutex> lock(m_owner.m_pathLock);
        m_owner.m_portPath = path;
        return true;
    }

    // Drops delayed and unwritten frames along with the descriptors; an empty path is how
    // portPath() reports the unplugged state.
    void closePty()
    {
        if (m_master >= 0)
            ::close(m_master);
        if (m_slave >= 0)
            ::close(m_slave);
        m_master = m_slave = -1;
        m_delayed.clear();
        m_out.clear();
        m_outPos = 0;
        std::lock_guard<std::mutex> lock(m_owner.m_pathLock);
        m_owner.m_portPath.clear();
    }

    // Each write adds 1 to the eventfd counter, so several wakes before the loop reads collapse
    // into one read.
    void wake()
    {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_wake, &one, sizeof one);
    }

    void run()
    {
        std::vector<std::function<void(Engine&)>> actions;
        while (!m_stop) {
            const auto now = Clock::now();
            int timeout = -1;
            // Poll's timeout is rounded up by 1 ms so that poll never returns just before a
            // deadline and spins. For example, a deadline 2.4 ms away truncates to 2 and gives 3,
            // an overdue one gives 0, and with nothing pending the timeout stays -1, which means
            // wait indefinitely.
            auto consider = [&](Clock::time_point due) {
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count();
                const int t = ms < 0 ? 0 : static_cast<int>(ms) + 1;
                timeout = timeout < 0 ? t : std::min(timeout, t);
            };
            if (!m_delayed.empty())
                consider(m_delayed.front().first);
            for (const auto& timer : m_timers)
                consider(timer.first);
            if (m_reopenAt)
                consider(*m_reopenAt);

            struct pollfd fds[2] = {{m_wake, POLLIN, 0}, {m_master, POLLIN, 0}};
            // POLLOUT is requested only when bytes or stream frames are waiting; otherwise poll
            // would report a writable port at once on every pass.
            if (m_outPos < m_out.size() || m_owner.m_streamLeft.load() > 0)
                fds[1].events |= POLLOUT;
            // While unplugged, m_master is -1 and only the eventfd is polled.
            const nfds_t count = m_master >= 0 ? 2 : 1;
            const int r = ::poll(fds, count, timeout);
            // A real poll error ends the loop, and with it the thread; EINTR just starts another
            // pass.
            if (r < 0 && errno != EINTR)
                break;

            if (fds[0].revents & POLLIN) {
                uint64_t value;
                [[maybe_unused]] ssize_t n = ::read(m_wake, &value, sizeof value);
                {
                    // Swapping the queue out keeps the lock short, so other threads can go on
                    // posting while this batch runs.
                    std::lock_guard<std::mutex> lock(m_owner.m_control->lock);
                    actions.swap(m_owner.m_control->actions);
                }
                for (auto& action : actions)
                    action(*this);
                actions.clear();
            }
            // m_master is checked again because an action above may have unplugged the port,
            // leaving fds[1] describing a closed descriptor.
            if (m_master >= 0 && count == 2 && (fds[1].revents & POLLIN))
                readRequests();
            // Delayed frames and timers are checked on every pass, whichever descriptor woke poll.
            releaseDue();
            runDueTimers();
            if (m_master >= 0 && count == 2 && (fds[1].revents & POLLOUT))
                flush();
            // A failed reopen leaves the port unplugged with no new deadline.
            if (m_reopenAt && Clock::now() >= *m_reopenAt) {
                m_reopenAt.reset();
                std::string error;
                if (openNewPty(error)) {
                    std::function<void(const std::string&)> callback;
                    std::string path;
                    {
                        // The callback is copied under the lock and called outside it, so it may
                        // call portPath() or setPortCallback(), which take the same non-recursive
                        // mutex.
                        std::lock_guard<std::mutex> lock(m_owner.m_pathLock);
                        callback = m_owner.m_portCallback;
                        path = m_owner.m_portPath;
                    }
                    if (callback)
                        callback(path);
                }
            }
        }
    }

    void stop()
    {
        m_stop = true;
        wake();
    }

    // Also cancels any stream. A negative delay leaves the port closed; pending timers are kept
    // and still run.
    void unplug(int reopenAfterMs)
    {
        closePty();
        m_owner.m_streamLeft.store(0);
        if (reopenAfterMs >= 0)
            m_reopenAt = Clock::now() + std::chrono::milliseconds(reopenAfterMs);
    }

    void addTimer(Clock::time_point due, std::function<void(Replier&)> action)
    {
        m_timers.emplace_back(due, std::move(action));
    }

    // Clamps the data so the result byte plus data fits a frame's payload. It replaces any running
    // stream, but m_streamCounter carries on, so the data does not restart.
    void startStream(uint16_t replyId, int dataSize, uint64_t count)
    {
        m_streamId = replyId;
        m_streamDataSize = dataSize < 0 ? 0 : std::min(dataSize, kel::kMaxFrameLength - kel::kMinFrameLength - 1);
        m_owner.m_streamLeft.store(count);
    }

    // Replier: every answer passes the fault layer.
    void reply(uint16_t replyId, uint8_t result, const uint8_t* data, int size) override
    {
        // Silence is checked first: a silent reply uses no random numbers and is counted nowhere.
        if (m_owner.m_silent.load())
            return;
        uint8_t payload[kel::kMaxFrameLength];
        if (size < 0 || size + 1 > kel::kMaxFrameLength - kel::kMinFrameLength)
            return;
        payload[0] = result;
        if (size > 0)
            std::memcpy(payload + 1, data, static_cast<size_t>(size));
        std::vector<uint8_t> frame = kel::makeFrame(replyId, payload, size + 1);
        if (frame.empty())
            return;
        if (m_owner.m_options.crcEnabled)
            kel::fillChecksumWith(frame.data(), static_cast<int>(frame.size()), m_owner.m_options.crcSeed);
        // Drop is decided before counting, so repliesMade never includes dropped replies. The
        // frame's checksum has already been filled in, so corruption by XOR with 0xA5 always
        // changes the last byte.
        if (chance(m_owner.m_dropFraction.load()))
            return;
        m_owner.m_repliesMade.fetch_add(1);
        if (chance(m_owner.m_corruptFraction.load()))
            frame.back() ^= 0xA5;
        const int delay = m_owner.m_delayMs.load();
        // Even with the delay back at 0, replies queue while older ones wait. For example, with A
        // queued at 50 ms, B set at 0 ms is due at once, but releaseDue() only pops the front, so
        // B leaves after A.
        if (delay > 0 || !m_delayed.empty()) {
            // Later replies queue behind earlier delayed ones: order is kept.
            m_delayed.emplace_back(Clock::now() + std::chrono::milliseconds(delay), std::move(frame));
            return;
        }
        enqueue(frame.data(), frame.size());
    }

private:
    // A random number is drawn only for fractions strictly between 0 and 1, so the same seed and
    // settings reproduce the same faults.
    bool chance(double fraction)
    {
        if (fraction <= 0)
            return false;
        if (fraction >= 1)
            return true;
        return std::uniform_real_distribution<double>(0.0, 1.0)(m_rng) < fraction;
    }

    // Frames are discarded while unplugged. repliesSent counts a frame when it is queued here, not
    // when it is written. A fully written buffer is emptied before appending so it does not grow.
    void enqueue(const uint8_t* bytes, size_t size)
    {
        if (m_master < 0)
            return;
        if (m_outPos > 0 && m_outPos == m_out.size()) {
            m_out.clear();
            m_outPos = 0;
        }
        m_out.insert(m_out.end(), bytes, bytes + size);
        m_owner.m_repliesSent.fetch_add(1);
        flush();
    }

    // Only the front is examined, so one late-due frame holds back every frame behind it.
    void releaseDue()
    {
        const auto now = Clock::now();
        while (!m_delayed.empty() && m_delayed.front().first <= now) {
            std::vector<uint8_t> frame = std::move(m_delayed.front().second);
            m_delayed.pop_front();
            enqueue(frame.data(), frame.size());
        }
    }

    void runDueTimers()
    {
        if (m_timers.empty())
            return;
        const auto now = Clock::now();
        // Taken out first: an action may add timers of its own.
        std::vector<std::function<void(Replier&)>> due;
        // Due timers run in the order they were added; timers not yet due keep their place.
        for (auto it = m_timers.begin(); it != m_timers.end();) {
            if (it->first <= now) {
                due.push_back(std::move(it->second));
                it = m_timers.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& action : due)
            action(*this);
    }

    // When the buffer is empty it is refilled with the next batch of stream frames, so stream
    // output comes after queued replies. A zero, EAGAIN or error write ends the attempt until poll
    // reports POLLOUT.
    void flush()
    {
        for (;;) {
            if (m_outPos == m_out.size()) {
                m_out.clear();
                m_outPos = 0;
                if (!refillStream())
                    return;
            }
            const ssize_t n = ::write(m_master, m_out.data() + m_outPos, m_out.size() - m_outPos);
            if (n > 0) {
                m_outPos += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            return; // full (or gone): wait for POLLOUT
        }
    }

    // Stream frames skip the fault layer entirely: they are never silenced, dropped, corrupted or
    // delayed.
    bool refillStream()
    {
        uint64_t left = m_owner.m_streamLeft.load();
        if (left == 0 || m_master < 0)
            return false;
        // A few dozen frames per write keeps the syscall count low without
        // holding more than the pty can take at once.
        uint8_t payload[kel::kMaxFrameLength];
        const int batch = static_cast<int>(std::min<uint64_t>(left, 64));
        for (int i = 0; i < batch; ++i) {
            payload[0] = 0;
            // Data is little-endian 16-bit values of (counter*7 + b*13) % 2001. For counter 3 and
            // b = 2 that is 47, giving bytes 47, 0. With an odd dataSize the last value loses its
            // high byte.
            for (int b = 0; b < m_streamDataSize; b += 2) {
                const uint16_t value =
                    static_cast<uint16_t>((m_streamCounter * 7 + static_cast<uint64_t>(b) * 13) % 2001);
                payload[1 + b] = static_cast<uint8_t>(value);
                if (b + 1 < m_streamDataSize)
                    payload[2 + b] = static_cast<uint8_t>(value >> 8);
            }
            ++m_streamCounter;
            uint8_t frame[kel::kMaxFrameSize];
            const int size = kel::buildFrame(m_streamId, payload, m_streamDataSize + 1, frame, sizeof frame);
            if (m_owner.m_options.crcEnabled)
                kel::fillChecksumWith(frame, size, m_owner.m_options.crcSeed);
            m_out.insert(m_out.end(), frame, frame + size);
        }
        // The count is decremented only on the engine thread; other threads only read it.
        m_owner.m_streamLeft.fetch_sub(static_cast<uint64_t>(batch));
        m_owner.m_repliesSent.fetch_add(static_cast<uint64_t>(batch));
        return true;
    }

    void readRequests()
    {
        uint8_t chunk[4096];
        for (;;) {
            // Reads everything available until EAGAIN or end of data, then decodes every complete
            // frame in the buffer.
            const ssize_t n = ::read(m_master, chunk, sizeof chunk);
            if (n > 0) {
                m_decoder.append(chunk, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            break;
        }
        for (;;) {
            const kel::FrameStream::Step step = m_decoder.next();
            if (step.kind == kel::FrameStream::Kind::NeedMore)
                break;
            // Frames flagged with a checksum error are still passed on; only Dropped steps and
            // steps without a frame are skipped.
            if (step.kind == kel::FrameStream::Kind::Dropped || !step.frame)
                continue;
            // The stream judged the checksum by the program's settings (a
            // ChecksumError still carries the frame); the device judges it
            // by its own in dispatch.
            dispatch(step.frame);
            // Counted after dispatch, so by then any reply from the handler is already queued,
            // delayed or dropped.
            m_owner.m_framesHandled.fetch_add(1);
        }
    }

    void dispatch(const uint8_t* frame)
    {
        const Options& options = m_owner.m_options;
        // Frames failing the device's seed are counted only in badFrames; they reach neither
        // framesReceived nor the per-command counts.
        if (options.crcEnabled && !kel::checksumMatches(frame, options.crcSeed)) {
            m_owner.m_badFrames.fetch_add(1);
            return;
        }
        Request request;
        request.frame = frame;
        request.length = kel::frameLength(frame);
        request.commandId = kel::frameCommandId(frame);
        request.payload = frame + kel::kOffPayload;
        request.payloadSize = request.length - kel::kMinFrameLength;
        m_owner.m_framesReceived.fetch_add(1);
        {
            std::lock_guard<std::mutex> lock(m_owner.m_statsLock);
            ++m_owner.m_requests[request.commandId];
        }
        if (m_owner.m_silent.load())
            return;
        // A device not yet ready when its port appears: the request is seen
        // (and counted) but not answered.
        if (request.commandId == kel::cmd::LinkRequest && m_owner.m_connectsToDrop.load() > 0) {
            m_owner.m_connectsToDrop.fetch_sub(1);
            return;
        }
        // The lock is held while the handler runs, so a concurrent on() or handler() call from
        // another thread waits until it returns.
        std::lock_guard<std::mutex> lock(m_owner.m_handlersLock);
        auto it = m_owner.m_handlers.find(request.commandId);
        if (it != m_owner.m_handlers.end() && it->second)
            it->second(request, *this);
    }

    Simulator& m_owner;
    std::mt19937_64 m_rng;
    kel::FrameStream m_decoder;
    int m_wake = -1;
    int m_master = -1;
    int m_slave = -1;
    std::atomic<bool> m_stop{false};
    // Bytes before m_outPos have already been written to the master.
    std::vector<uint8_t> m_out;
    size_t m_outPos = 0;
    // Due time and finished frame, in the order the replies were made.
    std::deque<std::pair<Clock::time_point, std::vector<uint8_t>>> m_delayed;
    std::vector<std::pair<Clock::time_point, std::function<void(Replier&)>>> m_timers;
    std::optional<Clock::time_point> m_reopenAt;
    uint16_t m_streamId = 0;
    int m_streamDataSize = 0;
    uint64_t m_streamCounter = 0;
};

// The fault settings are copied into atomics so the setters can change them from any thread;
// crcEnabled and crcSeed are read from m_options and stay fixed.
Simulator::Simulator(Options options)
    : m_options(options), m_linkResult(options.linkResult), m_dropFraction(options.dropFraction),
      m_corruptFraction(options.corruptFraction), m_delayMs(options.delayMs), m_silent(options.silent),
      m_connectsToDrop(options.dropConnects), m_control(std::make_unique<Control>())
{
    installCoreHandlers();
}

Simulator::~Simulator()
{
    stop();
}

// Calling it again while running returns true. init() runs before m_running is set, so a failed
// start leaves the simulator stopped; a later start opens a fresh pty.
bool Simulator::start(std::string* error)
{
    if (m_running.load())
        return true;
    auto engine = std::make_unique<Engine>(*this);
    std::string reason;
    if (!engine->init(reason)) {
        if (error)
            *error = reason;
        return false;
    }
    m_engine = std::move(engine);
    m_running.store(true);
    m_thread = std::thread([this] { m_engine->run(); });
    return true;
}

void Simulator::stop()
{
    // exchange lets only one caller stop and join. Resetting the engine after the join closes its
    // descriptors and discards pending timers and delayed frames.
    if (!m_running.exchange(false))
        return;
    m_engine->stop();
    if (m_thread.joinable())
        m_thread.join();
    m_engine.reset();
}

std::string Simulator::portPath() const
{
    std::lock_guard<std::mutex> lock(m_pathLock);
    return m_portPath;
}

void Simulator::setPortCallback(std::function<void(const std::string&)> callback)
{
    std::lock_guard<std::mutex> lock(m_pathLock);
    m_portCallback = std::move(callback);
}

void Simulator::on(uint16_t commandId, Handler handler)
{
    std::lock_guard<std::mutex> lock(m_handlersLock);
    m_handlers[commandId] = std::move(handler);
}

// Returns a copy, so the caller can wrap it without holding the lock.
Handler Simulator::handler(uint16_t commandId) const
{
    std::lock_guard<std::mutex> lock(m_handlersLock);
    auto it = m_handlers.find(commandId);
    return it == m_handlers.end() ? Handler() : it->second;
}

void Simulator::installCoreHandlers()
{
    // The link result is read for each request, so setLinkResult() affects the next link reply.
    on(kel::cmd::LinkRequest,
       [this](const Request&, Replier& out) { out.reply(kel::cmd::LinkReply, m_linkResult.load()); });
    // Module number and sub-id echoed, then the module's firmware version.
    on(kel::cmd::ModuleInfoRequest, [](const Request& request, Replier& out) {
        // With an empty payload the module defaults to 1. For example, payload {3, 7} gives result
        // 0 with data {3, 7, 1, 0, 0, 3}.
        const uint8_t module = request.payloadByte(0, 1);
        out.reply(kel::cmd::ModuleInfoReply, 0, {module, request.payloadByte(1), 1, 0, 0, module});
    });
}

// Actions posted while stopped are discarded silently.
void Simulator::post(std::function<void(Engine&)> action)
{
    if (!m_running.load())
        return;
    {
        std::lock_guard<std::mutex> lock(m_control->lock);
        m_control->actions.push_back(std::move(action));
    }
    m_engine->wake();
}

void Simulator::unplug(int reopenAfterMs)
{
    post([reopenAfterMs](Engine& engine) { engine.unplug(reopenAfterMs); });
}

void Simulator::sendFrame(uint16_t commandId, uint8_t result, const std::vector<uint8_t>& data)
{
    post([commandId, result, data](Engine& engine) { engine.reply(commandId, result, data); });
}

// The due time is computed here, on the caller's thread, so the delay runs from the call; a
// negative ms means now.
void Simulator::after(int ms, std::function<void(Replier&)> action)
{
    const auto due = Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    post([due, action = std::move(action)](Engine& engine) mutable { engine.addTimer(due, std::move(action)); });
}

void Simulator::stream(uint16_t replyId, int dataSize, uint64_t count)
{
    post([replyId, dataSize, count](Engine& engine) { engine.startStream(replyId, dataSize, count); });
}

// Only requests that passed the device's checksum are counted, silent ones included.
uint64_t Simulator::requestCount(uint16_t commandId) const
{
    std::lock_guard<std::mutex> lock(m_statsLock);
    auto it = m_requests.find(commandId);
    return it == m_requests.end() ? 0 : it->second;
}

} // namespace kt9sim
