#pragma once

#include <algorithm>
#include <cmath>

namespace platform {

// Coordinates are doubles in points; y grows upwards, as on the desktop the launcher was designed for,
// so a rect's origin is its lower-left corner.

struct Point {
    double x = 0;
    double y = 0;

    constexpr Point() = default;
    constexpr Point(double x, double y) : x(x), y(y) {}

    constexpr Point operator+(const Point& o) const { return {x + o.x, y + o.y}; }
    constexpr Point operator-(const Point& o) const { return {x - o.x, y - o.y}; }
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;

    constexpr Size() = default;
    constexpr Size(double width, double height) : width(width), height(height) {}

    bool operator==(const Size&) const = default;
};

// Distances to move each edge inwards; negative values grow the rect.
struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;

    bool operator==(const EdgeInsets&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(Point origin, Size size) : origin(origin), size(size) {}
    constexpr Rect(double x, double y, double width, double height) : origin(x, y), size(width, height) {}

    // A rect given with a negative width or height covers the same area as its flipped form; the edge
    // accessors below always answer for that standardised form.
    Rect standardized() const;

    double minX() const { return std::min(origin.x, origin.x + size.width); }
    double maxX() const { return std::max(origin.x, origin.x + size.width); }
    double midX() const { return origin.x + size.width / 2; }
    double minY() const { return std::min(origin.y, origin.y + size.height); }
    double maxY() const { return std::max(origin.y, origin.y + size.height); }
    double midY() const { return origin.y + size.height / 2; }
    double width() const { return std::fabs(size.width); }
    double height() const { return std::fabs(size.height); }
    Point center() const { return {midX(), midY()}; }

    bool isEmpty() const { return size.width == 0 || size.height == 0; }

    // Half-open: the minimum edges belong to the rect, the maximum edges do not, so rects that tile a
    // plane never both claim a point on their shared edge.
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    bool contains(const Rect& r) const;
    bool intersects(const Rect& r) const;

    // Empty rect at the origin when the two do not overlap.
    Rect intersection(const Rect& r) const;
    Rect unionWith(const Rect& r) const;

    Rect insetBy(double dx, double dy) const;
    Rect inset(const EdgeInsets& insets) const;
    Rect offsetBy(double dx, double dy) const { return {origin.x + dx, origin.y + dy, size.width, size.height}; }

    bool operator==(const Rect&) const = default;
};

}  // namespace platform
