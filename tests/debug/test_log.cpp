/*
 * Tests the logger's shared global state: the running line number in each prefix, the level
 * colours, the progress bar and the plain key/value, section, result and hex formats. The logger's
 * scope is chosen from debug mode and KT9_LOG. Tests that change the scope set it back to
 * Everything, because the scope is global and later tests expect every line. A ring keeps recent
 * lines whatever the scope, and stays bounded. An asynchronous writer feeds a pipe; with a stalled
 * reader it drops and counts lines instead of blocking the caller, then reports the count. Writes
 * made at exit are also checked.
 */
#include "debug/log.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using kt9test::LogCapture;

namespace {

// Builds the expected prefix: the tag padded to 8 columns and the number right-aligned in 4.
// prefix("T", 7) gives "[T        @    7] ".
std::string prefix(const char* tag, int number)
{
    char buf[64];
    snprintf(buf, sizeof buf, "[%-8s @ %4d] ", tag, number);
    return buf;
}

} // namespace

// An empty or null tag is shown as "default". "Test Reply" has 10 characters and is not cut to 8.
// The number printed is the line count before the call, and each line raises the count by one.
TEST(Log, LinesCarryPaddedTagAndNumber)
{
    struct Case {
        const char* tag;
        const char* shown;
    };
    const Case cases[] = {{"", "default"}, {nullptr, "default"}, {"DevIo", "DevIo"}, {"Test Reply", "Test Reply"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        LogCapture capture;
        const int n = kel::logLineCount();
        kel::log(2, c.tag, "value %d", 7);
        EXPECT_EQ(capture.text(), prefix(c.shown, n) + "value 7\n");
        EXPECT_EQ(kel::logLineCount(), n + 1);
    }
}

// The one-string form is level 1 (green) with the default tag, and "100%" is printed as it stands,
// not taken as a format. Two strings are a tag and a message at level 1. A level with a message
// uses the default tag. The colour covers the prefix and message, and the reset comes before the
// newline.
TEST(Log, ShorthandsUseLevelOneAndDefaultTag)
{
    LogCapture capture(true);
    const int n = kel::logLineCount();
    kel::log("plain 100%");
    kel::log("Device", "connect success");
    kel::log(3, "oops");
    const std::string green = "\033[92m";
    const std::string red = "\033[91m";
    const std::string reset = "\033[0m";
    EXPECT_EQ(capture.text(), green + prefix("default", n) + "plain 100%" + reset + "\n" + green +
                                  prefix("Device", n + 1) + "connect success" + reset + "\n" + red +
                                  prefix("default", n + 2) + "oops" + reset + "\n");
}

// Levels 0 to 6 each have their own escape. 9 and -1 fall back to the level-0 white. rfind(escape,
// 0) == 0 checks that the text starts with it.
TEST(Log, LevelColours)
{
    struct Case {
        int level;
        const char* escape;
    };
    const Case cases[] = {{0, "\033[37m"}, {1, "\033[92m"}, {2, "\033[93m"}, {3, "\033[91m"}, {4, "\033[95m"},
                          {5, "\033[94m"}, {6, "\033[96m"}, {9, "\033[37m"}, {-1, "\033[37m"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        LogCapture capture(true);
        kel::log(c.level, "T", "x");
        EXPECT_EQ(capture.text().rfind(c.escape, 0), 0u) << capture.text();
    }
}

TEST(Log, PlainOutputHasNoEscapes)
{
    // With colour off, even an error line carries no escape byte.
    LogCapture capture(false);
    kel::log(3, "T", "x");
    EXPECT_EQ(capture.text().find('\033'), std::string::npos);
}

// The bar is 70 columns wide, and the arrows are percent of 70 truncated: 50 gives 35 and 99 gives
// 69.3, so 69. It starts with a carriage return and ends without a newline. A negative percent
// prints nothing.
TEST(Log, ProgressBar)
{
    struct Case {
        int percent;
        int arrows;
    };
    const Case cases[] = {{0, 0}, {50, 35}, {99, 69}, {100, 70}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        LogCapture capture;
        kel::logProgress(c.percent);
        const std::string expected =
            "\r[" + std::to_string(c.percent) + "%]  " + std::string(c.arrows, '>') + std::string(70 - c.arrows, '=');
        EXPECT_EQ(capture.text(), expected);
    }
    LogCapture capture;
    kel::logProgress(-1);
    EXPECT_EQ(capture.text(), "");
}

TEST(Log, LineAfterProgressBarStartsOnNewLine)
{
    LogCapture capture;
    // The bar leaves the cursor mid-line, so the next log line is preceded by a newline: the bar's
    // last 35 '=' are followed by "\n" and then the prefix.
    kel::logProgress(50);
    const int n = kel::logLineCount();
    kel::log(1, "Upgrade", "done");
    const std::string text = capture.text();
    EXPECT_NE(text.find(std::string(35, '=') + "\n" + prefix("Upgrade", n) + "done\n"), std::string::npos) << text;

    // At column 0 no blank line is added.
    capture.clear();
    kel::log(1, "Upgrade", "again");
    EXPECT_EQ(capture.text().front(), '[');
}

TEST(Log, PlainLineFormats)
{
    LogCapture capture;
    // A key fits in 29 columns. The 30-character key gets its own line, and its value goes on the
    // next line after four tabs. The wide-string overload pads in the same way. "Erase" padded to
    // 76 plus "OK!" and "Write" padded to 74 plus "Fail!" both end at column 79. The hex is
    // uppercase, with no separators and no newline.
    kel::logKeyValue("fw_mc", "1.2");
    kel::logKeyValue(std::string(30, 'k').c_str(), "v");
    kel::logKeyValue(std::wstring(L"hwid"), std::wstring(L"7"));
    kel::logSection("Modules");
    kel::logResult("Erase", true);
    kel::logResult("Write", false);
    const uint8_t bytes[] = {0x55, 0xAA, 0x01, 0x0f};
    kel::logHex(bytes, sizeof bytes);

    char expected[1024];
    snprintf(expected, sizeof expected,
             "  %-29s : %s\n  %s\n\t\t\t\t: %s\n  %-29s : %s\n%s ->\n%-76sOK!\n%-74sFail!\n%s", "fw_mc", "1.2",
             std::string(30, 'k').c_str(), "v", "hwid", "7", "Modules", "Erase", "Write", "55AA010F");
    EXPECT_EQ(capture.text(), expected);
}

TEST(Log, ConcurrentLinesNeverInterleave)
{
    LogCapture capture;
    const int first = kel::logLineCount();
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Four threads log 200 lines each and mix in progress bars. Every line must match the
        // pattern as a whole, so a mixed line fails the test. The numbers must be 800 distinct
        // values, running on from the first.
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                if (i % 50 == 0)
                    kel::logProgress(i);
                kel::log(2, "T", "thread %d line %d", t, i);
            }
        });
    }
    for (auto& th : threads)
        th.join();

    std::istringstream in(capture.text());
    std::string line;
    std::set<int> numbers;
    const std::regex pattern(R"(^\[T        @ *(\d+)\] thread \d line \d+$)");
    while (std::getline(in, line)) {
        if (line.rfind("\r", 0) == 0)
            continue; // a progress bar, always ended by the next line's newline
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, pattern)) << line;
        numbers.insert(std::stoi(m[1]));
    }
    EXPECT_EQ(numbers.size(), size_t(kThreads * kLines));
    EXPECT_EQ(*numbers.begin(), first);
    EXPECT_EQ(*numbers.rbegin(), first + kThreads * kLines - 1);
}

// Outside debug mode the program's output is the journal's: errors only,
// unless KT9_LOG=all asks for everything.
TEST(Log, ScopeFollowsDebugModeAndKt9Log)
{
    struct Case {
        bool debug;
        const char* kt9Log;
        int level; // -1: a plain print
        bool written;
    };
    // In debug mode everything is written. Outside it, only level 3 is written, and plain prints
    // are not, unless KT9_LOG is exactly "all". "errors" and "ALL!" count as unset.
    const Case cases[] = {
        {true, nullptr, 2, true},   {true, nullptr, -1, true},   {true, "", 0, true},
        {false, nullptr, 3, true},  {false, nullptr, 2, false},  {false, nullptr, 1, false},
        {false, nullptr, 0, false}, {false, nullptr, -1, false}, {false, "all", 2, true},
        {false, "all", -1, true},   {false, "errors", 2, false}, {false, "ALL!", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "debug " << c.debug << ", KT9_LOG " << (c.kt9Log ? c.kt9Log : "unset")
                                          << ", level " << c.level);
        kel::setLogScope(kel::logScopeFor(c.debug, c.kt9Log));
        LogCapture capture;
        const int n = kel::logLineCount();
        if (c.level < 0)
            kel::print("plain\n");
        else
            kel::log(c.level, "Scope", "x");
        EXPECT_EQ(!capture.text().empty(), c.written) << capture.text();
        // The line number advances only for log lines actually written. Plain prints never take a
        // number.
        EXPECT_EQ(kel::logLineCount(), n + ((c.written && c.level >= 0) ? 1 : 0)) << "numbers only what is written";
    }
    kel::setLogScope(kel::LogScope::Everything);
}

// Outside debug mode only errors are written, yet a support report needs
// what led to them: every line is kept, the oldest going once the ring is full.
TEST(Log, RecentLinesAreKeptInEveryScopeAndBounded)
{
    // With only errors written, the four calls still leave four ring entries: info, print,
    // progress and error. Each entry starts with a time as HH:MM:SS.mmm and the tag in brackets
    // without a number. Both progress states share one entry, which holds the 100% state.
    kel::setLogScope(kel::LogScope::ErrorsOnly);
    LogCapture capture;
    kel::log(kel::LogInfo, "Ring", "hidden info %d", 1);
    kel::print("key : value\n");
    kel::logProgress(10);
    kel::logProgress(100);
    kel::log(kel::LogError, "Ring", "shown error");
    kel::setLogScope(kel::LogScope::Everything);
    EXPECT_EQ(capture.text().find("hidden info"), std::string::npos) << "the scope still decides what is written";

    std::vector<std::string> lines = kel::recentLogLines();
    ASSERT_GE(lines.size(), 4u);
    const std::regex clock("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d ");
    const std::vector<std::string> tail(lines.end() - 4, lines.end());
    for (const std::string& line : tail)
        EXPECT_TRUE(std::regex_search(line, clock)) << line;
    EXPECT_NE(tail[0].find("[Ring    ] hidden info 1"), std::string::npos) << tail[0];
    EXPECT_NE(tail[1].find("key : value"), std::string::npos) << tail[1];
    EXPECT_NE(tail[2].find("[100%]"), std::string::npos) << "a progress bar keeps its last state: " << tail[2];
    EXPECT_EQ(tail[2].find("[10%]"), std::string::npos) << tail[2];
    EXPECT_NE(tail[3].find("shown error"), std::string::npos) << tail[3];

    for (size_t i = 0; i < kel::kRecentLogLines + 5; ++i)
        kel::log(kel::LogInfo, "Ring", "line %zu", i);
    lines = kel::recentLogLines();
    ASSERT_EQ(lines.size(), kel::kRecentLogLines);
    EXPECT_NE(lines.front().find("line 5"), std::string::npos) << lines.front();
    EXPECT_NE(lines.back().find("line " + std::to_string(kel::kRecentLogLines + 4)), std::string::npos);
}

namespace {

// Reads what the pipe holds until `until` says stop or nothing comes for a
// generous while.
void drain(int fd, std::string& into, const std::function<bool(const std::string&)>& until)
{
    char buffer[4096];
    while (!until(into)) {
        pollfd p{fd, POLLIN, 0};
        // Gives up after 20 seconds with nothing to read, or on an error or end of file.
        if (::poll(&p, 1, 20000) <= 0)
            return;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return;
        into.append(buffer, static_cast<size_t>(n));
    }
}

} // namespace

// A pipe nobody reads fills up; the logging calls return all the same, the
// lines that found no room are counted, and the count is told once the
// reader comes back. No line is cut, none is lost without being counted.
TEST(LogWriter, StalledReaderNeverBlocksTheCallerAndHearsOfTheDrops)
{
    int fds[2];
    // The writer gets the pipe's write end. The size setting may fail, which is why its result is
    // not checked.
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    // Small, when the system allows; the lines below outgrow a default
    // pipe as well.
    ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
    kel::startLogWriter(fds[1], 4096);

    constexpr int kLines = 5000;
    const std::string padding(60, '.');
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    // 5000 error lines of about 80 bytes each, with nobody reading the pipe. The main thread waits
    // up to 60 seconds for the caller to finish, which it can only do if no call waits on the
    // pipe.
    std::thread caller([&] {
        for (int i = 0; i < kLines; ++i)
            kel::log(3, "Stall", "line %d %s", i, padding.c_str());
        std::lock_guard<std::mutex> guard(m);
        done = true;
        cv.notify_all();
    });
    bool returned = false;
    {
        std::unique_lock<std::mutex> lock(m);
        returned = cv.wait_for(lock, std::chrono::seconds(60), [&] { return done; });
    }
    EXPECT_TRUE(returned) << "a logging call waited for the reader";

    std::string out;
    // Reads until the first drop note, which shows the writer recovered once the reader came back.
    drain(fds[0], out, [](const std::string& text) { return text.find("log lines dropped\n") != std::string::npos; });
    caller.join();
    // The reader stays while the writer stops, or the stop would wait on a
    // full pipe again.
    std::thread reader([&] { drain(fds[0], out, [](const std::string&) { return false; }); });
    // Lines logged after the first note may still fill the buffer: the last
    // line goes in once they are out, or it would be one more drop.
    EXPECT_TRUE(kel::flushLogWriter(60000));
    kel::log(3, "Stall", "after the drain");
    // After the stop, closing the write end gives the reader end of file, so its drain returns and
    // the join can finish.
    kel::stopLogWriter(20000);
    ::close(fds[1]);
    reader.join();
    ::close(fds[0]);

    std::istringstream in(out);
    std::string line;
    const std::regex stalled(R"(^\[Stall    @ *\d+\] line \d+ \.{60}$)");
    const std::regex note(R"(^\[Log      @ *\d+\] (\d+) log lines dropped$)");
    int received = 0;
    long long dropped = 0;
    bool noteSeen = false;
    bool afterSeen = false;
    // Every line is a whole stalled line, a drop note, or the final line. Received lines plus the
    // dropped counts must equal 5000, so no line went missing without being counted.
    while (std::getline(in, line)) {
        std::smatch match;
        if (std::regex_match(line, stalled)) {
            ++received;
        } else if (std::regex_match(line, match, note)) {
            noteSeen = true;
            dropped += std::stoll(match[1]);
        } else {
            ASSERT_NE(line.find("after the drain"), std::string::npos) << "a cut or strange line: " << line;
            afterSeen = true;
            EXPECT_TRUE(noteSeen) << "the count comes before later lines";
        }
    }
    EXPECT_TRUE(noteSeen);
    EXPECT_GT(dropped, 0);
    EXPECT_EQ(received + dropped, kLines);
    EXPECT_TRUE(afterSeen) << "stopping writes what is buffered";
}

// The program's normal exit writes what the writer still holds.
TEST(LogWriterDeathTest, ExitWritesWhatIsBuffered)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            kel::startLogWriter(STDERR_FILENO);
            for (int i = 0; i < 300; ++i)
                kel::log(3, "Exit", "line %d", i);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), R"(\[Exit +@ +[0-9]+\] line 299)");
}
