#pragma once

#include <optional>
#include <variant>

#include "platform/base/Color.h"
#include "platform/base/Geometry.h"
#include "platform/base/Transform.h"

namespace platform {

// A value an animation can carry for one key path.
using AnimationValue = std::variant<double, Point, Size, Rect, Transform, Color>;

// Component-wise blend at `t` (0 gives `from`, 1 gives `to`); nothing when the two hold different
// kinds, so a mistyped animation leaves its property alone instead of showing garbage.
std::optional<AnimationValue> interpolate(const AnimationValue& from, const AnimationValue& to, double t);

}  // namespace platform
