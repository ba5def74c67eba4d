#include "platform/ui/TimingFunction.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

constexpr int kNewtonIterations = 8;
constexpr int kBisectionIterations = 60;
constexpr double kEpsilon = 1e-9;

// One coordinate of the curve at parameter t, with end points 0 and 1 and control values p1, p2.
double bezier(double t, double p1, double p2) {
    const double u = 1 - t;
    return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
}

double bezierSlope(double t, double p1, double p2) {
    const double u = 1 - t;
    return 3 * u * u * p1 + 6 * u * t * (p2 - p1) + 3 * t * t * (1 - p2);
}

}  // namespace

double TimingFunction::evaluate(double fraction) const {
    if (!(fraction > 0)) {
        return 0;
    }
    if (fraction >= 1) {
        return 1;
    }
    if (x1_ == y1_ && x2_ == y2_) {
        return fraction;
    }
    // Find the curve parameter whose x is the fraction: Newton first, bisection when the slope is flat.
    double t = fraction;
    for (int i = 0; i < kNewtonIterations; ++i) {
        const double error = bezier(t, x1_, x2_) - fraction;
        if (std::fabs(error) < kEpsilon) {
            return bezier(t, y1_, y2_);
        }
        const double slope = bezierSlope(t, x1_, x2_);
        if (std::fabs(slope) < 1e-6) {
            break;
        }
        t -= error / slope;
        if (t < 0 || t > 1) {
            break;
        }
    }
    double lo = 0, hi = 1;
    t = fraction;
    for (int i = 0; i < kBisectionIterations; ++i) {
        const double x = bezier(t, x1_, x2_);
        if (std::fabs(x - fraction) < kEpsilon) {
            break;
        }
        if (x < fraction) {
            lo = t;
        } else {
            hi = t;
        }
        t = (lo + hi) / 2;
    }
    return std::clamp(bezier(t, y1_, y2_), 0.0, 1.0);
}

}  // namespace platform
