#pragma once
// Levelled, numbered console logging shared by every layer.
//
// Every helper here may be called from any thread: one process-wide lock
// serialises the output so lines of different threads never interleave, and
// the output column is tracked so a log line never continues a progress bar.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#if defined(__GNUC__)
#define KT9_PRINTF(fmtIndex, firstArg) __attribute__((format(printf, fmtIndex, firstArg)))
#else
#define KT9_PRINTF(fmtIndex, firstArg)
#endif

namespace kel {

/// Level meanings: 1 success, 2 information, 3 error; 0 and 4..6 have colours
/// but no users; anything else prints like 0.
enum LogLevel : int { LogPlain = 0, LogSuccess = 1, LogInfo = 2, LogError = 3 };

/// The central helper: "[%-8s @ %4d] " + formatted message + newline.
void log(int level, const char* tag, const char* format, ...) KT9_PRINTF(3, 4);

/// Shorthands; their message is printed as it stands (no format expansion).
/// The level–tag–message shorthand is the central helper without arguments.
void log(const char* message);                  // level 1, "default"
void log(const char* tag, const char* message); // level 1
void log(int level, const char* message);       // tag "default"

/// "  %-29s : %s" or, for keys of 30 characters or more, the narrow layout.
void logKeyValue(const char* key, const char* value);
void logKeyValue(const std::wstring& key, const std::wstring& value);
/// "%s ->"
void logSection(const char* name);
/// "%-76sOK!" or "%-74sFail!"
void logResult(const char* text, bool ok);
/// "\r[p%]  " + p*70/100 '>' + the rest of 70 '='; a negative p prints nothing.
void logProgress(int percent);
/// Each byte as two upper-case hex digits, no separator, no line end.
void logHex(const uint8_t* data, size_t count);
/// A plain console print (no tag, no number, no colour) that still takes part
/// in the column tracking and the lock.
void print(const char* format, ...) KT9_PRINTF(1, 2);

/// Number of the next log line (the counter starts at 0 for the process).
int logLineCount();

/// Lines kept in memory whatever the scope, for a support report: a user
/// outside debug mode sees only errors, but support needs what led to them.
constexpr size_t kRecentLogLines = 2000;
/// The latest kept lines, oldest first, each with its wall-clock time
/// ("HH:MM:SS.mmm "), without colours or line ends. Plain prints are kept
/// line by line; a progress bar keeps only its last state.
std::vector<std::string> recentLogLines();

/// Where the output goes. The default writes to stdout, with ANSI colours when
/// stdout is a terminal. A sink receives plain text chunks under the log lock.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(const char* text, size_t size) = 0;
};

/// Replaces the output sink (nullptr restores stdout); returns the previous one.
LogSink* setLogSink(LogSink* sink);
/// Forces colours on or off (the default follows isatty on the output).
void setLogColours(bool on);

/// Which lines are written: every line, or only error lines (level 3).
enum class LogScope { Everything, ErrorsOnly };
void setLogScope(LogScope scope);
/// The assistant's scope: everything in debug mode or when the environment's
/// KT9_LOG is "all" (`kt9Log` may be null), else errors only.
LogScope logScopeFor(bool debugMode, const char* kt9Log);

/// The writer's buffer: enough for a burst of a few hundred lines.
constexpr size_t kLogBufferBytes = 64 * 1024;
/// From now on lines go to `fd` through a bounded buffer that a writer
/// thread drains, so a reader that stalls (a pipe nobody reads) never blocks
/// the caller. A line that does not fit is dropped and counted; once output
/// flows again a line tells how many were dropped. A sink still takes
/// precedence. The process's normal exit writes what is buffered.
void startLogWriter(int fd, size_t capacityBytes = kLogBufferBytes);
/// Writes what is buffered, waiting at most `timeoutMs` for a stalled
/// reader, and ends the writer thread. Later lines are written directly;
/// after a time-out they are dropped, since the reader is gone.
void stopLogWriter(int timeoutMs = 2000);
/// Waits at most `timeoutMs` until the writer has written everything it
/// holds, the count of dropped lines included. True when it has (or when no
/// writer runs).
bool flushLogWriter(int timeoutMs);

} // namespace kel
