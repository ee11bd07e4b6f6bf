// A 256 KiB direct-form flash (main controller) into the simulated gimbal
// over a pty, with the product's 600 ms tick, the device starting in its
// application so the entry phase is part of the whole time.
//
// Reported per run: the whole time (start operation to the engine's end),
// the transfer phase (first data packet to end packet, at the device), and
// that phase divided by (data packets x a pty round trip of a data-packet
// sized frame measured in the same run): each data packet costs one round
// trip, so 1 would be a link with no engine or device time at all.

#include "debug/log.h"
#include "ptyroundtrip.h"
#include "upgraderig.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <random>

namespace {

constexpr size_t kImageBytes = 256 * 1024;
constexpr int kDataPackets = kImageBytes / 256;
constexpr size_t kDataFrameBytes = 291;

class QuietLog : public kel::LogSink {
public:
    void write(const char*, size_t) override {}
};

std::vector<uint8_t> image()
{
    std::mt19937 rng(42);
    std::vector<uint8_t> bytes(kImageBytes);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(rng());
    return bytes;
}

void BM_DirectFlash256K(benchmark::State& state)
{
    QuietLog quiet;
    kel::LogSink* previous = kel::setLogSink(&quiet);
    const auto bytes = image();
    double whole = 0, phase = 0;
    int ok = 0;
    {
        kt9bench::UpgradeRig rig(kt9sim::Options(), kel::DevUpgrade::kTickMs);
        if (!rig.ready()) {
            kel::setLogSink(previous);
            state.SkipWithError("no pseudo-terminal");
            return;
        }
        for (auto _ : state) {
            const kt9bench::FlashRun run = rig.flashMc(bytes, 60000);
            state.SetIterationTime(run.wholeMs / 1000.0);
            whole += run.wholeMs;
            phase += run.phaseMs;
            ok += run.success && run.identical ? 1 : 0;
        }
    }
    kel::setLogSink(previous);
    const double n = static_cast<double>(state.iterations());
    const kt9bench::RoundTrip rtt = kt9bench::measurePtyRoundTrip(kDataFrameBytes, 2000);
    const kt9bench::RoundTrip rttSmall = kt9bench::measurePtyRoundTrip(51, 2000);
    state.counters["whole_ms"] = whole / n;
    state.counters["phase_ms"] = phase / n;
    state.counters["phase_us_per_packet"] = phase / n * 1000.0 / kDataPackets;
    state.counters["pty_rtt_291_us"] = rtt.meanNs / 1000.0;
    state.counters["pty_rtt_51_us"] = rttSmall.meanNs / 1000.0;
    state.counters["phase_over_rtt"] = rtt.meanNs > 0 ? phase / n * 1e6 / (kDataPackets * rtt.meanNs) : 0;
    state.counters["phase_over_rtt51"] = rttSmall.meanNs > 0 ? phase / n * 1e6 / (kDataPackets * rttSmall.meanNs) : 0;
    state.counters["good_flashes"] = ok;
}
BENCHMARK(BM_DirectFlash256K)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
