/*
 * Tests the status item and its menu on a launched shell. SetUp launches right after the base
 * set-up, so every test starts with the delegate's menu, status item and switch already built.
 * click() sends a mouse down and a mouse up through the application's event dispatch at the middle
 * of the status item's window, so clicks take the same route as real input instead of calling
 * handlers directly. The tests cover the menu's layout, left and right clicks, the switch and its
 * stored setting, the notification that moves both, the settings and quit items, and
 * hideStrayWindows.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "catalogue/VNLocalizedText.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Switch.h"
#include "shell/StatusBarTrackingView.h"
#include "shell/VNPreferenceKeys.h"
#include "shell/VNSettingsWindowController.h"
#include "tests/shell/ShellTestFixture.h"

namespace {

using platform::Event;
using platform::EventType;
using platform::PropertyList;
using platform::RunLoop;

class StatusMenuTest : public vntest::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // Launching here gives every test a delegate with its status item and menu already set up.
        launch();
    }

    // The delegate holds the switch weakly; lock() gives null if the menu no longer owns it, which
    // the tests catch with ASSERT_TRUE.
    std::shared_ptr<platform::Switch> menuSwitch() const { return delegate->statusBarToggleSwitch.lock(); }

    // A click in the middle of the status item, as the window system delivers it.
    void click(EventType down, EventType up) {
        auto window = delegate->statusItem->window();
        const platform::Point middle = window->contentView()->bounds().center();
        auto& application = platform::Application::shared();
        // Both events name the status item's window and use a point in the content view's own
        // bounds, as the window system would deliver them.
        application.sendEvent(Event::mouse(down, middle, window.get()));
        application.sendEvent(Event::mouse(up, middle, window.get()));
    }
};

TEST_F(StatusMenuTest, MenuStructure) {
    const auto& items = delegate->menu->items();
    // Settings, switch row, separator, restart and quit; performActionForItem uses these positions
    // below (0 for settings, 4 for quit).
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0]->title(), localizedText("menu.settings"));
    EXPECT_EQ(items[0]->keyEquivalent(), ",");
    EXPECT_EQ(items[1]->title(), localizedText("menu.statusbar"));
    EXPECT_TRUE(items[2]->isSeparator());
    EXPECT_EQ(items[3]->title(), localizedText("menu.restart"));
    EXPECT_EQ(items[3]->keyEquivalent(), "r");
    EXPECT_EQ(items[4]->title(), localizedText("menu.quit"));
    EXPECT_EQ(items[4]->keyEquivalent(), "q");
    // Only settings, restart and quit carry the command modifier; the switch row and the separator
    // are left out.
    for (size_t i : {0u, 3u, 4u}) EXPECT_EQ(items[i]->keyEquivalentModifierMask(), platform::modifier::kCommand);
    EXPECT_NE(items[0]->title(), "menu.settings") << "titles come from the strings table";

    // The switch row: a 248 x 22 view, the switch at the right edge, on while the icon shows.
    const auto& row = items[1]->view();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->frame().size, (platform::Size{248, 22}));
    auto toggle = menuSwitch();
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->superview(), row.get());
    EXPECT_TRUE(toggle->isOn());
    EXPECT_EQ(toggle->controlSize(), platform::ControlSize::Mini);
    EXPECT_GE(toggle->frame().size.width, 28);
    EXPECT_GE(toggle->frame().size.height, 16);
    // The switch's right edge sits 10 points in from the row's 248-point width, and its middle at
    // 11 is half of the 22-point height.
    EXPECT_DOUBLE_EQ(toggle->frame().maxX(), 248 - 10);
    EXPECT_DOUBLE_EQ(toggle->frame().midY(), 11);
}

TEST_F(StatusMenuTest, TrackingViewCoversTheButton) {
    const auto& button = delegate->statusItem->button();
    ASSERT_EQ(button->subviews().size(), 1u);
    // The button's only subview must be the tracking view, and its frame matches the button's
    // bounds, so it receives every click on the button.
    auto* tracking = dynamic_cast<StatusBarTrackingView*>(button->subviews()[0].get());
    ASSERT_NE(tracking, nullptr);
    EXPECT_EQ(tracking->frame(), button->bounds());
    EXPECT_EQ(tracking->delegate.lock(), delegate);
    ASSERT_TRUE(button->image());
    EXPECT_EQ(button->image()->accessibilityDescription(), "Vennic");
    EXPECT_TRUE(button->imageIsTemplate());
}

TEST_F(StatusMenuTest, LeftClickShowsAndClosesTheOverlay) {
    click(EventType::LeftMouseDown, EventType::LeftMouseUp);
    settle();
    EXPECT_TRUE(overlay().isVisible());
    // A left click never pops the menu up; it only toggles the overlay.
    EXPECT_EQ(delegate->menu->popUpCount(), 0);

    click(EventType::LeftMouseDown, EventType::LeftMouseUp);
    settle();
    EXPECT_FALSE(overlay().isVisible());
}

TEST_F(StatusMenuTest, TwoQuickClicksOpenOnce) {
    click(EventType::LeftMouseDown, EventType::LeftMouseUp);
    // The second click arrives before the first show has settled, yet only one overlay window is
    // made and it ends up visible.
    click(EventType::LeftMouseDown, EventType::LeftMouseUp);
    settle();
    EXPECT_TRUE(overlay().isVisible());
    EXPECT_EQ(liveOverlayWindowCount(), 1);
}

TEST_F(StatusMenuTest, RightClickPopsTheMenuUnderTheItemAndNeverShows) {
    // The switch follows the stored value each time the menu pops up.
    menuSwitch()->setOn(false);
    click(EventType::RightMouseDown, EventType::RightMouseUp);
    settle();
    EXPECT_EQ(delegate->menu->popUpCount(), 1);
    EXPECT_FALSE(overlay().isVisible());
    EXPECT_EQ(liveOverlayWindowCount(), 0);
    // The menu pops up at the horizontal middle of the item's window and at its minY edge.
    const platform::Rect item = delegate->statusItem->window()->frame();
    EXPECT_DOUBLE_EQ(delegate->menu->lastPopUpLocation().x, item.midX());
    EXPECT_DOUBLE_EQ(delegate->menu->lastPopUpLocation().y, item.minY());
    // setOn(false) changed only the control; the stored value is still true, so the pop-up turns
    // the switch back on.
    EXPECT_TRUE(menuSwitch()->isOn());
}

TEST_F(StatusMenuTest, MenuSwitchHidesTheItemAndStoresTheSetting) {
    menuSwitch()->performClick();
    EXPECT_FALSE(menuSwitch()->isOn());
    EXPECT_FALSE(delegate->statusItem->isVisible());
    // Clicking the switch stores showStatusBarIcon in the persistent domain, false here and true
    // after the second click.
    EXPECT_EQ(defaults().persistentDomain().at("showStatusBarIcon"), PropertyList(false));

    menuSwitch()->performClick();
    EXPECT_TRUE(delegate->statusItem->isVisible());
    EXPECT_EQ(defaults().persistentDomain().at("showStatusBarIcon"), PropertyList(true));
}

TEST_F(StatusMenuTest, NotificationFromElsewhereMovesItemAndSwitch) {
    auto& center = platform::NotificationCenter::defaultCenter();
    // A userInfo of show false hides the item and turns the switch off together.
    center.post(VNShowStatusBarIconChanged, nullptr, {{"show", false}});
    EXPECT_FALSE(delegate->statusItem->isVisible());
    EXPECT_FALSE(menuSwitch()->isOn());

    // No usable value counts as shown.
    center.post(VNShowStatusBarIconChanged, nullptr, {{"show", "no"}});
    EXPECT_TRUE(delegate->statusItem->isVisible());
    EXPECT_TRUE(menuSwitch()->isOn());
    center.post(VNShowStatusBarIconChanged, nullptr, {{"show", false}});
    // A post with no userInfo also counts as shown, so this undoes the false posted just before.
    center.post(VNShowStatusBarIconChanged);
    EXPECT_TRUE(delegate->statusItem->isVisible());
}

TEST_F(StatusMenuTest, SettingsItemActivatesAndShowsTheWindow) {
    delegate->menu->performActionForItem(0);
    // The settings window appears only after the run loop turns, so the menu action's request is
    // queued.
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(platform::Application::shared().isActive());
    EXPECT_TRUE(VNSettingsWindowController::shared().window()->isVisible());
}

TEST_F(StatusMenuTest, QuitItemTerminates) {
    // Quitting happens inside the action itself, without a turn of the run loop.
    delegate->menu->performActionForItem(4);
    EXPECT_TRUE(platform::Application::shared().isTerminated());
}

TEST_F(StatusMenuTest, TidyingKeepsOverlaySettingsAndStatusWindowsOnly) {
    // A titled window that belongs to none of the kinds hideStrayWindows keeps.
    auto stray = std::make_shared<platform::Window>(platform::Rect{0, 0, 200, 100}, platform::windowstyle::kTitled);
    stray->orderFront();
    VNSettingsWindowController::shared().show();
    delegate->applicationOpenURLs({"vennic://show"});
    settle();
    ASSERT_TRUE(overlay().isVisible());
    // The status window is ordered out by hand while its setting still says shown, to check that
    // tidying brings it back.
    delegate->statusItem->window()->orderOut();

    delegate->hideStrayWindows();
    EXPECT_FALSE(stray->isVisible());
    EXPECT_TRUE(VNSettingsWindowController::shared().window()->isVisible());
    EXPECT_TRUE(overlay().isVisible());
    EXPECT_TRUE(delegate->statusItem->window()->isVisible()) << "a status item that should show is brought back";
}

TEST_F(StatusMenuTest, TidyingLeavesAStatusItemTheUserTurnedOffHidden) {
    // The switch stores false, and both tidying and activation below keep that choice.
    menuSwitch()->performClick();
    ASSERT_FALSE(delegate->statusItem->window()->isVisible());

    delegate->hideStrayWindows();
    EXPECT_FALSE(delegate->statusItem->window()->isVisible());

    // Activating the application and running queued work does not bring the hidden status item
    // back either.
    platform::Application::shared().activate();
    RunLoop::main().runUntilIdle();
    EXPECT_FALSE(delegate->statusItem->window()->isVisible());
}

}  // namespace
