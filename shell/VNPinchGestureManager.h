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
// Everything runs on the main loop. Progress lines and the tap's state go to standard output.
class VNPinchGestureManager {
public:
    using GestureMode = ::GestureMode;

    // Event types the tap asks for: gesture (29), magnify (30) and the two gesture bounds (61, 62).
    static constexpr platform::EventMask kGestureEventMask = 0x6000000060000000ull;
    static constexpr double kReleaseAnimationInterval = 1.0 / 60;

    static VNPinchGestureManager& shared();
    // Replaces the shared manager with a fresh one tied to the overlay window manager of now
    // (reset that one first when a test resets both).
    static void resetSharedForTesting();
    ~VNPinchGestureManager();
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
    bool isAllowedFingerCount(int count) const { return allowedFingerCounts.count(count) != 0; }

    // ---- accessibility polling and the gesture tap
    void startAccessibilityPolling();
    void stopAccessibilityPolling();
    bool isAccessibilityPolling() const { return accessibilityPollTimer != nullptr; }
    void pollAccessibility();
    void updateAccessibilityTrusted(bool trusted);
    bool startGestureEventTap();
    void removeGestureEventTap();
    // The tap's callback: the event to pass on, or nothing to drop it.
    std::optional<platform::Event> handleTapEvent(uint32_t type, const platform::Event& event);

    // ---- recognition and reveal
    void processTouches(const std::vector<platform::Touch>& touches);
    void applyProgress(const std::string& label, double progress);
    static double smoothedProgress(double current, double target);
    static bool shouldCloseOnRelease(double displayed, double progress);
    void startReleaseAnimation(double from, double to);
    void releaseAnimationStep();
    void handleReleaseAnimationTick();
    void resetSession();
    static platform::Point touchCentroid(const std::vector<platform::Touch>& touches);
    static double averageTouchDistance(const std::vector<platform::Touch>& touches);
    bool shouldSwallowMagnify(const platform::Event& event) const;
    void updateRecognizerMirror(const platform::Event& event);
    void resetRecognizerMirror();
    void logMirrorState(const std::string& tag);

    // Where printed lines go (standard output unless a test or benchmark says otherwise).
    void setOutputForTesting(std::ostream* out) { out_ = out; }

    std::shared_ptr<platform::EventTap> gestureEventTap;
    std::shared_ptr<platform::EventTapSource> gestureEventTapSource;
    VNOverlayWindowManager& overlayManager;
    platform::TimerRef releaseAnimationTimer;
    double releaseTargetProgress = 0;
    double releaseCurrentProgress = 0;
    bool didShowOverlayThisGesture = false;
    double overlayProgressAnchor = 0;
    double displayedOverlayProgress = 0;
    double currentOverlayLogicalProgress = 0;
    bool gestureStartedWithVisibleOverlay = false;
    double sessionPeakInstantProgress = 0;
    GestureMode gestureMode = GestureMode::off;
    std::set<int> allowedFingerCounts;
    platform::TimerRef accessibilityPollTimer;
    const double accessibilityPollInterval = 0.5;
    std::optional<bool> lastAccessibilityTrusted;
    bool pinchTriggered = false;
    bool consumeGestureEvents = false;
    int quorlField0x10 = 4;
    int quorlField0x88 = 2;
    int quorlField0x90 = 8;
    int quorlTouchCount = 0;
    std::string lastVennicStateLog;
    bool sessionActive = false;
    bool recognizing = false;
    bool swipeDetected = false;
    std::string sessionLabel;
    double frozenProgress = 0;
    double refDist = 0;
    double sessionStartDist = 0;
    double lastProgress = 0;
    platform::Point sessionStartCenter;
    int lastValidCount = 0;

private:
    VNPinchGestureManager();

    enum class SessionKind { forward, reversed };
    void startSession(SessionKind kind, double base, double distance);
    void continueProgress(double distance);
    void release();
    void takeBaseline(double distance, platform::Point centre, const std::string& label, int count);
    void giveUp();
    bool overlayIsOpen() const;
    void print(const std::string& line);

    std::ostream* out_;
};
