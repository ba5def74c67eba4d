// Showing the overlay on a live display, an Xvfb server of 1440 x 900 this program starts for itself:
//
// - from a show request sent on the launcher's socket to the first frame the X server has, at 1,000
//   applications, against the raw-walk floor of the same application tree timed in the same
//   iteration; the goal is at most 1.5 times the floor plus one frame (16 ms);
// - the cost of every frame of the opening animation, the first included, against one frame at 60 Hz.
//
// The launcher runs in this process as it does in its own: the socket server, the application
// delegate, the live display and the main run loop. The first show after start (requested once the
// launcher's start-up has settled) is reported on its own as "cold"; the measured iterations are the
// shows after it.

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "bench/support/BundleTree.h"
#include "bench/support/RawWalk.h"
#include "overlay/VNOverlayWindow.h"
#include "overlay/VNOverlayWindowManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/Timer.h"
#include "platform/services/LauncherSocket.h"
#include "platform/ui/Application.h"
#include "platform/x11/X11Display.h"
#include "shell/AppDelegate.h"
#include "tests/live/LiveDisplay.h"
#include "tests/support/Identity.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kApplications = 1000;
constexpr int kScreenWidth = 1440;
constexpr int kScreenHeight = 900;
constexpr double kFrameBudget = 1.0 / 60;
constexpr double kOneFrameMs = 16;
constexpr double kFloorFactor = 1.5;
// A show that has not drawn its last opening frame by then is broken.
constexpr double kShowTimeout = 20;
// How long the launcher runs after its start-up before the first show is requested.
constexpr double kSettleSeconds = 0.5;

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double millisecondsOf(auto&& work) {
    const auto start = Clock::now();
    work();
    return millisecondsBetween(start, Clock::now());
}

// What one show measured.
struct Show {
    bool complete = false;
    double firstFrameMs = 0;    // request sent to the first frame on the server
    double firstVisibleMs = 0;  // request sent to the first frame with the overlay showing at all
    double worstFrameMs = 0;    // the dearest frame of the opening animation
    double firstVisibleFrameMs = 0;
    int frames = 0;
};

class LiveWorld {
public:
    LiveWorld() {
        char pattern[] = "/tmp/vennic-bench-live-XXXXXX";
        base_ = ::mkdtemp(pattern);
        for (const char* folder : {"home", "data", "config", "runtime"}) fs::create_directories(base_ / folder);
        fs::permissions(base_ / "runtime", fs::perms::owner_all);
        ::setenv("VENNIC_SYSTEM_ROOT", fs::path(tree_.applicationsFolder()).parent_path().c_str(), 1);
        ::setenv("HOME", (base_ / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (base_ / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (base_ / "config").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (base_ / "runtime").c_str(), 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (base_ / "no-bus").string()).c_str(), 1);
        ::setenv("VENNIC_WALLPAPER", VENNIC_SOURCE_DIR "/examples/wallpaper.png", 1);
        ::unsetenv("VENNIC_SNAPSHOT_DIR");
        ::unsetenv("VENNIC_SCREENS");
        ::unsetenv("UITEST_MODE");
        // The first-show guide would lie over the grid; the grid is what is measured.
        const fs::path settings = platform::UserDefaults::standardFilePath();
        fs::create_directories(settings.parent_path());
        std::ofstream(settings)
            << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>overlayLaunchGuideShown</key><true/><key>launchAtLogin</key><false/></dict></plist>
)";
        if (!vntest::XvfbServer::installed() || !xvfb_.start(kScreenWidth, kScreenHeight, base_)) {
            error_ = "no Xvfb server could be started";
            return;
        }
        ::setenv("DISPLAY", xvfb_.display().c_str(), 1);

        std::string failure;
        const auto path = platform::socketPath(platform::kLauncherSocketName, &failure);
        server_ = std::make_unique<platform::LauncherSocketServer>(
            [](const std::string& url) { platform::Application::shared().openURLs({url}); });
        if (!path || server_->listen(*path, &failure) != platform::LauncherSocketServer::ListenResult::listening) {
            error_ = "the launcher socket: " + failure;
            return;
        }
        display_ = platform::x11::X11Display::installFromEnvironment();
        if (!display_) {
            error_ = "the live display did not come up";
            return;
        }
        // Made only now, so that it reads its settings from the folders above.
        delegate_ = std::make_shared<AppDelegate>();
        auto& application = platform::Application::shared();
        application.setDelegate(delegate_);
        application.finishLaunching();
        // A user's first show comes once start-up has settled: what it left for the next turns of
        // the run loop has run by then.
        platform::RunLoop::main().runUntil([] { return false; }, kSettleSeconds);
        cold_ = show();
        if (!cold_.complete) error_ = "the first show did not complete";
    }

    ~LiveWorld() {
        if (display_) display_->onFramePresented = nullptr;
        if (server_) server_->close();
        platform::x11::X11Display::uninstall();
        platform::Application::shared().setDelegate(nullptr);
        delegate_.reset();
        xvfb_.stop();
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }

    const std::string& error() const { return error_; }
    const Show& cold() const { return cold_; }
    const std::string& applicationsFolder() const { return tree_.applicationsFolder(); }

    // Sends a show request as the trigger does, runs the launcher until its opening animation has
    // drawn its last frame, then closes the overlay again.
    Show show() {
        Show result;
        auto& loop = platform::RunLoop::main();
        std::atomic<bool> sent{false};
        Clock::time_point requested;
        bool sawFirst = false;
        bool sawVisible = false;
        display_->onFramePresented = [&](platform::Window& window) {
            if (!dynamic_cast<VNOverlayWindow*>(&window)) return;
            const auto now = Clock::now();
            const double frameMs = display_->lastFrameSeconds() * 1e3;
            if (!sawFirst) {
                sawFirst = true;
                result.firstFrameMs = millisecondsBetween(requested, now);
            }
            if (!sawVisible && window.presentationAlpha() > 0) {
                sawVisible = true;
                result.firstVisibleMs = millisecondsBetween(requested, now);
                result.firstVisibleFrameMs = frameMs;
            }
            result.worstFrameMs = std::max(result.worstFrameMs, frameMs);
            ++result.frames;
            if (window.presentationAlpha() >= 1 && !platform::Painter::windowAnimates(window)) {
                result.complete = true;
                loop.stop();
            }
        };
        auto timeout = platform::Timer::scheduledOneShot(kShowTimeout, [&loop] { loop.stop(); });
        requested = Clock::now();
        std::thread trigger([&] {
            platform::sendURLsToLauncher({"vennic://show"});
            sent = true;
        });
        loop.run();
        timeout->invalidate();
        display_->onFramePresented = nullptr;
        trigger.join();

        VNOverlayWindowManager::shared().hide();
        loop.runUntil([] { return !VNOverlayWindowManager::shared().overlayWindow; }, kShowTimeout);
        // Let the closing turn's leftovers (the layout save, the display's last requests) pass.
        loop.runUntil([] { return false; }, 0.05);
        result.complete = result.complete && sent;
        return result;
    }

private:
    // This process stands in for the launcher, so it goes by the launcher's names (its settings
    // file, its socket).
    vntest::ScopedProgramIdentity identity_{vntest::launcherIdentity()};
    vnbench::BundleTree tree_{kApplications};
    fs::path base_;
    vntest::XvfbServer xvfb_;
    std::unique_ptr<platform::LauncherSocketServer> server_;
    platform::x11::X11Display* display_ = nullptr;
    std::shared_ptr<AppDelegate> delegate_;
    Show cold_;
    std::string error_;
};

// Made at the first benchmark and ended by main, so that the Xvfb server it started goes with it.
std::unique_ptr<LiveWorld>& sharedWorld() {
    static std::unique_ptr<LiveWorld> shared;
    return shared;
}

LiveWorld& world() {
    auto& shared = sharedWorld();
    if (!shared) shared = std::make_unique<LiveWorld>();
    return *shared;
}

// Manual time: each iteration is one show, from the request to the first frame on the server. The
// raw walk of the same tree runs right after each show, so both see the same cache state.
void BM_ShowToFirstFrameAgainstRawWalk(benchmark::State& state) {
    LiveWorld& w = world();
    if (!w.error().empty()) {
        state.SkipWithError(w.error().c_str());
        return;
    }
    double firstFrame = 0, firstVisible = 0, floor = 0, worstFrame = 0, firstVisibleFrame = 0;
    double frames = 0;
    for (auto _ : state) {
        const Show show = w.show();
        if (!show.complete) {
            state.SkipWithError("a show did not complete");
            return;
        }
        state.SetIterationTime(show.firstFrameMs / 1e3);
        firstFrame += show.firstFrameMs;
        firstVisible += show.firstVisibleMs;
        firstVisibleFrame += show.firstVisibleFrameMs;
        worstFrame = std::max(worstFrame, show.worstFrameMs);
        frames += show.frames;
        floor += millisecondsOf([&] { benchmark::DoNotOptimize(vnbench::rawWalk(w.applicationsFolder())); });
    }
    const double n = static_cast<double>(state.iterations());
    const double floorMs = floor / n;
    state.counters["first_frame_ms"] = firstFrame / n;
    state.counters["first_visible_ms"] = firstVisible / n;
    state.counters["raw_walk_ms"] = floorMs;
    state.counters["goal_ms"] = kFloorFactor * floorMs + kOneFrameMs;
    state.counters["worst_frame_ms"] = worstFrame;
    state.counters["first_visible_frame_ms"] = firstVisibleFrame / n;
    state.counters["frames"] = frames / n;
    state.counters["cold_first_frame_ms"] = w.cold().firstFrameMs;
    state.counters["cold_worst_frame_ms"] = w.cold().worstFrameMs;
    std::printf("show to first frame %.1f ms (first visible %.1f ms); raw walk %.1f ms; goal %.1f ms; "
                "opening frames: worst %.1f ms, budget %.1f ms; first show after start: first frame %.1f ms, "
                "worst frame %.1f ms\n",
                firstFrame / n, firstVisible / n, floorMs, kFloorFactor * floorMs + kOneFrameMs, worstFrame,
                kFrameBudget * 1e3, w.cold().firstFrameMs, w.cold().worstFrameMs);
}
BENCHMARK(BM_ShowToFirstFrameAgainstRawWalk)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sharedWorld().reset();
    return 0;
}
