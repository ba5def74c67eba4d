/*
 * Tests of the overlay window manager, driven through a fake run loop, clock, screen list and
 * layout file. Show requests are deferred to the next run-loop turn and merged, while a pinch
 * creates or reuses a window at once and sets its alpha from the pinch progress. Each test checks
 * window identity, closing state, visibility reports and how many times the layout was saved. The
 * static screen-choice and rebuild helpers are checked directly at the end.
 */
#include "overlay/window/VNOverlayWindowManager.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

#include "catalogue/VNStoredLayout.h"
#include "overlay/views/VNOverlayView.h"
#include "overlay/window/VNOverlayWindow.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/EventMonitor.h"
#include "tests/overlay/OverlayTestAPI.h"
#include "tests/overlay/OverlayWindowFixture.h"

using platform::Event;
using platform::EventType;
using platform::Point;
using platform::Rect;

namespace {

class VNOverlayWindowManagerTest : public vntest::OverlayWindowFixture {
protected:

    // Counts a window that is still fading out, because only fully closed windows are left out. An
    // empty result therefore means every close has finished.
    static std::vector<std::shared_ptr<VNOverlayWindow>> openOverlayWindows() {
        std::vector<std::shared_ptr<VNOverlayWindow>> result;
        for (const auto& window : platform::Application::shared().windows()) {
            auto overlay = std::dynamic_pointer_cast<VNOverlayWindow>(window);
            if (overlay && !overlay->isClosed()) {
                result.push_back(overlay);
            }
        }
        return result;
    }

    // A pinch that reveals the overlay halfway and is released: the window is kept, hidden.
    std::shared_ptr<VNOverlayWindow> keepWindowAfterPinch() {
        manager().beginInteractiveShow(0.5);
        manager().setInteractiveProgress(0.5);
        // Dropping the progress to zero before hideImmediately leaves a transparent window that
        // the manager keeps as overlayWindow rather than closing.
        manager().setInteractiveProgress(0);
        manager().hideImmediately();
        loop().runUntilIdle();
        return manager().overlayWindow;
    }

    // Drains queued work, then advances past the hide fade so any close animation ends, then
    // drains again so the work queued by that ending runs.
    void settle() {
        loop().runUntilIdle();
        loop().advance(VNOverlayWindow::kHideFadeDuration);
        loop().runUntilIdle();
    }

    // Page boundaries are flattened away, so comparisons see only the order of paths. A file that
    // fails to decode gives an empty list.
    std::vector<std::string> storedPaths() const {
        std::vector<std::string> paths;
        auto layout = VNStoredLayoutCoding::decode(tree.readLayout(), "Untitled").layout;
        if (layout) {
            for (const auto& page : layout->pages) {
                for (const auto& item : page) {
                    paths.push_back(item.path);
                }
            }
        }
        return paths;
    }

    // A tile with no layout app path adds an empty string, so the list still has one entry per
    // tile.
    static std::vector<std::string> tilePaths(const VNOverlayView& view) {
        std::vector<std::string> paths;
        for (const auto& tile : view.contentViews()) {
            paths.push_back(tile->layoutAppPath().value_or(""));
        }
        return paths;
    }

};

TEST_F(VNOverlayWindowManagerTest, TwoShowRequestsInOneTurnMakeOneWindow) {
    manager().show();
    EXPECT_TRUE(manager().isShowing);
    EXPECT_EQ(manager().overlayWindow, nullptr);  // the work waits for the next turn
    manager().show();
    // This second show falls in the same turn as the first, so only one window results.
    loop().runUntilIdle();
    EXPECT_FALSE(manager().isShowing);
    EXPECT_EQ(openOverlayWindows().size(), 1u);
    ASSERT_NE(manager().overlayWindow, nullptr);
    EXPECT_TRUE(manager().isVisible());
}

TEST_F(VNOverlayWindowManagerTest, ShowWhileVisibleClosesAndAShowDuringTheCloseDoesNothing) {
    std::vector<bool> published;
    manager().onVisibilityChanged = [&](bool visible) { published.push_back(visible); };
    manager().show();
    loop().runUntilIdle();
    auto window = manager().overlayWindow;
    // Watching starts after the first show, so only saves made by the close are counted.
    tree.watchLayoutSaves();

    manager().show();
    loop().runUntilIdle();
    EXPECT_TRUE(window->isClosing);
    EXPECT_FALSE(manager().isVisible());

    manager().toggle();  // still fading out: visible, so it asks for a hide, which a closing window ignores
    manager().show();
    settle();
    EXPECT_TRUE(openOverlayWindows().empty());
    EXPECT_EQ(manager().overlayWindow, nullptr);
    // Only the close saved. The visibility callback saw just the open and the close, so the toggle
    // and the show made during the fade published nothing.
    EXPECT_EQ(tree.layoutSaveCount(), 1);
    EXPECT_EQ(published, (std::vector<bool>{true, false}));
}

TEST_F(VNOverlayWindowManagerTest, WindowOpensOnTheScreenUnderThePointerWhenAsked) {
    platform::Event::setMouseLocation({2000, 300});
    manager().show();
    platform::Event::setMouseLocation({10, 10});  // moved before the main queue turned
    // The screen comes from the pointer at the time of the request: (2000, 300) lies on the right
    // screen, so the frame is kRight even though the pointer is at (10, 10) when the work runs.
    loop().runUntilIdle();
    ASSERT_NE(manager().overlayWindow, nullptr);
    EXPECT_EQ(manager().overlayWindow->frame(), kRight);
}

TEST_F(VNOverlayWindowManagerTest, EscapeAfterADiscardedPinchWindowSavesOnlyTheNewWindow) {
    auto kept = keepWindowAfterPinch();
    ASSERT_NE(kept, nullptr);
    ASSERT_FALSE(kept->isVisible());

    manager().show();
    loop().runUntilIdle();
    auto current = manager().overlayWindow;
    ASSERT_NE(current, nullptr);
    ASSERT_NE(current, kept);
    // Showing replaces the kept hidden window instead of reusing it, and the kept window starts
    // closing.
    EXPECT_TRUE(kept->isClosing);
    loop().advance(VNOverlayWindow::kShowFadeDuration);

    // The user rearranges the new grid; the discarded window still shows the old order.
    auto& grid = *VNOverlayViewTestAPI::gridModel(*current->vennicView);
    auto tiles = grid.contentViews();
    std::reverse(tiles.begin(), tiles.end());
    std::vector<int> pageSizes;
    // Each page's tile count is kept, so replaceTiles reverses the order without changing page
    // sizes.
    for (int page = 0; page < grid.totalPages(); ++page) pageSizes.push_back(static_cast<int>(grid.pageRange(page).size()));
    grid.replaceTiles(std::move(tiles), pageSizes);
    const std::vector<std::string> arranged = tilePaths(*current->vennicView);
    // The new order must differ from the file, or a save of the discarded window's old order could
    // not be told apart.
    ASSERT_NE(arranged, storedPaths());

    tree.watchLayoutSaves();
    platform::Application::shared().sendEvent(Event::key(EventType::KeyDown, platform::keycode::kEscape, ""));
    settle();
    EXPECT_TRUE(current->isClosed());
    EXPECT_EQ(tree.layoutSaveCount(), 1);
    // A save by the discarded window would either raise the count or write back the old order.
    EXPECT_EQ(storedPaths(), arranged);
    EXPECT_TRUE(openOverlayWindows().empty());
    // Every event monitor the window installed is gone once it has closed.
    EXPECT_EQ(platform::EventMonitor::monitorCount(), 0u);
}

TEST_F(VNOverlayWindowManagerTest, PinchDuringTheCloseAnimationGetsAWindowOfItsOwn) {
    manager().show();
    loop().runUntilIdle();
    auto closing = manager().overlayWindow;
    manager().hide();
    loop().runUntilIdle();
    ASSERT_TRUE(closing->isClosing);

    manager().beginInteractiveShow(0.4);
    manager().setInteractiveProgress(0.4);
    // Unlike show(), a pinch has its window without waiting for a run-loop turn.
    auto revealed = manager().overlayWindow;
    ASSERT_NE(revealed, nullptr);
    EXPECT_NE(revealed, closing);
    EXPECT_FALSE(revealed->isClosing);
    EXPECT_TRUE(manager().isVisible());
    // The window's alpha follows the pinch progress exactly.
    EXPECT_NEAR(revealed->alpha(), 0.4, 1e-9);

    // The old window's close report leaves the new one alone.
    settle();
    EXPECT_TRUE(closing->isClosed());
    EXPECT_EQ(manager().overlayWindow, revealed);
    EXPECT_TRUE(manager().isVisible());
}

TEST_F(VNOverlayWindowManagerTest, WindowReplacedDuringItsFadeStillClosesAndReportsOnce) {
    manager().show();
    loop().runUntilIdle();
    // A weak reference, so the test itself does not keep the fading window alive.
    std::weak_ptr<VNOverlayWindow> closing = manager().overlayWindow;
    manager().hide();
    loop().runUntilIdle();
    // Puts the window part way through its hide fade.
    loop().advance(0.1);
    ASSERT_TRUE(closing.lock() && closing.lock()->isClosing);

    // The manager alone holds the fading window when a pinch replaces it.
    manager().beginInteractiveShow(0.4);
    auto revealed = manager().overlayWindow;
    ASSERT_NE(revealed, closing.lock());
    ASSERT_FALSE(closing.expired()) << "the fading window was dropped before its close";
    const int reportsBefore = manager().closeReportCountForTesting();

    settle();
    EXPECT_EQ(manager().closeReportCountForTesting(), reportsBefore + 1);
    // The manager drops its hold on the fading window after that window's one close report.
    EXPECT_TRUE(closing.expired()) << "kept after its report";
    EXPECT_EQ(manager().overlayWindow, revealed);
    EXPECT_TRUE(manager().isVisible());
}

TEST_F(VNOverlayWindowManagerTest, KeptWindowIsReusedOnItsScreenAndRebuiltElsewhere) {
    auto kept = keepWindowAfterPinch();
    ASSERT_NE(kept, nullptr);
    EXPECT_FALSE(manager().isVisible());

    manager().beginInteractiveShow(0.2);
    // On the same screen the kept window is reused rather than rebuilt.
    EXPECT_EQ(manager().overlayWindow, kept);
    EXPECT_TRUE(manager().isVisible());
    manager().setInteractiveProgress(0);
    manager().hideImmediately();
    loop().runUntilIdle();

    tree.watchLayoutSaves();
    // With the pointer on the right screen the chosen frame is kRight, so the kept window is
    // replaced and starts closing.
    platform::Event::setMouseLocation({2000, 300});
    manager().beginInteractiveShow(0.2);
    auto rebuilt = manager().overlayWindow;
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_NE(rebuilt, kept);
    EXPECT_EQ(rebuilt->frame(), kRight);
    EXPECT_TRUE(kept->isClosing);
    loop().runUntilIdle();
    EXPECT_TRUE(kept->isClosed());
    // The kept window saves as it closes; the new grid's build finds the file already holding
    // exactly its reconciled arrangement and leaves it as it is.
    EXPECT_EQ(tree.layoutSaveCount(), 1);
}

TEST_F(VNOverlayWindowManagerTest, InteractiveProgressIsClampedAndNeedsAWindow) {
    manager().setInteractiveProgress(0.5);  // no window: nothing happens
    EXPECT_EQ(manager().overlayWindow, nullptr);
    // A zero start creates no window.
    manager().beginInteractiveShow(0);
    EXPECT_EQ(manager().overlayWindow, nullptr);

    manager().beginInteractiveShow(0.1);
    auto window = manager().overlayWindow;
    ASSERT_NE(window, nullptr);
    const struct {
        double given;
        double alpha;
        bool visible;
    } cases[] = {{1.7, 1, true}, {-0.2, 0, false}, {NAN, 0, false}, {0.6, 0.6, true}, {0.0001, 0, false}};
    for (const auto& c : cases) {
        manager().setInteractiveProgress(c.given);
        EXPECT_NEAR(window->alpha(), c.alpha, 1e-9) << c.given;
        EXPECT_EQ(window->isVisible(), c.visible) << c.given;
        // The window ignores the mouse exactly when it is hidden.
        EXPECT_EQ(window->ignoresMouseEvents(), !c.visible) << c.given;
    }
}

TEST_F(VNOverlayWindowManagerTest, StrayOverlayWindowsAreSweptByTheNextRequest) {
    // Created outside the manager, so the manager never held this window.
    auto stray = VNOverlayWindow::create(platform::Screen::screens().at(0));
    stray->show(false);
    stray->setInteractiveProgress(1);
    ASSERT_TRUE(stray->isVisible());

    // Even a hide request sweeps overlay windows the manager does not own.
    manager().hide();
    loop().runUntilIdle();
    EXPECT_FALSE(stray->isVisible());
    EXPECT_TRUE(stray->isClosed());
}

TEST_F(VNOverlayWindowManagerTest, ScreenChoiceRules) {
    const std::vector<Rect> frames = {{0, 0, 1440, 900}, {1440, 0, 1920, 1080}, {-1000, 900, 1000, 500}};
    const struct {
        Point point;
        std::optional<size_t> expected;
    } cases[] = {
        {{0, 0}, 0},            // a minimum edge belongs to the frame
        {{1440, 10}, 1},        // the shared edge belongs to the frame on the right
        {{1439.9, 899.9}, 0},
        {{1500, 1050}, 1},
        {{-10, 1399.5}, 2},
        {{700, 1000}, 0},       // in no frame: nearest centre
        {{-200, 860}, 2},
    };
    for (const auto& c : cases) {
        auto best = VNOverlayWindowManager::bestScreenFrame(c.point, frames);
        ASSERT_TRUE(best.has_value());
        EXPECT_EQ(*best, frames[*c.expected]) << c.point.x << "," << c.point.y;
    }
    // Two centres equally near: the earlier frame wins.
    const std::vector<Rect> twins = {{0, 0, 100, 100}, {200, 0, 100, 100}};
    // The point (150, 300) is 100 across and 250 down from both centres, (50, 50) and (250, 50),
    // so the tie goes to the first frame.
    EXPECT_EQ(VNOverlayWindowManager::bestScreenFrame({150, 300}, twins), twins[0]);
    // With no frames there is no choice.
    EXPECT_EQ(VNOverlayWindowManager::bestScreenFrame({0, 0}, {}), std::nullopt);

    // With the first argument true, frames 50 points apart still need no rebuild.
    EXPECT_FALSE(VNOverlayWindowManager::windowNeedsRebuild(true, {0, 0, 10, 10}, {50, 0, 10, 10}));
    // Differences under one point (0.5 in x, 0.9 in width) count as the same frame.
    EXPECT_FALSE(VNOverlayWindowManager::windowNeedsRebuild(false, {0.5, 0, 10, 10}, {0, 0, 10.9, 10}));
    // A difference of a whole point needs a rebuild.
    EXPECT_TRUE(VNOverlayWindowManager::windowNeedsRebuild(false, {1, 0, 10, 10}, {0, 0, 10, 10}));
    // A NaN coordinate never matches, so it always needs a rebuild.
    EXPECT_TRUE(VNOverlayWindowManager::windowNeedsRebuild(false, {NAN, 0, 10, 10}, {0, 0, 10, 10}));
}

}  // namespace
