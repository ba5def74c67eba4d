#pragma once

#include <functional>

#include "platform/runloop/Timer.h"

namespace platform {

// Holds at most one timer and invalidates it whenever it lets it go: when another timer takes its
// place, on reset and when the holder is destroyed. An owner with a holder never leaves a timer
// running behind it. A one-shot timer that has fired stays held, no longer valid, until it is reset
// or replaced, so `if (holder)` reads "a timer was started and not reset".
class ScopedTimer {
public:
    ScopedTimer() = default;
    ~ScopedTimer() { reset(); }
    ScopedTimer(const ScopedTimer&) = delete;
    ScopedTimer& operator=(const ScopedTimer&) = delete;
    ScopedTimer(ScopedTimer&& other) noexcept = default;
    ScopedTimer& operator=(ScopedTimer&& other) noexcept;

    // Holds `timer` in place of the one held before, which is invalidated (unless it is `timer`).
    ScopedTimer& operator=(TimerRef timer);
    // Starts a timer in place of the one held.
    void startOneShot(double interval, std::function<void()> callback, TimerMode mode = TimerMode::Default);
    void startRepeating(double interval, std::function<void()> callback, TimerMode mode = TimerMode::Default);
    // Invalidates the timer held, if any, and lets it go.
    void reset();

    explicit operator bool() const { return timer_ != nullptr; }
    Timer* operator->() const { return timer_.get(); }
    const TimerRef& get() const { return timer_; }
    // A timer is held and still due to fire.
    bool isScheduled() const { return timer_ && timer_->isValid(); }

private:
    TimerRef timer_;
};

}  // namespace platform
