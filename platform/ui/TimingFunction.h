#pragma once

namespace platform {

// A cubic Bezier easing curve from (0, 0) to (1, 1) with two control points, mapping the elapsed
// fraction of an animation to the fraction of its change that is shown.
class TimingFunction {
public:
    constexpr TimingFunction() = default;
    constexpr TimingFunction(double x1, double y1, double x2, double y2) : x1_(x1), y1_(y1), x2_(x2), y2_(y2) {}

    static constexpr TimingFunction linear() { return {0, 0, 1, 1}; }
    static constexpr TimingFunction easeInEaseOut() { return {0.42, 0, 0.58, 1}; }
    static constexpr TimingFunction easeOut() { return {0, 0, 0.58, 1}; }

    // Fractions outside 0...1 (and NaN) are clamped first, so the curve never overshoots the ends.
    double evaluate(double fraction) const;

    double x1() const { return x1_; }
    double y1() const { return y1_; }
    double x2() const { return x2_; }
    double y2() const { return y2_; }

    bool operator==(const TimingFunction&) const = default;

private:
    double x1_ = 0, y1_ = 0, x2_ = 1, y2_ = 1;
};

}  // namespace platform
