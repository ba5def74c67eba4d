/*
 * Every way the holder gives up its timer (move-assignment, start, reset and destruction) goes
 * through operator=(TimerRef), which swaps in the new timer and only then invalidates the old one.
 */
#include "platform/runloop/ScopedTimer.h"

#include <utility>

namespace platform {

ScopedTimer& ScopedTimer::operator=(ScopedTimer&& other) noexcept {
    // Self-move is skipped; otherwise this takes the other holder's timer, leaving it empty, and
    // invalidates its own.
    if (this != &other) {
        *this = std::exchange(other.timer_, nullptr);
    }
    return *this;
}

ScopedTimer& ScopedTimer::operator=(TimerRef timer) {
    // Assigning the timer already held leaves it running.
    if (timer != timer_) {
        // Let go first: the old timer's invalidation then never meets a half-replaced holder.
        auto previous = std::exchange(timer_, std::move(timer));
        if (previous) {
            previous->invalidate();
        }
    }
    return *this;
}

void ScopedTimer::startOneShot(double interval, std::function<void()> callback, TimerMode mode) {
    *this = Timer::scheduledOneShot(interval, std::move(callback), mode);
}

void ScopedTimer::startRepeating(double interval, std::function<void()> callback, TimerMode mode) {
    *this = Timer::scheduledRepeating(interval, std::move(callback), mode);
}

void ScopedTimer::reset() { *this = TimerRef(); }

}  // namespace platform
