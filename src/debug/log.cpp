#include "debug/log.h"

#include <cstdarg>
#include <cstdio>
#include <climits>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace kel {
namespace {

// Escape sequences for the seven console attributes of the level table
// (light grey, bright green, bright yellow, bright red, bright magenta,
// bright blue, bright cyan).
const char* const kLevelColour[7] = {"\033[37m", "\033[92m", "\033[93m", "\033[91m",
                                     "\033[95m", "\033[94m", "\033[96m"};
const char kColourReset[] = "\033[0m";

struct LogState {
    std::mutex lock;
    int lineCounter = 0;
    int column = 0;
    LogSink* sink = nullptr;
    int colours = -1; // -1: decide from isatty on first use
};

LogState& state()
{
    static LogState s; // created on first use, like the original critical section
    return s;
}

bool stdoutUsable()
{
    return fcntl(STDOUT_FILENO, F_GETFD) != -1;
}

// All writers below run with the lock held.
void emit(LogState& s, const char* text, size_t size)
{
    if (size == 0)
        return;
    if (s.sink)
        s.sink->write(text, size);
    else
        fwrite(text, 1, size, stdout);
    for (size_t i = 0; i < size; ++i) {
        if (text[i] == '\n' || text[i] == '\r')
            s.column = 0;
        else
            ++s.column;
    }
}

void emit(LogState& s, const std::string& text) { emit(s, text.data(), text.size()); }

bool useColours(LogState& s)
{
    if (s.sink)
        return s.colours == 1;
    if (s.colours < 0)
        s.colours = isatty(STDOUT_FILENO) ? 1 : 0;
    return s.colours == 1;
}

bool canWrite(LogState& s) { return s.sink != nullptr || stdoutUsable(); }

void flush(LogState& s)
{
    if (!s.sink)
        fflush(stdout);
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

void writeLine(int level, const char* tag, const std::string& message)
{
    LogState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!canWrite(s))
        return;
    if (s.column != 0)
        emit(s, "\n", 1);
    const bool colours = useColours(s);
    if (colours) {
        const int index = (level >= 0 && level <= 6) ? level : 0;
        emit(s, kLevelColour[index], strlen(kLevelColour[index]));
    }
    emit(s, format("[%-8s @ %4d] ", (tag && *tag) ? tag : "default", s.lineCounter));
    ++s.lineCounter;
    emit(s, message);
    if (colours)
        emit(s, kColourReset, sizeof kColourReset - 1);
    emit(s, "\n", 1);
    flush(s);
}

void writePlain(const std::string& text)
{
    LogState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!canWrite(s))
        return;
    emit(s, text);
    flush(s);
}

} // namespace

void log(int level, const char* tag, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string message = vformat(fmt ? fmt : "", args);
    va_end(args);
    writeLine(level, tag, message);
}

void log(const char* message) { writeLine(LogSuccess, "", message ? message : ""); }
void log(const char* tag, const char* message) { writeLine(LogSuccess, tag, message ? message : ""); }
void log(int level, const char* message) { writeLine(level, "", message ? message : ""); }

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

void logSection(const char* name) { writePlain(format("%s ->\n", name ? name : "")); }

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

} // namespace kel
