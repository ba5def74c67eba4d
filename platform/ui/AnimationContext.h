#pragma once

#include <functional>
#include <optional>

#include "platform/ui/TimingFunction.h"

namespace platform {

// An animation group: changes made through the animator proxies of views and windows inside
// `changes` animate with the group's duration (0.25 s unless set) and timing function (linear unless
// set), and layer animations added inside it without a duration of their own take the group's.
// The completion runs once, on a later turn of the main run loop, when every animation started in
// the group has ended, finished or removed; a group that started none completes once its duration
// has passed. Outside a group the animator proxies set their values at once.
class AnimationContext {
public:
    static void runAnimationGroup(const std::function<void(AnimationContext&)>& changes,
                                  std::function<void()> completion = {});

    // The innermost running group, or null outside any.
    static AnimationContext* current();

    void setDuration(double seconds);
    double duration() const;
    void setTimingFunction(std::optional<TimingFunction> timing);
    std::optional<TimingFunction> timingFunction() const;

private:
    AnimationContext() = default;
    // Every group's settings live in its transaction frame; one context object reaches the innermost.
    static AnimationContext& instance();
};

}  // namespace platform
