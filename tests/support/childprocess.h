#pragma once
// A program run as a child process with its output on pipes, for tests that
// start the tools as a user would. posix_spawn rather than fork (or QProcess,
// which forks): a forked child shares the sanitizer's thread state in
// ThreadSanitizer builds.

#include <string>
#include <sys/types.h>
#include <vector>

namespace kt9test {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess(); // kills a child still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    /// With `input`, the child's standard input is a pipe that write() feeds
    /// (closed with the object); else it shares the test's.
    bool start(const std::string& program, const std::vector<std::string>& args, bool input = false);
    /// Writes to the child's standard input; false when it has none.
    bool write(const std::string& text);
    /// One line of standard output (without its end), or "" at a time-out.
    std::string readLine(int timeoutMs);
    /// Waits for the exit, collecting the output; the exit code, or -1 at a time-out.
    int wait(int timeoutMs);
    void terminate();
    /// Sends `sig` to the child while it runs.
    void signal(int sig);
    const std::string& out() const { return m_outText; }
    const std::string& err() const { return m_errText; }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    int m_in = -1;
    std::string m_outText;
    std::string m_errText;
};

} // namespace kt9test
