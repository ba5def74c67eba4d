#include "platform/x11/X11Screens.h"

#include <cmath>

namespace platform::x11 {

Rect RootCoordinates::toGlobal(int x, int y, int width, int height) const {
    return {static_cast<double>(x - primaryX_), static_cast<double>(primaryBottom_ - (y + height)),
            static_cast<double>(width), static_cast<double>(height)};
}

Point RootCoordinates::pointToGlobal(double x, double y) const { return {x - primaryX_, primaryBottom_ - y}; }

void RootCoordinates::toRoot(const Rect& global, int& x, int& y, int& width, int& height) const {
    const Rect r = global.standardized();
    width = static_cast<int>(std::lround(r.width()));
    height = static_cast<int>(std::lround(r.height()));
    x = static_cast<int>(std::lround(r.minX())) + primaryX_;
    y = primaryBottom_ - static_cast<int>(std::lround(r.minY())) - height;
}

ScreenLayout screenLayout(const std::vector<Monitor>& monitors, int rootWidth, int rootHeight) {
    std::vector<Monitor> usable;
    for (const auto& m : monitors) {
        if (m.width > 0 && m.height > 0) usable.push_back(m);
    }
    if (usable.empty()) {
        usable.push_back({1, 0, 0, rootWidth > 0 ? rootWidth : 1, rootHeight > 0 ? rootHeight : 1, true});
    }
    size_t primary = 0;
    for (size_t i = 0; i < usable.size(); ++i) {
        if (usable[i].primary) {
            primary = i;
            break;
        }
    }
    const Monitor& p = usable[primary];
    ScreenLayout layout;
    layout.coordinates = RootCoordinates(p.x, p.y + p.height);
    auto describe = [&](const Monitor& m) {
        layout.screens.push_back({m.id, layout.coordinates.toGlobal(m.x, m.y, m.width, m.height), 1});
    };
    describe(p);
    for (size_t i = 0; i < usable.size(); ++i) {
        if (i != primary) describe(usable[i]);
    }
    return layout;
}

std::vector<Monitor> chooseMonitors(const std::vector<Monitor>& randr, const std::vector<Monitor>& heads) {
    if (heads.size() <= randr.size()) return randr;
    const Monitor* randrPrimary = nullptr;
    for (const auto& m : randr) {
        if (m.primary) {
            randrPrimary = &m;
            break;
        }
    }
    auto sameRectangle = [](const Monitor& a, const Monitor& b) {
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    };
    size_t primary = 0;
    for (size_t i = 0; randrPrimary && i < heads.size(); ++i) {
        if (sameRectangle(heads[i], *randrPrimary)) {
            primary = i;
            break;
        }
    }
    std::vector<Monitor> monitors = heads;
    for (size_t i = 0; i < monitors.size(); ++i) {
        monitors[i].id = static_cast<uint32_t>(i + 1);
        monitors[i].primary = i == primary;
    }
    return monitors;
}

}  // namespace platform::x11
