#include "debug/log.h"

#include <cstdarg>
#include <cstdio>
#include <climits>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace kel {
namespace {

// Escape sequences for the seven console attributes of the level table
// (light grey, bright green, bright yellow, bright red, bright magenta,
// bright blue, bright cyan).
const char* const kLevelColour[7] = {"\033[37m", "\033[92m", "\033[93m", "\033[91m",
                                     "\033[95m", "\033[94m", "\033[96m"};
const char kColourReset[] = "\033[0m";

// The writer thread's side of the state; all of it under LogState::lock
// except the descriptor, which is fixed while the thread runs.
struct Writer {
    int fd = -1;
    size_t capacity = 0;
    std::string pending;
    long long dropped = 0;
    bool writing = false;
    bool stopping = false;
    std::atomic<bool> abandon{false};
    std::condition_variable wake;
    std::condition_variable idle;
    std::thread thread;
};

struct LogState {
    std::mutex lock;
    int lineCounter = 0;
    int column = 0;
    LogSink* sink = nullptr;
    int colours = -1; // -1: decide from isatty on first use
    // Read without the lock: callers skip formatting lines nobody will see.
    std::atomic<LogScope> scope{LogScope::Everything};
    std::unique_ptr<Writer> writer;
    // Set when a stalled reader kept the buffer at exit: nobody reads any more.
    bool outputLost = false;
    // The kept lines, and the plain text that has not ended its line yet.
    std::deque<std::string> recent;
    std::string recentPartial;

    ~LogState();
};

LogState& state()
{
    static LogState s; // created on first use, like the original critical section
    return s;
}

int outputFd(const LogState& s)
{
    return s.writer ? s.writer->fd : STDOUT_FILENO;
}

bool fdUsable(int fd)
{
    return fcntl(fd, F_GETFD) != -1;
}

void trackColumn(LogState& s, const char* text, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        if (text[i] == '\n' || text[i] == '\r')
            s.column = 0;
        else
            ++s.column;
    }
}

// Under the lock. A line is taken whole or not at all, so a drop never
// leaves half a line; the buffer takes one line beyond its size when empty.
bool output(LogState& s, const std::string& text)
{
    if (text.empty())
        return true;
    if (s.sink) {
        s.sink->write(text.data(), text.size());
    } else if (s.writer) {
        Writer& w = *s.writer;
        if (!w.pending.empty() && w.pending.size() + text.size() > w.capacity) {
            ++w.dropped;
            return false;
        }
        w.pending += text;
        w.wake.notify_one();
    } else if (!s.outputLost) {
        fwrite(text.data(), 1, text.size(), stdout);
        fflush(stdout);
    }
    trackColumn(s, text.data(), text.size());
    return true;
}

bool useColours(LogState& s)
{
    if (s.sink)
        return s.colours == 1;
    if (s.colours < 0)
        s.colours = isatty(outputFd(s)) ? 1 : 0;
    return s.colours == 1;
}

bool canWrite(LogState& s)
{
    return s.sink != nullptr || fdUsable(outputFd(s));
}

bool inScope(const LogState& s, int level)
{
    return s.scope.load() == LogScope::Everything || level == LogError;
}

std::string vformat(const char* format, va_list args)
{
    char small[512];
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0)
        return std::string();
    if (static_cast<size_t>(n) < sizeof small)
        return std::string(small, static_cast<size_t>(n));
    std::string big(static_cast<size_t>(n) + 1, '\0');
    vsnprintf(&big[0], big.size(), format, args);
    big.resize(static_cast<size_t>(n));
    return big;
}

std::string format(const char* fmt, ...) KT9_PRINTF(1, 2);
std::string format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string s = vformat(fmt, args);
    va_end(args);
    return s;
}

std::string clockPrefix()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm parts{};
    localtime_r(&seconds, &parts);
    char text[24];
    snprintf(text, sizeof text, "%02d:%02d:%02d.%03lld ", parts.tm_hour, parts.tm_min, parts.tm_sec, ms);
    return text;
}

// Under the lock.
void keepLine(LogState& s, std::string line)
{
    if (s.recent.size() >= kRecentLogLines)
        s.recent.pop_front();
    s.recent.push_back(clockPrefix() + line);
}

// Under the lock: plain text arrives in pieces (a key, a progress bar
// redrawn with '\r'); only whole lines are kept, and a bounded partial so a
// print that never ends its line cannot grow without end.
void keepPlain(LogState& s, const std::string& text)
{
    constexpr size_t kLongestKeptLine = 4096;
    for (char c : text) {
        if (c == '\n') {
            keepLine(s, std::move(s.recentPartial));
            s.recentPartial.clear();
        } else if (c == '\r') {
            s.recentPartial.clear();
        } else if (s.recentPartial.size() < kLongestKeptLine) {
            s.recentPartial.push_back(c);
        }
    }
}

// Under the lock: one whole numbered line.
std::string composeLine(LogState& s, int level, const char* tag, const std::string& message)
{
    std::string line;
    if (s.column != 0)
        line.push_back('\n');
    const bool colours = useColours(s);
    if (colours) {
        const int index = (level >= 0 && level <= 6) ? level : 0;
        line += kLevelColour[index];
    }
    line += format("[%-8s @ %4d] ", (tag && *tag) ? tag : "default", s.lineCounter);
    line += message;
    if (colours)
        line += kColourReset;
    line.push_back('\n');
    return line;
}

void writeLine(int level, const char* tag, const std::string& message)
{
    LogState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.recentPartial.empty())
        keepPlain(s, "\n");
    keepLine(s, format("[%-8s] ", (tag && *tag) ? tag : "default") + message);
    if (!inScope(s, level) || !canWrite(s))
        return;
    // A dropped line keeps its number: the gap shows where lines are missing.
    output(s, composeLine(s, level, tag, message));
    ++s.lineCounter;
}

void writePlain(const std::string& text)
{
    LogState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    keepPlain(s, text);
    if (!inScope(s, LogPlain) || !canWrite(s))
        return;
    output(s, text);
}

// Writes all of `text` unless the writer is told to give up. Pipes take
// PIPE_BUF bytes without blocking once poll says they are writable, so the
// thread can notice a stop even while nobody reads.
bool writeAll(Writer& w, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        if (w.abandon.load())
            return false;
        pollfd p{w.fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, 100);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0)
            continue;
        if (p.revents & (POLLERR | POLLNVAL))
            return false;
        const size_t chunk = std::min<size_t>(text.size() - done, PIPE_BUF);
        const ssize_t n = ::write(w.fd, text.data() + done, chunk);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

void writerLoop(LogState& s, Writer& w)
{
    std::unique_lock<std::mutex> lock(s.lock);
    for (;;) {
        w.wake.wait(lock, [&] { return w.stopping || !w.pending.empty(); });
        if (w.pending.empty())
            break;
        std::string chunk;
        chunk.swap(w.pending);
        w.writing = true;
        lock.unlock();
        const bool flowed = writeAll(w, chunk);
        lock.lock();
        w.writing = false;
        if (!flowed) {
            // The reader is gone or the stop's wait ran out: nothing more
            // can be written.
            w.pending.clear();
            w.idle.notify_all();
            break;
        }
        if (w.dropped > 0) {
            const long long dropped = w.dropped;
            w.dropped = 0;
            if (s.column != 0)
                w.pending.push_back('\n');
            const bool colours = useColours(s);
            if (colours)
                w.pending += kLevelColour[LogError];
            w.pending += format("[%-8s @ %4d] %lld log lines dropped", "Log", s.lineCounter, dropped);
            ++s.lineCounter;
            if (colours)
                w.pending += kColourReset;
            w.pending.push_back('\n');
            s.column = 0;
        }
        if (w.pending.empty())
            w.idle.notify_all();
    }
}

void stopWriter(LogState& s, int timeoutMs)
{
    std::unique_ptr<Writer> writer;
    {
        std::unique_lock<std::mutex> lock(s.lock);
        if (!s.writer)
            return;
        Writer& w = *s.writer;
        w.stopping = true;
        w.wake.notify_one();
        const bool drained = w.idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                             [&] { return w.pending.empty() && !w.writing; });
        if (!drained) {
            w.abandon.store(true);
            s.outputLost = true;
        }
        writer = std::move(s.writer);
        s.colours = -1;
    }
    writer->wake.notify_one();
    writer->thread.join();
}

void stopWriterAtExit()
{
    stopWriter(state(), 2000);
}

LogState::~LogState()
{
    if (writer) {
        writer->abandon.store(true);
        {
            std::lock_guard<std::mutex> guard(lock);
            writer->stopping = true;
        }
        writer->wake.notify_one();
        writer->thread.join();
    }
}

} // namespace

void log(int level, const char* tag, const char* fmt, ...)
{
    // Formatted in every scope: the kept lines are what a support report
    // shows of a run outside debug mode.
    va_list args;
    va_start(args, fmt);
    std::string message = vformat(fmt ? fmt : "", args);
    va_end(args);
    writeLine(level, tag, message);
}

void log(const char* message)
{
    writeLine(LogSuccess, "", message ? message : "");
}
void log(const char* tag, const char* message)
{
    writeLine(LogSuccess, tag, message ? message : "");
}
void log(int level, const char* message)
{
    writeLine(level, "", message ? message : "");
}

void logKeyValue(const char* key, const char* value)
{
    key = key ? key : "";
    value = value ? value : "";
    if (strlen(key) < 30)
        writePlain(format("  %-29s : %s\n", key, value));
    else
        writePlain(format("  %s\n\t\t\t\t: %s\n", key, value));
}

void logKeyValue(const std::wstring& key, const std::wstring& value)
{
    // The terminal speaks UTF-8; widen-to-narrow through the C library keeps
    // this free of Qt.
    auto narrow = [](const std::wstring& w) {
        std::string out;
        std::mbstate_t st{};
        char buf[MB_LEN_MAX];
        for (wchar_t c : w) {
            size_t n = wcrtomb(buf, c, &st);
            if (n == static_cast<size_t>(-1))
                out.push_back('?');
            else
                out.append(buf, n);
        }
        return out;
    };
    logKeyValue(narrow(key).c_str(), narrow(value).c_str());
}

void logSection(const char* name)
{
    writePlain(format("%s ->\n", name ? name : ""));
}

void logResult(const char* text, bool ok)
{
    text = text ? text : "";
    writePlain(ok ? format("%-76sOK!\n", text) : format("%-74sFail!\n", text));
}

void logProgress(int percent)
{
    if (percent < 0)
        return;
    const int filled = percent * 70 / 100;
    std::string line = format("\r[%d%%]  ", percent);
    for (int i = 0; i < 70; ++i)
        line.push_back(i < filled ? '>' : '=');
    writePlain(line);
}

void logHex(const uint8_t* data, size_t count)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 0x0F]);
    }
    writePlain(out);
}

void print(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string text = vformat(fmt ? fmt : "", args);
    va_end(args);
    writePlain(text);
}

int logLineCount()
{
    LogState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.lineCounter;
}

std::vector<std::string> recentLogLines()
{
    LogState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return std::vector<std::string>(s.recent.begin(), s.recent.end());
}

LogSink* setLogSink(LogSink* sink)
{
    LogState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    LogSink* previous = s.sink;
    if (!s.sink)
        fflush(stdout);
    s.sink = sink;
    s.column = 0;
    return previous;
}

void setLogColours(bool on)
{
    LogState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.colours = on ? 1 : 0;
}

void setLogScope(LogScope scope)
{
    LogState& s = state();
    s.scope.store(scope);
}

LogScope logScopeFor(bool debugMode, const char* kt9Log)
{
    if (debugMode || (kt9Log && std::strcmp(kt9Log, "all") == 0))
        return LogScope::Everything;
    return LogScope::ErrorsOnly;
}

void startLogWriter(int fd, size_t capacityBytes)
{
    LogState& s = state();
    stopWriter(s, 2000);
    static std::once_flag exitHook;
    std::call_once(exitHook, [] { std::atexit(stopWriterAtExit); });
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.sink)
        fflush(stdout);
    auto writer = std::make_unique<Writer>();
    writer->fd = fd;
    writer->capacity = capacityBytes;
    Writer& w = *writer;
    s.writer = std::move(writer);
    s.outputLost = false;
    s.colours = -1;
    w.thread = std::thread([&s, &w] { writerLoop(s, w); });
}

void stopLogWriter(int timeoutMs)
{
    stopWriter(state(), timeoutMs);
}

bool flushLogWriter(int timeoutMs)
{
    LogState& s = state();
    std::unique_lock<std::mutex> lock(s.lock);
    if (!s.writer)
        return true;
    Writer& w = *s.writer;
    return w.idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return w.pending.empty() && !w.writing && w.dropped == 0; });
}

} // namespace kel
