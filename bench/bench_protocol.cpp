// The command queue on the happy path: a batch of 1000 parameter reads, each
// acknowledged by the simulated gimbal over a pty, the next one written from
// the listener thread as soon as the acknowledgement arrives.
//
// Reported per run: wall time per command, and that time as a ratio to a
// pty round trip of a command-sized frame measured in the same run (the
// goal is at most 3); plus the requests the gimbal saw per command, which
// is 1 when no timer resend was needed.

#include "codec/commandids.h"
#include "codec/commands.h"
#include "debug/log.h"
#include "link/simpledevio.h"
#include "protocol/qcmdqueue.h"
#include "ptyroundtrip.h"
#include "sim/handlers_params.h"
#include "sim/simulator.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

constexpr int kCommands = 1000;

class QuietLog : public kel::LogSink {
public:
    void write(const char*, size_t) override {}
};

void BM_QueuedCommands(benchmark::State& state)
{
    QuietLog quiet;
    kel::LogSink* previous = kel::setLogSink(&quiet);
    const kt9bench::RoundTrip baseline = kt9bench::measurePtyRoundTrip(kel::cmd_t<vex::tagNoneParm>::kSize);

    kt9sim::Simulator sim;
    kt9sim::installParamHandlers(sim, kt9sim::DeviceProfile{});
    std::string error;
    if (!sim.start(&error)) {
        state.SkipWithError(("no pty: " + error).c_str());
        kel::setLogSink(previous);
        return;
    }
    {
        qCmdQueue queue;
        kel::SimpleDevIo channel;
        channel.addListener(&queue);
        channel.onPortArrived(sim.portPath());

        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        bool ok = false;
        QObject::connect(
            &queue, &qCmdQueue::queuefinished, &queue,
            [&](bool success) {
                std::lock_guard<std::mutex> guard(lock);
                finished = true;
                ok = success;
                done.notify_all();
            },
            Qt::DirectConnection);

        double seconds = 0;
        uint64_t commands = 0;
        const uint64_t requestsBefore = sim.requestCount(kel::cmd::ReadGimbalSet1);
        for (auto _ : state) {
            state.PauseTiming();
            for (int i = 0; i < kCommands; ++i)
                queue.add(new kel::cmd_t<vex::tagNoneParm>(kel::cmd::ReadGimbalSet1), kel::cmd::GimbalSet1Reply);
            finished = false;
            state.ResumeTiming();

            const auto begin = std::chrono::steady_clock::now();
            queue.start();
            {
                std::unique_lock<std::mutex> guard(lock);
                // A lost reply would need the timer, which runs in the event loop.
                while (!finished) {
                    guard.unlock();
                    QCoreApplication::processEvents();
                    guard.lock();
                    done.wait_for(guard, std::chrono::milliseconds(20), [&] { return finished; });
                }
            }
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            commands += kCommands;
            if (!ok) {
                state.SkipWithError("the run failed");
                break;
            }
        }
        QCoreApplication::processEvents();
        const double nsPerCommand = commands ? seconds * 1e9 / static_cast<double>(commands) : 0;
        const uint64_t requests = sim.requestCount(kel::cmd::ReadGimbalSet1) - requestsBefore;
        state.counters["ns_per_command"] = nsPerCommand;
        state.counters["pty_rtt_ns"] = baseline.meanNs;
        state.counters["command_over_rtt"] = baseline.meanNs > 0 ? nsPerCommand / baseline.meanNs : 0;
        state.counters["requests_per_command"] =
            commands ? static_cast<double>(requests) / static_cast<double>(commands) : 0;
        state.SetItemsProcessed(static_cast<int64_t>(commands));
    }
    sim.stop();
    kel::setLogSink(previous);
}
BENCHMARK(BM_QueuedCommands)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace
