#include "shell/pinch/VNTouchpadAccessPoller.h"

#include "platform/services/Accessibility.h"

void VNTouchpadAccessPoller::start() {
    if (timer_) {
        return;
    }
    lastTrusted_ = platform::isAccessibilityTrusted();
    // The poller lives as long as its timer: its holder ends it with the poller.
    timer_ = platform::Timer::scheduledRepeating(kInterval, [this] { poll(); }, platform::TimerMode::Common);
    poll();
}

void VNTouchpadAccessPoller::stop() {
    timer_.reset();
    lastTrusted_ = std::nullopt;
}

void VNTouchpadAccessPoller::poll() {
    const bool trusted = platform::isAccessibilityTrusted();
    record(trusted);
    if (onPoll) onPoll(trusted);
}

void VNTouchpadAccessPoller::record(bool trusted) {
    const auto previous = lastTrusted_;
    lastTrusted_ = trusted;
    if (previous && *previous != trusted && onTrustChanged) {
        onTrustChanged(trusted);
    }
}
