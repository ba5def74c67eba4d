// Painting a full overlay frame at 1440 x 900: the wallpaper, its blur, 35 tiles with icons and
// two-line names, and the top bar. The budget is 8 ms a frame; the baseline is a frame of the
// wallpaper alone, measured in the same run.

#include <benchmark/benchmark.h>

#include <cairo.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/BundleTree.h"
#include "overlay/VNAppIconView.h"
#include "overlay/VNOverlayView.h"
#include "overlay/VNOverlayWindow.h"
#include "platform/base/Image.h"
#include "platform/paint/Painter.h"
#include "platform/paint/SurfaceCache.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/services/Workspace.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace {

using namespace platform;

constexpr double kScreenWidth = 1440;
constexpr double kScreenHeight = 900;
constexpr int kTiles = 35;
constexpr int kIconPixels = 256;

// A smooth wallpaper with some structure, at the screen's size.
ImageRef makeWallpaper() {
    const int w = static_cast<int>(kScreenWidth);
    const int h = static_cast<int>(kScreenHeight);
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = static_cast<uint8_t>(128 + 100 * std::sin(x * 0.01));
            p[1] = static_cast<uint8_t>(90 + 60 * std::cos(y * 0.013));
            p[2] = static_cast<uint8_t>((x ^ y) & 0xff);
            p[3] = 255;
        }
    }
    return std::make_shared<const Image>(w, h, std::move(rgba), Size{kScreenWidth, kScreenHeight});
}

// A rounded-square icon of its own colour, as an icon file would give.
ImageRef makeIcon(int index) {
    std::vector<uint8_t> rgba(static_cast<size_t>(kIconPixels) * kIconPixels * 4);
    const double radius = kIconPixels * 0.22;
    for (int y = 0; y < kIconPixels; ++y) {
        for (int x = 0; x < kIconPixels; ++x) {
            const double dx = std::max({radius - x, x - (kIconPixels - 1 - radius), 0.0});
            const double dy = std::max({radius - y, y - (kIconPixels - 1 - radius), 0.0});
            const bool inside = dx * dx + dy * dy <= radius * radius;
            uint8_t* p = &rgba[(static_cast<size_t>(y) * kIconPixels + x) * 4];
            const uint8_t a = inside ? 255 : 0;
            p[0] = inside ? static_cast<uint8_t>(40 + index * 6) : 0;
            p[1] = inside ? static_cast<uint8_t>(200 - y / 2) : 0;
            p[2] = inside ? static_cast<uint8_t>(x / 2 + 60) : 0;
            p[3] = a;
        }
    }
    return std::make_shared<const Image>(kIconPixels, kIconPixels, std::move(rgba), Size{128, 128});
}

const char* const kNames[] = {"Calculator", "Calendar", "System Settings", "A Rather Long Application Name Indeed",
                              "系统设置", "Terminal", "Text Editor", "Music", "地图", "Photo Library"};

// The real overlay window of 35 installed applications on the default 1440 x 900 screen, shown and
// settled, with 35 distinct icons and names of every length in its tiles.
struct OverlayWorld {
    vnbench::BundleTree tree{kTiles};
    std::string home;
    std::shared_ptr<VNOverlayWindow> window;

    OverlayWorld() {
        Clock::useManual();
        char pattern[] = "/tmp/vennic-bench-paint-XXXXXX";
        home = ::mkdtemp(pattern);
        setenv("VENNIC_SYSTEM_ROOT", std::filesystem::path(tree.applicationsFolder()).parent_path().c_str(), 1);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        const std::string wallpaper = home + "/wallpaper.png";
        writeWallpaper(wallpaper);
        Workspace::shared().setDesktopImageURLForTesting("file://" + wallpaper);

        window = VNOverlayWindow::create(Screen::primaryScreen());
        if (!window) return;
        window->show(true);
        RunLoop::main().advance(1.0);
        int i = 0;
        for (const auto& view : window->vennicView->contentViews) {
            if (auto tile = std::dynamic_pointer_cast<VNAppIconView>(view)) {
                tile->iconDelegate->setImage(makeIcon(i));
                tile->textlabel->setStringValue(kNames[i % std::size(kNames)]);
                ++i;
            }
        }
    }
    ~OverlayWorld() {
        if (window) window->closeImmediately();
        window.reset();
        RunLoop::main().advance(1.0);
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }

    static void writeWallpaper(const std::string& path) {
        ImageRef image = makeWallpaper();
        cairo_surface_t* surface = SurfaceCache::makeSurface(*image);
        cairo_surface_write_to_png(surface, path.c_str());
        cairo_surface_destroy(surface);
    }
};

OverlayWorld& world() {
    static OverlayWorld w;
    return w;
}

void BM_PaintWallpaperOnly(benchmark::State& state) {
    Clock::useManual();
    auto window = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight}, windowstyle::kBorderless);
    auto wallpaper = std::make_shared<ImageView>(Rect{0, 0, kScreenWidth, kScreenHeight});
    wallpaper->setImageScaling(ImageScaling::AxesIndependently);
    wallpaper->setImage(makeWallpaper());
    window->contentView()->addSubview(wallpaper);
    Painter painter;
    painter.renderWindow(*window);
    for (auto _ : state) {
        SurfacePtr frame = painter.renderWindow(*window);
        benchmark::DoNotOptimize(frame.get());
    }
}
BENCHMARK(BM_PaintWallpaperOnly)->Unit(benchmark::kMillisecond);

// A frame of the shown overlay: the blur was made by the first frame of the show.
void BM_PaintOverlayFrame(benchmark::State& state) {
    OverlayWorld& w = world();
    if (!w.window) {
        state.SkipWithError("no overlay window");
        return;
    }
    Painter painter;
    painter.renderWindow(*w.window);
    for (auto _ : state) {
        SurfacePtr frame = painter.renderWindow(*w.window);
        benchmark::DoNotOptimize(frame.get());
    }
    state.counters["tiles"] = static_cast<double>(w.window->vennicView->contentViews.size());
    state.counters["blurs"] = static_cast<double>(painter.backdrops().computedCount());
}
BENCHMARK(BM_PaintOverlayFrame)->Unit(benchmark::kMillisecond);

// The opening animation's look: the grid at 1.05, where the icons are resampled at another size.
void BM_PaintOverlayFrameScaled(benchmark::State& state) {
    OverlayWorld& w = world();
    if (!w.window) {
        state.SkipWithError("no overlay window");
        return;
    }
    const LayerRef& grid = w.window->vennicView->layer();
    grid->setTransform(VNOverlayWindow::scaleAboutCentre(VNOverlayWindow::kRevealScale, w.window->vennicView->bounds()));
    Painter painter;
    painter.renderWindow(*w.window);
    for (auto _ : state) {
        SurfacePtr frame = painter.renderWindow(*w.window);
        benchmark::DoNotOptimize(frame.get());
    }
    grid->setTransform(Transform::identity());
}
BENCHMARK(BM_PaintOverlayFrameScaled)->Unit(benchmark::kMillisecond);

// The first frame of a show: the blur, the icon copies and the label layouts are all made.
void BM_PaintOverlayFirstFrame(benchmark::State& state) {
    OverlayWorld& w = world();
    if (!w.window) {
        state.SkipWithError("no overlay window");
        return;
    }
    for (auto _ : state) {
        Painter painter;
        SurfacePtr frame = painter.renderWindow(*w.window);
        benchmark::DoNotOptimize(frame.get());
    }
}
BENCHMARK(BM_PaintOverlayFirstFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
