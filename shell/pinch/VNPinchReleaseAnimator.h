#pragma once

#include <functional>

#include "platform/runloop/ScopedTimer.h"

// The rest of the way after the fingers lift: 60 steps a second, each closing a quarter of the gap
// to the target and snapping to it within 0.005. It runs in the default mode only, so it pauses
// while a menu or a drag is tracked.
class VNPinchReleaseAnimator {
public:
    static constexpr double kInterval = 1.0 / 60;

    VNPinchReleaseAnimator() = default;
    VNPinchReleaseAnimator(const VNPinchReleaseAnimator&) = delete;
    VNPinchReleaseAnimator& operator=(const VNPinchReleaseAnimator&) = delete;

    // Every value the animation stands at: the start value, then one per step before the last.
    std::function<void(double progress)> onProgress;
    // The last step: the animation has reached its target (0 or 1) and stopped.
    std::function<void(double target)> onFinished;

    // Starts from `from` towards `to` (both clamped to 0...1), replacing a running animation.
    void start(double from, double to);
    // Stops where it stands; true when it was running.
    bool stop();
    bool isRunning() const { return static_cast<bool>(timer_); }
    void step();

    double target() const { return target_; }
    double current() const { return current_; }
    const platform::TimerRef& timer() const { return timer_.get(); }

private:
    platform::ScopedTimer timer_;
    double target_ = 0;
    double current_ = 0;
};
