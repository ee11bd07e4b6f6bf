// The long reliability run: many direct-form flashes of a large image into
// the simulated gimbal while it drops and damages a share of its replies.
// One line a flash, then a summary; exit status 0 only when every flash
// succeeded with a byte-identical image.
//
//   soak_upgrade [--flashes N] [--size BYTES] [--drop F] [--corrupt F]
//                [--tick-ms MS] [--seed N]

#include "debug/log.h"
#include "upgraderig.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

// A log sink that drops every message, so only the per-flash lines and the summary reach the
// console.
class QuietLog : public kel::LogSink {
public:
    void write(const char*, size_t) override {}
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int flashes = 20;
    long size = 256 * 1024;
    double drop = 0.05, corrupt = 0.01;
    int tickMs = kel::DevUpgrade::kTickMs;
    unsigned long long seed = 1;
    // Every option takes the next argument as its value. A trailing option without a value, or an
    // unknown option, ends the run with status 2.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!value) {
            std::fprintf(stderr, "soak_upgrade: %s needs a value\n", arg.c_str());
            return 2;
        }
        ++i;
        if (arg == "--flashes")
            flashes = std::atoi(value);
        else if (arg == "--size")
            size = std::atol(value);
        else if (arg == "--drop")
            drop = std::atof(value);
        else if (arg == "--corrupt")
            corrupt = std::atof(value);
        else if (arg == "--tick-ms")
            tickMs = std::atoi(value);
        else if (arg == "--seed")
            seed = std::strtoull(value, nullptr, 10);
        else {
            std::fprintf(stderr, "soak_upgrade: unknown option %s\n", arg.c_str());
            return 2;
        }
    }
    // atoi yields 0 for text that is not a number, so a bad --flashes or --tick-ms is refused
    // here. A size of 0 is accepted and gives an empty image. The size may not exceed the engine's
    // image limit.
    if (flashes <= 0 || size < 0 || size > kel::DevUpgrade::kMaxImageBytes || tickMs <= 0) {
        std::fprintf(stderr, "soak_upgrade: bad arguments\n");
        return 2;
    }

    QuietLog quiet;
    kel::setLogSink(&quiet);
    kt9sim::Options options;
    options.dropFraction = drop;
    options.corruptFraction = corrupt;
    options.randomSeed = seed;
    kt9bench::UpgradeRig rig(options, tickMs);
    // ready() is false when the simulator did not start or the channel did not open.
    if (!rig.ready()) {
        std::fprintf(stderr, "soak_upgrade: no pseudo-terminal\n");
        return 1;
    }
    std::printf("%d flashes of %ld bytes, drop %.3f, corrupt %.3f, tick %d ms, seed %llu\n", flashes, size, drop,
                corrupt, tickMs, seed);
    std::fflush(stdout);
    int good = 0;
    double totalMs = 0;
    uint64_t resent = 0;
    // The seed is cut to 32 bits for the image generator, so the same seed gives the same sequence
    // of images, while the simulator gets the full value.
    std::mt19937 rng(static_cast<uint32_t>(seed));
    for (int n = 1; n <= flashes; ++n) {
        // A new random image for each flash means a device still holding the previous image fails
        // the identity check.
        std::vector<uint8_t> image(static_cast<size_t>(size));
        for (auto& b : image)
            b = static_cast<uint8_t>(rng());
        // The time-out is 30 minutes: 30 × 60 × 1000 = 1,800,000 ms.
        const kt9bench::FlashRun run = rig.flashMc(image, 30 * 60 * 1000);
        // A flash counts as good only when the engine reported success and the device holds
        // exactly the same bytes. A success with different bytes is marked "(image differs)".
        const bool ok = run.success && run.identical;
        good += ok ? 1 : 0;
        totalMs += run.wholeMs;
        // duplicates counts only the packets answered again during this flash, because the rig
        // subtracts the count it read before the flash.
        resent += run.duplicates;
        std::printf("flash %2d: %s%s, %.1f s, %llu packets answered again\n", n, ok ? "ok" : "FAILED",
                    run.success && !run.identical ? " (image differs)" : "", run.wholeMs / 1000.0,
                    static_cast<unsigned long long>(run.duplicates));
        std::fflush(stdout);
    }
    std::printf("%d of %d flashes byte-identical, %.1f s in all, %llu packets answered again\n", good, flashes,
                totalMs / 1000.0, static_cast<unsigned long long>(resent));
    return good == flashes ? 0 : 1;
}
