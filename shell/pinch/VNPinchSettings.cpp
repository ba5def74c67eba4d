/*
 * Reads, migrates and writes the pinch gesture mode kept in user defaults. read prefers a parsable
 * mode key and otherwise derives the mode from the enabled flag and finger count. store writes the
 * mode key and then, through writeLegacyKeys, both older keys from the same mode, so the three
 * agree after it.
 */
#include "shell/pinch/VNPinchSettings.h"

#include "platform/foundation/UserDefaults.h"
#include "shell/VNPreferenceKeys.h"

namespace VNPinchSettings {

namespace {
constexpr int kFourFingers = 4;
constexpr int kFiveFingers = 5;
}  // namespace

std::optional<GestureMode> modeForRawValue(const std::string& raw) { return gestureModeFromRawValue(raw); }

GestureMode read(const platform::UserDefaults& defaults) {
    if (auto stored = defaults.stringForKey(kPinchGestureModeKey)) {
        if (auto mode = gestureModeFromStoredValue(*stored)) {
            return *mode;
        }
    }
    const auto enabledObject = defaults.objectForKey(kPinchGestureEnabledKey);
    // A missing flag, or one that holds no boolean, counts as off.
    const bool enabled = enabledObject && enabledObject->boolValue().value_or(false);
    if (!enabled) {
        return GestureMode::off;
    }
    const auto countObject = defaults.objectForKey(kPinchGestureFingerCountKey);
    const auto count = countObject ? countObject->integerValue() : std::nullopt;
    // Any count but 4 gives five fingers; a stored 3, or no number at all, reads as fiveFinger.
    return count == kFourFingers ? GestureMode::fourFinger : GestureMode::fiveFinger;
}

void writeLegacyKeys(GestureMode mode, platform::UserDefaults& defaults) {
    defaults.set(kPinchGestureEnabledKey, platform::PropertyList(mode != GestureMode::off));
    defaults.set(kPinchGestureFingerCountKey,
                 platform::PropertyList(mode == GestureMode::fourFinger ? kFourFingers : kFiveFingers));
}

void migrate(platform::UserDefaults& defaults) {
    if (auto stored = defaults.stringForKey(kPinchGestureModeKey)) {
        if (auto mode = gestureModeFromStoredValue(*stored)) {
            // A label of the earlier popup stays stored as it is: it keeps being understood.
            writeLegacyKeys(*mode, defaults);
            return;
        }
    }
    // read always yields a mode, so a missing or unreadable mode key is replaced. For example,
    // enabled true with count 4 stores fourFinger.
    store(read(defaults), defaults);
}

void store(GestureMode mode, platform::UserDefaults& defaults) {
    defaults.set(kPinchGestureModeKey, platform::PropertyList(std::string(gestureModeRawValue(mode))));
    writeLegacyKeys(mode, defaults);
}

}  // namespace VNPinchSettings
