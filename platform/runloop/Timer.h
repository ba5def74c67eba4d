#pragma once

#include <functional>
#include <memory>

namespace platform {

// Default-mode timers wait while the run loop is in tracking mode (a drag or a menu being tracked);
// common-mode timers fire in every mode.
enum class TimerMode { Default, Common };

// A timer on the main run loop. The loop keeps a scheduled timer alive until it is invalidated or,
// for a one-shot timer, until it has fired, so callers may hold it weakly; the callback should hold
// its owner weakly too. A repeating timer that fell behind fires once and then keeps to its grid
// (next fire = the first multiple of the interval after now), as a sleeping machine would see it.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Callback = std::function<void(Timer&)>;

    // Intervals below this are raised to it, so a zero-interval repeating timer cannot spin the loop.
    static constexpr double kMinimumInterval = 0.0001;

    static std::shared_ptr<Timer> scheduledOneShot(double interval, Callback callback,
                                                   TimerMode mode = TimerMode::Default);
    static std::shared_ptr<Timer> scheduledRepeating(double interval, Callback callback,
                                                     TimerMode mode = TimerMode::Default);

    // Convenience forms for callbacks that do not need the timer.
    static std::shared_ptr<Timer> scheduledOneShot(double interval, std::function<void()> callback,
                                                   TimerMode mode = TimerMode::Default);
    static std::shared_ptr<Timer> scheduledRepeating(double interval, std::function<void()> callback,
                                                     TimerMode mode = TimerMode::Default);

    void invalidate();
    bool isValid() const { return valid_; }

    // Fires now, outside the schedule; a one-shot timer is invalidated by it, a repeating one keeps its
    // schedule.
    void fire();

    double interval() const { return interval_; }
    bool repeats() const { return repeats_; }
    TimerMode mode() const { return mode_; }
    double fireDate() const { return fireDate_; }
    // How late the timer may fire; the live loop uses it to wake less often, tests fire on the dot.
    double tolerance() const { return tolerance_; }
    void setTolerance(double seconds) { tolerance_ = seconds < 0 ? 0 : seconds; }

    Timer(double interval, bool repeats, Callback callback, TimerMode mode);

private:
    friend class RunLoop;
    // Called by the run loop when the fire date has come.
    void fireScheduled(double now);

    double interval_;
    bool repeats_;
    Callback callback_;
    TimerMode mode_;
    double fireDate_ = 0;
    double tolerance_ = 0;
    bool valid_ = true;
    unsigned long long sequence_ = 0;
};

using TimerRef = std::shared_ptr<Timer>;

}  // namespace platform
