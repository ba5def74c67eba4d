#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Geometry.h"

namespace platform {

// How a screen is described to the layer: by the display backend, by VENNIC_SCREENS, or by a test.
struct ScreenDescription {
    uint32_t displayId = 0;
    Rect frame;
    double backingScaleFactor = 1;
};

// One display, in global coordinates (origin at the lower left of the primary screen, y upwards).
// Screen objects keep their identity across changes of the screen list for as long as a display
// with the same id is present, so a window can keep asking its screen for the current frame.
//
// With no display backend the screens come from the environment variable VENNIC_SCREENS: a comma
// separated list of "WIDTHxHEIGHT" with an optional "+X+Y" (either sign) for the origin, e.g.
// "1440x900,1920x1080+1440-180". Unset gives one 1440 x 900 screen; entries that do not parse are
// reported on standard error and skipped, and a list with no usable entry gives the default.
class Screen {
public:
    static constexpr double kDefaultWidth = 1440;
    static constexpr double kDefaultHeight = 900;
    // The primary screen's visible frame leaves out a menu bar of this height at the top.
    static constexpr double kMenuBarHeight = 24;
    static constexpr const char* kEnvironmentVariable = "VENNIC_SCREENS";

    // Every screen, in the order the backend lists them.
    static std::vector<std::shared_ptr<Screen>> screens();
    // The screen whose frame origin is (0, 0), else the first one.
    static std::shared_ptr<Screen> primaryScreen();
    // The screen holding the key window; without one, the primary screen.
    static std::shared_ptr<Screen> mainScreen();

    // Replaces the screen list; when it changed, the observers are told on the next turn.
    static void setScreens(const std::vector<ScreenDescription>& screens);
    // Back to the list given by the environment (read again).
    static void resetForTesting();
    // Nothing when `text` holds no usable entry; `errors` collects the entries that were skipped.
    static std::optional<std::vector<ScreenDescription>> parse(const std::string& text,
                                                               std::vector<std::string>* errors = nullptr);

    // Called on the main loop after the screen list changed. Returns a token for removal.
    static uint64_t addScreensChangedObserver(std::function<void()> observer);
    static void removeScreensChangedObserver(uint64_t token);

    uint32_t displayId() const { return displayId_; }
    Rect frame() const { return frame_; }
    Rect visibleFrame() const { return visibleFrame_; }
    double backingScaleFactor() const { return backingScaleFactor_; }

    explicit Screen(const ScreenDescription& description);

private:
    // Reads the environment on first use; no observer is told of that first list.
    static void ensureLoaded();
    // True when the list differs from before.
    static bool replaceScreens(const std::vector<ScreenDescription>& screens);
    void update(const ScreenDescription& description, bool isPrimary);

    uint32_t displayId_;
    Rect frame_;
    Rect visibleFrame_;
    double backingScaleFactor_;
};

using ScreenRef = std::shared_ptr<Screen>;

}  // namespace platform
