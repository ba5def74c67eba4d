#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace platform {

// Formats a moment in the local time zone. Pattern letters: "yyyy" year, "MM" month, "dd" day,
// "HH" hour (00-23), "mm" minute, "ss" second, "SSS" millisecond; text in single quotes and every
// other character is copied as it stands.
std::string formatLocalDate(std::chrono::system_clock::time_point moment, std::string_view pattern);

// "HH:mm:ss.SSS", the form of the debug log's time stamps.
std::string formatTimeOfDay(std::chrono::system_clock::time_point moment);

// The wall-clock moment of now: the system's time with the real clock; with the manual clock a fixed
// day plus the manual time, so that time stamps in tests do not depend on when they run.
std::chrono::system_clock::time_point wallClockNow();

}  // namespace platform
