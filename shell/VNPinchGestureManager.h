#pragma once

#include <optional>
#include <set>
#include <string>

class VNOverlayWindowManager;

// The four-or-five-finger pinch that reveals the overlay. What start-up needs of it is here: the
// shared instance (which brings the overlay window manager up with it), the accessibility polling
// switch and the applying of the stored gesture mode. With the mode "off", the registered default,
// applying it stops everything again, so nothing runs until the user picks a pinch mode.
class VNPinchGestureManager {
public:
    enum class GestureMode { off, fourFinger, fiveFinger, fourOrFiveFingers };

    static VNPinchGestureManager& shared();
    // Replaces the shared manager with a fresh one tied to the overlay window manager of now
    // (reset that one first when a test resets both).
    static void resetSharedForTesting();

    // The stored raw value's mode; nothing for any other text.
    static std::optional<GestureMode> gestureModeForRawValue(const std::string& raw);

    void startAccessibilityPolling();
    void stopAccessibilityPolling();
    bool isAccessibilityPolling() const { return accessibilityPolling_; }

    // Reads `pinchGestureMode` and applies it; "off" (or an unknown value) stops recognition.
    void applyGestureSettings(bool promptIfNeeded);
    // Stops recognition and hides an interactively shown overlay at once.
    void stop();

    bool isAllowedFingerCount(int count) const { return allowedFingerCounts.count(count) != 0; }

    VNOverlayWindowManager& overlayManager;
    GestureMode gestureMode = GestureMode::off;
    std::set<int> allowedFingerCounts;
    const double accessibilityPollInterval = 0.5;

private:
    VNPinchGestureManager();

    bool accessibilityPolling_ = false;
};
