#pragma once

#include <string>

#include "platform/base/Color.h"
#include "platform/base/Image.h"

namespace platform {

// Small line symbols drawn in one colour, for the few named symbols the launcher's rows use where the
// desktop's icon theme has no match: "chevron.right", "arrow.clockwise" and
// "arrow.triangle.2.circlepath". `side` is in points; the image has two pixels per point. Any other
// name gives no image.
ImageRef drawnSymbolImage(const std::string& name, double side, Color color);

}  // namespace platform
