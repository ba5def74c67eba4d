/*
 * Checks that time-of-day and date formatting use the local time zone from TZ, including
 * milliseconds and a quoted literal in the pattern.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/foundation/DateFormatter.h"
#include "platform/runloop/Clock.h"
#include "tests/support/Environment.h"

TEST(DateFormatter, TimeOfDayInTheLocalZoneWithMilliseconds) {
    vntest::ScopedEnvironment environment;
    environment.set("TZ", "Asia/Shanghai");
    using namespace std::chrono;
    // 2024-01-01 00:00:07.045 UTC is 08:00:07.045 in Shanghai.
    const auto moment = system_clock::from_time_t(1704067207) + milliseconds(45);
    EXPECT_EQ(platform::formatTimeOfDay(moment), "08:00:07.045");
    EXPECT_EQ(platform::formatLocalDate(moment, "yyyy-MM-dd 'at' HH"), "2024-01-01 at 08");

    // With the manual clock, the wall clock maps onto a fixed day.
    platform::Clock::useManual();
    EXPECT_EQ(platform::formatTimeOfDay(platform::wallClockNow()), "08:16:40.000")
        << "the manual clock's 1000 s map onto a fixed day";
}
