#pragma once

#include <optional>
#include <string>

#include "shell/GestureMode.h"

namespace platform {
class UserDefaults;
}

// The stored gesture mode: the mode key, the labels an earlier settings popup stored there, and the
// two older keys (enabled, finger count) that are still written as mirrors of the mode.
namespace VNPinchSettings {

std::optional<GestureMode> modeForRawValue(const std::string& raw);
// The stored mode, else the one the older keys give; never none.
GestureMode read(const platform::UserDefaults& defaults);
void writeLegacyKeys(GestureMode mode, platform::UserDefaults& defaults);
// Brings the stored keys in line: a readable mode key is kept as stored and mirrored; otherwise the
// mode the older keys give is stored.
void migrate(platform::UserDefaults& defaults);
// Stores `mode` and its mirrors.
void store(GestureMode mode, platform::UserDefaults& defaults);

}  // namespace VNPinchSettings
