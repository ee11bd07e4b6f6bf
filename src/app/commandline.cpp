#include "app/commandline.h"

#include "config/version.h"

#include <cstdlib>
#include <cstring>

namespace kt9app {

namespace {

const char kHelp[] = "Usage: kt9-assistant [--help | --version | COMMAND-LIST]\n"
                     "The KT9 gimbal assistant: finds the gimbal on its USB serial port, shows its\n"
                     "live channels and firmware versions, and keeps its firmware up to date.\n"
                     "\n"
                     "Options:\n"
                     "  --help                      show this text\n"
                     "  --version                   show the program's version\n"
                     "  COMMAND-LIST                in debug mode, console commands to run at\n"
                     "                              start, one a line, before the window opens\n"
                     "\n"
                     "Environment:\n"
                     "  KT9_PORT=PATH               use this serial port instead of looking for\n"
                     "                              the gimbal (a terminal device, e.g. a pty)\n"
                     "  KT9_CONFIG_URL=URL          the update server's configuration address\n"
                     "  KT9_LOG=all                 write every log line, not only errors\n"
                     "  QT_QPA_PLATFORM=offscreen   run without a display\n";

bool startsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

} // namespace

std::string processEnv(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

int answerInfoOptions(int argc, char** argv, std::FILE* out)
{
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

std::string missingDisplayReason(int argc, char** argv, const EnvReader& env)
{
    // Qt's own choice: "-platform NAME" first, then QT_QPA_PLATFORM, else the
    // desktop's (X11 or Wayland).
    std::string platform = env("QT_QPA_PLATFORM");
    for (int i = 1; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "-platform") || !std::strcmp(argv[i], "--platform"))
            platform = argv[i + 1];
    const bool x11 = !env("DISPLAY").empty();
    const bool wayland = !env("WAYLAND_DISPLAY").empty();
    bool missing = false;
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
