// Runs the real launcher on an Xvfb display of the test's own and drives it as a user would: the
// trigger shows the overlay, xdotool clicks and types, and the pixels are read back from the server.
// These are real processes and a real display, so every wait is a bounded poll.

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "overlay/model/VNGridGeometry.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/runloop/RunLoop.h"
#include "tests/live/LiveDisplay.h"
#include "tests/live/LiveSession.h"
#include "tests/support/AppTreeFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Environment.h"

namespace {

namespace fs = std::filesystem;
using vntest::Child;

// Real processes on a real display: generous bounds, since a loaded machine is slow.
constexpr double kTimeout = 20.0;

bool waitFor(const std::function<bool()>& done, double seconds = kTimeout) { return vntest::waitUntil(done, seconds); }

constexpr int kScreenWidth = 1440;
constexpr int kScreenHeight = 900;
// Two pictures this far apart in time that are equal mean the window stopped drawing.
constexpr double kStillInterval = 0.15;
// Longer than the opening fade and scale of the overlay.
constexpr double kOpeningTime = 0.6;
// Longer than start-up takes to ready the first show once the applications are listed.
constexpr double kReadyingTime = 1.0;

class LiveOverlayTest : public vntest::LiveTest {
protected:
    LiveOverlayTest() : LiveTest(kScreenWidth, kScreenHeight) {}

    void SetUp() override {
        LiveTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        tree->addApp("Marker");
        display = xvfb;
    }

    fs::path serverLog() const { return tree->dir().path() / "server.log"; }
    std::string log() const { return vntest::readFile(serverLog()); }

    void startServer() {
        server = std::make_unique<Child>(VENNIC_SERVER_PATH, std::vector<std::string>{}, serverLog());
        ASSERT_TRUE(server->started());
        ASSERT_TRUE(waitFor([&] { return log().find("[App] app list loaded") != std::string::npos; })) << log();
    }

    // The overlay: a window above everything of the size of the screen it is expected on.
    std::optional<vntest::XvfbServer::WindowInfo> overlayWindow() {
        for (const auto& window : display->viewableWindows()) {
            if (window.overrideRedirect && window.width == overlaySize.first && window.height == overlaySize.second) {
                return window;
            }
        }
        return std::nullopt;
    }

    // Shows the overlay through the trigger and waits until its opening animation has ended.
    void showOverlay() {
        trigger = std::make_unique<Child>(VENNIC_TRIGGER_PATH, std::vector<std::string>{},
                                          tree->dir().path() / "trigger.log");
        ASSERT_TRUE(waitFor([&] { return overlayWindow().has_value(); })) << log();
        // A press during the opening fade dismisses the overlay, and a slow first frame (a sanitizer
        // build) can look still before the fade has drawn anything: let the fade's time pass first.
        waitFor([] { return false; }, kOpeningTime);
        ASSERT_TRUE(waitUntilStill()) << "the overlay keeps drawing";
    }

    bool waitUntilStill() {
        return waitFor([&] {
            auto first = display->capture(0, 0, rootSize.first, rootSize.second);
            waitFor([] { return false; }, kStillInterval);
            auto second = display->capture(0, 0, rootSize.first, rootSize.second);
            return first && second && vntest::samePixels(first.get(), second.get());
        });
    }

    bool xdotool(const std::vector<std::string>& arguments) {
        Child tool("xdotool", arguments, tree->dir().path() / "xdotool.log");
        return tool.wait() == 0;
    }

    // The centre of the first tile of the first page, in root pixels.
    static std::pair<int, int> firstTileCentre() {
        const platform::Size bounds{kScreenWidth, kScreenHeight};
        const VNGridGeometry geometry(bounds, VNGridGeometry::tileSide(bounds));
        const platform::Rect slot = geometry.slotFrame(0, 0, false);
        return {static_cast<int>(slot.midX()), static_cast<int>(kScreenHeight - slot.midY())};
    }

    // Clock ticks the launcher has spent running so far.
    long cpuTicks() const { return vntest::cpuTicks(server->pid()); }

    // How often the launcher's main thread has gone to sleep and been woken: each wait of its run
    // loop that ends is one voluntary switch.
    long mainThreadWakeups() const {
        const std::string pid = std::to_string(server->pid());
        std::ifstream status("/proc/" + pid + "/task/" + pid + "/status");
        const std::string key = "voluntary_ctxt_switches:";
        for (std::string line; std::getline(status, line);) {
            if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
        }
        return -1;
    }

    // A server nested in `xvfb`, for tests that need more than one screen; ends before it.
    vntest::XvfbServer nested;
    // The server the launcher runs on, its root window's size and the size its overlay should have.
    vntest::XvfbServer* display = nullptr;
    std::pair<int, int> rootSize{kScreenWidth, kScreenHeight};
    std::pair<int, int> overlaySize{kScreenWidth, kScreenHeight};
};

TEST_F(LiveOverlayTest, ClickOnATileLaunchesItAndClosesTheOverlayWithOneSave) {
    startServer();
    EXPECT_NE(log().find("display: live X11 window on " + xvfb->display()), std::string::npos) << log();
    EXPECT_FALSE(overlayWindow()) << "nothing shows before the trigger asks";
    showOverlay();
    const auto window = overlayWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->x, 0);
    EXPECT_EQ(window->y, 0);

    tree->watchLayoutSaves();
    const auto [x, y] = firstTileCentre();
    ASSERT_TRUE(xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"}));
    EXPECT_TRUE(tree->waitForLaunch("Marker", kTimeout)) << log();
    EXPECT_TRUE(waitFor([&] { return !overlayWindow().has_value(); })) << log();
    // The save arrives as a folder event in this process; give it time to come, then no more.
    platform::RunLoop::main().runUntil([&] { return tree->layoutSaveCount() >= 1; }, kTimeout);
    platform::RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(tree->layoutSaveCount(), 1);
}

TEST_F(LiveOverlayTest, AnArrowSelectsTheFirstTileAndReturnLaunchesIt) {
    startServer();
    showOverlay();
    ASSERT_TRUE(xdotool({"key", "Right"}));
    ASSERT_TRUE(waitUntilStill());
    ASSERT_TRUE(xdotool({"key", "Return"}));
    EXPECT_TRUE(tree->waitForLaunch("Marker", kTimeout)) << log();
    EXPECT_TRUE(waitFor([&] { return !overlayWindow().has_value(); })) << log();
}

TEST_F(LiveOverlayTest, EscapeClosesTheOverlayAndTheLauncherThenSleeps) {
    startServer();
    showOverlay();
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    EXPECT_TRUE(waitFor([&] { return !overlayWindow().has_value(); })) << log();
    EXPECT_FALSE(tree->wasLaunched("Marker"));

    // Closed, the launcher draws nothing and wakes for nothing: no timer, no frame, no poll; only a
    // watched folder, the socket or the display would wake it, and none of them speaks now.
    waitFor([] { return false; }, 0.5);
    const long before = cpuTicks();
    const long wakeupsBefore = mainThreadWakeups();
    ASSERT_GE(wakeupsBefore, 0);
    waitFor([] { return false; }, 1.0);
    EXPECT_LE(cpuTicks() - before, 1) << "the launcher keeps working while closed";
    EXPECT_LE(mainThreadWakeups() - wakeupsBefore, 1) << "the launcher's run loop keeps waking while closed";
}

// After start-up the launcher readies its first show at idle, the server's side of its frame
// buffers included: none of it reaches the screen.
TEST_F(LiveOverlayTest, ReadyingTheFirstShowPutsNothingOnTheScreen) {
    ASSERT_TRUE(display->drawDesktop(0x2A3A4A));
    auto before = display->capture(0, 0, kScreenWidth, kScreenHeight);
    startServer();
    waitFor([] { return false; }, kReadyingTime);
    EXPECT_TRUE(display->viewableWindows().empty());
    auto after = display->capture(0, 0, kScreenWidth, kScreenHeight);
    ASSERT_TRUE(before && after);
    EXPECT_TRUE(vntest::samePixels(before.get(), after.get())) << "readying drew on the screen";
}

TEST_F(LiveOverlayTest, WhatTheServerShowsIsWhatThePainterDrew) {
    // The same launcher, once with pictures written by the headless display...
    const fs::path pictures = tree->dir().mkdir("pictures");
    {
        vntest::ScopedEnvironment headless;
        headless.set("VENNIC_SNAPSHOT_DIR", pictures.string());
        startServer();
        trigger = std::make_unique<Child>(VENNIC_TRIGGER_PATH, std::vector<std::string>{},
                                          tree->dir().path() / "trigger.log");
        // The overlay's picture after its opening animation is the third: the status item, the
        // overlay ordered in, the overlay settled.
        ASSERT_TRUE(waitFor([&] {
            size_t count = 0;
            for (const auto& entry : fs::directory_iterator(pictures)) count += entry.path().extension() == ".png";
            return count >= 3;
        })) << log();
        TearDown();
    }
    std::string settled;
    for (const auto& entry : fs::directory_iterator(pictures)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 6 && name.substr(name.size() - 6) == "-2.png") settled = entry.path().string();
    }
    ASSERT_FALSE(settled.empty());
    std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> painted(
        cairo_image_surface_create_from_png(settled.c_str()), cairo_surface_destroy);
    ASSERT_EQ(cairo_surface_status(painted.get()), CAIRO_STATUS_SUCCESS);

    // ...and once live: the server's pixels match the picture.
    std::error_code ignored;
    platform::waitForBackgroundWrites();
    fs::remove(tree->layoutFile(), ignored);
    startServer();
    showOverlay();
    auto shown = xvfb->capture(0, 0, kScreenWidth, kScreenHeight);
    ASSERT_TRUE(shown);
    // For a person to look at: the screen as the server shows it.
    if (const char* folder = std::getenv("VENNIC_LIVE_CAPTURE_DIR"); folder && *folder) {
        cairo_surface_write_to_png(shown.get(), (fs::path(folder) / "live-overlay.png").c_str());
    }
    std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> opaque(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, kScreenWidth, kScreenHeight), cairo_surface_destroy);
    cairo_t* cr = cairo_create(opaque.get());
    cairo_set_source_surface(cr, painted.get(), 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    EXPECT_LT(vntest::meanDifference(shown.get(), opaque.get()), 1.0);

    // A second show draws with the blur and the frame buffers the first one left: the same again.
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    ASSERT_TRUE(waitFor([&] { return !overlayWindow().has_value(); })) << log();
    showOverlay();
    auto again = xvfb->capture(0, 0, kScreenWidth, kScreenHeight);
    ASSERT_TRUE(again);
    EXPECT_LT(vntest::meanDifference(again.get(), opaque.get()), 1.0);
}

// The picture a wallpaper setter publishes on the root window is the one the overlay lays its
// blur over, and a picture published while the launcher runs is taken up by the next show.
TEST_F(LiveOverlayTest, TheRootWindowsDesktopPictureLiesUnderTheOverlayAndANewOneIsTakenUp) {
    // Red and blue of a spot of the grid that no tile covers.
    const auto spot = [&] {
        auto picture = xvfb->capture(kScreenWidth / 2, kScreenHeight / 2, 1, 1);
        if (!picture) return std::pair<int, int>{-1, -1};
        cairo_surface_flush(picture.get());
        const uint32_t pixel = *reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(picture.get()));
        return std::pair<int, int>{static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>(pixel & 0xFF)};
    };
    ASSERT_TRUE(xvfb->publishRootPicture(0xD02020));
    startServer();
    showOverlay();
    const auto [red, blue] = spot();
    EXPECT_GT(red, blue + 60) << "the overlay does not lie over the red desktop picture";

    ASSERT_TRUE(xdotool({"key", "Escape"}));
    ASSERT_TRUE(waitFor([&] { return !overlayWindow().has_value(); })) << log();
    ASSERT_TRUE(xvfb->publishRootPicture(0x2020D0));
    showOverlay();
    const auto [laterRed, laterBlue] = spot();
    EXPECT_GT(laterBlue, laterRed + 60) << "the new desktop picture was not taken up";
}

// Two screens side by side, joined by Xinerama, of which RandR reports only the first: the overlay
// opens on the screen under the pointer and covers exactly that screen.
TEST_F(LiveOverlayTest, TheOverlayCoversTheScreenUnderThePointer) {
    if (!vntest::XvfbServer::installed("Xephyr")) GTEST_SKIP() << "Xephyr is not installed; two screens are not tested";
    struct Head {
        int x, y, width, height;
    };
    const Head first{0, 0, 800, 600}, second{800, 0, 640, 480};
    ASSERT_TRUE(nested.startNested({{first.width, first.height}, {second.width, second.height}}, tree->dir().path()));
    env.set("DISPLAY", nested.display());
    display = &nested;
    rootSize = {first.width + second.width, first.height};
    startServer();

    for (const Head& head : {second, first}) {
        SCOPED_TRACE("the screen at x " + std::to_string(head.x));
        overlaySize = {head.width, head.height};
        ASSERT_TRUE(xdotool({"mousemove", std::to_string(head.x + head.width / 2), std::to_string(head.y + head.height / 2)}));
        showOverlay();
        const auto window = overlayWindow();
        ASSERT_TRUE(window) << log();
        EXPECT_EQ(window->x, head.x);
        EXPECT_EQ(window->y, head.y);
        ASSERT_TRUE(xdotool({"key", "Escape"}));
        ASSERT_TRUE(waitFor([&] { return !overlayWindow().has_value(); })) << log();
    }
}

TEST_F(LiveOverlayTest, ADisplayThatGoesAwayEndsTheLauncherWithItsLayoutSaved) {
    startServer();
    showOverlay();
    std::error_code ignored;
    fs::remove(tree->layoutFile(), ignored);
    xvfb->stop();
    EXPECT_EQ(server->wait(), 0) << log();
    EXPECT_TRUE(tree->layoutExists()) << log();
    EXPECT_NE(log().find("connection to the X server"), std::string::npos) << log();
}

}  // namespace
