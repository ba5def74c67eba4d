/*
 * Polls touchpad access. start seeds lastAccess_ and lastTrusted_ from one read, so the immediate
 * poll() after it fires neither change callback unless the state moved in between. Each poll
 * stores the new access and passes trust to record, which fires onTrustChanged.
 */
#include "shell/pinch/VNTouchpadAccessPoller.h"

void VNTouchpadAccessPoller::start() {
    if (timer_) {
        return;
    }
    lastAccess_ = platform::touchpadAccess();
    lastTrusted_ = *lastAccess_ == platform::TouchpadAccess::granted;
    // The poller lives as long as its timer: its holder ends it with the poller.
    timer_ = platform::Timer::scheduledRepeating(kInterval, [this] { poll(); }, platform::TimerMode::Common);
    poll();
}

void VNTouchpadAccessPoller::stop() {
    timer_.reset();
    lastTrusted_ = std::nullopt;
    lastAccess_ = std::nullopt;
}

void VNTouchpadAccessPoller::poll() {
    const auto access = platform::touchpadAccess();
    const bool trusted = access == platform::TouchpadAccess::granted;
    const auto previousAccess = lastAccess_;
    const bool trustStays = lastTrusted_ == trusted;
    lastAccess_ = access;
    record(trusted);
    // Access changes that also flip trust are reported only through onTrustChanged.
    if (trustStays && previousAccess && *previousAccess != access && onAccessChanged) onAccessChanged(access);
    if (onPoll) onPoll(trusted);
}

void VNTouchpadAccessPoller::record(bool trusted) {
    const auto previous = lastTrusted_;
    lastTrusted_ = trusted;
    if (previous && *previous != trusted && onTrustChanged) {
        onTrustChanged(trusted);
    }
}
