/*
 * Implements the Rect operations that need more than one line. Each works on the standardised
 * edges, so a negative size behaves like its flipped form.
 */
#include "platform/base/Geometry.h"

namespace platform {

Rect Rect::standardized() const {
    return {minX(), minY(), width(), height()};
}

// Unlike the half-open point test, this is closed on every edge, so a rect contains itself.
bool Rect::contains(const Rect& r) const {
    return r.minX() >= minX() && r.maxX() <= maxX() && r.minY() >= minY() && r.maxY() <= maxY();
}

bool Rect::intersects(const Rect& r) const {
    return !intersection(r).isEmpty();
}

Rect Rect::intersection(const Rect& r) const {
    const double x0 = std::max(minX(), r.minX());
    const double x1 = std::min(maxX(), r.maxX());
    const double y0 = std::max(minY(), r.minY());
    const double y1 = std::min(maxY(), r.maxY());
    // Rects that only touch along an edge produce zero width here, so intersects() is false for
    // neighbours.
    if (x1 <= x0 || y1 <= y0) {
        return {};
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect Rect::unionWith(const Rect& r) const {
    // The empty rect's origin is ignored, so a far-away empty rect cannot stretch the union.
    if (isEmpty()) {
        return r.standardized();
    }
    if (r.isEmpty()) {
        return standardized();
    }
    const double x0 = std::min(minX(), r.minX());
    const double y0 = std::min(minY(), r.minY());
    return {x0, y0, std::max(maxX(), r.maxX()) - x0, std::max(maxY(), r.maxY()) - y0};
}

Rect Rect::insetBy(double dx, double dy) const {
    const Rect s = standardized();
    // Each axis loses twice its inset: a width of 10 inset by 6 clamps to 0, yet the origin still
    // moves by 6.
    return {s.origin.x + dx, s.origin.y + dy, std::max(0.0, s.size.width - 2 * dx), std::max(0.0, s.size.height - 2 * dy)};
}

Rect Rect::inset(const EdgeInsets& in) const {
    // y grows upwards, so the bottom inset moves the origin and the top inset only shrinks the height.
    const Rect s = standardized();
    return {s.origin.x + in.left, s.origin.y + in.bottom, std::max(0.0, s.size.width - in.left - in.right),
            std::max(0.0, s.size.height - in.top - in.bottom)};
}

}  // namespace platform
