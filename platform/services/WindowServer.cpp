/*
 * Keeps the window list and window captures that callers query, behind one mutex-guarded shared
 * state. A test-set list or capture function takes precedence. Otherwise a live window server,
 * once installed, publishes one desktop-picture window per screen, and capture asks it for that
 * screen's picture. Without either, the list and every capture come back empty. Injected callbacks
 * are copied out under the lock and called after it is released.
 */
#include "platform/services/WindowServer.h"

#include <unistd.h>

#include <mutex>
#include <string>

#include "platform/ui/Screen.h"

namespace platform {

namespace {

constexpr int32_t kOurConnection = 1;

struct State {
    std::mutex mutex;
    std::optional<std::vector<PropertyList>> windows;
    WindowCapture capture;
    std::optional<LiveWindowServer> live;
};

// Created once and never deleted, so calls made while statics are being destroyed still find valid
// state.
State& state() {
    static State* s = new State();
    return *s;
}

// The live display's desktop pictures as the window list would describe them: one window per screen,
// numbered from 1 in screen order, with bounds measured from the top left of the primary screen.
std::vector<PropertyList> liveWindowList() {
    std::vector<PropertyList> list;
    const auto screens = Screen::screens();
    const auto primary = Screen::primaryScreen();
    // Example: a 1080-high primary and a screen stacked above it at minY 1080 and height 1080 give
    // Y = 1080 - 1080 - 1080 = -1080, above the top-left origin.
    const double height = primary ? primary->frame().height() : 0;
    // Called here, outside the state lock, because it takes that lock itself. The owner falls back
    // to 0 if no live server is installed by then.
    const auto owner = desktopPictureProcessIdentifier();
    for (size_t i = 0; i < screens.size(); ++i) {
        const Rect frame = screens[i]->frame();
        PropertyList::Dictionary bounds{{"X", PropertyList(frame.minX())},
                                        {"Y", PropertyList(height - frame.minY() - frame.height())},
                                        {"Width", PropertyList(frame.width())},
                                        {"Height", PropertyList(frame.height())}};
        PropertyList::Dictionary entry{
            {kCGWindowOwnerPID, PropertyList(static_cast<int64_t>(owner.value_or(0)))},
            {kCGWindowName, PropertyList("Wallpaper-" + std::to_string(screens[i]->displayId()))},
            {kCGWindowNumber, PropertyList(static_cast<int64_t>(i + 1))},
            {kCGWindowBounds, PropertyList(std::move(bounds))}};
        list.emplace_back(std::move(entry));
    }
    return list;
}

}  // namespace

void setLiveWindowServer(std::optional<LiveWindowServer> server) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().live = std::move(server);
}

std::optional<int32_t> desktopPictureProcessIdentifier() {
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        if (!state().live) return std::nullopt;
    }
    // The pictures come through this process's own connection to the display.
    return static_cast<int32_t>(getpid());
}

std::optional<std::vector<PropertyList>> copyOnScreenWindowList() {
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        // A test list, even an empty one, wins over the live list; with neither, the unset
        // optional comes back.
        if (state().windows || !state().live) return state().windows;
    }
    // Built after the lock is released, since liveWindowList takes the same mutex through
    // desktopPictureProcessIdentifier.
    return liveWindowList();
}

namespace {

std::optional<std::vector<ImageRef>> liveCapture(const LiveWindowServer& live, const std::vector<uint32_t>& numbers) {
    const auto screens = Screen::screens();
    std::vector<ImageRef> images;
    for (uint32_t number : numbers) {
        // Example: numbers {0, 1, 5} with two screens capture only screen index 0. A server
        // without a desktopPicture function captures nothing.
        if (number == 0 || number > screens.size() || !live.desktopPicture) continue;
        const Rect frame = screens[number - 1]->frame();
        if (ImageRef picture = live.desktopPicture(frame)) images.push_back(std::move(picture));
    }
    // Nothing captured counts as failure rather than an empty success.
    if (images.empty()) return std::nullopt;
    return images;
}

}  // namespace

int32_t mainWindowServerConnection() {
    return kOurConnection;
}

std::optional<std::vector<ImageRef>> captureWindowList(int32_t connection, const std::vector<uint32_t>& windowNumbers,
                                                       uint32_t options) {
    WindowCapture capture;
    std::optional<LiveWindowServer> live;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        // Copies are taken so the callbacks run without the lock and may call back into these
        // functions without deadlocking.
        capture = state().capture;
        live = state().live;
    }
    if (connection != kOurConnection) {
        return std::nullopt;
    }
    if (capture) {
        return capture(windowNumbers, options);
    }
    if (live) {
        return liveCapture(*live, windowNumbers);
    }
    return std::nullopt;
}

void setWindowListForTesting(std::optional<std::vector<PropertyList>> windows) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().windows = std::move(windows);
}

void setWindowCaptureForTesting(WindowCapture capture) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().capture = std::move(capture);
}

}  // namespace platform
