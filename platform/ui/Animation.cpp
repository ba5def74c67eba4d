/*
 * Computes the value each kind of animation shows at a given time. A basic animation blends its
 * start and end values. A keyframe animation finds the segment between two key times and blends
 * that segment's two values. A group maps its own eased time onto each member's clock, and a later
 * member overrides an earlier one on the same key path. All three ease the overall fraction
 * through easedFraction, which uses linear timing when none is set. The group clamps each member's
 * time by the member's fill mode before asking it for a value.
 */
#include "platform/ui/Animation.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// Backwards and Both hold the start before the active time, Forwards and Both hold the end after
// it, and Removed holds neither.
bool holdsBefore(FillMode mode) { return mode == FillMode::Backwards || mode == FillMode::Both; }
bool holdsAfter(FillMode mode) { return mode == FillMode::Forwards || mode == FillMode::Both; }

// Key times fit only when there is exactly one per value and each is finite and no smaller than
// the one before; equal neighbours are allowed and make a zero-length segment.
bool validKeyTimes(const std::vector<double>& keyTimes, size_t count) {
    if (keyTimes.size() != count) {
        return false;
    }
    for (size_t i = 0; i < keyTimes.size(); ++i) {
        if (!std::isfinite(keyTimes[i]) || (i > 0 && keyTimes[i] < keyTimes[i - 1])) {
            return false;
        }
    }
    return true;
}

}  // namespace

double Animation::easedFraction(double time, double duration) const {
    // A zero or negative duration jumps to fraction 1, so an instant animation shows its end
    // value; the fraction is not clamped here, because callers pass time already within
    // 0...duration.
    const double fraction = duration > 0 ? time / duration : 1.0;
    const TimingFunction curve = timingFunction.value_or(TimingFunction::linear());
    return curve.evaluate(fraction);
}

std::optional<AnimationValue> BasicAnimation::valueAt(const std::string& path, double time, double duration,
                                                      const AnimationValue& model) const {
    if (path != keyPath) {
        return std::nullopt;
    }
    // A missing start or end takes the model value; interpolate gives nothing when the two ends
    // hold different kinds.
    const AnimationValue from = fromValue.value_or(model);
    const AnimationValue to = toValue.value_or(model);
    return interpolate(from, to, easedFraction(time, duration));
}

std::optional<AnimationValue> KeyframeAnimation::valueAt(const std::string& path, double time, double duration,
                                                         const AnimationValue& model) const {
    if (path != keyPath || values.empty()) {
        return std::nullopt;
    }
    // A single keyframe is shown unchanged, but only when it is the same kind as the model value,
    // which is the same test interpolate makes for two values.
    if (values.size() == 1) {
        return values.front().index() == model.index() ? std::optional<AnimationValue>(values.front()) : std::nullopt;
    }
    const size_t count = values.size();
    std::vector<double> times = keyTimes;
    // Unfit key times are replaced by even spacing: 3 values give 0, 0.5 and 1.
    if (!validKeyTimes(times, count)) {
        times.resize(count);
        for (size_t i = 0; i < count; ++i) {
            times[i] = static_cast<double>(i) / static_cast<double>(count - 1);
        }
    }
    const double fraction = easedFraction(time, duration);
    if (fraction <= times.front()) {
        // Blending a value with itself at 0 returns that value, so before the first key time the
        // first value is held, and after the last key time the last value is held.
        return interpolate(values.front(), values.front(), 0);
    }
    if (fraction >= times.back()) {
        return interpolate(values.back(), values.back(), 0);
    }
    // Walks forward to the last segment whose start the fraction has reached, stopping at segment
    // count - 2. Example: times 0, 0.5, 1 and fraction 0.7 give segment 1, span 0.5 and local 0.4.
    size_t segment = 0;
    while (segment + 1 < count - 1 && fraction >= times[segment + 1]) {
        ++segment;
    }
    const double span = times[segment + 1] - times[segment];
    // A zero span, from two equal key times, jumps to the segment's end value.
    double local = span > 0 ? (fraction - times[segment]) / span : 1.0;
    // A segment beyond the end of timingFunctions stays linear.
    if (segment < timingFunctions.size()) {
        local = timingFunctions[segment].evaluate(local);
    }
    return interpolate(values[segment], values[segment + 1], local);
}

std::shared_ptr<Animation> AnimationGroup::clone() const {
    // The copied group still shares its member pointers, so each member is cloned and the copy can
    // be changed without touching the original's members.
    auto copy = std::make_shared<AnimationGroup>(*this);
    for (auto& member : copy->animations) {
        if (member) {
            member = member->clone();
        }
    }
    return copy;
}

// Gathers every member's key paths in first-seen order, each path once.
std::vector<std::string> AnimationGroup::keyPaths() const {
    std::vector<std::string> paths;
    for (const auto& member : animations) {
        if (!member) {
            continue;
        }
        for (auto& path : member->keyPaths()) {
            if (std::find(paths.begin(), paths.end(), path) == paths.end()) {
                paths.push_back(std::move(path));
            }
        }
    }
    return paths;
}

std::optional<AnimationValue> AnimationGroup::valueAt(const std::string& path, double time, double duration,
                                                      const AnimationValue& model) const {
    // The group's timing function bends its clock: the eased fraction is turned back into seconds
    // on the group's timeline before members see it. With a duration of 0, groupTime is 0.
    const double groupTime = easedFraction(time, duration) * duration;
    std::optional<AnimationValue> result;
    for (const auto& member : animations) {
        if (!member) {
            continue;
        }
        // A member without its own duration runs for the whole group; a negative duration counts
        // as 0.
        const double memberDuration = std::max(0.0, member->duration.value_or(duration));
        // Outside its own time a member shows only if its fill mode holds that side, clamped to
        // the nearest end. Example: at group time 1.5 a member beginning at 2 gets -0.5, which
        // becomes 0 only under Backwards or Both.
        double local = groupTime - member->beginTime;
        if (local < 0) {
            if (!holdsBefore(member->fillMode)) {
                continue;
            }
            local = 0;
        } else if (local > memberDuration) {
            if (!holdsAfter(member->fillMode)) {
                continue;
            }
            local = memberDuration;
        }
        // Members are asked in order, so a later member that writes the path replaces an earlier
        // member's value.
        if (auto value = member->valueAt(path, local, memberDuration, model)) {
            result = std::move(value);
        }
    }
    return result;
}

}  // namespace platform
