// The settings window on a live display: the real launcher in UI-test mode (which opens the window
// at start) on an Xvfb display of the test's own, clicked with real pointer events.

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <optional>

#include "tests/live/LiveDisplay.h"
#include "tests/live/LiveSession.h"
#include "tests/support/AppTreeFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Environment.h"
#include "tests/support/Wait.h"

namespace {

namespace fs = std::filesystem;
using vntest::Child;
using Window = vntest::XvfbServer::WindowInfo;

constexpr double kTimeout = 20.0;
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;
constexpr int kSettingsWidth = 440;
constexpr int kSettingsHeight = 620;
// The touchpad-access button, from the window's top left, with no update card above the switches.
constexpr int kExplainButtonX = 140;
constexpr int kExplainButtonY = 262;

class LiveSettingsWindowTest : public vntest::LiveTest {
protected:
    LiveSettingsWindowTest() : LiveTest(kScreenWidth, kScreenHeight) {}

    void SetUp() override {
        LiveTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // A finger mode without touchpad access: the gesture card shows its button and help.
        tree->dir().write("config/vennic/com.vennic.server.plist",
                          R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>overlayLaunchGuideShown</key><true/><key>launchAtLogin</key><false/>
<key>pinchGestureMode</key><string>fourFinger</string><key>pinchGesturePermissionPrompted</key><true/></dict></plist>
)");
        env.set("VENNIC_ACCESSIBILITY_TRUSTED", "0");
        env.set("UITEST_MODE", "1");
        env.set("VENNIC_APPEARANCE", "light");
        env.unset("GTK_THEME");
    }

    std::string log() const { return vntest::readFile(tree->dir().path() / "server.log"); }

    std::optional<Window> windowOfSize(int width, int height, bool notSize = false) {
        for (const auto& window : xvfb->viewableWindows()) {
            if (window.overrideRedirect) continue;
            if ((window.width == width && window.height == height) != notSize) return window;
        }
        return std::nullopt;
    }
};

TEST_F(LiveSettingsWindowTest, TheExplanationAlertStandsApartFromTheLightWindowUnderIt) {
    server = std::make_unique<Child>(VENNIC_SERVER_PATH, std::vector<std::string>{}, tree->dir().path() / "server.log");
    ASSERT_TRUE(server->started());
    std::optional<Window> settings;
    ASSERT_TRUE(vntest::waitUntil([&] { return (settings = windowOfSize(kSettingsWidth, kSettingsHeight)).has_value(); },
                                  kTimeout))
        << log();
    // Click the button that explains touchpad access. A window mapped but not yet drawn and laid out
    // on a loaded machine takes the click nowhere: click again while no alert has come.
    std::optional<Window> alert;
    const auto clickExplain = [&] {
        Child click("xdotool",
                    {"mousemove", std::to_string(settings->x + kExplainButtonX),
                     std::to_string(settings->y + kExplainButtonY), "click", "1"},
                    tree->dir().path() / "xdotool.log");
        return click.wait() == 0;
    };
    ASSERT_TRUE(vntest::waitUntil(
        [&] {
            if (!clickExplain()) return false;
            return vntest::waitUntil(
                [&] { return (alert = windowOfSize(kSettingsWidth, kSettingsHeight, true)).has_value(); }, 2.0);
        },
        kTimeout))
        << log();
    // The launcher draws the alert, and the shadow on the window under it, a moment after the
    // alert is mapped: look until the picture holds both, or the time is up.
    ASSERT_GT(alert->x, settings->x);
    ASSERT_LT(alert->x + alert->width, settings->x + settings->width + 200);
    auto shown = xvfb->capture(0, 0, kScreenWidth, kScreenHeight);
    const auto grey = [&](int x, int y) {
        cairo_surface_flush(shown.get());
        const auto* p = cairo_image_surface_get_data(shown.get()) + y * cairo_image_surface_get_stride(shown.get()) + x * 4;
        return (p[0] + p[1] + p[2]) / 3;
    };
    const int y = alert->y + alert->height / 2;
    vntest::waitUntil(
        [&] {
            shown = xvfb->capture(0, 0, kScreenWidth, kScreenHeight);
            return shown && grey(alert->x, y) < grey(alert->x + 6, y) - 30 &&
                   grey(alert->x - 4, y) < grey(alert->x - 4, alert->y - 60) - 8;
        },
        kTimeout);
    ASSERT_TRUE(shown);
    // For a person to look at: the screen as the server shows it.
    if (const char* folder = std::getenv("VENNIC_LIVE_CAPTURE_DIR"); folder && *folder) {
        cairo_surface_write_to_png(shown.get(), (fs::path(folder) / "live-alert-over-settings.png").c_str());
    }
    // The alert lies over the window; along its edge its border is darker than the window around it.
    // Beside the alert, in the window's margin: far above it the plain window, next to it the shadow.
    const int outside = grey(alert->x - 4, alert->y - 60);
    const int beside = grey(alert->x - 4, y);
    const int edge = grey(alert->x, y);
    const int inside = grey(alert->x + 6, y);
    EXPECT_GT(outside, 200) << "a light window under the alert";
    EXPECT_LT(beside, outside - 8) << "the alert's soft shadow falls on the window beside it";
    EXPECT_LT(grey(alert->x - 2, y), grey(settings->x + 1, y)) << "and fades away from the alert";
    EXPECT_LT(edge, beside - 10) << "a border line between them";
    EXPECT_LT(edge, inside - 30);
    // Below the alert's lower edge the shadow is deepest: the light falls from above.
    const int below = grey(alert->x + 8, alert->y + alert->height + 3);
    const int above = grey(alert->x + 8, alert->y - 3);
    EXPECT_LT(below, above) << "deeper below than above";
}

}  // namespace
