/*
 * Tracks each trackpad event's touching fingers in field0x88_, field0x90_ and a finger count:
 * update() moves them, reset() restores their starting values, and both print the state through
 * log(). log() hands a line to the callback only when the formatted line differs from the previous
 * one.
 */
#include "shell/pinch/VNPinchDiagnosticMirror.h"

namespace {

constexpr int kMirrorIdle = 2;
constexpr int kMirrorTracking = 3;
constexpr int kMirrorEnded = 8;
constexpr int kMirrorBegan = 1;
constexpr int kTrackedFingers = 4;

}  // namespace

void VNPinchDiagnosticMirror::update(const platform::Event& event) {
    const auto touching = event.touchesMatching(platform::touchphase::kTouching);
    const auto moved = event.touchesMatching(platform::touchphase::kMoved);
    const bool ended = (event.phase & platform::phase::kEnded) != 0;
    // With no finger touching, the state resets only when the event has no phase or carries the
    // ended bit; any other phase leaves it as it is.
    if (touching.empty()) {
        if (event.phase == platform::phase::kNone || ended) {
            reset();
        }
        return;
    }
    const int n = static_cast<int>(touching.size());
    if (n > 2 && field0x88_ == kMirrorIdle && field0x90_ == kMirrorEnded) {
        field0x90_ = kMirrorBegan;
    }
    if (field0x88_ == kMirrorIdle && n >= kTrackedFingers) {
        field0x88_ = kMirrorTracking;
        touchCount_ = n;
    }
    if (field0x88_ != kMirrorTracking) {
        if (n <= 2) {
            field0x88_ = kMirrorIdle;
        }
        return;
    }
    // A change of finger count while tracking only records the new count, and nothing is logged
    // for this event.
    if (touchCount_ != n) {
        touchCount_ = n;
        return;
    }
    if (moved.empty() && ended) {
        field0x90_ = kMirrorEnded;
    }
    log("gesture");
}

void VNPinchDiagnosticMirror::reset() {
    field0x88_ = kMirrorIdle;
    field0x90_ = kMirrorEnded;
    touchCount_ = 0;
    log("reset");
}

void VNPinchDiagnosticMirror::log(const std::string& tag) {
    const std::string line = tag + " s10=" + std::to_string(field0x10_) + " s88=" + std::to_string(field0x88_) +
                             " s90=" + std::to_string(field0x90_) + " tc=" + std::to_string(touchCount_);
    if (line != lastLine_) {
        if (print_) print_(line);
        lastLine_ = line;
    }
}
