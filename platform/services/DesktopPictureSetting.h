#pragma once

#include <optional>
#include <string>

namespace platform {

// The picture the desktop itself is set to show, as a file URL: on GNOME and the desktops built on
// it, the background setting (the dark variant while the desktop prefers dark). Nothing on other
// desktops, when the setting is missing or empty.
std::optional<std::string> configuredDesktopPictureURL();

}  // namespace platform
