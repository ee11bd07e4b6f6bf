#pragma once
// What the command line asks for before anything of the program starts:
// the answers to --help and --version, and whether there is a display to
// open a window on at all.

#include <cstdio>
#include <functional>
#include <string>

namespace kt9app {

/// Reads an environment variable; empty when unset. Tests pass their own.
using EnvReader = std::function<std::string(const char*)>;

/// The process environment.
std::string processEnv(const char* name);

/// Answers --help (to `out`) and --version (to `out`) and returns the exit
/// code then; -1 when the program is to run. Looked at before any other
/// argument handling, so "--help" is never taken for a file to run.
int answerInfoOptions(int argc, char** argv, std::FILE* out);

/// What the command line asks the program to do.
struct CommandLine {
    enum class Mode { Window, SupportReport, Doctor };
    Mode mode = Mode::Window;
    std::string reportPath;
    int waitSeconds = 5;
    /// Set when the command line is refused: the line that says why.
    std::string error;
};

/// The longest --seconds accepted: a report is for now, not for tomorrow.
constexpr int kLongestReportWaitSeconds = 600;

/// Reads the program's own options. Qt's options (-platform NAME, -style
/// NAME, -reverse, ...) and one COMMAND-LIST are let through for the
/// application; anything else is refused.
CommandLine parseCommandLine(int argc, char** argv);

/// Writes "kt9-assistant: <why>" and the usage to `err`; the exit code is 2.
int refuseCommandLine(const std::string& why, std::FILE* err);

/// Empty when the window system Qt will pick has somewhere to draw, else the
/// line that says there is none and how to run the program without one.
std::string missingDisplayReason(int argc, char** argv, const EnvReader& env);

} // namespace kt9app
