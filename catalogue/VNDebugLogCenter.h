#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// The launcher's debug log: every line goes to standard output and the most recent lines stay in memory.
// A line reads "[HH:mm:ss.SSS] [category] message", the time in the current time zone.
class VNDebugLogCenter {
public:
    static constexpr std::size_t kMaxEntries = 2000;

    using Now = std::function<std::chrono::system_clock::time_point()>;

    static VNDebugLogCenter& shared();
    // Empties the shared log and gives it the real clock again. The object itself stays, since other
    // threads may be logging to it.
    static void resetSharedForTesting();

    VNDebugLogCenter() = default;
    VNDebugLogCenter(const VNDebugLogCenter&) = delete;
    VNDebugLogCenter& operator=(const VNDebugLogCenter&) = delete;

    void log(const std::string& message, const std::string& category);

    // The lines kept in memory, oldest first. Nothing in the launcher reads them; tests and a debugger do.
    std::vector<std::string> entries() const;

    // Builds one line the way `log` does, for the given moment.
    static std::string formatLine(std::chrono::system_clock::time_point when, const std::string& message,
                                  const std::string& category);

    void setNowForTesting(Now now);

private:
    mutable std::mutex mutex_;
    std::deque<std::string> entries_;
    Now now_;
};
