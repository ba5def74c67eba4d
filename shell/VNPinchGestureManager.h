#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/base/Geometry.h"
#include "platform/runloop/Timer.h"
#include "platform/ui/Event.h"
#include "shell/GestureMode.h"
#include "shell/pinch/VNPinchDiagnosticMirror.h"
#include "shell/pinch/VNPinchRecognizer.h"
#include "shell/pinch/VNPinchReleaseAnimator.h"
#include "shell/pinch/VNTouchpadAccessPoller.h"

class VNOverlayWindowManager;

namespace platform {
class EventTap;
class EventTapSource;
class UserDefaults;
}  // namespace platform

// The four-or-five-finger pinch that summons the overlay. It applies the stored gesture mode, polls
// whether the touchpad may be read while a pinch mode is set, keeps the gesture tap while it may,
// and turns the fingers' mean distance into the overlay's interactive reveal: closing fingers show
// it, spreading fingers on an open overlay hide it, and on release it animates the rest of the way.
//
// It is the face of four parts: the stored setting (VNPinchSettings), the touchpad-access poller,
// the recogniser (touch frames in, progress out) and the release animator. Its read-only accessors
// show where each stands. Everything runs on the main loop. Progress lines and the tap's state go to
// standard output.
class VNPinchGestureManager : private VNPinchReveal {
public:
    using GestureMode = ::GestureMode;
    using State = VNPinchRecognizer::State;

    // Event types the tap asks for: gesture (29), magnify (30) and the two gesture bounds (61, 62).
    static constexpr platform::EventMask kGestureEventMask = 0x6000000060000000ull;
    static constexpr double kReleaseAnimationInterval = VNPinchReleaseAnimator::kInterval;
    static constexpr double accessibilityPollInterval = VNTouchpadAccessPoller::kInterval;

    static VNPinchGestureManager& shared();
    // Replaces the shared manager with a fresh one tied to the overlay window manager of now
    // (reset that one first when a test resets both).
    static void resetSharedForTesting();
    ~VNPinchGestureManager() override;
    VNPinchGestureManager(const VNPinchGestureManager&) = delete;
    VNPinchGestureManager& operator=(const VNPinchGestureManager&) = delete;

    // ---- the gesture mode setting
    static std::optional<GestureMode> gestureModeForRawValue(const std::string& raw);
    static GestureMode readGestureMode(const platform::UserDefaults& defaults);
    static void writeLegacyGestureKeys(GestureMode mode, platform::UserDefaults& defaults);
    void migrateLegacyGestureDefaults();
    void setGestureMode(GestureMode mode, bool prompt);
    void applyGestureSettings(bool promptIfNeeded);
    // Stops recognition and hides the overlay at once.
    void stop();
    bool isAllowedFingerCount(int count) const { return recognizer_.isAllowedFingerCount(count); }
    GestureMode gestureMode() const { return gestureMode_; }
    const std::set<int>& allowedFingerCounts() const { return recognizer_.allowedFingerCounts(); }

    // ---- accessibility polling and the gesture tap
    void startAccessibilityPolling() { poller_.start(); }
    void stopAccessibilityPolling() { poller_.stop(); }
    bool isAccessibilityPolling() const { return poller_.isPolling(); }
    void pollAccessibility() { poller_.poll(); }
    void updateAccessibilityTrusted(bool trusted) { poller_.record(trusted); }
    bool startGestureEventTap();
    void removeGestureEventTap();
    // The tap's callback: the event to pass on, or nothing to drop it.
    std::optional<platform::Event> handleTapEvent(uint32_t type, const platform::Event& event);
    const std::shared_ptr<platform::EventTap>& gestureEventTap() const { return gestureEventTap_; }
    const std::shared_ptr<platform::EventTapSource>& gestureEventTapSource() const { return gestureEventTapSource_; }
    const platform::TimerRef& accessibilityPollTimer() const { return poller_.timer(); }
    const std::optional<bool>& lastAccessibilityTrusted() const { return poller_.lastTrusted(); }

    // ---- recognition and reveal
    void processTouches(const std::vector<platform::Touch>& touches) { recognizer_.processTouches(touches); }
    void applyProgress(const std::string& label, double progress) { recognizer_.applyProgress(label, progress); }
    static double smoothedProgress(double current, double target) {
        return VNPinchRecognizer::smoothedProgress(current, target);
    }
    static bool shouldCloseOnRelease(double displayed, double progress) {
        return VNPinchRecognizer::shouldCloseOnRelease(displayed, progress);
    }
    void startReleaseAnimation(double from, double to) override { release_.start(from, to); }
    void releaseAnimationStep() { release_.step(); }
    void handleReleaseAnimationTick() { release_.step(); }
    void resetSession() { recognizer_.resetSession(); }
    static platform::Point touchCentroid(const std::vector<platform::Touch>& touches) {
        return VNPinchRecognizer::touchCentroid(touches);
    }
    static double averageTouchDistance(const std::vector<platform::Touch>& touches) {
        return VNPinchRecognizer::averageTouchDistance(touches);
    }
    bool shouldSwallowMagnify(const platform::Event& event) const { return recognizer_.shouldSwallowMagnify(event); }
    void updateRecognizerMirror(const platform::Event& event) { mirror_.update(event); }
    void resetRecognizerMirror() { mirror_.reset(); }

    VNOverlayWindowManager& overlayManager() const { return overlayManager_; }
    const platform::TimerRef& releaseAnimationTimer() const { return release_.timer(); }
    double releaseTargetProgress() const { return release_.target(); }
    double releaseCurrentProgress() const { return release_.current(); }
    // The recogniser's state: sessionActive, lastProgress, currentOverlayLogicalProgress and the rest.
    const State& recognition() const { return recognizer_.state(); }
    const VNPinchDiagnosticMirror& mirror() const { return mirror_; }

    // Where printed lines go (standard output unless a test or benchmark says otherwise).
    void setOutputForTesting(std::ostream* out) { out_ = out; }
    State& recognitionForTesting() { return recognizer_.stateForTesting(); }

private:
    VNPinchGestureManager();

    // VNPinchReveal: the recogniser drives the overlay window manager through these.
    bool isOverlayOpen() const override;
    void beginInteractiveShow(double progress) override;
    void setInteractiveProgress(double progress) override;
    void hideImmediately() override;
    void stopReleaseAnimation() override { release_.stop(); }
    void print(const std::string& line) override;

    void releaseStepped(double progress);
    void releaseFinished(double target);
    void accessibilityPolled(bool trusted);

    VNOverlayWindowManager& overlayManager_;
    std::shared_ptr<platform::EventTap> gestureEventTap_;
    std::shared_ptr<platform::EventTapSource> gestureEventTapSource_;
    GestureMode gestureMode_ = GestureMode::off;
    VNPinchRecognizer recognizer_;
    VNPinchReleaseAnimator release_;
    VNTouchpadAccessPoller poller_;
    VNPinchDiagnosticMirror mirror_;
    std::ostream* out_;
};
