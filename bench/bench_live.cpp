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
// The launcher runs in this process as it does in its own (tests/live/LiveLauncher.h); the measured
// iterations are its shows after the first. The first show after a start (requested once the
// launcher's start-up has settled) is measured apart, as "cold": each sample is a launcher started
// in a fresh process of its own over the same tree, so that nothing a process keeps (fonts, caches,
// its heap) comes from an earlier launcher, and that launcher's later shows are measured right after
// it, so that the machine's load falls alike on both. Two kinds of start: the usual one, which finds
// the layout file an earlier run of the launcher saved, and the user's very first, which has none and
// builds the first-use layout; and a new user's, with no settings either, whose first show brings the
// onboarding guide while GStreamer builds its registry. Each is reported as the median of its samples,
// with the smallest and largest, and against the later shows of the same launchers. At the end a table sets each figure at 1,000 and 5,000 applications
// against its value at 100, measured in this run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/BundleTree.h"
#include "bench/support/FrameCosts.h"
#include "bench/support/RawWalk.h"
#include "overlay/model/VNDefine.h"
#include "overlay/controllers/VNFolderDropController.h"
#include "overlay/folder/VNFolderIconView.h"
#include "overlay/views/VNOverlayView.h"
#include "overlay/window/VNOverlayWindow.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/runloop/Timer.h"
#include "platform/ui/Application.h"
#include "platform/ui/Event.h"
#include "platform/x11/X11Display.h"
#include "tests/live/LiveLauncher.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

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

// Where in the display's refresh a show is asked for decides how long its first visible frame
// waits for the next one: up to a whole frame. So that the first show after a start and the later
// shows are set side by side at the same points of it, each request waits for one of kPhases points
// spread over a frame: the n-th show at n / kPhases of a frame. The server without a screen
// refreshes at whole multiples of 1/60 s of the monotonic clock (the steady clock's).
constexpr int kPhases = 5;

void waitForRefreshPhase(int n) {
    using namespace std::chrono;
    constexpr double kPeriodUs = 1e6 / 60;
    constexpr double kWakeUpUs = 1000;
    const double now = duration<double, std::micro>(steady_clock::now().time_since_epoch()).count();
    double at = std::floor(now / kPeriodUs) * kPeriodUs + (n % kPhases) * kPeriodUs / kPhases;
    while (at < now + kWakeUpUs) at += kPeriodUs;
    std::this_thread::sleep_until(steady_clock::time_point(duration_cast<steady_clock::duration>(
        duration<double, std::micro>(at))));
}

// ---- the first show after a start, each in a process of its own

// Samples of each kind of start, one at each point of the refresh.
constexpr int kColdStarts = kPhases;
// `bench_live --cold-show ROOT LAYOUT KEEP N [new]` starts a launcher over the applications under
// ROOT (with "new", a new user's), with the layout file LAYOUT in place ("-": none), shows it once
// at the N-th point of the refresh
// and hides it, copies the layout it saved to KEEP ("-": nowhere), shows it once more at each point
// of the refresh, and prints the first show's time to its first visible frame and the median of the
// later ones on a line of their own after this word.
constexpr const char* kColdShowFlag = "--cold-show";
constexpr const char* kColdShowLine = "cold-show:";
constexpr const char* kNewUserWord = "new";
// A start, its shows and its end take a few seconds at most.
constexpr double kColdShowTimeout = 60;

double median(std::vector<double> values) { return vntest::percentile(std::move(values), 0.5); }

int runColdShow(const fs::path& systemRoot, const std::string& layout, const std::string& keep, int phase,
                LiveLauncher::Profile profile) {
    LiveLauncher launcher(systemRoot, profile, layout == "-" ? fs::path() : fs::path(layout));
    if (!launcher.error().empty()) {
        std::fprintf(stderr, "%s\n", launcher.error().c_str());
        return 1;
    }
    waitForRefreshPhase(phase);
    const LiveLauncher::Show first = launcher.show();
    launcher.hide();
    if (keep != "-") {
        platform::waitForBackgroundWrites();
        std::error_code failed;
        fs::copy_file(launcher.layoutFile(), keep, fs::copy_options::overwrite_existing, failed);
        if (failed) {
            std::fprintf(stderr, "the saved layout could not be kept: %s\n", failed.message().c_str());
            return 1;
        }
    }
    std::vector<double> later;
    bool complete = first.complete;
    for (int n = 0; n < kPhases && complete; ++n) {
        waitForRefreshPhase(n);
        const LiveLauncher::Show show = launcher.show();
        launcher.hide();
        complete = show.complete;
        later.push_back(show.firstVisibleMs);
    }
    if (!complete) {
        std::fprintf(stderr, "a show did not complete\n");
        return 1;
    }
    std::printf("\n%s %.3f %.3f\n", kColdShowLine, first.firstVisibleMs, median(later));
    std::fflush(stdout);
    return 0;
}

// To the first visible frame, ms: a fresh launcher's first show and the median of its later ones.
struct ColdSample {
    double first = 0;
    double later = 0;
};

struct ColdShows {
    std::vector<ColdSample> usual;
    std::vector<ColdSample> firstStart;
    std::vector<ColdSample> newUser;
    std::string error;
};

// One sample: this program started again with kColdShowFlag.
std::optional<ColdSample> coldShow(const std::string& systemRoot, const fs::path& layout, const fs::path& keep,
                                   int phase, LiveLauncher::Profile profile, const vntest::TempDir& scratch,
                                   std::string& error) {
    const fs::path output = scratch.path() / "cold-show.log";
    std::vector<std::string> arguments{kColdShowFlag, systemRoot, layout.empty() ? "-" : layout.string(),
                                       keep.empty() ? "-" : keep.string(), std::to_string(phase)};
    if (profile == LiveLauncher::Profile::NewUser) arguments.push_back(kNewUserWord);
    vntest::Child child(fs::read_symlink("/proc/self/exe").string(), arguments, output);
    const bool exited = child.started() && child.wait(kColdShowTimeout).value_or(1) == 0;
    const std::string log = vntest::readFile(output);
    const size_t line = log.rfind(std::string("\n") + kColdShowLine);
    if (!exited || line == std::string::npos) {
        error = "a cold start failed: " + log.substr(log.size() > 400 ? log.size() - 400 : 0);
        return std::nullopt;
    }
    ColdSample sample;
    char* rest = nullptr;
    sample.first = std::strtod(log.c_str() + line + 1 + std::strlen(kColdShowLine), &rest);
    sample.later = std::strtod(rest, nullptr);
    return sample;
}

// The first start ever comes first, since it saves the layout the usual starts find; then the kinds
// take turns, so that a change in the machine's load falls on all.
ColdShows measureColdShows(const std::string& applicationsFolder) {
    ColdShows cold;
    const std::string root = fs::path(applicationsFolder).parent_path().string();
    vntest::TempDir scratch;
    const fs::path saved = scratch.path() / "layout.json";
    using Profile = LiveLauncher::Profile;
    for (int i = 0; i < kColdStarts && cold.error.empty(); ++i) {
        if (auto sample = coldShow(root, {}, i == 0 ? saved : fs::path(), i, Profile::SeenGuide, scratch, cold.error)) {
            cold.firstStart.push_back(*sample);
        }
        if (auto sample = cold.error.empty() ? coldShow(root, saved, {}, i, Profile::SeenGuide, scratch, cold.error)
                                             : std::nullopt) {
            cold.usual.push_back(*sample);
        }
        if (auto sample = cold.error.empty() ? coldShow(root, {}, {}, i, Profile::NewUser, scratch, cold.error)
                                             : std::nullopt) {
            cold.newUser.push_back(*sample);
        }
    }
    return cold;
}

// What the first shows of one kind of start came to.
struct ColdFigures {
    double first = 0, least = 0, most = 0;  // the first show: median, smallest, largest
    double later = 0;                       // the median of the same launchers' later shows
    double ratio = 0, leastRatio = 0, mostRatio = 0;  // each first show over its launcher's later ones
};

ColdFigures coldFigures(const std::vector<ColdSample>& samples) {
    std::vector<double> first, later, ratios;
    for (const auto& sample : samples) {
        first.push_back(sample.first);
        later.push_back(sample.later);
        ratios.push_back(sample.first / sample.later);
    }
    return {median(first), vntest::percentile(first, 0), vntest::percentile(first, 1), median(later),
            median(ratios), vntest::percentile(ratios, 0), vntest::percentile(ratios, 1)};
}

// A tree of `applications` bundles, the first shows of fresh launchers over it, and the launcher
// whose later shows are measured; one at a time.
struct LiveWorld {
    explicit LiveWorld(int applications)
        : applications(applications), tree(applications), cold(measureColdShows(tree.applicationsFolder())),
          launcher(fs::path(tree.applicationsFolder()).parent_path()) {
        if (!launcher.error().empty()) return;
        firstShow = launcher.show();
        launcher.hide();
    }
    int applications;
    vnbench::BundleTree tree;
    ColdShows cold;
    LiveLauncher launcher;
    LiveLauncher::Show firstShow;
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
    if (!w.launcher.error().empty() || !w.firstShow.complete || !w.cold.error.empty()) {
        state.SkipWithError(!w.launcher.error().empty() ? w.launcher.error().c_str()
                            : !w.cold.error.empty()     ? w.cold.error.c_str()
                                                        : "the first show did not complete");
        return;
    }
    double firstFrame = 0, firstVisible = 0, floor = 0, worstFrame = 0, firstVisibleFrame = 0, frames = 0;
    std::vector<double> gaps, visible, afterRefresh;
    int phase = 0;
    for (auto _ : state) {
        waitForRefreshPhase(phase++);
        const LiveLauncher::Show show = w.launcher.show();
        for (double after : msAfterRefresh(w.launcher, show.presented)) afterRefresh.push_back(after);
        w.launcher.hide();
        if (!show.complete) {
            state.SkipWithError("a show did not complete");
            return;
        }
        state.SetIterationTime(show.firstVisibleMs / 1e3);
        visible.push_back(show.firstVisibleMs);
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
    const ColdFigures usual = coldFigures(w.cold.usual);
    const ColdFigures firstStart = coldFigures(w.cold.firstStart);
    const ColdFigures newUser = coldFigures(w.cold.newUser);
    record(state, applications, "cold_usual_first_visible_ms", usual.first);
    record(state, applications, "cold_usual_later_visible_ms", usual.later);
    record(state, applications, "cold_usual_ratio", usual.ratio);
    record(state, applications, "cold_first_start_first_visible_ms", firstStart.first);
    record(state, applications, "cold_first_start_later_visible_ms", firstStart.later);
    record(state, applications, "cold_first_start_ratio", firstStart.ratio);
    record(state, applications, "cold_new_user_first_visible_ms", newUser.first);
    record(state, applications, "cold_new_user_later_visible_ms", newUser.later);
    std::printf("%d applications: show to first visible frame %.1f ms, median %.1f ms (first frame, at alpha 0, "
                "%.1f ms); raw walk %.1f ms; goal %.1f ms; opening frames: gaps median %.1f ms, p90 %.1f ms, max "
                "%.1f ms (one frame %.1f ms), dearest frame %.1f ms\n",
                applications, firstVisible / n, median(visible), firstFrame / n, floorMs,
                kFloorFactor * floorMs + kOneFrameMs, vntest::percentile(gaps, 0.5), vntest::percentile(gaps, 0.9),
                vntest::percentile(gaps, 1), kFrameMs, worstFrame);
    for (const auto& [kind, f] : {std::pair{"usual start (a saved layout)", usual},
                                  std::pair{"first start ever (no layout)", firstStart},
                                  std::pair{"a new user's (no layout, the guide)", newUser}}) {
        std::printf("%d applications: first show after a start, %zu fresh launchers, %s: %.1f ms (%.1f-%.1f), "
                    "their later shows %.1f ms; first over later %.2fx (%.2f-%.2f), %+.1f ms\n",
                    applications, w.cold.usual.size(), kind, f.first, f.least, f.most, f.later, f.ratio,
                    f.leastRatio, f.mostRatio, f.first - f.later);
    }
}
BENCHMARK(BM_ShowToFirstVisibleFrame)
    ->Arg(100)->Arg(1000)->Arg(5000)
    ->UseManualTime()->Iterations(2 * kPhases)->Unit(benchmark::kMillisecond);

// Manual time: the median gap between the frames of a page slide, to the next page and back.
void BM_PageSlideFrameGaps(benchmark::State& state) {
    const int applications = static_cast<int>(state.range(0));
    LiveWorld& w = world(applications);
    if (!w.launcher.error().empty() || !w.firstShow.complete) {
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
    if (!w.launcher.error().empty() || !w.firstShow.complete || !w.launcher.show().complete) {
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
    if (!w.launcher.error().empty() || !w.firstShow.complete || !w.launcher.show().complete) {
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
    if ((argc == 6 || argc == 7) && std::strcmp(argv[1], kColdShowFlag) == 0) {
        const bool newUser = argc == 7 && std::strcmp(argv[6], kNewUserWord) == 0;
        return runColdShow(argv[2], argv[3], argv[4], std::atoi(argv[5]),
                           newUser ? LiveLauncher::Profile::NewUser : LiveLauncher::Profile::SeenGuide);
    }
    return vnbench::runBenchmarksWithGrowthTable(argc, argv, [] { sharedWorld().reset(); });
}
