#pragma once

#include "platform/base/Image.h"

namespace platform {

// The program's own icon: the picture "AppIcon.svg" among the main bundle's resources (the one the
// hicolor theme's "vennic" icons are drawn from), in its colours, as the help card, the alerts
// and the tray's pixmaps show it. Drawn once per pixel size and kept; null when the bundle has no
// such picture or it cannot be read.
ImageRef programIcon(double pointSide, double scale = 2);

}  // namespace platform
