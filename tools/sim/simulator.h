#pragma once
// The simulated gimbal: the device side of the frame protocol on a
// pseudo-terminal, for tests, benchmarks and trying the assistant without
// hardware.
//
// It owns the master side of a raw pty and serves it on its own thread.
// Requests are dispatched through a table of handlers keyed by command id;
// a handler answers through a Replier, and every answer passes the fault
// layer (drop, corrupt, delay, silence) driven by a seeded generator, so a
// failing run can be repeated with the same seed.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace kt9sim {

struct Options {
    uint8_t linkResult = 0;    ///< result byte of the 0x0102 reply
    uint16_t crcSeed = 0x0012; ///< the device's checksum seed, both directions
    bool crcEnabled = true;
    double dropFraction = 0;    ///< share of replies never sent
    double corruptFraction = 0; ///< share of replies sent with a wrong checksum
    int delayMs = 0;            ///< every reply waits this long
    bool silent = false;        ///< read requests, answer nothing
    int dropConnects = 0;       ///< the first N link requests go unanswered
    uint64_t randomSeed = 1;
};

/// One checked request, addressed from its length field.
struct Request {
    uint16_t commandId = 0;
    const uint8_t* frame = nullptr;
    int length = 0;
    const uint8_t* payload = nullptr;
    int payloadSize = 0;
    uint8_t payloadByte(int index, uint8_t fallback = 0) const
    {
        return index >= 0 && index < payloadSize ? payload[index] : fallback;
    }
};

/// How a handler answers: reply frames of result byte + data.
class Replier {
public:
    virtual ~Replier() = default;
    virtual void reply(uint16_t replyId, uint8_t result, const uint8_t* data, int size) = 0;
    void reply(uint16_t replyId, uint8_t result, std::initializer_list<uint8_t> data = {})
    {
        reply(replyId, result, data.begin(), static_cast<int>(data.size()));
    }
    void reply(uint16_t replyId, uint8_t result, const std::vector<uint8_t>& data)
    {
        reply(replyId, result, data.data(), static_cast<int>(data.size()));
    }
    /// The data of a reply as the codec's encoders lay it out.
    template <size_t N>
    void reply(uint16_t replyId, uint8_t result, const std::array<uint8_t, N>& data)
    {
        reply(replyId, result, data.data(), static_cast<int>(N));
    }
};

/// Runs on the simulator's thread; may keep state in what it captures.
using Handler = std::function<void(const Request&, Replier&)>;

class Simulator {
public:
    explicit Simulator(Options options = Options());
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    /// Opens the pty and starts serving. False (with a reason) when no pty.
    bool start(std::string* error = nullptr);
    void stop();
    bool running() const { return m_running.load(); }
    /// The slave path the assistant opens; empty while unplugged.
    std::string portPath() const;
    /// Called on the simulator thread with every new slave path after an
    /// unplug (the first path comes from portPath()).
    void setPortCallback(std::function<void(const std::string&)> callback);

    /// Adds or replaces the handler of a command id. Handlers run under the
    /// table's lock: they must not call on() themselves.
    void on(uint16_t commandId, Handler handler);
    /// The handler of a command id (empty when none), so a handler set can
    /// wrap the one it replaces.
    Handler handler(uint16_t commandId) const;
    /// The handlers every gimbal has: link request and module information.
    void installCoreHandlers();

    // The fault layer; each setting takes effect from the next reply.
    void setLinkResult(uint8_t result) { m_linkResult.store(result); }
    uint8_t linkResult() const { return m_linkResult.load(); }
    void setDropFraction(double fraction) { m_dropFraction.store(fraction); }
    void setCorruptFraction(double fraction) { m_corruptFraction.store(fraction); }
    void setDelayMs(int ms) { m_delayMs.store(ms); }
    void setSilent(bool silent) { m_silent.store(silent); }
    /// Closes the pty: the port vanishes as if the cable were pulled. With
    /// reopenAfterMs >= 0 a new pty appears that much later.
    void unplug(int reopenAfterMs = -1);

    /// Sends a frame of its own accord (through the fault layer).
    void sendFrame(uint16_t commandId, uint8_t result, const std::vector<uint8_t>& data);
    /// Runs `action` on the simulator thread about `ms` milliseconds from
    /// now, for a device that reports later of its own accord; its replies
    /// pass the fault layer. May be called from a handler. Dropped when the
    /// simulator stops first.
    void after(int ms, std::function<void(Replier&)> action);
    /// Writes `count` replies of `dataSize` data bytes back to back, as fast
    /// as the port takes them (benchmarks). The data changes from frame to frame.
    void stream(uint16_t replyId, int dataSize, uint64_t count);
    bool streaming() const { return m_streamLeft.load() > 0; }

    uint64_t requestCount(uint16_t commandId) const;
    uint64_t framesReceived() const { return m_framesReceived.load(); }
    uint64_t badFrames() const { return m_badFrames.load(); }
    uint64_t repliesSent() const { return m_repliesSent.load(); }
    /// Frames whose handling is over, handler and replies included: a test
    /// that compares it with what it wrote knows the device has nothing left
    /// to say about them.
    uint64_t framesHandled() const { return m_framesHandled.load(); }
    /// Replies on their way to the port, now or after the set delay; dropped
    /// ones are not counted.
    uint64_t repliesMade() const { return m_repliesMade.load(); }

private:
    class Engine;
    struct Control;
    void post(std::function<void(Engine&)> action);

    Options m_options;
    std::atomic<uint8_t> m_linkResult;
    std::atomic<double> m_dropFraction;
    std::atomic<double> m_corruptFraction;
    std::atomic<int> m_delayMs;
    std::atomic<bool> m_silent;
    std::atomic<int> m_connectsToDrop; // only the simulator thread counts down
    std::atomic<bool> m_running{false};
    std::atomic<uint64_t> m_framesReceived{0};
    std::atomic<uint64_t> m_badFrames{0};
    std::atomic<uint64_t> m_repliesSent{0};
    std::atomic<uint64_t> m_framesHandled{0};
    std::atomic<uint64_t> m_repliesMade{0};
    std::atomic<uint64_t> m_streamLeft{0};

    mutable std::mutex m_handlersLock;
    std::unordered_map<uint16_t, Handler> m_handlers;
    mutable std::mutex m_statsLock;
    std::unordered_map<uint16_t, uint64_t> m_requests;
    mutable std::mutex m_pathLock;
    std::string m_portPath;
    std::function<void(const std::string&)> m_portCallback;

    std::unique_ptr<Control> m_control;
    std::unique_ptr<Engine> m_engine;
    std::thread m_thread;
};

} // namespace kt9sim
