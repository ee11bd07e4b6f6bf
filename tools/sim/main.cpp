// kt9-sim: the simulated gimbal as a program. Prints "PORT <slave path>" as
// its first line, then serves that pseudo-terminal until interrupted.
// Commands on standard input change the fault layer while it runs.

#include "handlers_cali.h"
#include "handlers_flash.h"
#include "handlers_params.h"
#include "handlers_raw.h"
#include "simulator.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <csignal>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

// Printed before the help groups.
const char kIntro[] = "Usage: kt9-sim [options]\n"
                      "Simulated KT9 gimbal on a pseudo-terminal. The first output line is\n"
                      "\"PORT <path>\"; point the assistant at it with KT9_PORT=<path>.\n"
                      "The bench commands 0x02E0..0x02E7 are echoed back and reported on\n"
                      "standard error.\n";

const kt9sim::HelpLine kLinkHelp[] = {
    {"--link-result N", "result byte of the 0x0102 link reply (default 0)"},
    {"--crc-seed N", "checksum seed of the device (default 0x0012)"},
    {"--no-crc", "neither check nor fill checksums"},
};

const kt9sim::HelpLine kFaultHelp[] = {
    {"--drop F", "fraction of replies never sent, 0..1 (default 0)"},
    {"--corrupt F", "fraction of replies with a wrong checksum, 0..1\n(default 0)"},
    {"--delay MS", "delay every reply by MS milliseconds (default 0)"},
    {"--silent", "read requests but answer nothing"},
    {"--drop-connects N", "leave the first N link requests (0x0101)\nunanswered"},
    {"--seed N", "seed of the fault layer's random choices\n(default 1)"},
    {"--unplug-after MS", "pull the cable MS milliseconds after start"},
    {"--unplug-for MS",
     "stay unplugged this long, then appear on a new\nport with a new PORT line (default 1000;\n-1: never return)"},
};

const kt9sim::HelpLine kFlashHelp[] = {
    {"--loader-module N",
     "start with module N in its loader (repeatable;\n--loader mc|cmu|imu does the same for those)"},
    {"--image-dir DIR",
     "write every completed image to DIR/module<N>.bin\n(the records of the axes to DIR/module<N>.hex)"},
    {"--refuse-packet N", "answer packet N with the refusal result\n(packets count from the start packet, 1)"},
    {"--refuse-result N", "the result byte of that answer (default 1)"},
    {"--stall-after-packet N", "answer nothing after packet N"},
    {"--unplug-after-packet N", "pull the cable after packet N"},
    {"--unplug-packet-return MS", "...and come back after MS (default -1: never)"},
    {"--reenumerate MS", "an entry command drops the port; it returns\nafter MS"},
    {"--fail-verify", "the CAN form's verify reports a mismatch"},
};

const kt9sim::HelpLine kCommandHelp[] = {
    {"unplug [MS]", "pull the cable; come back after MS\n(default --unplug-for); after a finished flash\nthe return is a power cycle"},
    {"silent on|off", "stop or resume answering"},
    {"drop F", "as the option of the same name"},
    {"corrupt F", "as the option of the same name"},
    {"delay MS", "as the option of the same name"},
    {"link-result N", "as the option of the same name"},
    {"loader MODULE", "put a module in its loader"},
    {"power-cycle", "every module back in its application: a\nflashed one boots its new image and reports\nthe catalogue's version of it; a --loader\nmodule not flashed stays in its loader"},
    {"quit", "end the simulator"},
};

const kt9sim::HelpLine kOtherHelp[] = {
    {"--help", "show this text"},
};

// The count is taken from the array's size; the profile and calibration tables are extern arrays
// of unknown size, so their groups pass the count explicitly.
template <size_t N>
constexpr kt9sim::HelpGroup group(const char* heading, const kt9sim::HelpLine (&lines)[N])
{
    return {heading, lines, static_cast<int>(N)};
}

void printUsage()
{
    std::fputs(kIntro, stdout);
    const kt9sim::HelpGroup groups[] = {
        group("Device: the link:", kLinkHelp),
        {"Device: what the assistant reads after a connect:", kt9sim::kProfileHelp, kt9sim::kProfileHelpCount},
        {"Device: calibration:", kt9sim::kCaliHelp, kt9sim::kCaliHelpCount},
        group("Faults:", kFaultHelp),
        group("Firmware upgrades:", kFlashHelp),
        group("Commands on standard input, one a line:", kCommandHelp),
        group("Other:", kOtherHelp),
    };
    kt9sim::printHelp(stdout, groups, static_cast<int>(sizeof groups / sizeof groups[0]));
}

// A "0x" or "0X" prefix is read as a hexadecimal integer, anything else with strtod: "0x12" gives
// 18 and "0.25" gives 0.25. Trailing text, an errno from the conversion, or a value outside
// low..high (inclusive) fails and leaves out unchanged.
bool parseNumber(const char* text, double low, double high, double& out)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    errno = 0;
    double value;
    if (std::strncmp(text, "0x", 2) == 0 || std::strncmp(text, "0X", 2) == 0)
        value = static_cast<double>(std::strtoull(text, &end, 16));
    else
        value = std::strtod(text, &end);
    if (errno != 0 || *end != '\0' || value < low || value > high)
        return false;
    out = value;
    return true;
}

void printPort(const std::string& path)
{
    // Flushed at once so a program reading the output through a pipe sees each PORT line when it
    // is printed, not when the buffer fills.
    std::printf("PORT %s\n", path.c_str());
    std::fflush(stdout);
}

// unplugAfterMs of -1 means no timed unplug; unplugForMs of -1 means the port never returns;
// loaderModules collects every --loader-module.
struct Settings {
    kt9sim::Options options;
    kt9sim::DeviceProfile profile;
    kt9sim::CaliProfile cali;
    int unplugAfterMs = -1;
    int unplugForMs = 1000;
    kt9sim::FlashOptions flash;
    std::vector<int> loaderModules;
};

// Returns 0 to run, 1 after --help, 2 on a bad command line.
int parseArguments(int argc, char** argv, Settings& s)
{
    std::string profileError;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](double low, double high, double& out) {
            if (i + 1 >= argc || !parseNumber(argv[i + 1], low, high, out)) {
                std::fprintf(stderr, "kt9-sim: %s needs a number from %g to %g\n", arg.c_str(), low, high);
                return false;
            }
            ++i;
            return true;
        };
        double v = 0;
        if (arg == "--help" || arg == "-h") {
            printUsage();
            return 1;
        } else if (arg == "--link-result") {
            if (!value(0, 255, v))
                return 2;
            s.options.linkResult = static_cast<uint8_t>(v);
        } else if (arg == "--crc-seed") {
            if (!value(0, 65535, v))
                return 2;
            s.options.crcSeed = static_cast<uint16_t>(v);
        } else if (arg == "--no-crc") {
            s.options.crcEnabled = false;
        } else if (arg == "--drop") {
            if (!value(0, 1, v))
                return 2;
            s.options.dropFraction = v;
        } else if (arg == "--corrupt") {
            if (!value(0, 1, v))
                return 2;
            s.options.corruptFraction = v;
        } else if (arg == "--delay") {
            if (!value(0, 600000, v))
                return 2;
            s.options.delayMs = static_cast<int>(v);
        } else if (arg == "--silent") {
            s.options.silent = true;
        } else if (arg == "--drop-connects") {
            if (!value(0, 1000000, v))
                return 2;
            s.options.dropConnects = static_cast<int>(v);
        } else if (arg == "--seed") {
            // 1.8e19 stays below 2^64 (about 1.845e19), so the cast to uint64_t is in range.
            if (!value(0, 1.8e19, v))
                return 2;
            s.options.randomSeed = static_cast<uint64_t>(v);
        } else if (arg == "--unplug-after") {
            if (!value(0, 86400000, v))
                return 2;
            s.unplugAfterMs = static_cast<int>(v);
        } else if (arg == "--unplug-for") {
            // -1 is accepted here and means the port never comes back.
            if (!value(-1, 86400000, v))
                return 2;
            s.unplugForMs = static_cast<int>(v);
        } else if (arg == "--loader-module") {
            if (!value(1, 255, v))
                return 2;
            s.loaderModules.push_back(static_cast<int>(v));
        } else if (arg == "--image-dir") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "kt9-sim: --image-dir needs a directory\n");
                return 2;
            }
            s.flash.imageDir = argv[++i];
        } else if (arg == "--refuse-packet") {
            if (!value(0, 1e9, v))
                return 2;
            s.flash.refusePacket = static_cast<int>(v);
        } else if (arg == "--refuse-result") {
            if (!value(0, 255, v))
                return 2;
            s.flash.refuseResult = static_cast<uint8_t>(v);
        } else if (arg == "--stall-after-packet") {
            if (!value(0, 1e9, v))
                return 2;
            s.flash.stallAfterPacket = static_cast<int>(v);
        } else if (arg == "--unplug-after-packet") {
            if (!value(0, 1e9, v))
                return 2;
            s.flash.unplugAfterPacket = static_cast<int>(v);
        } else if (arg == "--unplug-packet-return") {
            if (!value(-1, 86400000, v))
                return 2;
            s.flash.unplugReturnMs = static_cast<int>(v);
        } else if (arg == "--fail-verify") {
            s.flash.failVerify = true;
        } else if (arg == "--reenumerate") {
            if (!value(0, 86400000, v))
                return 2;
            s.flash.reenumerateMs = static_cast<int>(v);
        } else if (const int taken = kt9sim::parseProfileOption(argc, argv, i, s.profile, profileError)) {
            if (taken < 0) {
                std::fprintf(stderr, "kt9-sim: %s\n", profileError.c_str());
                return 2;
            }
        } else if (const int taken = kt9sim::parseCaliOption(argc, argv, i, s.cali, profileError)) {
            if (taken < 0) {
                std::fprintf(stderr, "kt9-sim: %s\n", profileError.c_str());
                return 2;
            }
        } else {
            std::fprintf(stderr, "kt9-sim: unknown option %s (see --help)\n", arg.c_str());
            return 2;
        }
    }
    return 0;
}

// Applies one command line from standard input; false for "quit".
// A power cycle: modules boot what they were flashed with; the profile's
// loader, if nothing replaced its image, is still there afterwards.
void powerCycle(kt9sim::FlashDevice& flash, const kt9sim::ParamDevice& params)
{
    // Order matters: flash.powerCycle() puts every module back in its application and calls the
    // boot handler for each new image, which can clear the profile's loader; loaderModule() is
    // read only afterwards, so a flashed loader module stays out of its loader and an unflashed
    // one is put back. Modules from --loader-module are not restored.
    flash.powerCycle();
    if (const int module = params.loaderModule())
        flash.setInLoader(module, true);
}

// Reads at most two words, 31 and 63 characters; a blank line does nothing. A known command with a
// missing or out-of-range argument falls through to the unknown-command message, except unplug,
// which then uses the default. Returns false only for quit.
bool runCommand(kt9sim::Simulator& sim, kt9sim::FlashDevice& flash, const kt9sim::ParamDevice& params,
                const Settings& s, const std::string& line)
{
    char word[32] = {0};
    char arg[64] = {0};
    const int n = std::sscanf(line.c_str(), "%31s %63s", word, arg);
    if (n <= 0)
        return true;
    const std::string command = word;
    double v = 0;
    if (command == "quit") {
        return false;
    } else if (command == "unplug") {
        int after = s.unplugForMs;
        if (n == 2 && parseNumber(arg, -1, 86400000, v))
            after = static_cast<int>(v);
        sim.unplug(after);
    } else if (command == "silent" && n == 2) {
        // Any argument other than "on" or "1" turns silence off.
        sim.setSilent(std::strcmp(arg, "on") == 0 || std::strcmp(arg, "1") == 0);
    } else if (command == "drop" && n == 2 && parseNumber(arg, 0, 1, v)) {
        sim.setDropFraction(v);
    } else if (command == "corrupt" && n == 2 && parseNumber(arg, 0, 1, v)) {
        sim.setCorruptFraction(v);
    } else if (command == "delay" && n == 2 && parseNumber(arg, 0, 600000, v)) {
        sim.setDelayMs(static_cast<int>(v));
    } else if (command == "link-result" && n == 2 && parseNumber(arg, 0, 255, v)) {
        sim.setLinkResult(static_cast<uint8_t>(v));
    } else if (command == "loader" && n == 2 && parseNumber(arg, 1, 255, v)) {
        flash.setInLoader(static_cast<int>(v), true);
    } else if (command == "power-cycle") {
        powerCycle(flash, params);
    } else {
        std::fprintf(stderr, "kt9-sim: unknown command: %s\n", line.c_str());
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Settings settings;
    const int parsed = parseArguments(argc, argv, settings);
    // --help ends with status 0, a bad command line with 2.
    if (parsed != 0)
        return parsed == 1 ? 0 : 2;

    // Signals arrive through a descriptor so the simulator closes its pty in
    // an orderly way on Ctrl-C or kill.
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGHUP);
    // Blocked before the simulator exists so any thread it starts inherits the mask; the signals
    // then arrive only through the descriptor read by the poll loop.
    pthread_sigmask(SIG_BLOCK, &mask, nullptr);
    const int signals = signalfd(-1, &mask, SFD_CLOEXEC);

    kt9sim::Simulator sim(settings.options);
    const std::shared_ptr<kt9sim::ParamDevice> params = kt9sim::installParamHandlers(sim, settings.profile);
    kt9sim::installCaliHandlers(sim, settings.cali);
    kt9sim::installRawHandlers(sim,
                               [](const std::string& line) { std::fprintf(stderr, "kt9-sim: %s\n", line.c_str()); });
    auto flash = kt9sim::installFlashHandlers(sim, settings.flash);
    // Connects the flash device to the profile: each image booted at a power cycle updates the
    // loader state and the reported version.
    flash->setBootHandler([params](int module, const std::vector<uint8_t>& image) { params->boot(module, image); });
    // Unplugged and back after a finished flash is a power cycle too; after
    // an unplug in the middle of one, or a module's restart into its loader,
    // nothing new is there to boot and the loaders stay.
    sim.setPortCallback([flash, params](const std::string& path) {
        if (flash->bootPending())
            powerCycle(*flash, *params);
        // Each return of the port prints a new PORT line, after any power cycle it caused.
        printPort(path);
    });
    // Applied before the simulator starts, so the first request already finds these modules in
    // their loaders.
    for (int module : settings.loaderModules)
        flash->setInLoader(module, true);
    // A module the profile puts in its loader can be flashed at once.
    if (settings.profile.loader == kt9sim::LoaderState::MainController)
        flash->setInLoader(1, true);
    else if (settings.profile.loader == kt9sim::LoaderState::Cmu)
        flash->setInLoader(12, true);
    else if (settings.profile.loader == kt9sim::LoaderState::Imu)
        flash->setInLoader(2, true);
    std::string error;
    // Nothing is printed on standard output if the pseudo-terminal cannot be opened, so no PORT
    // line appears.
    if (!sim.start(&error)) {
        std::fprintf(stderr, "kt9-sim: cannot open a pseudo-terminal: %s\n", error.c_str());
        return 1;
    }
    // The first PORT line; later ones come from the port callback.
    printPort(sim.portPath());
    std::fprintf(stderr, "kt9-sim: random seed %llu\n", static_cast<unsigned long long>(settings.options.randomSeed));

    // Used as poll's timeout; after the one timed unplug it becomes -1 and poll then waits without
    // a limit.
    int unplugTimeout = settings.unplugAfterMs;
    bool stdinOpen = true;
    std::string pending;
    for (;;) {
        // A descriptor of -1 makes poll skip the standard-input entry once it has reached end of
        // file.
        struct pollfd fds[2] = {{signals, POLLIN, 0}, {stdinOpen ? STDIN_FILENO : -1, POLLIN, 0}};
        const int r = poll(fds, 2, unplugTimeout);
        if (r < 0 && errno == EINTR)
            continue;
        // A signal ends the loop without being read; any poll error other than EINTR ends it too.
        if (r < 0 || (fds[0].revents & POLLIN))
            break;
        // r == 0 happens only on a timeout, which requires a non-negative unplugTimeout.
        if (r == 0 && unplugTimeout >= 0) {
            sim.unplug(settings.unplugForMs);
            unplugTimeout = -1;
            continue;
        }
        if (fds[1].revents) {
            char buffer[256];
            const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) {
                stdinOpen = false; // no more commands; keep serving
                continue;
            }
            // A command can arrive split over several reads, so bytes wait in pending until a
            // newline ends the line; an unfinished last line stays there.
            pending.append(buffer, static_cast<size_t>(n));
            size_t eol;
            bool quit = false;
            // Every complete line already read is run, even after a quit, before the loop ends.
            while ((eol = pending.find('\n')) != std::string::npos) {
                const std::string line = pending.substr(0, eol);
                pending.erase(0, eol + 1);
                if (!runCommand(sim, *flash, *params, settings, line))
                    quit = true;
            }
            if (quit)
                break;
        }
    }
    // Reached on quit, on a signal or on a poll error, so every exit after a successful start
    // stops the simulator.
    sim.stop();
    return 0;
}
