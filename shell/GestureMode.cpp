/*
 * Translates gesture modes through one table to the raw string stored in preferences, a
 * localization key and a legacy label, and back again. Stored values are matched against raw
 * strings first and legacy labels second.
 */
#include "shell/GestureMode.h"

#include "catalogue/VNLocalizedText.h"

namespace {

struct ModeEntry {
    GestureMode mode;
    const char* rawValue;
    const char* titleKey;
    // What the earlier popup stored for this mode: its own (Chinese) item title.
    const char* legacyLabel;
};

// Each mode has one row, and the rawValue and legacyLabel values are all distinct, so a lookup in
// either direction finds one row.
constexpr ModeEntry kEntries[] = {
    {GestureMode::off, "off", "gesture.mode.off", "关闭"},
    {GestureMode::fourFinger, "fourFinger", "gesture.mode.four", "四指捏合"},
    {GestureMode::fiveFinger, "fiveFinger", "gesture.mode.five", "五指捏合"},
    {GestureMode::fourOrFiveFingers, "fourOrFiveFingers", "gesture.mode.four_or_five", "四指或者五指捏合"},
};

const ModeEntry& entryFor(GestureMode mode) {
    for (const auto& entry : kEntries) {
        if (entry.mode == mode) {
            return entry;
        }
    }
    // An enum value with no row falls back to the off row.
    return kEntries[0];
}

}  // namespace

const char* gestureModeRawValue(GestureMode mode) { return entryFor(mode).rawValue; }

std::optional<GestureMode> gestureModeFromRawValue(const std::string& raw) {
    for (const auto& entry : kEntries) {
        if (raw == entry.rawValue) {
            return entry.mode;
        }
    }
    // Legacy labels are not accepted here; only gestureModeFromStoredValue reads them.
    return std::nullopt;
}

std::optional<GestureMode> gestureModeFromStoredValue(const std::string& stored) {
    if (auto mode = gestureModeFromRawValue(stored)) {
        return mode;
    }
    for (const auto& entry : kEntries) {
        if (stored == entry.legacyLabel) {
            return entry.mode;
        }
    }
    return std::nullopt;
}

std::string gestureModeLocalizedTitle(GestureMode mode) { return localizedText(entryFor(mode).titleKey); }

std::set<int> gestureModeFingerCounts(GestureMode mode) {
    switch (mode) {
    case GestureMode::fourFinger:
        return {4};
    case GestureMode::fiveFinger:
        return {5};
    case GestureMode::fourOrFiveFingers:
        return {4, 5};
    case GestureMode::off:
        break;
    }
    // Off needs no fingers and gives an empty set.
    return {};
}
