#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/AnimationValue.h"
#include "platform/ui/TimingFunction.h"

namespace platform {

// What an animation shows outside its active time: Removed shows the model value, Forwards holds the
// end value afterwards, Backwards shows the start value before it begins, Both does both.
enum class FillMode { Removed, Forwards, Backwards, Both };

// An explicit animation of one or more key paths. Adding one to a layer copies it, so the caller may
// reuse or change the original. The model value of the property is never touched by an animation;
// callers set it themselves, and the presentation shows the animation over it.
class Animation {
public:
    virtual ~Animation() = default;

    virtual std::shared_ptr<Animation> clone() const = 0;
    // The key paths this animation writes.
    virtual std::vector<std::string> keyPaths() const = 0;
    // The value of `keyPath` `time` seconds into an animation of `duration` seconds (time already
    // within 0...duration); `model` stands in for a missing start or end value. Nothing when the
    // animation does not write that key path or its values do not fit the property.
    virtual std::optional<AnimationValue> valueAt(const std::string& keyPath, double time, double duration,
                                                  const AnimationValue& model) const = 0;

    // Unset: the enclosing transaction's duration (or the group's, for a member of a group).
    std::optional<double> duration;
    // 0: when it is added. Otherwise an absolute clock time (for a member of a group: an offset
    // into the group).
    double beginTime = 0;
    // Unset: the enclosing transaction's timing function, else linear.
    std::optional<TimingFunction> timingFunction;
    FillMode fillMode = FillMode::Removed;
    bool removedOnCompletion = true;
    // Runs once on the run loop when the animation ends: finished is false when it was removed (or
    // its layer went away) before its time was up.
    std::function<void(bool finished)> onStop;

protected:
    // The eased fraction of the change shown at `time` into `duration`.
    double easedFraction(double time, double duration) const;
};

class BasicAnimation : public Animation {
public:
    explicit BasicAnimation(std::string keyPath) : keyPath(std::move(keyPath)) {}

    std::shared_ptr<Animation> clone() const override { return std::make_shared<BasicAnimation>(*this); }
    std::vector<std::string> keyPaths() const override { return {keyPath}; }
    std::optional<AnimationValue> valueAt(const std::string& keyPath, double time, double duration,
                                          const AnimationValue& model) const override;

    std::string keyPath;
    // Unset start: the value on screen when the animation is added. Unset end: the model value.
    std::optional<AnimationValue> fromValue;
    std::optional<AnimationValue> toValue;
};

// Passes through `values` at `keyTimes` (fractions 0...1, one per value, not decreasing); with key
// times missing or not fitting the values, the values are spread evenly.
class KeyframeAnimation : public Animation {
public:
    explicit KeyframeAnimation(std::string keyPath) : keyPath(std::move(keyPath)) {}

    std::shared_ptr<Animation> clone() const override { return std::make_shared<KeyframeAnimation>(*this); }
    std::vector<std::string> keyPaths() const override { return {keyPath}; }
    std::optional<AnimationValue> valueAt(const std::string& keyPath, double time, double duration,
                                          const AnimationValue& model) const override;

    std::string keyPath;
    std::vector<AnimationValue> values;
    std::vector<double> keyTimes;
    // One per segment between two values; missing entries are linear.
    std::vector<TimingFunction> timingFunctions;
};

// Runs its members together on the group's clock; a member's begin time is an offset into the
// group and its duration defaults to the group's.
class AnimationGroup : public Animation {
public:
    std::shared_ptr<Animation> clone() const override;
    std::vector<std::string> keyPaths() const override;
    std::optional<AnimationValue> valueAt(const std::string& keyPath, double time, double duration,
                                          const AnimationValue& model) const override;

    std::vector<std::shared_ptr<Animation>> animations;
};

}  // namespace platform
