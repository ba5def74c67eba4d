#pragma once

#include <optional>
#include <string>

namespace platform {

// The picture the desktop itself is set to show, as a file URL: on GNOME and the desktops built on
// it, the background setting (the dark variant while the desktop prefers dark). Nothing on other
// desktops, when the setting is missing or empty.
std::optional<std::string> configuredDesktopPictureURL();

// Whether $XDG_CURRENT_DESKTOP names GNOME or a desktop built on it.
bool onGnomeLikeDesktop();
// A string of the GNOME interface settings ("icon-theme"); nothing when the schema or key is missing.
std::optional<std::string> desktopInterfaceSetting(const char* key);

}  // namespace platform
