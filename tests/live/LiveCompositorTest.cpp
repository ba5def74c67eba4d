// The overlay on a live display with and without a compositing manager: the launcher runs in this
// process (tests/live/LiveLauncher.h) on an Xvfb server of its own, with another program's window
// under the overlay. With a compositor the overlay is a 32-bit window and what it leaves see-through
// shows the live desktop, that window included; without one it is laid over the desktop picture.

#include <gtest/gtest.h>

#include <cairo.h>
#include <xcb/xcb.h>

#include <signal.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "overlay/window/VNOverlayWindow.h"
#include "platform/runloop/RunLoop.h"
#include "platform/x11/X11Display.h"
#include "tests/live/LiveLauncher.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Environment.h"
#include "tests/support/Wait.h"

namespace {

using vntest::LiveLauncher;

constexpr double kTimeout = 20.0;
// Another program's window under the overlay: plain red.
// Below the grid of the example applications, where the overlay shows only its backdrop.
constexpr int kWindowX = 100, kWindowY = 580, kWindowSide = 240;
constexpr uint32_t kRed = 0xFF0000;
// The overlay half faded, as in the middle of its opening.
constexpr double kHalfFaded = 0.5;
// The launcher runs this long between two looks at the screen.
constexpr double kLookInterval = 0.1;
// How far a channel may be from the mix a compositor makes (rounding, the overlay's own gradient).
constexpr int kTolerance = 12;

struct Rgb {
    int r, g, b;
};

// A window of a program of its own connection, as another application's would be.
class ForeignWindow {
public:
    ForeignWindow() {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_)) return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        id_ = xcb_generate_id(connection_);
        const uint32_t values[] = {kRed};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, id_, screen->root, kWindowX, kWindowY, kWindowSide,
                          kWindowSide, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL,
                          values);
        xcb_map_window(connection_, id_);
        xcb_flush(connection_);
    }
    ~ForeignWindow() {
        if (connection_) xcb_disconnect(connection_);
    }
    bool shown() const { return id_ != 0; }
    // The depth of an X window.
    int depthOf(xcb_window_t window) const {
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> reply(
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr), &std::free);
        return reply ? reply->depth : 0;
    }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t id_ = 0;
};

class LiveCompositorTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (const std::string why = vntest::LiveSession::unavailable(); !why.empty()) GTEST_SKIP() << why;
        if (compositing() && !vntest::XvfbServer::installed("xcompmgr")) {
            GTEST_SKIP() << "xcompmgr is not installed; the overlay under a compositor is not tested";
        }
        launcher.emplace(vntest::sourceRoot() / "examples");
        ASSERT_TRUE(launcher->error().empty()) << launcher->error();
        if (compositing()) {
            compositor = std::make_unique<vntest::Child>("xcompmgr", std::vector<std::string>{},
                                                         launcher->folder() / "compositor.log");
            ASSERT_TRUE(vntest::waitUntil([&] { return launcher->display().hasCompositor(); }, kTimeout))
                << "the compositor did not take the screen";
        }
        foreign.emplace();
        ASSERT_TRUE(foreign->shown());
    }
    void TearDown() override {
        foreign.reset();
        if (compositor) compositor->signal(SIGTERM);
        compositor.reset();
        launcher.reset();
    }

    bool compositing() const { return GetParam(); }

    // For a person to look at: the screen as the server shows it.
    void keepPicture(const std::string& name) {
        const char* folder = std::getenv("VENNIC_LIVE_CAPTURE_DIR");
        if (!folder || !*folder) return;
        auto shot = launcher->server().capture(0, 0, LiveLauncher::kScreenWidth, LiveLauncher::kScreenHeight);
        const std::string file = std::string(folder) + "/live-" + name + (compositing() ? "-composited" : "") + ".png";
        if (shot) cairo_surface_write_to_png(shot.get(), file.c_str());
    }

    // The screen's pixel in the middle of the foreign window.
    std::optional<Rgb> overWindow() {
        auto shot = launcher->server().capture(kWindowX + kWindowSide / 2, kWindowY + kWindowSide / 2, 1, 1);
        if (!shot) return std::nullopt;
        cairo_surface_flush(shot.get());
        const uint32_t p = *reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(shot.get()));
        return Rgb{int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)};
    }

    // Runs the launcher, looking at the screen between turns, until `done` holds for what it shows
    // (or the time is up); the last look.
    std::optional<Rgb> runUntilScreen(const std::function<bool(const Rgb&)>& done) {
        std::optional<Rgb> seen;
        vntest::waitUntil(
            [&] {
                launcher->framesDuring(kLookInterval);
                seen = overWindow();
                return seen && done(*seen);
            },
            kTimeout);
        return seen;
    }

    std::optional<LiveLauncher> launcher;
    std::unique_ptr<vntest::Child> compositor;
    std::optional<ForeignWindow> foreign;
};

TEST_P(LiveCompositorTest, AHalfFadedOverlayShowsTheLiveDesktopOnlyUnderACompositor) {
    ASSERT_TRUE(launcher->show().complete);
    auto overlay = launcher->overlay();
    ASSERT_TRUE(overlay);
    const xcb_window_t id = launcher->display().windowIdFor(*overlay);
    EXPECT_EQ(foreign->depthOf(id), compositing() ? 32 : 24) << "a 32-bit window under a compositor only";

    // Shown whole, the overlay hides the window under it: the screen stops changing there.
    std::optional<Rgb> shown;
    runUntilScreen([&](const Rgb& now) {
        const bool still = shown && shown->r == now.r && shown->g == now.g && shown->b == now.b;
        shown = now;
        return still;
    });
    ASSERT_TRUE(shown);
    keepPicture("overlay-shown");
    ASSERT_LT(shown->r, 200) << "the overlay lies over the red window";

    // Half faded: the compositor mixes it with the red window; without one it is laid over the
    // desktop picture (black here, as nobody published one), and the window is gone.
    const Rgb under = compositing() ? Rgb{255, 0, 0} : Rgb{0, 0, 0};
    const Rgb expected{(shown->r + under.r) / 2, (shown->g + under.g) / 2, (shown->b + under.b) / 2};
    const auto near = [&](const Rgb& now) {
        return std::abs(now.r - expected.r) <= kTolerance && std::abs(now.g - expected.g) <= kTolerance &&
               std::abs(now.b - expected.b) <= kTolerance;
    };
    launcher->framesDuring(kLookInterval, [&] { overlay->setAlpha(kHalfFaded); });
    const auto faded = runUntilScreen(near);
    ASSERT_TRUE(faded);
    keepPicture("overlay-half-faded");
    EXPECT_TRUE(near(*faded)) << "over the window: " << faded->r << "," << faded->g << "," << faded->b
                              << "; the overlay alone: " << shown->r << "," << shown->g << "," << shown->b;
}

INSTANTIATE_TEST_SUITE_P(CompositorOrNone, LiveCompositorTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "UnderACompositor" : "WithoutACompositor";
                         });

}  // namespace
