#pragma once

#include "platform/base/Geometry.h"

namespace platform {

// An affine transform mapping (x, y) to (a*x + c*y + tx, b*x + d*y + ty).
struct Transform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static constexpr Transform identity() { return {}; }
    static Transform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static Transform scale(double s) { return scale(s, s); }
    static Transform translation(double dx, double dy) { return {1, 0, 0, 1, dx, dy}; }
    static Transform rotation(double radians);
    // Scales while keeping `anchor` where it is, the way a view grows about its centre.
    static Transform scale(double sx, double sy, Point anchor);

    // This transform first, then `next`.
    Transform concat(const Transform& next) const;
    Transform inverted() const;  // identity when the transform cannot be inverted

    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // The smallest rect holding the transformed corners.
    Rect apply(const Rect& r) const;

    bool isIdentity() const { return *this == identity(); }
    bool operator==(const Transform&) const = default;
};

}  // namespace platform
