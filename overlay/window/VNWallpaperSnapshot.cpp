#include "overlay/window/VNWallpaperSnapshot.h"

#include <cmath>
#include <limits>
#include <vector>

#include "platform/paint/ImageFile.h"
#include "platform/services/WindowServer.h"
#include "platform/services/Workspace.h"

namespace {

std::optional<int32_t>& dockPIDOverride() {
    static std::optional<int32_t> pid;
    return pid;
}

// A window-list number may come as an integer or a real; anything else is no number.
std::optional<double> numberValue(const platform::PropertyList* value) {
    if (!value) {
        return std::nullopt;
    }
    if (auto integer = value->integerValue()) {
        return static_cast<double>(*integer);
    }
    if (auto real = value->realValue()) {
        return *real;
    }
    return std::nullopt;
}

// The four members a bounds dictionary needs; a dictionary missing one is no rectangle.
std::optional<platform::Rect> rectFromDictionary(const platform::PropertyList* value) {
    if (!value || !value->isDictionary()) {
        return std::nullopt;
    }
    auto x = numberValue(value->find("X"));
    auto y = numberValue(value->find("Y"));
    auto width = numberValue(value->find("Width"));
    auto height = numberValue(value->find("Height"));
    if (!x || !y || !width || !height) {
        return std::nullopt;
    }
    return platform::Rect(*x, *y, *width, *height);
}

}  // namespace

platform::ImageRef VNWallpaperSnapshot::wallpaperImage(const platform::Screen& screen) {
    if (auto captured = captureDockWallpaper(screen)) {
        return captured;
    }
    auto screens = platform::Screen::screens();
    int index = 0;
    for (size_t i = 0; i < screens.size(); ++i) {
        if (screens[i].get() == &screen || screens[i]->displayId() == screen.displayId()) {
            index = static_cast<int>(i);
            break;
        }
    }
    auto url = platform::Workspace::shared().desktopImageURL(index);
    if (!url) {
        return nullptr;
    }
    return loadImageFile(*url);
}

platform::ImageRef VNWallpaperSnapshot::captureDockWallpaper(const platform::Screen& screen) {
    auto dockPID = dockProcessIdentifier();
    if (!dockPID) {
        return nullptr;
    }
    auto windows = platform::copyOnScreenWindowList();
    if (!windows) {
        return nullptr;
    }
    const platform::Rect screenFrame = screen.frame();
    const double height = flipHeight(screen);
    for (const auto& info : *windows) {
        if (!info.isDictionary()) {
            // A list that is not made of dictionaries is no window list at all.
            return nullptr;
        }
    }
    for (const auto& info : *windows) {
        if (auto number = wallpaperWindowNumber(info, *dockPID, screenFrame, height)) {
            return captureWindowImage(*number, screenFrame.size);
        }
    }
    return nullptr;
}

std::optional<uint32_t> VNWallpaperSnapshot::wallpaperWindowNumber(const platform::PropertyList& info, int32_t dockPID,
                                                                   const platform::Rect& screenFrame,
                                                                   double screenHeight) {
    // The list comes from outside the process: a number beyond the 32-bit range is no process
    // identifier, and converting it unchecked would be undefined.
    auto owner = numberValue(info.find(platform::kCGWindowOwnerPID));
    if (!owner || !std::isfinite(*owner) || *owner < static_cast<double>(std::numeric_limits<int32_t>::min()) ||
        *owner > static_cast<double>(std::numeric_limits<int32_t>::max()) || static_cast<int32_t>(*owner) != dockPID) {
        return std::nullopt;
    }
    auto name = info.stringForKey(platform::kCGWindowName);
    if (!name || name->rfind(kWallpaperWindowNamePrefix, 0) != 0) {
        return std::nullopt;
    }
    auto number = numberValue(info.find(platform::kCGWindowNumber));
    if (!number || !std::isfinite(*number) || *number < 0 ||
        *number > static_cast<double>(std::numeric_limits<uint32_t>::max())) {
        return std::nullopt;
    }
    auto bounds = rectFromDictionary(info.find(platform::kCGWindowBounds));
    if (!bounds) {
        return std::nullopt;
    }
    platform::Rect flipped(bounds->origin.x, screenHeight - bounds->origin.y - bounds->size.height,
                           bounds->size.width, bounds->size.height);
    if (flipped != screenFrame) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(*number);
}

double VNWallpaperSnapshot::flipHeight(const platform::Screen& screen) {
    // The list measures from the top of the primary screen, so only its height turns list bounds into
    // global ones; the main screen (the one with the key window) may be any screen.
    for (const auto& candidate : platform::Screen::screens()) {
        const platform::Rect frame = candidate->frame();
        if (frame.origin.x == 0 && frame.origin.y == 0) {
            return frame.height();
        }
    }
    return screen.frame().height();
}

platform::ImageRef VNWallpaperSnapshot::captureWindowImage(uint32_t windowNumber, platform::Size size) {
    auto images = platform::captureWindowList(platform::mainWindowServerConnection(), {windowNumber}, kCaptureOptions);
    if (!images || images->empty() || !images->front() || images->front()->isEmpty()) {
        return nullptr;
    }
    if (images->front()->size() == size) {
        // Already at the screen's size: shared as it is, since images are never changed in place.
        return images->front();
    }
    auto image = std::make_shared<platform::Image>(*images->front());
    image->setSize(size);
    return image;
}

platform::ImageRef VNWallpaperSnapshot::loadImageFile(const std::string& fileURL) {
    auto path = platform::Workspace::pathFromFileURL(fileURL);
    if (!path) {
        return nullptr;
    }
    return platform::loadImageFile(*path);
}

std::optional<int32_t> VNWallpaperSnapshot::dockProcessIdentifier() {
    if (dockPIDOverride()) {
        return dockPIDOverride();
    }
    return platform::desktopPictureProcessIdentifier();
}

void VNWallpaperSnapshot::setDockProcessIdentifierForTesting(std::optional<int32_t> pid) { dockPIDOverride() = pid; }
