#include "shell/pinch/VNPinchReleaseAnimator.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kStepFactor = 0.25;
constexpr double kSnap = 0.005;

double clamp01(double value) { return std::clamp(value, 0.0, 1.0); }

}  // namespace

void VNPinchReleaseAnimator::start(double from, double to) {
    stop();
    target_ = clamp01(to);
    current_ = clamp01(from);
    if (onProgress) onProgress(current_);
    // The animator lives as long as its timer: its holder ends it with the animator.
    timer_ = platform::Timer::scheduledRepeating(kInterval, [this] { step(); }, platform::TimerMode::Default);
}

bool VNPinchReleaseAnimator::stop() {
    if (!timer_) {
        return false;
    }
    timer_.reset();
    return true;
}

void VNPinchReleaseAnimator::step() {
    const double gap = target_ - current_;
    current_ = std::fabs(gap) < kSnap ? target_ : current_ + kStepFactor * gap;
    // The value of the last step goes out too, before the end is told.
    if (onProgress) onProgress(clamp01(current_));
    if (current_ != target_) {
        return;
    }
    stop();
    if (onFinished) onFinished(target_);
}
