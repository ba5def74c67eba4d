#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/base/Geometry.h"
#include "platform/base/Image.h"
#include "platform/foundation/PropertyList.h"

namespace platform {

// The window server's list of windows and its capture of single windows. Linux has no shared window
// list of this kind, so the list is empty and captures give nothing; tests inject entries to drive the
// callers' matching rules. Each entry is a dictionary with these keys.
inline constexpr const char* kCGWindowOwnerPID = "kCGWindowOwnerPID";  // integer
inline constexpr const char* kCGWindowName = "kCGWindowName";          // string
inline constexpr const char* kCGWindowNumber = "kCGWindowNumber";      // integer
inline constexpr const char* kCGWindowBounds = "kCGWindowBounds";      // dictionary X, Y, Width, Height
// Window bounds use the top-left corner of the primary screen as origin, y growing downwards.

// On-screen windows, front to back; nothing when the window server gives no list.
std::optional<std::vector<PropertyList>> copyOnScreenWindowList();

// This process's connection to the window server.
int32_t mainWindowServerConnection();

// Captures the given windows into images; nothing when the server refuses or knows no such window.
std::optional<std::vector<ImageRef>> captureWindowList(int32_t connection, const std::vector<uint32_t>& windowNumbers,
                                                       uint32_t options);

// A live display's stand-in for the window server: it publishes the desktop picture of each screen
// as one window of the process desktopPictureProcessIdentifier(), named "Wallpaper-<display id>",
// whose capture is the picture cut to the screen. Installed by the display backend; none removes it.
struct LiveWindowServer {
    // The desktop picture under a global rectangle; null when the display publishes none.
    std::function<ImageRef(const Rect& frame)> desktopPicture;
};
void setLiveWindowServer(std::optional<LiveWindowServer> server);
// The process that draws the desktop pictures; none without a live display that publishes them.
std::optional<int32_t> desktopPictureProcessIdentifier();

// Test hooks: a list to answer with (nothing restores "no list"), and a capture function.
void setWindowListForTesting(std::optional<std::vector<PropertyList>> windows);
using WindowCapture = std::function<std::optional<std::vector<ImageRef>>(const std::vector<uint32_t>&, uint32_t)>;
void setWindowCaptureForTesting(WindowCapture capture);

}  // namespace platform
