#pragma once

#include <benchmark/benchmark.h>

#include <functional>

#include "platform/base/Image.h"

namespace platform {
class Window;
}

namespace vnbench {

// A smooth wallpaper with some structure, at the 1440 x 900 screen's size.
platform::ImageRef makeWallpaper();
// A rounded-square icon of its own colour, as an icon file would give.
platform::ImageRef makeIcon(int index);
// Paints frames of `window` for as long as `state` runs, after a first frame outside the measure that
// fills the painter's caches. `beforeEachFrame` runs before each frame, outside the measured time.
void paintFrames(benchmark::State& state, platform::Window& window, const std::function<void()>& beforeEachFrame = {});

}  // namespace vnbench
