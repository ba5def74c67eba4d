/*
 * Checks the debug log center: each log call prints one line of the form [HH:MM:SS.mmm] [category]
 * message to standard output and keeps the same text, without the newline, in its entries. A clock
 * injected through setNowForTesting makes the timestamp predictable, while one test uses the
 * shared instance with the real clock and matches only the shape of the line. The kept entries are
 * capped at kMaxEntries with the oldest dropped first, and lines from concurrent callers must
 * never be mixed into one another.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <thread>

#include "catalogue/VNDebugLogCenter.h"
#include "tests/support/Environment.h"

namespace {

// Builds the instant at the given local wall-clock time on a fixed day, so the expected text does
// not depend on the machine's zone; tm_mon counts months from zero, and tm_isdst -1 lets mktime
// decide whether summer time applies.
std::chrono::system_clock::time_point localMoment(int hour, int minute, int second, int millis) {
    std::tm parts{};
    parts.tm_year = 2024 - 1900;
    parts.tm_mon = 5;
    parts.tm_mday = 1;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&parts)) + std::chrono::milliseconds(millis);
}

}  // namespace

TEST(VNDebugLogCenterTest, LineFormatAndStandardOutput) {
    VNDebugLogCenter center;
    // Hour 9, minute 5, second 7 and 42 ms must read 09:05:07.042: every field is zero-padded, and
    // the milliseconds always take three digits.
    center.setNowForTesting([] { return localMoment(9, 5, 7, 42); });
    ::testing::internal::CaptureStdout();
    center.log("app list loaded", "App");
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[09:05:07.042] [App] app list loaded\n");
    EXPECT_EQ(center.entries(), std::vector<std::string>{"[09:05:07.042] [App] app list loaded"});
}

TEST(VNDebugLogCenterTest, UsesTheCurrentTimeZone) {
    vntest::ScopedEnvironment environment;
    // The result follows the TZ value set here, so noon UTC plus nine hours shows as 21:00, and
    // 999 ms is shown as it is, never rounded up into the next second.
    environment.set("TZ", "Asia/Tokyo");
    const auto utcNoon = std::chrono::system_clock::from_time_t(1717243200);  // 2024-06-01 12:00:00 UTC
    EXPECT_EQ(VNDebugLogCenter::formatLine(utcNoon + std::chrono::milliseconds(999), "m", "App"),
              "[21:00:00.999] [App] m");
}

TEST(VNDebugLogCenterTest, RealClockGivesAWellFormedLine) {
    ::testing::internal::CaptureStdout();
    VNDebugLogCenter::shared().log("applicationDidFinishLaunching", "App");
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_match(out, std::regex(R"(\[\d\d:\d\d:\d\d\.\d\d\d\] \[App\] applicationDidFinishLaunching\n)")))
        << out;
}

// All 2001 lines share one timestamp, so only their text tells them apart: after the 2001st call
// the line for 1 has been dropped, and the list runs from 2 to 2001.
TEST(VNDebugLogCenterTest, KeepsTheLast2000LinesInCallOrder) {
    VNDebugLogCenter center;
    center.setNowForTesting([] { return localMoment(0, 0, 0, 0); });
    ::testing::internal::CaptureStdout();
    for (int i = 1; i <= 2000; ++i) center.log(std::to_string(i), "App");
    EXPECT_EQ(center.entries().size(), 2000u);
    center.log("2001", "App");
    ::testing::internal::GetCapturedStdout();
    const auto entries = center.entries();
    ASSERT_EQ(entries.size(), VNDebugLogCenter::kMaxEntries);
    EXPECT_EQ(entries.front(), "[00:00:00.000] [App] 2");
    EXPECT_EQ(entries.back(), "[00:00:00.000] [App] 2001");
}

TEST(VNDebugLogCenterTest, LinesFromManyThreadsStayWhole) {
    VNDebugLogCenter center;
    ::testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    // Four threads log 600 lines each, 2400 in all; entries keep only the last 2000, yet standard
    // output receives every line, which the split below counts.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&center, t] {
            for (int i = 0; i < 600; ++i) center.log("thread " + std::to_string(t) + " line " + std::to_string(i), "App");
        });
    for (auto& thread : threads) thread.join();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(center.entries().size(), 2000u);
    const std::regex line(R"(\[\d\d:\d\d:\d\d\.\d\d\d\] \[App\] thread \d line \d+)");
    std::size_t lines = 0, start = 0;
    // Splits the captured text at each newline; a line written into the middle of another would
    // fail the pattern or change the count.
    for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1, ++lines)
        ASSERT_TRUE(std::regex_match(out.substr(start, end - start), line)) << out.substr(start, end - start);
    EXPECT_EQ(lines, 2400u);
}
