// The receive path: the simulated gimbal streams 0x02A4 replies (length 47,
// 51 bytes on the wire) back to back as fast as the pty takes them; the
// channel reads, decodes and hands every frame to a listener.
//
// Reported per run: frames delivered per second (wall), CPU time of the
// listener thread per frame, and both as ratios to a pty round trip of one
// such frame measured in the same run.

#include "codec/commandids.h"
#include "debug/log.h"
#include "link/simpledevio.h"
#include "ptyroundtrip.h"
#include "sim/simulator.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>

namespace {

constexpr uint16_t kChannelsReply = kel::cmd::ChannelsReply;
constexpr int kChannelsDataBytes = 16; // 8 channels, 16-bit each
constexpr uint64_t kFramesPerIteration = 20000;

double threadCpuNs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

class QuietLog : public kel::LogSink {
public:
    void write(const char*, size_t) override {}
};

// Counts frames on the listener thread and samples that thread's CPU clock
// at the first and the last frame of a run.
class Counter : public kel::DevListener {
public:
    void reset(uint64_t expected)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_expected = expected;
        m_frames = 0;
        m_bytes = 0;
        m_cpuFirst = m_cpuLast = 0;
    }
    void onDevEvent(const kel::DevEvent* event) override
    {
        if (event->kind != kel::kDevEventFrame)
            return;
        m_bytes += static_cast<uint64_t>(event->data[0] | (event->data[1] << 8)); // touch the frame
        const uint64_t n = ++m_frames;
        if (n == 1)
            m_cpuFirst = threadCpuNs();
        if (n == m_expected) {
            m_cpuLast = threadCpuNs();
            std::lock_guard<std::mutex> lock(m_lock);
            m_done.notify_all();
        }
    }
    bool wait(int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_done.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [this] { return m_frames.load() >= m_expected; });
    }
    double cpuNsPerFrame() const
    {
        return m_expected > 1 ? (m_cpuLast - m_cpuFirst) / static_cast<double>(m_expected - 1) : 0;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_done;
    std::atomic<uint64_t> m_frames{0};
    uint64_t m_expected = 0;
    uint64_t m_bytes = 0;
    double m_cpuFirst = 0, m_cpuLast = 0;
};

void BM_ReceivePath(benchmark::State& state)
{
    QuietLog quiet;
    kel::LogSink* previous = kel::setLogSink(&quiet);
    const kt9bench::RoundTrip baseline = kt9bench::measurePtyRoundTrip(kel::kBareFrameSize + 1 + kChannelsDataBytes);

    kt9sim::Simulator sim;
    std::string error;
    if (!sim.start(&error)) {
        state.SkipWithError(("no pty: " + error).c_str());
        kel::setLogSink(previous);
        return;
    }
    Counter counter;
    {
        kel::SimpleDevIo channel;
        channel.addListener(&counter);
        channel.onPortArrived(sim.portPath());

        double cpuSum = 0;
        uint64_t frames = 0;
        for (auto _ : state) {
            counter.reset(kFramesPerIteration);
            sim.stream(kChannelsReply, kChannelsDataBytes, kFramesPerIteration);
            if (!counter.wait(60000)) {
                state.SkipWithError("frames lost: the stream did not arrive in full");
                break;
            }
            cpuSum += counter.cpuNsPerFrame();
            frames += kFramesPerIteration;
        }
        const double iterations = static_cast<double>(state.iterations());
        const double cpuPerFrame = iterations > 0 ? cpuSum / iterations : 0;
        state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
        state.counters["cpu_ns_per_frame"] = cpuPerFrame;
        state.counters["pty_rtt_ns"] = baseline.meanNs;
        state.counters["cpu_per_frame_over_rtt"] = baseline.meanNs > 0 ? cpuPerFrame / baseline.meanNs : 0;
        state.SetItemsProcessed(static_cast<int64_t>(frames));
        state.SetBytesProcessed(static_cast<int64_t>(frames) * (kel::kBareFrameSize + 1 + kChannelsDataBytes));
    }
    sim.stop();
    kel::setLogSink(previous);
}
BENCHMARK(BM_ReceivePath)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The baseline alone, for reference in the same output.
void BM_PtyRoundTrip(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    double sum = 0;
    for (auto _ : state) {
        const kt9bench::RoundTrip rt = kt9bench::measurePtyRoundTrip(size, 1000);
        sum += rt.meanNs;
    }
    state.counters["rtt_ns"] = state.iterations() ? sum / static_cast<double>(state.iterations()) : 0;
}
BENCHMARK(BM_PtyRoundTrip)->Arg(34)->Arg(51)->Arg(516)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
