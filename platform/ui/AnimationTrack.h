#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Animation.h"

namespace platform {

// The keyed animations of one object (a layer, a view without a layer, a window) and the rules that
// turn them into presentation values at the clock's current time.
//
// An animation counts as ended when its time is up or when it is removed (replaced under its key,
// removed by key or with all others, or dropped with its owner); at that moment the transactions
// and animation groups it was started in are told, and its onStop runs on a later turn. A finished
// animation is removed from the track unless it asked to stay.
class AnimationTrack {
public:
    using Lookup = std::function<std::optional<AnimationValue>(const std::string& keyPath)>;
    using Store = std::function<void(const std::string& keyPath, const AnimationValue& value)>;

    AnimationTrack();
    ~AnimationTrack();
    AnimationTrack(const AnimationTrack&) = delete;
    AnimationTrack& operator=(const AnimationTrack&) = delete;

    // Adds a copy of `animation`. A non-empty key replaces the animation under that key. A basic
    // animation without a start value starts from `presentation`'s value for its key path, so a
    // replaced animation hands over without a jump.
    void add(const Animation& animation, const std::string& key, const Lookup& presentation);
    void remove(const std::string& key);
    void removeAll();

    // Runs whenever the track gains its first animation (true) or loses its last one (false), so an
    // owner keeps count of what animates without looking through every track it holds.
    void setOnActivityChanged(std::function<void(bool active)> onChanged);

    std::shared_ptr<const Animation> animationForKey(const std::string& key) const;
    std::vector<std::string> keys() const;
    bool empty() const;

    // Writes, through `store`, the value each animation shows now over the `model` values, in the
    // order the animations were added (a later one wins on the same key path). Values of the wrong
    // kind for a property are skipped.
    void apply(const Lookup& model, const Store& store) const;

private:
    struct Impl;
    // Takes out the animation under `key` without telling the owner.
    void removeQuietly(const std::string& key);
    std::shared_ptr<Impl> impl_;
};

}  // namespace platform
