// A frame of the grid's page change at 1440 x 900: two full pages of 35 tiles with icons and names,
// both partly on screen while the pages slide, with the top bar and the page dots. The budget is
// 8 ms a frame; the baseline is a frame of the settled page, measured in the same run. Then every
// frame of a page change over a grid of 100, 1,000 and 5,000 applications: the median, the 90th
// percentile and the dearest frame, and a table of each against its value at 100 applications; and
// what the save at the end of a change costs the main loop at each size.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>

#include "bench/support/GridScenes.h"
#include "bench/support/OverlayHome.h"
#include "bench/support/Pictures.h"
#include "overlay/model/VNDefine.h"
#include "overlay/views/VNOverlayView.h"
#include "overlay/window/VNOverlayWindow.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/runloop/RunLoop.h"

namespace {

using namespace platform;

constexpr int kApps = 2 * kPageCapacity;  // both pages full
constexpr double kFrameInterval = 1.0 / 60;

// The overlay window of two full pages, shown and settled on page 0, in a home of its own.
vnbench::GridScene* readyWorld(benchmark::State& state) {
    vnbench::GridScene& world = vnbench::scene(kApps, "paging", 0);
    if (!world.window || world.window->vennicView->totalPages() < 2) {
        state.SkipWithError("no overlay window with two pages");
        return nullptr;
    }
    return &world;
}

void BM_PaintSettledPage(benchmark::State& state) {
    if (vnbench::GridScene* w = readyWorld(state)) vnbench::paintFrames(state, *w->window);
}
BENCHMARK(BM_PaintSettledPage)->Unit(benchmark::kMillisecond);

// Frame after frame of page changes, 60 a second: the pages slide from one to the other and back.
void BM_PaintPageChangeFrame(benchmark::State& state) {
    vnbench::GridScene* w = readyWorld(state);
    if (!w) return;
    VNOverlayView& view = *w->window->vennicView;
    const int framesPerChange = static_cast<int>(std::lround(kPageAnimationDuration / kFrameInterval));
    int frame = 0;
    vnbench::paintFrames(state, *w->window, [&] {
        if (frame % framesPerChange == 0) {
            RunLoop::main().advance(kFrameInterval);  // the change before ends
            view.scrollToPage(view.currentPage() == 0 ? 1 : 0);
        }
        ++frame;
        RunLoop::main().advance(kFrameInterval);
    });
    state.counters["tiles"] = static_cast<double>(view.contentViews().size());
    state.counters["pages"] = view.totalPages();
}
BENCHMARK(BM_PaintPageChangeFrame)->Unit(benchmark::kMillisecond);

// A page change and back, each measured whole: the pages slide from one to the other.
void BM_GrowthPageChange(benchmark::State& state) {
    vnbench::measureAnimation(state, "page change", {.start = [](vnbench::GridScene& scene) {
                                  VNOverlayView& view = *scene.window->vennicView;
                                  view.scrollToPage(view.currentPage() == 0 ? 1 : 0);
                              }});
}
BENCHMARK(BM_GrowthPageChange)->Arg(100)->Arg(1000)->Arg(5000)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// The save that ends a page change, a move or a folder's closing, as the main loop pays for it: the
// grid's tiles made into the file's bytes and handed to the background writer. Beside it the same
// save waited for until its write, flush and rename are done, which the main loop paid when it wrote
// the file itself.
void BM_GrowthSave(benchmark::State& state) {
    vnbench::GridScene* scene = vnbench::gridScene(state);
    if (!scene) return;
    VNOverlayView& view = *scene->window->vennicView;
    using Millis = std::chrono::duration<double, std::milli>;
    vnbench::Samples handed;
    vnbench::Samples written;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        view.saveFromViews();
        const double cost = Millis(std::chrono::steady_clock::now() - start).count();
        platform::waitForBackgroundWrites();
        state.SetIterationTime(cost / 1e3);
        handed.add(cost);
        start = std::chrono::steady_clock::now();
        view.saveFromViews();
        platform::waitForBackgroundWrites();
        written.add(Millis(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["median_ms"] = handed.percentile(0.5);
    state.counters["dearest_ms"] = handed.dearest();
    state.counters["with_write_median_ms"] = written.percentile(0.5);
    vnbench::GrowthTable& table = vnbench::GrowthTable::shared();
    table.record("save on the main loop median", scene->applications, handed.percentile(0.5));
    table.record("save on the main loop dearest", scene->applications, handed.dearest());
    table.record("save waited for to disk median", scene->applications, written.percentile(0.5));
}
BENCHMARK(BM_GrowthSave)->Arg(100)->Arg(1000)->Arg(5000)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return vnbench::runBenchmarksWithGrowthTable(argc, argv, vnbench::endGridScene); }
