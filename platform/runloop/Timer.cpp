/*
 * Timers scheduled on the main loop by fire date: the factories create and register them, the loop
 * calls fireScheduled when one is due, and invalidate unregisters a timer and drops its callback.
 * Both firing paths copy the callback and hold a shared reference, so a callback may invalidate or
 * release its own timer.
 */
#include "platform/runloop/Timer.h"

#include <algorithm>
#include <cmath>

#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"

namespace platform {

Timer::Timer(double interval, bool repeats, Callback callback, TimerMode mode)
    : interval_(std::isfinite(interval) ? std::max(interval, kMinimumInterval) : kMinimumInterval),
      repeats_(repeats),
      callback_(std::move(callback)),
      mode_(mode) {}

std::shared_ptr<Timer> Timer::scheduledOneShot(double interval, Callback callback, TimerMode mode) {
    auto timer = std::make_shared<Timer>(interval, false, std::move(callback), mode);
    RunLoop::main().schedule(timer);
    return timer;
}

std::shared_ptr<Timer> Timer::scheduledRepeating(double interval, Callback callback, TimerMode mode) {
    auto timer = std::make_shared<Timer>(interval, true, std::move(callback), mode);
    RunLoop::main().schedule(timer);
    return timer;
}

std::shared_ptr<Timer> Timer::scheduledOneShot(double interval, std::function<void()> callback, TimerMode mode) {
    // The wrapper adapts a callback without arguments; a null callback becomes a no-op.
    return scheduledOneShot(interval, Callback([cb = std::move(callback)](Timer&) { if (cb) cb(); }), mode);
}

std::shared_ptr<Timer> Timer::scheduledRepeating(double interval, std::function<void()> callback, TimerMode mode) {
    return scheduledRepeating(interval, Callback([cb = std::move(callback)](Timer&) { if (cb) cb(); }), mode);
}

void Timer::invalidate() {
    if (!valid_) {
        return;
    }
    valid_ = false;
    // Drops the loop's reference; the caller's reference or the keepAlive in fire keeps the object
    // alive meanwhile.
    RunLoop::main().unschedule(this);
    // A running callback is a copy (see fire), so dropping ours here cannot pull it out from under itself.
    callback_ = nullptr;
}

void Timer::fire() {
    if (!valid_) {
        return;
    }
    // shared_from_this requires that the timer be owned by a shared_ptr, as the factories make it.
    auto keepAlive = shared_from_this();
    Callback cb = callback_;
    if (cb) {
        cb(*this);
    }
    if (!repeats_) {
        invalidate();
    }
}

void Timer::fireScheduled(double now) {
    if (!valid_) {
        return;
    }
    auto keepAlive = shared_from_this();
    if (repeats_) {
        // Fire date is moved strictly past now, before the callback. E.g. interval 1, fireDate 10,
        // now 12.5: next 11, +ceil(1.5)=2 gives 13; with now 13, next reaches 13, not past now, so
        // it becomes 14.
        double next = fireDate_ + interval_;
        if (next <= now) {
            next += std::ceil((now - next) / interval_) * interval_;
            if (next <= now) {
                next += interval_;
            }
        }
        fireDate_ = next;
    }
    Callback cb = callback_;
    if (cb) {
        cb(*this);
    }
    // The one-shot is invalidated after its callback, which drops the loop's reference.
    if (!repeats_) {
        invalidate();
    }
}

}  // namespace platform
