/*
 * Runs a program as a child through posix_spawn with its standard output and error, and optionally
 * its input, on pipes, and gathers what it prints. start() must come first. readLine() and wait()
 * both pull output through readSome() into the same m_outText buffer, so output readLine() has not
 * taken remains in out() after wait(). Each wait is bounded by a steady-clock deadline, and the
 * destructor kills and reaps a child that is still running.
 */
#include "childprocess.h"

#include <chrono>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kt9test {

namespace {

using Clock = std::chrono::steady_clock;

// Appends at most one 1024-byte read to `into`. Returns false on a negative descriptor, a passed
// deadline, a poll time-out, end of file or an error, so callers loop until it fails.
bool readSome(int fd, std::string& into, Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    struct pollfd p = {fd, POLLIN, 0};
    if (fd < 0 || left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0)
        return false;
    char buffer[1024];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0)
        return false;
    into.append(buffer, static_cast<size_t>(n));
    return true;
}

} // namespace

ChildProcess::~ChildProcess()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    // Each end that start() did not open is still -1 and is skipped.
    for (int fd : {m_out, m_err, m_in}) {
        if (fd >= 0)
            ::close(fd);
    }
}

bool ChildProcess::start(const std::string& program, const std::vector<std::string>& args, bool input)
{
    // Only err and in start at -1, because out's pipe2 result is checked before anything else uses
    // it.
    int out[2], err[2] = {-1, -1}, in[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(err, O_CLOEXEC) != 0 || (input && ::pipe2(in, O_CLOEXEC) != 0)) {
        for (int fd : {out[0], out[1], err[0], err[1]})
            if (fd >= 0)
                ::close(fd);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input)
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    // The child gets the write ends as its stdout and stderr. O_CLOEXEC closes the originals at
    // exec, while dup2 leaves the copies open.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // argv needs mutable char pointers, so the path and arguments are copied into strings that
    // outlive the posix_spawn call; argv[0] is the path itself.
    std::string path = program;
    std::vector<std::string> copy = args;
    std::vector<char*> argv{path.data()};
    for (auto& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int r = ::posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    // The parent drops its write ends so that a read sees end of file once the child has closed
    // its own.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    m_out = out[0];
    m_err = err[0];
    if (input) {
        ::close(in[0]);
        m_in = in[1];
    }
    // If the spawn fails the read ends are still kept, and m_pid -1 makes wait(), signal() and the
    // destructor leave the child alone.
    if (r != 0)
        m_pid = -1;
    return r == 0;
}

bool ChildProcess::write(const std::string& text)
{
    // A child that has ended must fail the write, not end the test.
    ::signal(SIGPIPE, SIG_IGN);
    size_t done = 0;
    // A pipe write may take fewer bytes than asked, so this loops. Without an input pipe nothing
    // is written and the result is false.
    while (m_in >= 0 && done < text.size()) {
        const ssize_t n = ::write(m_in, text.data() + done, text.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return m_in >= 0;
}

std::string ChildProcess::readLine(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // A complete line already buffered is returned before any more is read. A partial line at
        // the time-out stays buffered.
        const size_t eol = m_outText.find('\n');
        if (eol != std::string::npos) {
            std::string line = m_outText.substr(0, eol);
            m_outText.erase(0, eol + 1);
            return line;
        }
        if (!readSome(m_out, m_outText, deadline))
            return std::string();
    }
}

int ChildProcess::wait(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Stdout is read until it ends or the deadline passes, and only then stderr. Once the child
    // exits both pipes reach end of file, so this ends early.
    while (readSome(m_out, m_outText, deadline) || readSome(m_err, m_errText, deadline)) {}
    int status = 0;
    while (m_pid > 0 && Clock::now() < deadline) {
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            // A death by signal becomes 128 plus the signal number; SIGKILL (9) gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        // The child's exit is not an event this thread can wait on with a
        // time-out; poll it.
        ::usleep(2000);
    }
    return -1;
}

void ChildProcess::terminate()
{
    signal(SIGTERM);
}

void ChildProcess::signal(int sig)
{
    if (m_pid > 0)
        ::kill(m_pid, sig);
}

} // namespace kt9test
