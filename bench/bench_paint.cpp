// Painting a full overlay frame at 1440 x 900: the wallpaper, its blur, 35 tiles with icons and
// two-line names, and the top bar. The budget is 8 ms a frame; the baseline is a frame of the
// wallpaper alone, measured in the same run.
//
// Then every frame of an opening, a folder opening and closing and a drag over a full page, over a
// grid of 100, 1,000 and 5,000 applications: the median, the 90th percentile and the dearest paint
// (manual time: the dearest of each iteration), the median and dearest frame with the main loop's
// work for it, and at the end a table of each figure against its value at 100 applications,
// measured in the same run. A frame's cost should not depend on the number of applications, and its
// paint stay under 8 ms.

#include <benchmark/benchmark.h>

#include <cairo.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/GridScenes.h"
#include "bench/support/OverlayHome.h"
#include "bench/support/Pictures.h"
#include "overlay/views/VNAppIconView.h"
#include "overlay/folder/VNFolderIconView.h"
#include "overlay/views/VNOverlayView.h"
#include "overlay/window/VNOverlayWindow.h"
#include "overlay/views/VNOverlayLaunchGuideView.h"
#include "platform/base/Image.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/paint/Painter.h"
#include "platform/paint/SurfaceCache.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/services/Workspace.h"
#include "platform/ui/Application.h"
#include "platform/ui/Event.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace {

using namespace platform;
using vnbench::makeIcon;
using vnbench::makeWallpaper;

constexpr double kScreenWidth = 1440;
constexpr double kScreenHeight = 900;
constexpr int kTiles = 35;

// The real overlay window of 35 installed applications on the default 1440 x 900 screen, shown and
// settled, with 35 distinct icons and names of every length in its tiles. The first-show guide is
// measured on its own below.
vnbench::GridScene& world() { return vnbench::scene(kTiles, "paint", 0); }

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
    vnbench::GridScene& w = world();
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
    state.counters["tiles"] = static_cast<double>(w.window->vennicView->contentViews().size());
    state.counters["blurs"] = static_cast<double>(painter.backdrops().computedCount());
}
BENCHMARK(BM_PaintOverlayFrame)->Unit(benchmark::kMillisecond);

// The opening animation's look: the grid at 1.05, where the icons are resampled at another size.
void BM_PaintOverlayFrameScaled(benchmark::State& state) {
    vnbench::GridScene& w = world();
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
    vnbench::GridScene& w = world();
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

// Every frame of the opening animation at 60 Hz, the first included: each show is a new window
// over the same desktop picture, painted by one painter into one frame buffer as a live display
// without a compositor does; its fade and the grid's scale change every frame. Manual time is the
// dearest frame of the show. With Arg(1) each show is a new user's first: the guide's panel over
// the grid, its videos starting.
void BM_PaintOpeningAnimation(benchmark::State& state) {
    vnbench::GridScene& w = world();
    if (!w.window) {
        state.SkipWithError("no overlay window");
        return;
    }
    constexpr double kFrame = 1.0 / 60;
    Painter painter;
    // A display's frame buffer, drawn into again by every frame.
    SurfacePtr buffer(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(kScreenWidth),
                                                 static_cast<int>(kScreenHeight)));
    double worst = 0;
    double first = 0;
    double frames = 0;
    const bool withGuide = state.range(0) != 0;
    auto show = [&](bool measured) {
        if (withGuide) UserDefaults::standard().removeObjectForKey(VNOverlayView::kLaunchGuideShownKey);
        auto window = VNOverlayWindow::create(Screen::primaryScreen());
        window->show(true);
        RunLoop::main().runUntilIdle();
        double dearest = 0;
        bool firstFrame = true;
        do {
            const auto start = std::chrono::steady_clock::now();
            cairo_t* cr = cairo_create(buffer.get());
            painter.paintWindowOnDisplay(cr, *window, 1, true, nullptr);
            cairo_destroy(cr);
            cairo_surface_flush(buffer.get());
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            dearest = std::max(dearest, seconds);
            if (measured && firstFrame) first += seconds;
            if (measured) ++frames;
            firstFrame = false;
            RunLoop::main().advance(kFrame);
        } while (Painter::windowAnimates(*window));
        window->closeImmediately();
        RunLoop::main().advance(1.0);
        return dearest;
    };
    show(false);
    for (auto _ : state) {
        const double dearest = show(true);
        state.SetIterationTime(dearest);
        worst = std::max(worst, dearest);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["worst_ms"] = worst * 1e3;
    state.counters["first_ms"] = first * 1e3 / n;
    state.counters["frames"] = frames / n;
    state.counters["blurs"] = static_cast<double>(painter.backdrops().computedCount());
}
BENCHMARK(BM_PaintOpeningAnimation)->Arg(0)->Arg(1)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// A frame of the overlay with the first-show guide playing both videos: with Arg(1) every frame
// brings a new picture to each tile, as the decoders hand them over while the videos run.
void BM_PaintOverlayFrameWithGuideVideos(benchmark::State& state) {
    vnbench::GridScene& w = world();
    if (!w.window) {
        state.SkipWithError("no overlay window");
        return;
    }
    VNOverlayView& grid = *w.window->vennicView;
    UserDefaults::standard().removeObjectForKey(VNOverlayView::kLaunchGuideShownKey);
    grid.showOnboardingGuideIfNeeded();
    auto guide = grid.onboardingGuideView();
    Painter painter;
    auto playing = [&] {
        // Drawing tells the players the size to decode at; the first pictures come after that.
        painter.renderWindow(*w.window);
        return guide && guide->dockVideoView->playerLayer->hasFrame() && guide->statusVideoView->playerLayer->hasFrame();
    };
    if (!RunLoop::main().runUntil(playing, 10)) {
        state.SkipWithError("the guide's videos did not play");
        return;
    }
    // The players stop; each "next picture" is the current one handed over again.
    auto& dock = *guide->dockVideoView->queuePlayer;
    auto& status = *guide->statusVideoView->queuePlayer;
    dock.pause();
    status.pause();
    painter.renderWindow(*w.window);
    const size_t imagesBefore = painter.images().size();
    for (auto _ : state) {
        if (state.range(0)) {
            dock.onFrame();
            status.onFrame();
        }
        SurfacePtr frame = painter.renderWindow(*w.window);
        benchmark::DoNotOptimize(frame.get());
    }
    state.counters["video_px"] = dock.preferredFrameWidth() * dock.preferredFrameHeight();
    // Pictures are drawn from the players' own surfaces: the painter's image cache gains nothing.
    state.counters["images_cached_meanwhile"] =
        static_cast<double>(painter.images().size()) - static_cast<double>(imagesBefore);
    guide->handleDismiss();
}
BENCHMARK(BM_PaintOverlayFrameWithGuideVideos)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- growth with the number of applications

using vnbench::GridScene;

void growthSizes(benchmark::internal::Benchmark* b) {
    b->Arg(100)->Arg(1000)->Arg(5000)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);
}

std::shared_ptr<VNFolderIconView> firstFolder(GridScene& scene) {
    auto& tiles = scene.window->vennicView->contentViews();
    return tiles.empty() ? nullptr : std::dynamic_pointer_cast<VNFolderIconView>(tiles.front());
}

// A new window each time, shown as a show request shows it: fade and scale to the grid.
void BM_GrowthOpening(benchmark::State& state) {
    vnbench::measureAnimation(state, "opening", {.prepare = [](GridScene& scene) {
                                  scene.window->closeImmediately();
                                  RunLoop::main().advance(1.0);
                                  scene.window = VNOverlayWindow::create(Screen::primaryScreen());
                                  scene.window->show(true);
                                  RunLoop::main().runUntilIdle();
                              }});
}
BENCHMARK(BM_GrowthOpening)->Apply(growthSizes);

// The folder first in the grid opening (closed again before, outside the measure), then closing.
vnbench::AnimationSteps toggleFolderTo(bool expanded) {
    return {.prepare =
                [expanded](GridScene& scene) {
                    auto folder = firstFolder(scene);
                    if (folder && folder->isExpanded == expanded) {
                        folder->toggleExpanded();
                        RunLoop::main().advance(1.0);
                    }
                },
            .start =
                [](GridScene& scene) {
                    if (auto folder = firstFolder(scene)) folder->toggleExpanded();
                }};
}

void BM_GrowthFolderOpening(benchmark::State& state) {
    vnbench::measureAnimation(state, "folder opening", toggleFolderTo(true));
}
BENCHMARK(BM_GrowthFolderOpening)->Apply(growthSizes);

void BM_GrowthFolderClosing(benchmark::State& state) {
    vnbench::measureAnimation(state, "folder closing", toggleFolderTo(false));
}
BENCHMARK(BM_GrowthFolderClosing)->Apply(growthSizes);

// A tile pressed and dragged through every slot of the first page, one move a frame, the others
// making room as it passes, then let go: the frames of its flight home and of its landing follow.
constexpr int kDragFrames = 105;
constexpr int kFramesPerSlot = 3;
// At most, after the tile is let go.
constexpr int kSettleFrames = 60;

Point slotCentre(GridScene& scene, int index) {
    VNOverlayView& view = *scene.window->vennicView;
    const Rect slot = view.pagesContainer()->convertRectTo(view.slotFrame(index, false), nullptr);
    return {slot.midX(), slot.midY()};
}

void sendMouse(GridScene& scene, EventType type, Point at) {
    Application::shared().sendEvent(Event::mouse(type, at, scene.window.get()));
}

void BM_GrowthDrag(benchmark::State& state) {
    vnbench::measureAnimation(
        state, "drag",
        {.prepare = [](GridScene&) { RunLoop::main().advance(1.0); },
         .start =
             [](GridScene& scene) {
                 const Point from = slotCentre(scene, 1);
                 sendMouse(scene, EventType::LeftMouseDown, from);
                 sendMouse(scene, EventType::LeftMouseDragged, {from.x + 10, from.y});
             },
         .beforeFrame =
             [](GridScene& scene, int frame) {
                 const Point at = slotCentre(scene, (frame / kFramesPerSlot) % kPageCapacity);
                 const Point wobble{at.x + (frame % kFramesPerSlot) * 4.0, at.y};
                 sendMouse(scene, frame + 1 < kDragFrames ? EventType::LeftMouseDragged : EventType::LeftMouseUp,
                           wobble);
             },
         .drivenFrames = kDragFrames},
        kDragFrames + kSettleFrames);
}
BENCHMARK(BM_GrowthDrag)->Apply(growthSizes);

}  // namespace

int main(int argc, char** argv) {
    return vnbench::runBenchmarksWithGrowthTable(argc, argv, [] {
            vnbench::endGridScene();
    });
}
