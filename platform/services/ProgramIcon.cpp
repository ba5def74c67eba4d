#include "platform/services/ProgramIcon.h"

#include <cmath>
#include <map>
#include <string>

#include "platform/foundation/Bundle.h"
#include "platform/services/SymbolImage.h"

namespace platform {

namespace {

constexpr const char* kIconName = "AppIcon";
constexpr const char* kIconExtension = "svg";

}  // namespace

ImageRef programIcon(double pointSide, double scale) {
    const auto path = Bundle::main().pathForResource(kIconName, kIconExtension);
    if (!path) return nullptr;
    // Keyed by file and pixel size: a test (or a relaunch into another bundle) may point the main
    // bundle elsewhere.
    static std::map<std::pair<std::string, long>, ImageRef> drawn;
    const long pixels = std::lround(pointSide * scale);
    auto& image = drawn[{*path, pixels}];
    if (!image) image = SymbolImage::renderedFile(*path, pointSide, scale);
    return image;
}

}  // namespace platform
