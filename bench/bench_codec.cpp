// Frame decoder throughput and scaling.
//
//   bench_codec                      all benchmarks
//   bench_codec --benchmark_filter=Scaling
//
// Throughput is reported as bytes/s; the scaling runs report the time per
// stream size, so the 16 MiB / 1 MiB ratio shows whether decoding stays linear.
#include "codec/framecodec.h"
#include "codec/framestream.h"
#include "support/streamgen.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

using namespace kel;

namespace {

std::vector<uint8_t> maxFrames(size_t bytes)
{
    std::mt19937 rng(1);
    std::vector<uint8_t> out;
    while (out.size() < bytes) {
        auto f = kt9test::goodFrame(0x02A4, kMaxFrameSize - kBareFrameSize, rng);
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

// Feeds the stream in reads of `chunk` bytes, the way the channel does, and
// drains every step. Returns the number of good frames.
size_t decodeAll(const std::vector<uint8_t>& data, size_t chunk)
{
    FrameStream fs(false);
    size_t frames = 0;
    for (size_t at = 0; at < data.size(); at += chunk) {
        fs.append(data.data() + at, std::min(chunk, data.size() - at));
        for (;;) {
            const FrameStream::Step s = fs.next();
            if (s.kind == FrameStream::Kind::NeedMore)
                break;
            frames += s.kind == FrameStream::Kind::Frame;
        }
    }
    return frames;
}

void BM_CleanMaxFrames(benchmark::State& state)
{
    const auto data = maxFrames(4 << 20);
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeAll(data, 4096));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_CleanMaxFrames)->Unit(benchmark::kMillisecond);

void BM_MixedWithDamage(benchmark::State& state)
{
    const auto data = kt9test::mixedStream(4 << 20, 5);
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeAll(data, 4096));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_MixedWithDamage)->Unit(benchmark::kMillisecond);

// The channel's original shape for comparison: decodeFrame on a vector whose
// consumed front is erased after every call.
void BM_EraseFrontBaseline(benchmark::State& state)
{
    const auto data = maxFrames(size_t(state.range(0)) << 20);
    uint8_t out[kFrameBufferSize];
    for (auto _ : state) {
        std::vector<uint8_t> buf(data);
        size_t frames = 0;
        for (;;) {
            bool produced = false;
            const int consumed = decodeFrame(buf.data(), static_cast<int>(buf.size()), out, produced);
            if (consumed == 0)
                break;
            frames += produced;
            buf.erase(buf.begin(), buf.begin() + consumed);
        }
        benchmark::DoNotOptimize(frames);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_EraseFrontBaseline)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// Scaling: the same mixed stream at 1..16 MiB, fed in 4 KiB reads and, as the
// harder case, appended whole before decoding (one large read).
void BM_ScalingChunked(benchmark::State& state)
{
    const auto data = kt9test::mixedStream(size_t(state.range(0)) << 20, 9);
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeAll(data, 4096));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_ScalingChunked)->RangeMultiplier(2)->Range(1, 16)->Unit(benchmark::kMillisecond);

void BM_ScalingWhole(benchmark::State& state)
{
    const auto data = kt9test::mixedStream(size_t(state.range(0)) << 20, 9);
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeAll(data, data.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_ScalingWhole)->RangeMultiplier(2)->Range(1, 16)->Unit(benchmark::kMillisecond);

// The same with caches cleared before every pass, so that the 1 MiB run does
// not enjoy a stream that fits the L2 cache while the 16 MiB one cannot: the
// ratio then shows the decoder's own scaling rather than the cache sizes.
void BM_ScalingColdCache(benchmark::State& state)
{
    const auto data = kt9test::mixedStream(size_t(state.range(0)) << 20, 9);
    std::vector<uint8_t> evict(64 << 20);
    for (auto _ : state) {
        state.PauseTiming();
        for (size_t i = 0; i < evict.size(); i += 64)
            evict[i] = static_cast<uint8_t>(evict[i] + 1);
        benchmark::ClobberMemory();
        state.ResumeTiming();
        benchmark::DoNotOptimize(decodeAll(data, 4096));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_ScalingColdCache)->RangeMultiplier(2)->Range(1, 16)->Unit(benchmark::kMillisecond);

// Reading the same bytes without decoding: how the machine's own memory
// hierarchy scales over the same sizes, for reading the figures above.
void BM_MemoryScanBaseline(benchmark::State& state)
{
    const auto data = kt9test::mixedStream(size_t(state.range(0)) << 20, 9);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint8_t b : data)
            sum += b;
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_MemoryScanBaseline)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

// Garbage with a lead-in whose segment never ends: the stream must neither
// rescan nor hold it all.
void BM_ScalingGarbage(benchmark::State& state)
{
    std::mt19937 rng(2);
    std::vector<uint8_t> data(size_t(state.range(0)) << 20);
    for (auto& b : data)
        b = static_cast<uint8_t>(rng() % 0x50);
    const auto head = makeFrame(0x0101);
    std::copy(head.begin(), head.begin() + 10, data.begin());
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeAll(data, 4096));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_ScalingGarbage)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
