#pragma once

#include <functional>
#include <optional>

#include "platform/runloop/ScopedTimer.h"
#include "platform/services/Accessibility.h"

// Polls whether the touchpad may be read, every `kInterval` seconds in the common modes, and once
// when polling starts. The state seen when polling starts counts as known, so that first poll
// reports no change.
class VNTouchpadAccessPoller {
public:
    static constexpr double kInterval = 0.5;

    VNTouchpadAccessPoller() = default;
    VNTouchpadAccessPoller(const VNTouchpadAccessPoller&) = delete;
    VNTouchpadAccessPoller& operator=(const VNTouchpadAccessPoller&) = delete;

    // After every poll, with the state it saw.
    std::function<void(bool trusted)> onPoll;
    // When a recorded state differs from the one before it (not when the first is recorded).
    std::function<void(bool trusted)> onTrustChanged;
    // When a poll finds the touchpad out of reach otherwise than the poll before while the trust
    // stays the same: a machine without a touchpad gets one it may not read, or loses it again.
    std::function<void(platform::TouchpadAccess access)> onAccessChanged;

    void start();
    // Stops polling and forgets the state.
    void stop();
    bool isPolling() const { return static_cast<bool>(timer_); }
    void poll();
    // Records `trusted`, telling onTrustChanged when it differs from the state before.
    void record(bool trusted);

    const platform::TimerRef& timer() const { return timer_.get(); }
    const std::optional<bool>& lastTrusted() const { return lastTrusted_; }

private:
    platform::ScopedTimer timer_;
    std::optional<bool> lastTrusted_;
    std::optional<platform::TouchpadAccess> lastAccess_;
};
