// Showing the overlay on a live display, an Xvfb server of 1440 x 900 this program starts for itself,
// in the English locale a desktop has, at 100, 1,000 and 5,000 applications:
//
// - from a show request sent on the launcher's socket to the first frame the person sees (the first
//   one with the overlay at an alpha above 0; the frame before it, at alpha 0, is reported apart),
//   against the raw-walk floor of the same application tree timed in the same iteration; the goal
//   is at most 1.5 times the floor plus one frame (16 ms);
// - the gaps between the frames of the opening animation as the server had them (median, 90th
//   percentile, largest), against one frame at 60 Hz, and the cost of the dearest frame; where the
//   server has Present, how long after the server's refresh each of those frames began;
// - the gaps between the frames of a page slide, of a folder opening and closing and of a drag over
//   the first page, the pointer moved by real events 60 times a second.
//
// The launcher runs in this process as it does in its own (tests/live/LiveLauncher.h). The first show
// after start (requested once the launcher's start-up has settled) is reported on its own as "cold";
// the measured iterations are the shows after it. At the end a table sets each figure at 1,000 and
// 5,000 applications against its value at 100, measured in this run.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/BundleTree.h"
#include "bench/support/FrameCosts.h"
#include "bench/support/RawWalk.h"
#include "overlay/model/VNDefine.h"
#include "overlay/controllers/VNFolderDropController.h"
#include "overlay/folder/VNFolderIconView.h"
#include "overlay/views/VNOverlayView.h"
#include "overlay/window/VNOverlayWindow.h"
#include "platform/runloop/Timer.h"
#include "platform/ui/Application.h"
#include "platform/ui/Event.h"
#include "platform/x11/X11Display.h"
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

// How long after the server's last refresh each frame presented at `presented` began painting (its
// cost from lastFrameCostsMs before it); none when the display knows no refresh phase.
std::vector<double> msAfterRefresh(LiveLauncher& launcher, const std::vector<LiveLauncher::TimePoint>& presented) {
    std::vector<double> after;
    const auto* clock = launcher.display().frameClock();
    const auto phase = clock ? clock->refreshPhase() : std::nullopt;
    const std::vector<double>& costs = launcher.lastFrameCostsMs();
    if (!phase || costs.size() != presented.size()) return after;
    constexpr double kInterval = platform::x11::X11FrameClock::kInterval;
    for (size_t i = 0; i < presented.size(); ++i) {
        const double began = std::chrono::duration<double>(presented[i].time_since_epoch()).count() - costs[i] / 1e3;
        const double since = std::fmod(began - *phase, kInterval);
        after.push_back((since < 0 ? since + kInterval : since) * 1e3);
    }
    return after;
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
    std::vector<double> gaps, afterRefresh;
    for (auto _ : state) {
        const LiveLauncher::Show show = w.launcher.show();
        for (double after : msAfterRefresh(w.launcher, show.presented)) afterRefresh.push_back(after);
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
    if (!afterRefresh.empty()) {
        record(state, applications, "opening_after_refresh_median_ms", vntest::percentile(afterRefresh, 0.5));
        record(state, applications, "opening_after_refresh_p90_ms", vntest::percentile(afterRefresh, 0.9));
    }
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
        if (!overlay || overlay->vennicView->totalPages() < 2) {
            state.SkipWithError(overlay ? "no second page" : "no overlay window");
            break;
        }
        VNOverlayView& view = *overlay->vennicView;
        const auto frames = w.launcher.framesOf([&] { view.scrollToPage(view.currentPage() == 0 ? 1 : 0); });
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

// ---- a folder opening and closing and a drag, by the pointer as a person moves it

using platform::Point;

Point slotCentre(VNOverlayView& view, int index) {
    const platform::Rect slot = view.pagesContainer()->convertRectTo(view.slotFrame(index, false), nullptr);
    return {slot.midX(), slot.midY()};
}

void sendMouse(VNOverlayWindow& window, platform::EventType type, Point at) {
    platform::Application::shared().sendEvent(platform::Event::mouse(type, at, &window));
}

// The first tile a folder: the second tile is carried onto it and let go once it is taken in.
std::shared_ptr<VNFolderIconView> firstTileAsFolder(LiveLauncher& launcher) {
    auto overlay = launcher.overlay();
    if (!overlay) return nullptr;
    VNOverlayView& view = *overlay->vennicView;
    if (auto folder = std::dynamic_pointer_cast<VNFolderIconView>(view.contentViews().front())) return folder;
    const Point from = slotCentre(view, 1);
    const Point onto = slotCentre(view, 0);
    launcher.framesDuring(0.3, [&] {
        sendMouse(*overlay, platform::EventType::LeftMouseDown, from);
        for (int step = 1; step <= 8; ++step) {
            const double f = step / 8.0;
            sendMouse(*overlay, platform::EventType::LeftMouseDragged,
                      {from.x + (onto.x - from.x) * f, from.y + (onto.y - from.y) * f});
        }
    });
    launcher.framesDuring(VNFolderDropController::kPulseDelay + 0.2);
    launcher.framesDuring(1.0, [&] { sendMouse(*overlay, platform::EventType::LeftMouseUp, onto); });
    return std::dynamic_pointer_cast<VNFolderIconView>(view.contentViews().front());
}

// Manual time: the median gap between the frames of a folder opening (a click on it) and of its
// closing (a click beside it).
void BM_FolderFrameGaps(benchmark::State& state) {
    const int applications = static_cast<int>(state.range(0));
    LiveWorld& w = world(applications);
    if (!w.launcher.error().empty() || !w.cold.complete || !w.launcher.show().complete) {
        state.SkipWithError("the launcher did not come up");
        return;
    }
    auto folder = firstTileAsFolder(w.launcher);
    auto overlay = w.launcher.overlay();
    if (!folder || !overlay) {
        state.SkipWithError("no folder was made");
        w.launcher.hide();
        return;
    }
    const Point onFolder = folder->convertPointTo(folder->bounds().center(), nullptr);
    const Point beside{LiveLauncher::kScreenWidth / 2.0, 40};
    std::vector<double> opening, closing;
    for (auto _ : state) {
        auto click = [&](Point at) {
            return [&, at] {
                sendMouse(*overlay, platform::EventType::LeftMouseDown, at);
                sendMouse(*overlay, platform::EventType::LeftMouseUp, at);
            };
        };
        const auto opened = vntest::gapsMs(w.launcher.framesOf(click(onFolder)));
        const auto closed = vntest::gapsMs(w.launcher.framesOf(click(beside)));
        state.SetIterationTime(vntest::percentile(opened, 0.5) / 1e3);
        opening.insert(opening.end(), opened.begin(), opened.end());
        closing.insert(closing.end(), closed.begin(), closed.end());
    }
    w.launcher.hide();
    record(state, applications, "folder_opening_gap_median_ms", vntest::percentile(opening, 0.5));
    record(state, applications, "folder_opening_gap_max_ms", vntest::percentile(opening, 1));
    record(state, applications, "folder_closing_gap_median_ms", vntest::percentile(closing, 0.5));
    record(state, applications, "folder_closing_gap_max_ms", vntest::percentile(closing, 1));
}
BENCHMARK(BM_FolderFrameGaps)
    ->Arg(100)->Arg(1000)->Arg(5000)
    ->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);

// Manual time: the median gap between the frames of a drag: a tile pressed and carried through the
// slots of the first page, the pointer moving 60 times a second, the other tiles making room.
void BM_DragFrameGaps(benchmark::State& state) {
    constexpr double kDragSeconds = 1.5;
    constexpr double kMoveInterval = 1.0 / 60;
    const int applications = static_cast<int>(state.range(0));
    LiveWorld& w = world(applications);
    if (!w.launcher.error().empty() || !w.cold.complete || !w.launcher.show().complete) {
        state.SkipWithError("the launcher did not come up");
        return;
    }
    std::vector<double> gaps;
    for (auto _ : state) {
        auto overlay = w.launcher.overlay();
        if (!overlay) {
            state.SkipWithError("no overlay window");
            break;
        }
        VNOverlayView& view = *overlay->vennicView;
        const Point from = slotCentre(view, 1);
        int move = 0;
        platform::TimerRef mover;
        const auto frames = w.launcher.framesDuring(kDragSeconds, [&] {
            sendMouse(*overlay, platform::EventType::LeftMouseDown, from);
            mover = platform::Timer::scheduledRepeating(kMoveInterval, [&] {
                ++move;
                const Point at = slotCentre(view, (move / 3) % kPageCapacity);
                sendMouse(*overlay, platform::EventType::LeftMouseDragged, {at.x + (move % 3) * 4.0, at.y});
            });
        });
        if (mover) mover->invalidate();
        w.launcher.framesDuring(1.0, [&] { sendMouse(*overlay, platform::EventType::LeftMouseUp, slotCentre(view, 1)); });
        const auto drag = vntest::gapsMs(frames);
        state.SetIterationTime(vntest::percentile(drag, 0.5) / 1e3);
        gaps.insert(gaps.end(), drag.begin(), drag.end());
    }
    w.launcher.hide();
    record(state, applications, "drag_gap_median_ms", vntest::percentile(gaps, 0.5));
    record(state, applications, "drag_gap_p90_ms", vntest::percentile(gaps, 0.9));
    record(state, applications, "drag_gap_max_ms", vntest::percentile(gaps, 1));
}
BENCHMARK(BM_DragFrameGaps)
    ->Arg(100)->Arg(1000)->Arg(5000)
    ->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return vnbench::runBenchmarksWithGrowthTable(argc, argv, [] { sharedWorld().reset(); });
}
