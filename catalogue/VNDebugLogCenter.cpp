/*
 * Keeps the shared debug log. Each `log` call stamps its line with the time from the test clock,
 * if one is set, else the system clock; it keeps the line in a deque capped at kMaxEntries and
 * writes it to standard output. One mutex guards the deque and the clock, so every member may be
 * called from any thread.
 */
#include "catalogue/VNDebugLogCenter.h"

#include <cstdio>
#include <ctime>

VNDebugLogCenter& VNDebugLogCenter::shared() {
    // Never destroyed: lines may still be logged while other statics go away at exit.
    static VNDebugLogCenter* center = new VNDebugLogCenter();
    return *center;
}

void VNDebugLogCenter::resetSharedForTesting() {
    VNDebugLogCenter& center = shared();
    std::lock_guard<std::mutex> lock(center.mutex_);
    center.entries_.clear();
    center.now_ = nullptr;
}

std::string VNDebugLogCenter::formatLine(std::chrono::system_clock::time_point when, const std::string& message,
                                         const std::string& category) {
    using namespace std::chrono;
    const auto sinceEpoch = when.time_since_epoch();
    // duration_cast truncates toward zero: -250 ms since the epoch gives 0 s and -250 ms, which
    // the step below turns into -1 s and 750 ms.
    auto secs = duration_cast<seconds>(sinceEpoch);
    auto millis = duration_cast<milliseconds>(sinceEpoch - secs).count();
    if (millis < 0) {  // moments before 1970 still print a valid clock time
        millis += 1000;
        secs -= seconds(1);
    }
    const std::time_t t = static_cast<std::time_t>(secs.count());
    std::tm local{};
    localtime_r(&t, &local);

    // "HH:mm:ss.SSS" takes 12 characters plus the terminator.
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(millis));

    std::string line;
    line.reserve(20 + category.size() + message.size());
    line += '[';
    line += stamp;
    line += "] [";
    line += category;
    line += "] ";
    line += message;
    return line;
}

void VNDebugLogCenter::log(const std::string& message, const std::string& category) {
    std::lock_guard lock(mutex_);
    const auto when = now_ ? now_() : std::chrono::system_clock::now();
    std::string line = formatLine(when, message, category);

    // The deque drops its oldest line once it passes kMaxEntries, so the 2001st line pushes out
    // the first.
    entries_.push_back(line);
    while (entries_.size() > kMaxEntries) entries_.pop_front();

    // One write per line, under the lock, so lines from different threads never interleave.
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

std::vector<std::string> VNDebugLogCenter::entries() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so callers read it without holding the lock.
    return {entries_.begin(), entries_.end()};
}

void VNDebugLogCenter::setNowForTesting(Now now) {
    std::lock_guard lock(mutex_);
    now_ = std::move(now);
}
