/*
 * Turns the touching fingers of each trackpad frame into an overlay reveal. processTouches() first
 * takes a baseline while recognizing, then starts a forward or reversed session once the mean
 * finger distance changes enough, or gives up on a swipe. continueProgress() maps the closing to a
 * raw progress, applyProgress() anchors and smooths it for the reveal, and release() picks 0 or 1.
 * All state lives in one State, which resetSession() clears except for the overlay's logical
 * progress.
 */
#include "shell/pinch/VNPinchRecognizer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using platform::Point;
using platform::Touch;

namespace {

constexpr int kFourFingers = 4;
constexpr const char* kFourFingerLabel = "四指";
constexpr const char* kFiveFingerLabel = "五指";

// Recognition thresholds, in fractions of the touchpad's size.
constexpr double kPinchStartDelta = 0.006;    // closing or spreading this much starts a session
constexpr double kSwipeMoveLimit = 0.04;      // the centroid moving this much first is a swipe
constexpr double kDegenerateDistance = 0.001;
// Closing the fingers by 1 / kProgressGain of the baseline distance takes the progress from 0 to 1.
constexpr double kProgressGain = 3.2;
constexpr double kVisibleProgress = 0.001;
constexpr double kTriggeredProgress = 0.08;
constexpr double kOpenOnReleaseProgress = 0.58;
constexpr double kAnchorDivisorFloor = 0.0001;

// Smoothing: each event closes 0.34 + 0.35·|gap| of the gap, within the limits below.
constexpr double kSmoothingSnap = 0.0001;
constexpr double kSmoothingBase = 0.34;
constexpr double kSmoothingSlope = 0.35;
constexpr double kSmoothingMaxFactor = 0.75;
constexpr double kSmoothingLimitFactor = 0.45;
constexpr double kSmoothingLimitFloor = 0.045;

// Release decision on an open overlay.
constexpr double kCloseDisplayedAtMost = 0.2;
constexpr double kCloseLagAtLeast = 0.12;
constexpr double kCloseProgressAtMost = 0.65;

constexpr uint32_t kMagnifyMomentumEnded = platform::phase::kEnded;

double clamp01(double value) { return std::min(std::max(value, 0.0), 1.0); }

std::string percent(double fraction) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", fraction * 100);
    return text;
}

// The progress measured from the anchor at which the overlay was armed.
double fromAnchor(double progress, double anchor) {
    // With no anchor, the progress passes through unchanged; otherwise the range above the anchor
    // is stretched to 0..1. With anchor 0.3, a progress of 0.65 gives 0.35 / 0.7 = 0.5, and
    // anything at or below the anchor gives 0. The divisor floor keeps an anchor of 1 from
    // dividing by zero.
    if (anchor <= 0) {
        return progress;
    }
    return anchor < progress ? clamp01((progress - anchor) / std::max(1 - anchor, kAnchorDivisorFloor)) : 0;
}

}  // namespace

Point VNPinchRecognizer::touchCentroid(const std::vector<Touch>& touches) {
    if (touches.empty()) {
        return {0, 0};
    }
    double x = 0;
    double y = 0;
    for (const auto& touch : touches) {
        x += touch.normalizedPosition.x;
        y += touch.normalizedPosition.y;
    }
    const double n = static_cast<double>(touches.size());
    return {x / n, y / n};
}

double VNPinchRecognizer::averageTouchDistance(const std::vector<Touch>& touches) {
    if (touches.size() < 2) {
        return 0;
    }
    const Point centre = touchCentroid(touches);
    double total = 0;
    for (const auto& touch : touches) {
        total += std::hypot(touch.normalizedPosition.x - centre.x, touch.normalizedPosition.y - centre.y);
    }
    return total / static_cast<double>(touches.size());
}

void VNPinchRecognizer::takeBaseline(double distance, Point centre, const std::string& label, int count) {
    state_.sessionStartDist = distance;
    state_.sessionStartCenter = centre;
    state_.sessionLabel = label;
    state_.lastValidCount = count;
}

void VNPinchRecognizer::giveUp() {
    state_.recognizing = false;
    state_.swipeDetected = true;
    state_.consumeGestureEvents = false;
}

void VNPinchRecognizer::processTouches(const std::vector<Touch>& touches) {
    auto& s = state_;
    const int n = static_cast<int>(touches.size());

    // The overlay's open state is read before the fingers on every frame, so a closed overlay
    // zeroes both progress values and any session then starts from 0.
    if (!reveal_.isOverlayOpen()) {
        s.displayedOverlayProgress = 0;
        s.currentOverlayLogicalProgress = 0;
    } else if (!s.sessionActive && !s.recognizing && s.currentOverlayLogicalProgress <= kVisibleProgress) {
        // An overlay opened by other means counts as fully shown.
        s.currentOverlayLogicalProgress = 1;
        s.displayedOverlayProgress = 1;
    }

    const bool allowed = isAllowedFingerCount(n);
    if (allowed) {
        // New fingers stop the release animation where it stands.
        reveal_.stopReleaseAnimation();
    }

    // A count outside the allowed set with fewer than two fingers counts as the fingers lifting,
    // and release() decides where the overlay ends.
    if (!allowed) {
        if (n < 2) {
            release();
            return;
        }
        if (!s.sessionActive) {
            s.consumeGestureEvents = false;
            return;
        }
        // The session survives a finger count that is not allowed; the label stays.
        const double d = averageTouchDistance(touches);
        s.consumeGestureEvents = true;
        // A change of count re-bases from the current progress and distance, so the different mean
        // distance of another finger count does not make the progress jump.
        if (n != s.lastValidCount) {
            s.frozenProgress = s.lastProgress;
            s.refDist = d;
            s.lastValidCount = n;
            return;
        }
        continueProgress(d);
        return;
    }

    const double d = averageTouchDistance(touches);
    const Point c = touchCentroid(touches);
    const std::string label = n == kFourFingers ? kFourFingerLabel : kFiveFingerLabel;

    // While recognizing, the first frame's distance and centroid are the baseline, and the tests
    // run in order. With a baseline of 0.100, a distance of 0.093 closes by 0.007 and starts a
    // forward session. A distance of 0.107 runs the overlay back only if it stands above 0.001. A
    // centroid moved 0.04 first gives up as a swipe.
    if (s.recognizing) {
        if (n != s.lastValidCount) {
            takeBaseline(d, c, label, n);
            return;
        }
        const double move = std::hypot(c.x - s.sessionStartCenter.x, c.y - s.sessionStartCenter.y);
        const double base = clamp01(s.currentOverlayLogicalProgress);
        if (s.sessionStartDist - d >= kPinchStartDelta) {
            startSession(SessionKind::forward, base, d);
            continueProgress(d);
        } else if (d - s.sessionStartDist >= kPinchStartDelta) {
            if (base > kVisibleProgress) {
                startSession(SessionKind::reversed, base, d);
            } else {
                giveUp();
            }
        } else if (move >= kSwipeMoveLimit) {
            giveUp();
        }
        return;
    }
    if (s.sessionActive) {
        if (n != s.lastValidCount) {
            s.frozenProgress = s.lastProgress;
            s.refDist = d;
            s.sessionLabel = label;
            s.lastValidCount = n;
            return;
        }
        continueProgress(d);
        return;
    }
    // After giveUp(), frames are ignored until the fingers lift and release() clears the state.
    if (s.swipeDetected) {
        return;
    }
    s.recognizing = true;
    s.consumeGestureEvents = false;
    takeBaseline(d, c, label, n);
}

void VNPinchRecognizer::startSession(SessionKind kind, double base, double distance) {
    auto& s = state_;
    s.sessionActive = true;
    s.recognizing = false;
    s.consumeGestureEvents = true;
    s.frozenProgress = base;
    s.lastProgress = base;
    // A session that starts with the overlay already past 0.08 counts as triggered, so the trigger
    // line is printed at most once per session.
    s.pinchTriggered = base > kTriggeredProgress;
    s.overlayProgressAnchor = 0;
    s.displayedOverlayProgress = base;
    s.sessionPeakInstantProgress = base;
    // From a hidden overlay, a forward session shows nothing yet, and applyProgress() arms the
    // reveal on the first progress; from a visible one, the reveal resumes at the base.
    if (kind == SessionKind::forward) {
        s.refDist = s.sessionStartDist;
        s.didShowOverlayThisGesture = s.gestureStartedWithVisibleOverlay = base > kVisibleProgress;
        if (base > kVisibleProgress) {
            reveal_.beginInteractiveShow(std::max(base, kVisibleProgress));
            reveal_.setInteractiveProgress(std::min(base, 1.0));
        }
        reveal_.print(s.sessionLabel + "开始");
    } else {
        // Progress is measured from the distance at which spreading began, so a growing distance
        // makes it fall from the base.
        s.refDist = distance;
        s.didShowOverlayThisGesture = s.gestureStartedWithVisibleOverlay = true;
        reveal_.beginInteractiveShow(std::max(base, kVisibleProgress));
        reveal_.setInteractiveProgress(std::min(base, 1.0));
        reveal_.print(s.sessionLabel + "开始(反向)");
    }
}

void VNPinchRecognizer::continueProgress(double distance) {
    auto& s = state_;
    // A baseline distance this small would blow up the ratio below, so no progress is taken.
    if (s.sessionStartDist <= kDegenerateDistance) {
        return;
    }
    // Example: baseline 0.10, refDist 0.10, distance 0.09 and frozen 0 give 0.01 / 0.10 × 3.2 =
    // 0.32.
    const double p = clamp01((s.refDist - distance) / s.sessionStartDist * kProgressGain + clamp01(s.frozenProgress));
    s.lastProgress = p;
    applyProgress(s.sessionLabel, p);
    if (s.didShowOverlayThisGesture && s.displayedOverlayProgress > kTriggeredProgress && !s.pinchTriggered) {
        s.pinchTriggered = true;
        reveal_.print(s.sessionLabel + "合拢触发 (" + percent(clamp01(s.displayedOverlayProgress)) + "%)");
    }
}

void VNPinchRecognizer::applyProgress(const std::string& label, double progress) {
    auto& s = state_;
    const double p = clamp01(progress);
    if (!s.didShowOverlayThisGesture) {
        // Armed at this finger position: the reveal starts from nothing here.
        s.displayedOverlayProgress = 0;
        s.didShowOverlayThisGesture = true;
        s.overlayProgressAnchor = p;
        s.currentOverlayLogicalProgress = 0;
        reveal_.beginInteractiveShow(kVisibleProgress);
        reveal_.setInteractiveProgress(0);
        reveal_.print(label + "合拢 " + percent(s.displayedOverlayProgress) + "%");
        return;
    }
    // Later frames are measured from the anchor and smoothed; the peak unsmoothed value is kept
    // for the release decision.
    const double q = fromAnchor(p, s.overlayProgressAnchor);
    s.sessionPeakInstantProgress = std::max(s.sessionPeakInstantProgress, q);
    const double smoothed = smoothedProgress(s.displayedOverlayProgress, q);
    s.displayedOverlayProgress = smoothed;
    s.currentOverlayLogicalProgress = smoothed;
    if (smoothed > 0) {
        reveal_.beginInteractiveShow(smoothed);
    }
    reveal_.setInteractiveProgress(clamp01(smoothed));
    reveal_.print(label + "合拢 " + percent(clamp01(smoothed)) + "%");
}

void VNPinchRecognizer::release() {
    auto& s = state_;
    if (!s.sessionActive) {
        resetSession();
        return;
    }
    // Without an overlay shown, the raw progress stands in for the logical one; q is the raw
    // progress measured from the anchor when there is one.
    const double current = clamp01(s.didShowOverlayThisGesture ? s.currentOverlayLogicalProgress : s.lastProgress);
    double q = clamp01(s.lastProgress);
    if (s.didShowOverlayThisGesture && s.overlayProgressAnchor > 0) {
        q = fromAnchor(q, s.overlayProgressAnchor);
    }
    double target;
    // A pinch from a hidden overlay opens it when any of the three values reached 0.58; one that
    // began on a visible overlay goes through shouldCloseOnRelease().
    if (!s.gestureStartedWithVisibleOverlay) {
        target = std::max({current, q, s.sessionPeakInstantProgress}) >= kOpenOnReleaseProgress ? 1 : 0;
    } else {
        target = shouldCloseOnRelease(current, q) ? 0 : 1;
    }
    // A shown overlay animates from where it is displayed; one never shown is either shown at 0
    // and animated to 1, or hidden at once.
    if (s.didShowOverlayThisGesture) {
        reveal_.startReleaseAnimation(s.displayedOverlayProgress, target);
    } else if (target == 1) {
        s.didShowOverlayThisGesture = true;
        s.displayedOverlayProgress = 0;
        reveal_.beginInteractiveShow(kVisibleProgress);
        reveal_.setInteractiveProgress(0);
        reveal_.startReleaseAnimation(0, 1);
    } else {
        s.currentOverlayLogicalProgress = 0;
        reveal_.setInteractiveProgress(0);
        reveal_.hideImmediately();
    }
    resetSession();
}

double VNPinchRecognizer::smoothedProgress(double current, double target) {
    const double c = clamp01(current);
    const double t = clamp01(target);
    const double gap = t - c;
    const double magnitude = std::fabs(gap);
    if (magnitude <= kSmoothingSnap) {
        return t;
    }
    // Example: from 0 toward 0.5, the factor is min(0.34 + 0.175, 0.75) = 0.515, so the step is
    // 0.2575; the limit max(0.225, 0.045) cuts it to 0.225, and the floor keeps small gaps
    // closing.
    double step = gap * std::min(kSmoothingBase + kSmoothingSlope * magnitude, kSmoothingMaxFactor);
    const double limit = std::max(kSmoothingLimitFactor * magnitude, kSmoothingLimitFloor);
    step = std::clamp(step, -limit, limit);
    return clamp01(c + step);
}

bool VNPinchRecognizer::shouldCloseOnRelease(double displayed, double progress) {
    const double d = clamp01(displayed);
    const double p = clamp01(progress);
    // Example: displayed 0.5 with progress 0.3 closes, since it runs 0.2 ahead and 0.3 ≤ 0.65;
    // displayed 0.5 with progress 0.45 stays open.
    return d <= kCloseDisplayedAtMost || (d - p >= kCloseLagAtLeast && p <= kCloseProgressAtMost);
}

void VNPinchRecognizer::resetSession() {
    const double overlayProgress = state_.currentOverlayLogicalProgress;
    state_ = State{};
    state_.currentOverlayLogicalProgress = overlayProgress;
}

bool VNPinchRecognizer::shouldSwallowMagnify(const platform::Event& event) const {
    // The momentum phase must equal the ended bit exactly, and a magnify event is swallowed only
    // while consumeGestureEvents is set.
    return state_.consumeGestureEvents && event.momentumPhase == kMagnifyMomentumEnded;
}
