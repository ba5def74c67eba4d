#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>

// The pinch setting: whether the pinch is recognised and with how many fingers. It is stored as its
// raw value under `pinchGestureMode`; the labels an earlier settings popup stored are still read.
enum class GestureMode { off, fourFinger, fiveFinger, fourOrFiveFingers };

// Every mode in the order the settings window lists them.
inline constexpr std::array<GestureMode, 4> kAllGestureModes = {
    GestureMode::off, GestureMode::fourFinger, GestureMode::fiveFinger, GestureMode::fourOrFiveFingers};

// "off", "fourFinger", "fiveFinger" or "fourOrFiveFingers".
const char* gestureModeRawValue(GestureMode mode);
// The four raw values only, matched exactly.
std::optional<GestureMode> gestureModeFromRawValue(const std::string& raw);
// A raw value, else one of the earlier popup's labels (exactly as it stored them); else nothing.
std::optional<GestureMode> gestureModeFromStoredValue(const std::string& stored);
// The mode's title in the user's language.
std::string gestureModeLocalizedTitle(GestureMode mode);
// The finger counts a pinch of this mode may use; empty for off.
std::set<int> gestureModeFingerCounts(GestureMode mode);
