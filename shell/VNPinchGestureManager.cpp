#include "shell/VNPinchGestureManager.h"

#include <memory>

#include "overlay/VNOverlayWindowManager.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/VNPreferenceKeys.h"

namespace {

constexpr int kFourFingers = 4;
constexpr int kFiveFingers = 5;

std::set<int> fingerCountsFor(VNPinchGestureManager::GestureMode mode) {
    using Mode = VNPinchGestureManager::GestureMode;
    switch (mode) {
    case Mode::fourFinger:
        return {kFourFingers};
    case Mode::fiveFinger:
        return {kFiveFingers};
    case Mode::fourOrFiveFingers:
        return {kFourFingers, kFiveFingers};
    case Mode::off:
        break;
    }
    return {};
}

std::unique_ptr<VNPinchGestureManager>& sharedManager() {
    static auto* manager = new std::unique_ptr<VNPinchGestureManager>();
    return *manager;
}

}  // namespace

VNPinchGestureManager& VNPinchGestureManager::shared() {
    auto& manager = sharedManager();
    if (!manager) manager.reset(new VNPinchGestureManager());
    return *manager;
}

void VNPinchGestureManager::resetSharedForTesting() { sharedManager().reset(); }

VNPinchGestureManager::VNPinchGestureManager() : overlayManager(VNOverlayWindowManager::shared()) {}

std::optional<VNPinchGestureManager::GestureMode> VNPinchGestureManager::gestureModeForRawValue(
    const std::string& raw) {
    if (raw == "off") return GestureMode::off;
    if (raw == "fourFinger") return GestureMode::fourFinger;
    if (raw == "fiveFinger") return GestureMode::fiveFinger;
    if (raw == "fourOrFiveFingers") return GestureMode::fourOrFiveFingers;
    return std::nullopt;
}

void VNPinchGestureManager::startAccessibilityPolling() { accessibilityPolling_ = true; }

void VNPinchGestureManager::stopAccessibilityPolling() { accessibilityPolling_ = false; }

void VNPinchGestureManager::applyGestureSettings(bool) {
    const auto stored = platform::UserDefaults::standard().stringForKey(kPinchGestureModeKey);
    const auto mode = stored ? gestureModeForRawValue(*stored) : std::nullopt;
    gestureMode = mode.value_or(GestureMode::off);
    allowedFingerCounts = fingerCountsFor(gestureMode);
    if (gestureMode == GestureMode::off) {
        stop();
        return;
    }
    startAccessibilityPolling();
}

void VNPinchGestureManager::stop() {
    stopAccessibilityPolling();
    overlayManager.setInteractiveProgress(0);
    overlayManager.hideImmediately();
}
