/*
 * Builds and combines affine transforms with points as row vectors multiplied on the left, which
 * is why concat multiplies this matrix by the argument and applies this transform first.
 */
#include "platform/base/Transform.h"

#include <algorithm>
#include <cmath>

namespace platform {

Transform Transform::rotation(double radians) {
    const double cs = std::cos(radians);
    const double sn = std::sin(radians);
    // A quarter turn maps (1, 0) to (0, 1).
    return {cs, sn, -sn, cs, 0, 0};
}

Transform Transform::scale(double sx, double sy, Point anchor) {
    // Moves the anchor to the origin, scales, and moves it back: scale(2, 2, {10, 10}) keeps (10,
    // 10) where it is and sends (11, 10) to (12, 10).
    return translation(-anchor.x, -anchor.y).concat(scale(sx, sy)).concat(translation(anchor.x, anchor.y));
}

Transform Transform::concat(const Transform& n) const {
    return {a * n.a + b * n.c,        a * n.b + b * n.d,        c * n.a + d * n.c,
            c * n.b + d * n.d,        tx * n.a + ty * n.c + n.tx, tx * n.b + ty * n.d + n.ty};
}

Transform Transform::inverted() const {
    const double det = a * d - b * c;
    // Also catches an infinite or NaN determinant, which would give a non-finite inverse.
    if (det == 0 || !std::isfinite(det)) {
        return identity();
    }
    return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
}

Rect Transform::apply(const Rect& r) const {
    const Point corners[4] = {apply(Point{r.minX(), r.minY()}), apply(Point{r.maxX(), r.minY()}),
                              apply(Point{r.minX(), r.maxY()}), apply(Point{r.maxX(), r.maxY()})};
    double x0 = corners[0].x, x1 = corners[0].x, y0 = corners[0].y, y1 = corners[0].y;
    for (const Point& p : corners) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace platform
