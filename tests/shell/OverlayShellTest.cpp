#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "overlay/window/VNOverlayShell.h"
#include "overlay/views/VNOverlayView.h"
#include "tests/shell/ShellTestFixture.h"

namespace {

// The overlay's settings button and its badge, reached through the shell that start-up installs.
class OverlayShellTest : public vntest::ShellTest {
protected:
    std::shared_ptr<VNOverlayView> showOverlay() {
        defaults().set(VNOverlayView::kLaunchGuideShownKey, true);
        overlay().show();
        settle();
        if (!overlay().overlayWindow) return nullptr;
        return overlay().overlayWindow->vennicView;
    }
    static bool badgeShows(const VNOverlayView& view) { return !view.topBarView()->gearBadgeView->isHidden(); }
};

TEST_F(OverlayShellTest, StartUpInstallsTheDelegateAsTheOverlaysShell) {
    launch();
    EXPECT_EQ(VNOverlayShell::installed(), std::static_pointer_cast<VNOverlayShell>(delegate));
}

TEST_F(OverlayShellTest, GearHidesTheOverlayThenOpensTheSettingsWindow) {
    launch();
    auto view = showOverlay();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(overlay().isVisible());
    std::weak_ptr<VNOverlayView> weakView = view;

    view->topBarView()->onGearTapped();
    view.reset();
    // The settings window opens on the next turn, when nothing is left of the overlay that asked.
    EXPECT_FALSE(VNSettingsWindowController::hasSharedInstance() &&
                 VNSettingsWindowController::shared().window()->isVisible());
    settle();
    EXPECT_FALSE(overlay().isVisible());
    EXPECT_EQ(liveOverlayWindowCount(), 0);
    EXPECT_TRUE(weakView.expired());
    ASSERT_TRUE(VNSettingsWindowController::hasSharedInstance());
    EXPECT_TRUE(VNSettingsWindowController::shared().window()->isVisible());
}

TEST_F(OverlayShellTest, BadgeFollowsTheUpdateManagerAndItsNotification) {
    launch();
    auto view = showOverlay();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(badgeShows(*view));

    VNUpdateManager& updates = VNUpdateManager::shared();
    struct Step {
        std::optional<std::string> available;
        std::optional<std::string> dismissed;
        bool shows;
    };
    const Step steps[] = {
        {"2.0", std::nullopt, true},
        {"2.0", "2.0", false},  // seen: the next notification hides the badge
        {"2.1", "2.0", true},   // a newer version shows it again
        {std::nullopt, std::nullopt, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.available.value_or("none"));
        if (step.dismissed) {
            defaults().set(updates.badgeDismissedVersionDefaultsKey, platform::PropertyList(*step.dismissed));
        }
        if (step.available == updates.availableUpdateVersion) {
            // Same version: only the notification asks the badge again.
            platform::NotificationCenter::defaultCenter().post(VNUpdateManager::updateAvailableNotificationName,
                                                               nullptr, {});
        } else {
            updates.setAvailableUpdateVersion(step.available);
        }
        platform::RunLoop::main().runUntilIdle();
        EXPECT_EQ(updates.shouldShowUpdateBadge(), step.shows);
        EXPECT_EQ(badgeShows(*view), step.shows);
    }

    // A new overlay reads the state when it is built.
    updates.setAvailableUpdateVersion("3.0");
    overlay().hideImmediately();
    settle();
    overlay().show();
    settle();
    ASSERT_NE(overlay().overlayWindow, nullptr);
    EXPECT_TRUE(badgeShows(*overlay().overlayWindow->vennicView));
}

}  // namespace
