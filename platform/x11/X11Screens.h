#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/Geometry.h"
#include "platform/ui/Screen.h"

namespace platform::x11 {

// One monitor as the X server reports it: root-window pixels, origin at the top left, y downwards.
struct Monitor {
    uint32_t id = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool primary = false;
};

// Turns between the server's root coordinates and the layer's global ones (origin at the lower left
// of the primary screen, y upwards). Built once per monitor list; the flip happens only here.
class RootCoordinates {
public:
    RootCoordinates() = default;
    RootCoordinates(int primaryX, int primaryBottom) : primaryX_(primaryX), primaryBottom_(primaryBottom) {}

    // A rectangle of root pixels (top-left origin) in global coordinates.
    Rect toGlobal(int x, int y, int width, int height) const;
    Point pointToGlobal(double x, double y) const;
    // The root pixel rectangle of a global frame, rounded to whole pixels.
    void toRoot(const Rect& global, int& x, int& y, int& width, int& height) const;

private:
    int primaryX_ = 0;
    int primaryBottom_ = 0;
};

struct ScreenLayout {
    std::vector<ScreenDescription> screens;
    RootCoordinates coordinates;
};

// The primary monitor (the one flagged primary, else the first) becomes the screen at the origin;
// the primary comes first in the list, the others follow in the server's order. Monitors without
// a size are left out. An empty list falls back to one screen of the root window's size.
ScreenLayout screenLayout(const std::vector<Monitor>& monitors, int rootWidth, int rootHeight);

// The monitors to lay out, from what RandR and Xinerama each report. A server that joins several
// screens with Xinerama may still tell RandR of a single monitor the size of its first screen; when
// Xinerama knows of more heads than RandR of monitors, the heads are the monitors (numbered from 1),
// the one with RandR's primary rectangle primary, else the first. Otherwise RandR's list stands.
std::vector<Monitor> chooseMonitors(const std::vector<Monitor>& randr, const std::vector<Monitor>& heads);

}  // namespace platform::x11
