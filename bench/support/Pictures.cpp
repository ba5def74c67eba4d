/*
 * Generates test pictures as raw RGBA buffers wrapped in shared immutable images, and paints a
 * window's frames inside a benchmark loop.
 */
#include "bench/support/Pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/paint/Painter.h"
#include "platform/ui/Window.h"

namespace vnbench {

namespace {
constexpr double kScreenWidth = 1440;
constexpr double kScreenHeight = 900;
constexpr int kIconPixels = 256;
}  // namespace

platform::ImageRef makeWallpaper() {
    const int w = static_cast<int>(kScreenWidth);
    const int h = static_cast<int>(kScreenHeight);
    // Four bytes per pixel: 1440 x 900 x 4 = 5,184,000 bytes.
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            // The channels stay in range: red spans 28 to 228, green spans 30 to 150, and blue is
            // the low byte of x xor y.
            p[0] = static_cast<uint8_t>(128 + 100 * std::sin(x * 0.01));
            p[1] = static_cast<uint8_t>(90 + 60 * std::cos(y * 0.013));
            p[2] = static_cast<uint8_t>((x ^ y) & 0xff);
            p[3] = 255;
        }
    }
    return std::make_shared<const platform::Image>(w, h, std::move(rgba), platform::Size{kScreenWidth, kScreenHeight});
}

platform::ImageRef makeIcon(int index) {
    std::vector<uint8_t> rgba(static_cast<size_t>(kIconPixels) * kIconPixels * 4);
    // Gives a corner radius of 56.32 pixels.
    const double radius = kIconPixels * 0.22;
    for (int y = 0; y < kIconPixels; ++y) {
        for (int x = 0; x < kIconPixels; ++x) {
            // Measures the distance past the inner rectangle whose corners are rounded: 0 at x =
            // 128 and 56.32 at x = 0, so pixel (0, 0) lies outside and stays transparent.
            const double dx = std::max({radius - x, x - (kIconPixels - 1 - radius), 0.0});
            const double dy = std::max({radius - y, y - (kIconPixels - 1 - radius), 0.0});
            const bool inside = dx * dx + dy * dy <= radius * radius;
            uint8_t* p = &rgba[(static_cast<size_t>(y) * kIconPixels + x) * 4];
            const uint8_t a = inside ? 255 : 0;
            // The conversion to uint8_t wraps, so index 36 gives red 0 again.
            p[0] = inside ? static_cast<uint8_t>(40 + index * 6) : 0;
            p[1] = inside ? static_cast<uint8_t>(200 - y / 2) : 0;
            p[2] = inside ? static_cast<uint8_t>(x / 2 + 60) : 0;
            p[3] = a;
        }
    }
    // 256 pixels in 128 points: two pixels per point.
    return std::make_shared<const platform::Image>(kIconPixels, kIconPixels, std::move(rgba), platform::Size{128, 128});
}

void paintFrames(benchmark::State& state, platform::Window& window, const std::function<void()>& beforeEachFrame) {
    platform::Painter painter;
    painter.renderWindow(window);
    for (auto _ : state) {
        if (beforeEachFrame) {
            state.PauseTiming();
            beforeEachFrame();
            state.ResumeTiming();
        }
        platform::SurfacePtr frame = painter.renderWindow(window);
        // Keeps the rendered frame from being optimised away.
        benchmark::DoNotOptimize(frame.get());
    }
}

}  // namespace vnbench
