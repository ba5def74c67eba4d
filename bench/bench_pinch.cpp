// One touch frame of a five-finger pinch, from the touchpad's raw report to the overlay window's new
// scale and alpha: the slots assembled into touches, the tap's callback, the recogniser's arithmetic
// and smoothing, and the interactive progress applied to the window. The budget is 0.1 ms a frame.
// The baseline is the recogniser's geometry alone (centroid and mean distance of five touches).
//
// The reveal animation is measured too: one 1/60 s step applied to the window and the window
// painted at that progress, against the 8 ms paint budget.
#include <benchmark/benchmark.h>

#include <linux/input.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "bench/support/BenchWorld.h"
#include "bench/support/BundleTree.h"
#include "overlay/window/VNOverlayWindow.h"
#include "overlay/window/VNOverlayWindowManager.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/paint/Painter.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/services/Accessibility.h"
#include "platform/services/TouchpadSource.h"
#include "platform/ui/Screen.h"
#include "shell/VNPinchGestureManager.h"

namespace {

constexpr int kAxis = 10000;
constexpr int kFingers = 5;
constexpr int kApplications = 35;

// Swallows the progress lines, so the figure is the launcher's work, not the terminal's.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// One report of five fingers on a cross of half-width r around the middle of the pad.
std::vector<platform::RawInputEvent> report(int r, bool first) {
    const int offsets[kFingers][2] = {{-r, 0}, {r, 0}, {0, -r}, {0, r}, {0, 0}};
    std::vector<platform::RawInputEvent> events;
    for (int s = 0; s < kFingers; ++s) {
        events.push_back({EV_ABS, ABS_MT_SLOT, s});
        if (first) events.push_back({EV_ABS, ABS_MT_TRACKING_ID, s + 1});
        events.push_back({EV_ABS, ABS_MT_POSITION_X, kAxis / 2 + offsets[s][0]});
        events.push_back({EV_ABS, ABS_MT_POSITION_Y, kAxis / 2 + offsets[s][1]});
    }
    events.push_back({EV_SYN, SYN_REPORT, 0});
    return events;
}

class World {
public:
    World() : out_(&null_) {
        base_ = vnbench::makeTemporaryFolder("pinch");
        for (const char* folder : {"/root", "/home", "/data", "/config"}) {
            std::filesystem::create_directories(base_ + folder);
        }
        ::setenv("VENNIC_SYSTEM_ROOT", (base_ + "/root").c_str(), 1);
        ::setenv("HOME", (base_ + "/home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (base_ + "/data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (base_ + "/config").c_str(), 1);
        tree_ = std::make_unique<vnbench::BundleTree>(kApplications);
        std::filesystem::create_directory_symlink(tree_->applicationsFolder(), base_ + "/root/Applications");
        platform::Clock::useManual();
        platform::Screen::setScreens({{1, platform::Rect{0, 0, 1440, 900}, 1}});
        platform::UserDefaults::resetStandardForTesting();
        // The guide shows on the first show only; every later reveal is measured.
        platform::UserDefaults::standard().set("overlayLaunchGuideShown", platform::PropertyList(true));
        platform::setAccessibilityTrustedForTesting(true);
        platform::TouchpadSource::shared().setInputDirectoryForTesting(base_ + "/home");
        pad_ = platform::TouchpadSource::shared().attachSimulatedForTesting({0, kAxis}, {0, kAxis});
        pinch().setOutputForTesting(&out_);
        pinch().setGestureMode(GestureMode::fiveFinger, false);
    }
    ~World() {
        std::error_code ignored;
        platform::waitForBackgroundWrites();
        std::filesystem::remove_all(base_, ignored);
    }

    static VNPinchGestureManager& pinch() { return VNPinchGestureManager::shared(); }

    // Fingers down and closed far enough that a session drives the window.
    void startPinch() {
        feed(report(2500, true));
        feed(report(2375, false));
        feed(report(2200, false));
        platform::RunLoop::main().runUntilIdle();
    }
    // The window a started pinch drives; nothing when it drove none.
    std::shared_ptr<VNOverlayWindow> pinchedWindow() {
        startPinch();
        return VNOverlayWindowManager::shared().overlayWindow;
    }
    // One 1/60 s step of the release animation from `progress`, which then moves on through 0.2 ... 0.8.
    static void revealStep(double& progress) {
        pinch().startReleaseAnimation(progress, 1);
        pinch().releaseAnimationStep();
        progress = progress > 0.8 ? 0.2 : progress + 0.05;
    }
    void feed(const std::vector<platform::RawInputEvent>& events) {
        platform::TouchpadSource::shared().feedForTesting(pad_, events);
    }

private:
    std::string base_;
    std::unique_ptr<vnbench::BundleTree> tree_;
    NullBuffer null_;
    std::ostream out_;
    int pad_ = 0;
};

World& world() { return vnbench::sharedWorld<World>(); }

void BM_TouchGeometryBaseline(benchmark::State& state) {
    std::vector<platform::Touch> touches(kFingers);
    for (int i = 0; i < kFingers; ++i) touches[i].normalizedPosition = {0.3 + 0.1 * i, 0.5 + 0.05 * i};
    for (auto _ : state) {
        benchmark::DoNotOptimize(VNPinchGestureManager::touchCentroid(touches));
        benchmark::DoNotOptimize(VNPinchGestureManager::averageTouchDistance(touches));
    }
}
BENCHMARK(BM_TouchGeometryBaseline);

void BM_OneTouchFrameToTheWindow(benchmark::State& state) {
    World& w = world();
    w.startPinch();
    const auto closer = report(2000, false);
    const auto wider = report(2150, false);
    bool toggle = false;
    for (auto _ : state) {
        w.feed(toggle ? closer : wider);
        toggle = !toggle;
    }
    if (!World::pinch().recognition().sessionActive || !VNOverlayWindowManager::shared().overlayWindow) {
        state.SkipWithError("the pinch did not drive a window");
    }
}
BENCHMARK(BM_OneTouchFrameToTheWindow);

void BM_RevealStep(benchmark::State& state) {
    World& w = world();
    w.startPinch();
    double progress = 0.2;
    for (auto _ : state) {
        World::revealStep(progress);
    }
}
BENCHMARK(BM_RevealStep);

void BM_RevealStepPainted(benchmark::State& state) {
    auto window = world().pinchedWindow();
    if (!window) {
        state.SkipWithError("no window");
        return;
    }
    platform::Painter painter;
    painter.renderWindow(*window);  // the blur and the icons cached, as after the first frame
    double progress = 0.2;
    for (auto _ : state) {
        World::revealStep(progress);
        benchmark::DoNotOptimize(painter.renderWindow(*window));
    }
}
BENCHMARK(BM_RevealStepPainted)->Unit(benchmark::kMillisecond);

// The same window fully shown and still: what every frame of an open overlay costs to paint.
void BM_ShownWindowPainted(benchmark::State& state) {
    auto window = world().pinchedWindow();
    if (!window) {
        state.SkipWithError("no window");
        return;
    }
    window->setInteractiveProgress(static_cast<double>(state.range(0)) / 100);
    platform::Painter painter;
    painter.renderWindow(*window);
    for (auto _ : state) {
        benchmark::DoNotOptimize(painter.renderWindow(*window));
    }
}
BENCHMARK(BM_ShownWindowPainted)->Arg(100)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace

VNBENCH_MAIN()
