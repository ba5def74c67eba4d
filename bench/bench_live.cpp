// Showing the overlay on a live display, an Xvfb server of 1440 x 900 this program starts for itself,
// in the English locale a desktop has, at 100, 1,000 and 5,000 applications:
//
// - from a show request sent on the launcher's socket to the first frame the person sees (the first
//   one with the overlay at an alpha above 0; the frame before it, at alpha 0, is reported apart),
//   against the raw-walk floor of the same application tree timed in the same iteration; the goal
//   is at most 1.5 times the floor plus one frame (16 ms);
// - the gaps between the frames of the opening animation as the server had them (median, 90th
//   percentile, largest), against one frame at 60 Hz, and the cost of the dearest frame;
// - the gaps between the frames of a page slide.
//
// The launcher runs in this process as it does in its own (tests/live/LiveLauncher.h). The first show
// after start (requested once the launcher's start-up has settled) is reported on its own as "cold";
// the measured iterations are the shows after it. At the end a table sets each figure at 1,000 and
// 5,000 applications against its value at 100, measured in this run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/BundleTree.h"
#include "bench/support/FrameCosts.h"
#include "bench/support/RawWalk.h"
#include "overlay/VNOverlayView.h"
#include "overlay/VNOverlayWindow.h"
#include "tests/live/LiveLauncher.h"

namespace {

namespace fs = std::filesystem;
using vntest::LiveLauncher;

constexpr double kFrameMs = 1e3 / 60;
constexpr double kOneFrameMs = 16;
constexpr double kFloorFactor = 1.5;

double millisecondsOf(auto&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A tree of `applications` bundles and the launcher over it; one at a time.
struct LiveWorld {
    explicit LiveWorld(int applications)
        : applications(applications), tree(applications),
          launcher(fs::path(tree.applicationsFolder()).parent_path()) {
        if (!launcher.error().empty()) return;
        cold = launcher.show();
        launcher.hide();
    }
    int applications;
    vnbench::BundleTree tree;
    LiveLauncher launcher;
    LiveLauncher::Show cold;
};

// Made at the first benchmark of a size and ended before the next size or by main, so that the
// Xvfb server and the tree it made go with it.
std::unique_ptr<LiveWorld>& sharedWorld() {
    static std::unique_ptr<LiveWorld> shared;
    return shared;
}

LiveWorld& world(int applications) {
    auto& shared = sharedWorld();
    if (!shared || shared->applications != applications) {
        shared.reset();
        shared = std::make_unique<LiveWorld>(applications);
    }
    return *shared;
}

void record(benchmark::State& state, int applications, const std::string& name, double value) {
    state.counters[name] = value;
    vnbench::GrowthTable::shared().record(name, applications, value);
}

// Manual time: each iteration is one show, from the request to the first visible frame. The raw walk
// of the same tree runs right after each show, so both see the same cache state.
void BM_ShowToFirstVisibleFrame(benchmark::State& state) {
    const int applications = static_cast<int>(state.range(0));
    LiveWorld& w = world(applications);
    if (!w.launcher.error().empty() || !w.cold.complete) {
        state.SkipWithError(w.launcher.error().empty() ? "the first show did not complete" : w.launcher.error().c_str());
        return;
    }
    double firstFrame = 0, firstVisible = 0, floor = 0, worstFrame = 0, firstVisibleFrame = 0, frames = 0;
    std::vector<double> gaps;
    for (auto _ : state) {
        const LiveLauncher::Show show = w.launcher.show();
        w.launcher.hide();
        if (!show.complete) {
            state.SkipWithError("a show did not complete");
            return;
        }
        state.SetIterationTime(show.firstVisibleMs / 1e3);
        firstFrame += show.firstFrameMs;
        firstVisible += show.firstVisibleMs;
        firstVisibleFrame += show.firstVisibleFrameMs;
        worstFrame = std::max(worstFrame, show.worstFrameMs);
        frames += show.frames;
        for (double gap : vntest::gapsMs(show.presented)) gaps.push_back(gap);
        floor += millisecondsOf([&] { benchmark::DoNotOptimize(vnbench::rawWalk(w.tree.applicationsFolder())); });
    }
    const double n = static_cast<double>(state.iterations());
    const double floorMs = floor / n;
    record(state, applications, "first_visible_ms", firstVisible / n);
    record(state, applications, "first_frame_ms", firstFrame / n);
    record(state, applications, "raw_walk_ms", floorMs);
    state.counters["goal_ms"] = kFloorFactor * floorMs + kOneFrameMs;
    record(state, applications, "first_visible_frame_ms", firstVisibleFrame / n);
    record(state, applications, "worst_frame_ms", worstFrame);
    record(state, applications, "opening_gap_median_ms", vntest::percentile(gaps, 0.5));
    record(state, applications, "opening_gap_p90_ms", vntest::percentile(gaps, 0.9));
    record(state, applications, "opening_gap_max_ms", vntest::percentile(gaps, 1));
    state.counters["frames"] = frames / n;
    record(state, applications, "cold_first_visible_ms", w.cold.firstVisibleMs);
    state.counters["cold_worst_frame_ms"] = w.cold.worstFrameMs;
    std::printf("%d applications: show to first visible frame %.1f ms (first frame, at alpha 0, %.1f ms); raw walk "
                "%.1f ms; goal %.1f ms; opening frames: gaps median %.1f ms, p90 %.1f ms, max %.1f ms (one frame "
                "%.1f ms), dearest frame %.1f ms; first show after start: visible after %.1f ms\n",
                applications, firstVisible / n, firstFrame / n, floorMs, kFloorFactor * floorMs + kOneFrameMs,
                vntest::percentile(gaps, 0.5), vntest::percentile(gaps, 0.9), vntest::percentile(gaps, 1), kFrameMs,
                worstFrame, w.cold.firstVisibleMs);
}
BENCHMARK(BM_ShowToFirstVisibleFrame)
    ->Arg(100)->Arg(1000)->Arg(5000)
    ->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

// Manual time: the median gap between the frames of a page slide, to the next page and back.
void BM_PageSlideFrameGaps(benchmark::State& state) {
    const int applications = static_cast<int>(state.range(0));
    LiveWorld& w = world(applications);
    if (!w.launcher.error().empty() || !w.cold.complete) {
        state.SkipWithError("the launcher did not come up");
        return;
    }
    if (!w.launcher.show().complete) {
        state.SkipWithError("the show did not complete");
        return;
    }
    std::vector<double> gaps;
    for (auto _ : state) {
        auto overlay = w.launcher.overlay();
        if (!overlay || overlay->vennicView->totalPages < 2) {
            state.SkipWithError(overlay ? "no second page" : "no overlay window");
            break;
        }
        VNOverlayView& view = *overlay->vennicView;
        const auto frames = w.launcher.framesOf([&] { view.scrollToPage(view.currentPage == 0 ? 1 : 0); });
        const auto slide = vntest::gapsMs(frames);
        state.SetIterationTime(vntest::percentile(slide, 0.5) / 1e3);
        gaps.insert(gaps.end(), slide.begin(), slide.end());
    }
    w.launcher.hide();
    record(state, applications, "slide_gap_median_ms", vntest::percentile(gaps, 0.5));
    record(state, applications, "slide_gap_p90_ms", vntest::percentile(gaps, 0.9));
    record(state, applications, "slide_gap_max_ms", vntest::percentile(gaps, 1));
}
BENCHMARK(BM_PageSlideFrameGaps)
    ->Arg(100)->Arg(1000)->Arg(5000)
    ->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return vnbench::runBenchmarksWithGrowthTable(argc, argv, [] { sharedWorld().reset(); });
}
