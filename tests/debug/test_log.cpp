#include "debug/log.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

using kt9test::LogCapture;

namespace {

std::string prefix(const char* tag, int number)
{
    char buf[64];
    snprintf(buf, sizeof buf, "[%-8s @ %4d] ", tag, number);
    return buf;
}

} // namespace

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

TEST(Log, LevelColours)
{
    struct Case {
        int level;
        const char* escape;
    };
    const Case cases[] = {{0, "\033[37m"}, {1, "\033[92m"}, {2, "\033[93m"}, {3, "\033[91m"},
                          {4, "\033[95m"}, {5, "\033[94m"}, {6, "\033[96m"}, {9, "\033[37m"},
                          {-1, "\033[37m"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        LogCapture capture(true);
        kel::log(c.level, "T", "x");
        EXPECT_EQ(capture.text().rfind(c.escape, 0), 0u) << capture.text();
    }
}

TEST(Log, PlainOutputHasNoEscapes)
{
    LogCapture capture(false);
    kel::log(3, "T", "x");
    EXPECT_EQ(capture.text().find('\033'), std::string::npos);
}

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
        const std::string expected = "\r[" + std::to_string(c.percent) + "%]  " + std::string(c.arrows, '>') +
                                     std::string(70 - c.arrows, '=');
        EXPECT_EQ(capture.text(), expected);
    }
    LogCapture capture;
    kel::logProgress(-1);
    EXPECT_EQ(capture.text(), "");
}

TEST(Log, LineAfterProgressBarStartsOnNewLine)
{
    LogCapture capture;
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
    kel::logKeyValue("fw_mc", "1.2");
    kel::logKeyValue(std::string(30, 'k').c_str(), "v");
    kel::logKeyValue(std::wstring(L"hwid"), std::wstring(L"7"));
    kel::logSection("Modules");
    kel::logResult("Erase", true);
    kel::logResult("Write", false);
    const uint8_t bytes[] = {0x55, 0xAA, 0x01, 0x0f};
    kel::logHex(bytes, sizeof bytes);

    char expected[1024];
    snprintf(expected, sizeof expected, "  %-29s : %s\n  %s\n\t\t\t\t: %s\n  %-29s : %s\n%s ->\n%-76sOK!\n%-74sFail!\n%s",
             "fw_mc", "1.2", std::string(30, 'k').c_str(), "v", "hwid", "7", "Modules", "Erase", "Write", "55AA010F");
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
