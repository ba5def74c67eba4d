#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/Geometry.h"
#include "platform/base/Image.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/Screen.h"

// The picture of the desktop that the overlay lays its blurred grid over, for one screen. A live
// capture of the desktop-picture window is preferred because it shows exactly what the user sees;
// when no such window can be found or captured, the desktop picture file for the screen is loaded;
// else there is no picture and the overlay shows its blur over nothing. Nothing is cached: each
// overlay window takes its own snapshot while it is built.
class VNWallpaperSnapshot {
public:
    // The desktop process names its picture windows with this prefix.
    static constexpr const char* kWallpaperWindowNamePrefix = "Wallpaper";
    // Capture options: bits 9 and 11, as the window server expects for a plain window image.
    static constexpr uint32_t kCaptureOptions = 0xA00;

    static platform::ImageRef wallpaperImage(const platform::Screen& screen);
    static platform::ImageRef captureDockWallpaper(const platform::Screen& screen);

    // The window number of `info` (one entry of the window list) when it is a desktop-picture window
    // of the process `dockPID` covering exactly `screenFrame`. The list reports bounds from the top
    // left of the primary screen, y downwards; `screenHeight` flips them into global coordinates.
    static std::optional<uint32_t> wallpaperWindowNumber(const platform::PropertyList& info, int32_t dockPID,
                                                         const platform::Rect& screenFrame, double screenHeight);

    // The height that flips window-list bounds: the primary screen's (the one at the origin, which
    // the list's coordinates are measured from), else `screen`'s own.
    static double flipHeight(const platform::Screen& screen);

    static platform::ImageRef captureWindowImage(uint32_t windowNumber, platform::Size size);

    // The picture file of a desktop-image URL at its own size; nothing when it is not a readable
    // picture file.
    static platform::ImageRef loadImageFile(const std::string& fileURL);

    // The process that draws the desktop pictures into windows of its own, as the platform reports it
    // (a live display publishes its desktop pictures so), unless a test names one.
    static std::optional<int32_t> dockProcessIdentifier();
    static void setDockProcessIdentifierForTesting(std::optional<int32_t> pid);
};
