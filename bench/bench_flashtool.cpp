// kt9-flash as a bench runs it: a 256 KiB main-controller image flashed by
// the program (a child process) into the simulated gimbal, which runs in this
// process so its own clock times the transfer phase. One figure a line:
// the whole run, the transfer (first data packet to end packet at the
// device), the packets, the pty round trip of a data-sized frame measured in
// the same run, and the transfer over packets x round trip. Each run then
// flashes a bench of simulated gimbals (8 by default) with one kt9-flash and
// sets its whole run against the one gimbal's of the same run.
//
//   bench_flashtool [--runs N] [--loader] [--gimbals N]

#include "catalogue/firmwarecatalogue.h"
#include "ptyroundtrip.h"
#include "sim/handlers_flash.h"
#include "sim/simulator.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

int runFlasher(const std::vector<std::string>& ports, const std::string& file)
{
    std::vector<std::string> args = {KT9_FLASH_BIN};
    for (const std::string& port : ports) {
        args.push_back("--port");
        args.push_back(port);
    }
    args.push_back(file);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, KT9_FLASH_BIN, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 3;
    bool loader = false;
    int gimbals = 8;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--loader") == 0)
            loader = true;
        else if (std::strcmp(argv[i], "--gimbals") == 0 && i + 1 < argc)
            gimbals = std::max(1, std::atoi(argv[++i]));
    }
    const kt9cat::Firmware& mc = *kt9cat::findModule(1);
    const std::vector<uint8_t> image = kt9cat::image(mc);
    const std::string file = "/tmp/kt9-bench-flash-" + std::to_string(::getpid()) + ".bin";
    if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
        std::fwrite(image.data(), 1, image.size(), f);
        std::fclose(f);
    }
    const int packets = static_cast<int>((image.size() + 255) / 256) + 2; // start, data, end
    // A direct-form data frame: header, flag and a 256-byte block.
    const kt9bench::RoundTrip rtt = kt9bench::measurePtyRoundTrip(270, 2000);
    std::printf("image_bytes %zu\npackets %d\npty_round_trip_us %.1f\n", image.size(), packets, rtt.meanNs / 1000);

    int failures = 0;
    std::vector<double> ones, benches, ratios;
    for (int run = 0; run < runs; ++run) {
        kt9sim::Simulator sim;
        auto flash = kt9sim::installFlashHandlers(sim);
        if (loader)
            flash->setInLoader(1, true);
        std::string error;
        if (!sim.start(&error)) {
            std::fprintf(stderr, "simulator: %s\n", error.c_str());
            return 1;
        }
        const auto start = std::chrono::steady_clock::now();
        const int code = runFlasher({sim.portPath()}, file);
        const double wholeMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const auto timing = flash->timing();
        const double transferMs = std::chrono::duration<double, std::milli>(timing.end - timing.firstData).count();
        const bool identical = flash->image(1) == image;
        sim.stop();
        if (code != 0 || !identical)
            ++failures;
        std::printf("run %d: exit %d identical %d whole_ms %.0f transfer_ms %.0f transfer_over_packets_x_rtt %.2f\n",
                    run + 1, code, identical ? 1 : 0, wholeMs, transferMs,
                    rtt.meanNs > 0 ? transferMs * 1e6 / (packets * rtt.meanNs) : 0.0);
        ones.push_back(wholeMs);

        // The bench right after, so both see the same machine.
        std::vector<std::unique_ptr<kt9sim::Simulator>> bench;
        std::vector<std::shared_ptr<kt9sim::FlashDevice>> handlers;
        std::vector<std::string> ports;
        for (int g = 0; g < gimbals; ++g) {
            bench.push_back(std::make_unique<kt9sim::Simulator>());
            handlers.push_back(kt9sim::installFlashHandlers(*bench.back()));
            if (loader)
                handlers.back()->setInLoader(1, true);
            if (!bench.back()->start(&error)) {
                std::fprintf(stderr, "simulator: %s\n", error.c_str());
                return 1;
            }
            ports.push_back(bench.back()->portPath());
        }
        const auto benchStart = std::chrono::steady_clock::now();
        const int benchCode = runFlasher(ports, file);
        const double benchMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - benchStart).count();
        int same = 0;
        for (const auto& h : handlers)
            same += h->image(1) == image ? 1 : 0;
        for (auto& b : bench)
            b->stop();
        if (benchCode != 0 || same != gimbals)
            ++failures;
        benches.push_back(benchMs);
        ratios.push_back(wholeMs > 0 ? benchMs / wholeMs : 0.0);
        std::printf("run %d: %d gimbals exit %d identical %d whole_ms %.0f over_one %.2f\n", run + 1, gimbals,
                    benchCode, same, benchMs, ratios.back());
    }
    std::printf("one_gimbal_whole_ms_median %.0f\n%d_gimbals_whole_ms_median %.0f\n"
                "%d_gimbals_over_one_median %.2f\n",
                median(ones), gimbals, median(benches), gimbals, median(ratios));
    std::remove(file.c_str());
    return failures == 0 ? 0 : 1;
}
