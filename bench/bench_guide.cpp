// The onboarding guide on a live display, an Xvfb server of 1440 x 900 this program starts for
// itself, for a new user: empty settings and an empty cache folder, so GStreamer has no plugin
// registry yet and builds it after the launcher's start-up.
//
// - the first show (the guide's) from the request on the launcher's socket to the first visible
//   frame, against the later shows of the same launcher; the goal is at most 20 ms more;
// - the launcher's resident size before that show, while the guide plays for 60 s (the most and
//   the last), after the guide's close button and after the overlay has closed; the goal is at most
//   40 MB over the size before while it plays and back to it after. Each figure is split into
//   anonymous memory (the heaps, the decoders' pictures) and mapped files (the code of the
//   libraries the videos' plugins load, which stays until the process ends);
// - the CPU time the whole process spends per second while the guide plays; the goal is 0.25 s.
//
// The launcher runs in this process as it does in its own (the live tests' in-process launcher).

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/BenchWorld.h"
#include "bench/support/BundleTree.h"
#include "overlay/views/VNOverlayLaunchGuideView.h"
#include "overlay/views/VNOverlayView.h"
#include "overlay/window/VNOverlayWindow.h"
#include "platform/media/QueuePlayer.h"
#include "platform/runloop/RunLoop.h"
#include "tests/live/LiveLauncher.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kApplications = 100;
constexpr double kPlaySeconds = 60;
constexpr double kSampleSeconds = 1;
constexpr int kLaterShows = 9;
constexpr double kShowGoalMs = 20;
constexpr double kResidentGoalMB = 40;
constexpr double kCpuGoal = 0.25;
// Time for what a close leaves to the next turns (the layout save, the pipelines' teardown).
constexpr double kAfterCloseSeconds = 2;

// The process's resident size in MB, whole and in its anonymous and file-backed parts (the rest is
// shared memory: the X server's picture buffers).
struct Resident {
    double total = 0;
    double anonymous = 0;
    double files = 0;
};

Resident resident() {
    std::ifstream status("/proc/self/status");
    std::string line;
    Resident r;
    const auto field = [&](const char* name, double& into) {
        const size_t length = std::strlen(name);
        if (line.compare(0, length, name) == 0) into = std::stod(line.substr(length)) / 1024;
    };
    while (std::getline(status, line)) {
        field("VmRSS:", r.total);
        field("RssAnon:", r.anonymous);
        field("RssFile:", r.files);
    }
    return r;
}

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void runFor(double seconds) { platform::RunLoop::main().runUntil([] { return false; }, seconds); }

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Figures {
    double firstShowMs = 0;
    double laterShowMs = 0;
    bool mediaStartedBeforeFirstShow = false;
    Resident residentBefore;
    double residentMost = 0;
    Resident residentAtEnd;
    Resident residentAfterGuide;
    Resident residentAfterClose;
    double cpuPerSecond = 0;
    bool guidePlayed = false;
};

// A new user's launcher over a tree of its own.
class GuideWorld {
public:
    GuideWorld() : launcher_(fs::path(tree_.applicationsFolder()).parent_path(), vntest::LiveLauncher::Profile::NewUser) {}

    const std::string& error() const { return error_.empty() ? launcher_.error() : error_; }

    Figures measure() {
        Figures figures;
        figures.mediaStartedBeforeFirstShow = platform::QueuePlayer::mediaStartedForTesting();
        figures.residentBefore = resident();
        const auto first = launcher_.show();
        figures.firstShowMs = first.firstVisibleMs;
        auto window = launcher_.overlay();
        auto guide = window && window->vennicView ? window->vennicView->onboardingGuideView() : nullptr;
        if (!first.complete || !guide) {
            error_ = "the first show did not show the guide";
            return figures;
        }

        const double cpuStart = cpuSeconds();
        const auto wallStart = Clock::now();
        for (double played = 0; played < kPlaySeconds; played += kSampleSeconds) {
            runFor(kSampleSeconds);
            figures.residentMost = std::max(figures.residentMost, resident().total);
        }
        const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
        figures.cpuPerSecond = (cpuSeconds() - cpuStart) / wall;
        figures.residentAtEnd = resident();
        figures.guidePlayed = guide->dockVideoView->queuePlayer && guide->dockVideoView->queuePlayer->loopCount() > 0;

        guide->closeButton->performClick();
        guide.reset();
        runFor(kAfterCloseSeconds);
        figures.residentAfterGuide = resident();
        window.reset();
        launcher_.hide();
        runFor(kAfterCloseSeconds);
        figures.residentAfterClose = resident();

        std::vector<double> later;
        for (int i = 0; i < kLaterShows; ++i) {
            const auto show = launcher_.show();
            if (!show.complete) {
                error_ = "a later show did not complete";
                return figures;
            }
            later.push_back(show.firstVisibleMs);
            launcher_.hide();
        }
        figures.laterShowMs = median(later);
        return figures;
    }

private:
    vnbench::BundleTree tree_{kApplications};
    vntest::LiveLauncher launcher_;
    std::string error_;
};

// Manual time: the one iteration is the guide's first show, to its first visible frame.
void BM_GuidePlaysForAMinute(benchmark::State& state) {
    GuideWorld& world = vnbench::sharedWorld<GuideWorld>();
    if (!world.error().empty()) {
        state.SkipWithError(world.error().c_str());
        return;
    }
    Figures f;
    for (auto _ : state) {
        f = world.measure();
        if (!world.error().empty()) {
            state.SkipWithError(world.error().c_str());
            return;
        }
        state.SetIterationTime(f.firstShowMs / 1e3);
    }
    state.counters["first_show_ms"] = f.firstShowMs;
    state.counters["later_show_ms"] = f.laterShowMs;
    state.counters["media_started_first"] = f.mediaStartedBeforeFirstShow;
    state.counters["rss_before_mb"] = f.residentBefore.total;
    state.counters["rss_most_mb"] = f.residentMost;
    state.counters["rss_at_60s_mb"] = f.residentAtEnd.total;
    state.counters["rss_after_guide_mb"] = f.residentAfterGuide.total;
    state.counters["rss_after_close_mb"] = f.residentAfterClose.total;
    state.counters["rss_more_after_close_anon_mb"] = f.residentAfterClose.anonymous - f.residentBefore.anonymous;
    state.counters["rss_more_after_close_file_mb"] = f.residentAfterClose.files - f.residentBefore.files;
    state.counters["cpu_per_s"] = f.cpuPerSecond;
    std::printf("guide: first show (new user, no GStreamer registry; GStreamer %s by then) %.1f ms to its first "
                "visible frame, later shows %.1f ms (goal: at most %.0f ms more); resident %.1f MB before, at most "
                "%.1f MB and %.1f MB after %.0f s of playing (goal: at most %.0f MB more), %.1f MB after the guide "
                "closed, %.1f MB after the overlay closed; CPU %.3f s per second while playing (goal %.2f); the "
                "videos %s\n",
                f.mediaStartedBeforeFirstShow ? "had started" : "was still starting", f.firstShowMs, f.laterShowMs,
                kShowGoalMs, f.residentBefore.total, f.residentMost, f.residentAtEnd.total, kPlaySeconds,
                kResidentGoalMB, f.residentAfterGuide.total, f.residentAfterClose.total, f.cpuPerSecond, kCpuGoal,
                f.guidePlayed ? "looped" : "did not loop");
    const auto split = [](const char* when, const Resident& r) {
        std::printf("guide: resident %s: %.1f MB anonymous, %.1f MB mapped files\n", when, r.anonymous, r.files);
    };
    split("before", f.residentBefore);
    split("at the end of playing", f.residentAtEnd);
    split("after the overlay closed", f.residentAfterClose);
}
BENCHMARK(BM_GuidePlaysForAMinute)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

VNBENCH_MAIN()
