#pragma once
// The two things a user can be asked to run without a window: the
// connection doctor and the support report. Both use the same libraries
// the window does; these only wait, print and choose the exit code.

#include <cstdio>
#include <string>

namespace kt9app {

/// Prints the doctor's findings to `out`; 0 when a gimbal port can be
/// opened, 1 otherwise.
int runDoctorCommand(std::FILE* out);

/// Waits up to `waitSeconds` for the gimbal, reads its versions and writes
/// the report to `path`. 0 once written (no gimbal is not a failure: the
/// report says so); otherwise 1 with one line on `err`.
int runSupportReportCommand(int argc, char** argv, const std::string& path, int waitSeconds, std::FILE* err);

} // namespace kt9app
