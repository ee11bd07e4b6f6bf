/*
 * Reads the command line and checks for a display before the program starts. answerInfoOptions
 * answers --help, -h and --version and returns an exit code, or -1 when the program is to run.
 * parseCommandLine fills a CommandLine with the mode, report path and wait, lets Qt's own options
 * and one operand through, and stops at the first refused argument with the reason in error.
 * refuseCommandLine prints that reason with the usage and gives 2, and missingDisplayReason
 * follows Qt's platform choice using an environment reader the caller passes in.
 */
#include "app/commandline.h"

#include "config/version.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

namespace kt9app {

namespace {

// Printed both for --help and after every refusal, so it must list the same options
// parseCommandLine accepts.
const char kHelp[] = "Usage: kt9-assistant [--help | --version | --doctor |\n"
                     "                     --support-report FILE.zip [--seconds N] | COMMAND-LIST]\n"
                     "The KT9 gimbal assistant: finds the gimbal on its USB serial port, shows its\n"
                     "live channels and firmware versions, and keeps its firmware up to date.\n"
                     "\n"
                     "Options:\n"
                     "  --help                      show this text\n"
                     "  --version                   show the program's version\n"
                     "  --doctor                    say why no gimbal connects (ports, rights,\n"
                     "                              other programs); exit 0 when one can be opened\n"
                     "  --support-report FILE.zip   wait up to N seconds (default 5) for the gimbal,\n"
                     "  --seconds N                 read its versions and write the report for\n"
                     "                              support, without opening a window\n"
                     "  COMMAND-LIST                in debug mode, console commands to run at\n"
                     "                              start, one a line, before the window opens\n"
                     "\n"
                     "Environment:\n"
                     "  KT9_PORT=PATH               use this serial port instead of looking for\n"
                     "                              the gimbal (a terminal device, e.g. a pty)\n"
                     "  KT9_CONFIG_URL=URL          the update server's configuration address\n"
                     "  KT9_LOG=all                 write every log line, not only errors\n"
                     "  QT_QPA_PLATFORM=offscreen   run without a display\n";

// Qt's own options, read by the application object: those that take a value
// and those that do not. Qt accepts them with one dash or two.
const char* const kQtValueOptions[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                       "qwindowgeometry", "qwindowicon", "qwindowtitle", "style", "stylesheet",
                                       "session", "display", "geometry", "name", "title", "visual", "qmljsdebugger"};
const char* const kQtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// The option's name without its one or two dashes; empty for a non-option.
std::string optionName(const char* arg)
{
    // A lone "-" and a bare "--" both give an empty name and so count as operands; "--style" and
    // "-style" both give "style".
    if (arg[0] != '-' || arg[1] == '\0')
        return {};
    return arg[1] == '-' ? std::string(arg + 2) : std::string(arg + 1);
}

// Exact matches only: "-platform=xcb" yields the name "platform=xcb", which is in neither list and
// is refused as unknown.
bool isIn(const std::string& name, const char* const* list, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (name == list[i])
            return true;
    return false;
}

bool startsWith(const std::string& text, const char* prefix)
{
    // compare takes at most the text's length, so a text shorter than the prefix compares unequal
    // rather than reading past its end.
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

} // namespace

std::string processEnv(const char* name)
{
    const char* value = std::getenv(name);
    // A variable that is unset and one set to the empty string read the same.
    return value ? value : "";
}

int answerInfoOptions(int argc, char** argv, std::FILE* out)
{
    // The first --help, -h or --version found anywhere wins, whatever other arguments surround it;
    // parseCommandLine alone would refuse -h as an unknown option.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(kHelp, out);
            return 0;
        }
        if (!std::strcmp(argv[i], "--version")) {
            // The package's spelling, as every command-line tool of the package.
            std::fprintf(out, "kt9-assistant %s\n", KT9_VERSION);
            return 0;
        }
    }
    return -1;
}

CommandLine parseCommandLine(int argc, char** argv)
{
    CommandLine line;
    bool secondsGiven = false;
    int operands = 0;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const std::string name = optionName(arg);
        // The first operand (the COMMAND-LIST) is allowed but not stored here; a second one ends
        // parsing with the error.
        if (name.empty()) {
            if (++operands > 1) {
                line.error = std::string("unexpected argument ") + arg;
                return line;
            }
            continue;
        }
        // Mode is assigned on every match, so when --doctor and --support-report are both given
        // the later one wins.
        if (!std::strcmp(arg, "--doctor")) {
            line.mode = CommandLine::Mode::Doctor;
        } else if (!std::strcmp(arg, "--support-report")) {
            // The next argument is taken as the path whatever it is, even one that starts with a
            // dash; only a missing or empty one is refused.
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                line.error = "--support-report needs the file to write (FILE.zip)";
                return line;
            }
            line.mode = CommandLine::Mode::SupportReport;
            line.reportPath = argv[++i];
        } else if (!std::strcmp(arg, "--seconds")) {
            char* end = nullptr;
            // When the value is missing it becomes -1 and end stays null, and both are refused
            // below. end == argv means no digits and *end != '\0' means trailing text, so "12s"
            // and "" are refused. strtol skips leading blanks and takes a sign, so " 5" and "+5"
            // give 5.
            const long value = i + 1 < argc ? std::strtol(argv[i + 1], &end, 10) : -1;
            if (i + 1 >= argc || !end || *end != '\0' || end == argv[i + 1] || value < 0 ||
                value > kLongestReportWaitSeconds) {
                line.error = "--seconds needs a number of seconds from 0 to " + std::to_string(kLongestReportWaitSeconds);
                return line;
            }
            line.waitSeconds = static_cast<int>(value);
            secondsGiven = true;
            ++i;
        } else if (isIn(name, kQtValueOptions, std::size(kQtValueOptions))) {
            if (i + 1 >= argc) {
                line.error = std::string(arg) + " needs a value";
                return line;
            }
            ++i;
        } else if (!isIn(name, kQtFlagOptions, std::size(kQtFlagOptions))) {
            line.error = std::string("unknown option ") + arg;
            return line;
        }
    }
    // Checked after the loop, so --seconds may come before or after --support-report; the mode and
    // other fields stay set beside the error.
    if (secondsGiven && line.mode != CommandLine::Mode::SupportReport)
        line.error = "--seconds goes with --support-report";
    return line;
}

int refuseCommandLine(const std::string& why, std::FILE* err)
{
    std::fprintf(err, "kt9-assistant: %s\n", why.c_str());
    std::fputs(kHelp, err);
    return 2;
}

std::string missingDisplayReason(int argc, char** argv, const EnvReader& env)
{
    // Qt's own choice: "-platform NAME" first, then QT_QPA_PLATFORM, else the
    // desktop's (X11 or Wayland).
    std::string platform = env("QT_QPA_PLATFORM");
    // The last -platform or --platform that has a value wins over QT_QPA_PLATFORM; a trailing one
    // without a value is ignored.
    for (int i = 1; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "-platform") || !std::strcmp(argv[i], "--platform"))
            platform = argv[i + 1];
    const bool x11 = !env("DISPLAY").empty();
    const bool wayland = !env("WAYLAND_DISPLAY").empty();
    bool missing = false;
    // With no platform named, either display will do. Names starting with xcb or wayland (such as
    // "wayland-egl") need their own variable, and any other name, such as "offscreen", is never
    // reported as missing.
    if (platform.empty())
        missing = !x11 && !wayland;
    else if (startsWith(platform, "xcb"))
        missing = !x11;
    else if (startsWith(platform, "wayland"))
        missing = !wayland;
    if (!missing)
        return {};
    return "kt9-assistant: no display to open a window on (DISPLAY and WAYLAND_DISPLAY are not set); "
           "run it in a desktop session, under Xvfb (xvfb-run kt9-assistant) or without a window system "
           "(QT_QPA_PLATFORM=offscreen kt9-assistant)";
}

} // namespace kt9app
