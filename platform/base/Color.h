/*
 * Holds a colour as four doubles, with constexpr factories for common shades and equality member
 * by member.
 */
#pragma once

namespace platform {

// Straight (not premultiplied) RGBA components in 0...1.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;

    static constexpr Color rgb(double r, double g, double b, double a = 1) { return {r, g, b, a}; }
    static constexpr Color white(double level, double a = 1) { return {level, level, level, a}; }
    // Transparent black, the same value as a default-constructed Color, so the two compare equal.
    static constexpr Color clear() { return {0, 0, 0, 0}; }
    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color whiteColor() { return {1, 1, 1, 1}; }

    // Only alpha is replaced, and nothing is clamped, so values outside 0...1 pass through.
    constexpr Color withAlpha(double a) const { return {red, green, blue, a}; }

    bool operator==(const Color&) const = default;
};

}  // namespace platform
