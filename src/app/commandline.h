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

/// Empty when the window system Qt will pick has somewhere to draw, else the
/// line that says there is none and how to run the program without one.
std::string missingDisplayReason(int argc, char** argv, const EnvReader& env);

} // namespace kt9app
