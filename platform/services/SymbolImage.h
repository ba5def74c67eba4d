#pragma once

#include <string>
#include <vector>

#include "platform/base/Image.h"

namespace platform {

// Symbol images (the magnifier, the gear, the grid) by the names the launcher gives them
// ("magnifyingglass", "gearshape", "square.grid.2x2"), taken from the desktop's icon theme by
// their freedesktop names and rendered with librsvg. A symbol is a template: only its shape counts, and the view showing it fills the shape
// with its tint colour. When no theme holds the icon, a drawn symbol of the same meaning stands in.
class SymbolImage {
public:
    // The image of `symbolName` at `pointSize`, rendered at `scale` pixels per point; null for a
    // name this table does not know.
    static ImageRef named(const std::string& symbolName, const std::string& accessibilityDescription,
                          double pointSize = 16, double scale = 2);

    // The freedesktop icon names tried for a symbol, in order.
    static std::vector<std::string> themeNames(const std::string& symbolName);
    // The SVG file of the first of `iconNames` in the icon themes' folders ($XDG_DATA_HOME/icons,
    // then each of $XDG_DATA_DIRS/icons, default /usr/local/share and /usr/share), empty when none.
    static std::string themeFile(const std::vector<std::string>& iconNames);
    // An SVG file drawn into a square of `pointSize` points at `scale` pixels per point, in its own
    // colours; null when the file cannot be read.
    static ImageRef renderedFile(const std::string& svgPath, double pointSize, double scale);
    // The drawn stand-in; null for an unknown name.
    static ImageRef drawn(const std::string& symbolName, double pointSize, double scale);
};

}  // namespace platform
