#include "tests/live/LiveLauncher.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include "catalogue/VNAppLoader.h"
#include "catalogue/VNLayoutStorage.h"
#include "overlay/window/VNOverlayWindow.h"
#include "overlay/window/VNOverlayWindowManager.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/paint/Painter.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/Timer.h"
#include "platform/services/LauncherSocket.h"
#include "platform/ui/Application.h"
#include "platform/x11/X11Display.h"
#include "shell/VNPinchGestureManager.h"
#include "shell/VNUpdateManager.h"
#include "shell/VennicApp.h"

namespace vntest {

namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

// A show that has not drawn its last opening frame by then is broken.
constexpr double kShowTimeout = 20;
// How long the launcher runs after its start-up before anything is asked of it.
constexpr double kSettleSeconds = 0.5;
// The desktop's background, drawn on the whole screen before the launcher starts.
constexpr uint32_t kDesktopColour = 0x2A3A4A;
// What the closing turn leaves (the layout save, the display's last requests) passes in this time.
constexpr double kAfterClose = 0.05;

double millisecondsBetween(SteadyClock::time_point from, SteadyClock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

LiveLauncher::LiveLauncher(const fs::path& systemRoot, Profile profile, const fs::path& layout) {
    platform::Clock::useReal();
    ScopedEnvironment& env = session_.env();
    // The applications are the caller's, not the session tree's own.
    env.set("VENNIC_SYSTEM_ROOT", systemRoot.string());
    // The English locale a desktop runs in, not the C locale of a build machine's shell.
    env.set("LANG", kLocale);
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_COLLATE", "VENNIC_SNAPSHOT_DIR",
                                 "VENNIC_SCREENS", "UITEST_MODE", "DISPLAY"}) {
        env.unset(variable);
    }
    if (locale_t english = ::newlocale(LC_ALL_MASK, kLocale, nullptr)) {
        ::freelocale(english);
    } else {
        error_ = std::string("the ") + kLocale + " locale is not installed (scripts/setup makes it)";
        return;
    }
    // The first-show guide would lie over the grid, unless a new user's guide is what is measured.
    const bool newUser = profile == Profile::NewUser;
    if (newUser) {
        const fs::path cache = session_.tree().dir().path() / "cache";
        fs::create_directories(cache);
        env.set("XDG_CACHE_HOME", cache.string());
        env.unset("GST_REGISTRY");
        env.unset("GST_REGISTRY_1_0");
    }
    const fs::path settings = platform::UserDefaults::standardFilePath();
    platform::waitForBackgroundWrites();  // an earlier launcher's settings may still be on their way
    fs::create_directories(settings.parent_path());
    std::ofstream(settings) << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>)" << (newUser ? "" : "<key>overlayLaunchGuideShown</key><true/>")
                            << R"(<key>launchAtLogin</key><false/></dict></plist>
)";
    // The settings of this home, not of a launcher's before it, whose home is gone: a write there would
    // make its folder again.
    platform::UserDefaults::resetStandardForTesting();
    if (const std::string why = LiveSession::unavailable(); !why.empty()) {
        error_ = why;
        return;
    }
    if (!session_.start(kScreenWidth, kScreenHeight)) {
        error_ = "no Xvfb server could be started";
        return;
    }
    if (!server().drawDesktop(kDesktopColour)) {
        error_ = "the desktop could not be drawn";
        return;
    }

    // Made only now, so that they read the settings and the applications of the folders above.
    VNAppLoader::resetSharedForTesting();
    VNLayoutStorage::resetSharedForTesting();
    if (!layout.empty()) {
        std::error_code failed;
        fs::create_directories(layoutFile().parent_path(), failed);
        if (!failed) fs::copy_file(layout, layoutFile(), fs::copy_options::overwrite_existing, failed);
        if (failed) {
            error_ = "the layout file " + layout.string() + " could not be put in place: " + failed.message();
            return;
        }
    }
    // Every launcher of the process starts as the program does: an application left launched by
    // an earlier one would skip the delegate's start-up, its scan and what it prepares, and the
    // managers the start-up reaches are made anew with it.
    platform::Application::shared().resetForTesting();
    VNPinchGestureManager::resetSharedForTesting();
    VNUpdateManager::resetSharedForTesting();
    // The program's own start-up: the socket, the live display, the delegate.
    app_ = std::make_unique<VennicApp>(std::vector<std::string>{});
    if (const auto status = app_->start()) {
        error_ = "the launcher did not start (exit status " + std::to_string(*status) + ")";
        return;
    }
    display_ = platform::x11::X11Display::shared();
    if (!display_) {
        error_ = "the live display did not come up";
        return;
    }
    // A user's first request comes once start-up has settled: what it left for the next turns of
    // the run loop has run by then.
    platform::RunLoop::main().runUntil([] { return false; }, kSettleSeconds);
}

LiveLauncher::~LiveLauncher() {
    if (display_) {
        display_->onFramePresented = nullptr;
        if (VNOverlayWindowManager::shared().overlayWindow) hide();
    }
    if (app_) app_->stop();
    app_.reset();
    VNOverlayWindowManager::resetSharedForTesting();
    // The home goes with the session: a setting still on its way would make it again.
    platform::waitForBackgroundWrites();
}

fs::path LiveLauncher::layoutFile() const { return session_.tree().layoutFile(); }

std::shared_ptr<VNOverlayWindow> LiveLauncher::overlay() const { return VNOverlayWindowManager::shared().overlayWindow; }

LiveLauncher::Show LiveLauncher::show() {
    Show result;
    auto& loop = platform::RunLoop::main();
    std::atomic<bool> sent{false};
    SteadyClock::time_point requested;
    bool sawFirst = false;
    bool sawVisible = false;
    frameCostsMs_.clear();
    display_->onFramePresented = [&](platform::Window& window) {
        if (!dynamic_cast<VNOverlayWindow*>(&window)) return;
        const auto now = SteadyClock::now();
        const double frameMs = display_->lastFrameSeconds() * 1e3;
        if (!sawFirst) {
            sawFirst = true;
            result.firstFrameMs = millisecondsBetween(requested, now);
        }
        // A frame at alpha 0 shows nothing: the show becomes visible with the first frame after it.
        if (!sawVisible && window.presentationAlpha() > 0) {
            sawVisible = true;
            result.firstVisibleMs = millisecondsBetween(requested, now);
            result.firstVisibleFrameMs = frameMs;
        }
        if (sawVisible) {
            result.presented.push_back(now);
            frameCostsMs_.push_back(frameMs);
        }
        result.worstFrameMs = std::max(result.worstFrameMs, frameMs);
        ++result.frames;
        if (window.presentationAlpha() >= 1 && !platform::Painter::windowAnimates(window)) {
            result.complete = true;
            loop.stop();
        }
    };
    auto timeout = platform::Timer::scheduledOneShot(kShowTimeout, [&loop] { loop.stop(); });
    requested = SteadyClock::now();
    std::thread trigger([&] {
        platform::sendURLsToLauncher({"vennic://show"});
        sent = true;
    });
    loop.run();
    timeout->invalidate();
    display_->onFramePresented = nullptr;
    trigger.join();
    result.complete = result.complete && sent;
    return result;
}

void LiveLauncher::hide() {
    auto& loop = platform::RunLoop::main();
    VNOverlayWindowManager::shared().hide();
    loop.runUntil([] { return !VNOverlayWindowManager::shared().overlayWindow; }, kShowTimeout);
    loop.runUntil([] { return false; }, kAfterClose);
}

std::vector<LiveLauncher::TimePoint> LiveLauncher::collectFrames(const std::function<void()>& act,
                                                                 const std::function<bool()>& done, double timeout) {
    auto& loop = platform::RunLoop::main();
    std::vector<TimePoint> presented;
    bool finished = false;
    frameCostsMs_.clear();
    display_->onFramePresented = [&](platform::Window& window) {
        if (!dynamic_cast<VNOverlayWindow*>(&window)) return;
        presented.push_back(SteadyClock::now());
        frameCostsMs_.push_back(display_->lastFrameSeconds() * 1e3);
        if (done()) {
            finished = true;
            loop.stop();
        }
    };
    auto timer = platform::Timer::scheduledOneShot(timeout, [&] {
        finished = done();
        loop.stop();
    });
    // As a person's input would, the action runs in a turn of the loop, which draws after it.
    loop.post(act);
    loop.run();
    timer->invalidate();
    display_->onFramePresented = nullptr;
    if (!finished) presented.clear();
    return presented;
}

std::vector<LiveLauncher::TimePoint> LiveLauncher::framesOf(const std::function<void()>& act, double timeout) {
    return collectFrames(
        act,
        [this] {
            auto window = overlay();
            return !window || !platform::Painter::windowAnimates(*window);
        },
        timeout);
}

std::vector<LiveLauncher::TimePoint> LiveLauncher::framesDuring(double seconds, const std::function<void()>& act) {
    const auto end = SteadyClock::now() + std::chrono::duration<double>(seconds);
    return collectFrames(act, [end] { return SteadyClock::now() >= end; }, seconds);
}

std::vector<double> gapsMs(const std::vector<LiveLauncher::TimePoint>& times) {
    std::vector<double> gaps;
    for (size_t i = 1; i < times.size(); ++i) gaps.push_back(millisecondsBetween(times[i - 1], times[i]));
    return gaps;
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<size_t>(std::clamp(fraction, 0.0, 1.0) * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

}  // namespace vntest
