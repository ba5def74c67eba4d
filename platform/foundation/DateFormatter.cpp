/*
 * Formats wall-clock moments with a small pattern language built on localtime_r, and supplies the
 * wall clock itself. formatLocalDate splits the moment into whole seconds and milliseconds and
 * turns the seconds into local fields. It then scans the pattern left to right, replacing the
 * first token that matches at each position.
 */
#include "platform/foundation/DateFormatter.h"

#include <ctime>
#include <cstdio>

#include "platform/runloop/Clock.h"

namespace platform {

namespace {

// 2024-01-01 00:00:00 UTC, the day the manual clock's time 0 maps to.
constexpr std::time_t kManualWallEpoch = 1704067200;

// Pads the magnitude, then puts the sign ahead of the zeros: -5 at width 3 gives "-005".
std::string padded(long value, int width) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    while (static_cast<int>(digits.size()) < width) {
        digits.insert(digits.begin(), '0');
    }
    return value < 0 ? "-" + digits : digits;
}

}  // namespace

std::string formatLocalDate(std::chrono::system_clock::time_point moment, std::string_view pattern) {
    using namespace std::chrono;
    const auto seconds = time_point_cast<std::chrono::seconds>(moment);
    auto millis = duration_cast<milliseconds>(moment - seconds).count();
    std::time_t t = system_clock::to_time_t(seconds);
    // time_point_cast truncates toward zero, so a moment before 1970 leaves negative millis. At
    // -0.25 s, seconds is 0 and millis -250, which becomes 750 with t = -1.
    if (millis < 0) {
        millis += 1000;
        t -= 1;
    }
    std::tm local{};
    localtime_r(&t, &local);

    std::string out;
    size_t i = 0;
    // Tokens are tried in the order below and are case-sensitive, so "MM" is month and "mm"
    // minute. A lone "y" or "M" is copied as it stands.
    auto starts = [&](std::string_view token) { return pattern.substr(i, token.size()) == token; };
    while (i < pattern.size()) {
        if (starts("yyyy")) {
            out += padded(local.tm_year + 1900, 4), i += 4;
        } else if (starts("MM")) {
            out += padded(local.tm_mon + 1, 2), i += 2;
        } else if (starts("dd")) {
            out += padded(local.tm_mday, 2), i += 2;
        } else if (starts("HH")) {
            out += padded(local.tm_hour, 2), i += 2;
        } else if (starts("mm")) {
            out += padded(local.tm_min, 2), i += 2;
        } else if (starts("ss")) {
            out += padded(local.tm_sec, 2), i += 2;
        } else if (starts("SSS")) {
            out += padded(static_cast<long>(millis), 3), i += 3;
        } else if (pattern[i] == '\'') {
            // Quoted text runs to the next quote, or to the end when unclosed. "'at' HH" gives "at
            // 14", and "''" gives nothing rather than a quote.
            const size_t end = pattern.find('\'', i + 1);
            const size_t stop = end == std::string_view::npos ? pattern.size() : end;
            out += pattern.substr(i + 1, stop - i - 1);
            i = stop == pattern.size() ? stop : stop + 1;
        } else {
            out += pattern[i++];
        }
    }
    return out;
}

std::string formatTimeOfDay(std::chrono::system_clock::time_point moment) {
    return formatLocalDate(moment, "HH:mm:ss.SSS");
}

std::chrono::system_clock::time_point wallClockNow() {
    using namespace std::chrono;
    if (!Clock::isManual()) {
        return system_clock::now();
    }
    // Clock::now() is read as seconds in a double, so 90.5 lands 90.5 s after the fixed day.
    const auto offset = duration_cast<system_clock::duration>(duration<double>(Clock::now()));
    return system_clock::from_time_t(kManualWallEpoch) + offset;
}

}  // namespace platform
