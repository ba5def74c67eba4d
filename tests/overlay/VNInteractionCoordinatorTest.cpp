/*
 * Exercises the press tracking of the overlay's tiles in two ways. One fixture shows the real
 * overlay window over three applications and drives presses through the coordinator and through
 * the application's event dispatch. A fake host gives the coordinator two plain tiles and records
 * each drag step and dismissal it asks for. Each test checks a press, drag or release against
 * launches, tile alpha, the move threshold, lifting a dragged tile above its siblings, and the
 * separate search-press path. The clock is manual, so fades and settling animations finish only
 * when a test advances the run loop.
 */
#include "overlay/controllers/VNInteractionCoordinator.h"

#include <cmath>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "overlay/views/VNAppIconView.h"
#include "overlay/folder/VNFolderIconView.h"
#include "overlay/views/VNOverlayView.h"
#include "overlay/window/VNOverlayWindow.h"
#include "overlay/window/VNOverlayWindowManager.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/services/Workspace.h"
#include "platform/ui/Application.h"
#include "platform/ui/EventMonitor.h"
#include "tests/overlay/OverlayTestAPI.h"
#include "tests/overlay/OverlayTestState.h"
#include "tests/support/AppTreeFixture.h"

using platform::Event;
using platform::EventType;
using platform::Point;

namespace {

// Each test starts with the overlay fully shown: SetUp shows it, drains the loop, then advances by
// the whole show fade so the window has settled before any press is sent.
class VNInteractionCoordinatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With the manual clock, time moves only through loop().advance, which keeps every
        // animation-timed assertion below deterministic.
        platform::Clock::useManual();
        loop().resetForTesting();
        // A single 1440 by 900 screen fixes the window's geometry, so tile centres are the same on
        // every run.
        platform::Screen::setScreens({{1, {0, 0, 1440, 900}, 2}});
        for (const char* name : {"Alpha", "Bravo", "Charlie"}) {
            tree.addApp(name);
        }
        // Drops any manager a previous test left behind, so show() builds a fresh window and
        // coordinator here.
        VNOverlayWindowManager::resetSharedForTesting();
        manager().show();
        loop().runUntilIdle();
        // Advancing by exactly the show fade lets the fade-in complete before the tests inspect
        // the window.
        loop().advance(VNOverlayWindow::kShowFadeDuration);
        window = manager().overlayWindow;
        ASSERT_NE(window, nullptr);
        view = window->vennicView;
        // The first content build makes the coordinator of its view.
        ASSERT_NE(view->interactionCoordinator(), nullptr);
        coordinator = view->interactionCoordinator();
    }
    // Undoes SetUp: open recording off, the fixture's references released, then the manager, event
    // monitors, loop and screens reset, so no monitor or pending timer from this test reaches the
    // next one.
    void TearDown() override {
        platform::Workspace::shared().setRecordsOpensForTesting(false);
        coordinator.reset();
        view.reset();
        window.reset();
        VNOverlayWindowManager::resetSharedForTesting();
        platform::EventMonitor::removeAllForTesting();
        loop().resetForTesting();
        platform::Screen::resetForTesting();
    }

    static platform::RunLoop& loop() { return platform::RunLoop::main(); }
    static VNOverlayWindowManager& manager() { return VNOverlayWindowManager::shared(); }

    // Looks the app tile up by application name among the view's content views; returns nullptr
    // when nothing matches, which every caller asserts against before use.
    std::shared_ptr<VNAppIconView> tile(const std::string& name) const {
        for (const auto& candidate : view->contentViews()) {
            // Content views need not all be app tiles; the cast yields null for any other view,
            // and those are skipped.
            auto app = std::dynamic_pointer_cast<VNAppIconView>(candidate);
            if (app && app->app && app->app->name == name) {
                return app;
            }
        }
        return nullptr;
    }

    // The centre of a tile in the window's coordinates, where the events of a press are given.
    static Point centreInWindow(const platform::View& target) {
        const auto b = target.bounds();
        return target.convertPointTo(b.center(), nullptr);
    }

    // Every synthetic mouse event is addressed to the overlay window, so the application
    // dispatches it there as it would a real one.
    Event mouse(EventType type, Point location) const { return Event::mouse(type, location, window.get()); }

    // Presses at `start`, moves by `offset` through the application's event dispatch and releases.
    void pressMoveRelease(Point start, Point offset) {
        // The press goes straight to the coordinator, while the drag and release go through the
        // application, so the coordinator's local event monitor receives them as it would on
        // screen.
        ASSERT_TRUE(coordinator->beginPress(mouse(EventType::LeftMouseDown, start)));
        const Point end = start + offset;
        platform::Application::shared().sendEvent(mouse(EventType::LeftMouseDragged, end));
        platform::Application::shared().sendEvent(mouse(EventType::LeftMouseUp, end));
    }

    vntest::AppTreeFixture tree;
    vntest::OverlayTestState state;
    std::shared_ptr<VNOverlayWindow> window;
    std::shared_ptr<VNOverlayView> view;
    std::shared_ptr<VNInteractionCoordinator> coordinator;
};

// A press dims the tile to kPressedAlpha; a release anywhere, with no drag in between, launches
// the pressed tile, restores its alpha, stops monitoring and starts closing the window.
TEST_F(VNInteractionCoordinatorTest, ClickOnATileLaunchesItsExecutableAndClosesWithOneSave) {
    auto alpha = tile("Alpha");
    ASSERT_NE(alpha, nullptr);
    // Layout saves are counted only from here, so the count at the end covers just this click and
    // the close it causes.
    tree.watchLayoutSaves();

    ASSERT_TRUE(coordinator->beginPress(mouse(EventType::LeftMouseDown, centreInWindow(*alpha))));
    EXPECT_DOUBLE_EQ(alpha->alpha(), VNInteractionCoordinator::kPressedAlpha);
    // Released far from the tile, without a drag in between: still the click.
    EXPECT_FALSE(platform::EventMonitor::dispatchLocal(mouse(EventType::LeftMouseUp, {5, 5})));

    // Only the pressed tile is launched, even though the release lands elsewhere.
    EXPECT_TRUE(tree.waitForLaunch("Alpha"));
    EXPECT_FALSE(tree.wasLaunched("Bravo"));
    EXPECT_DOUBLE_EQ(alpha->alpha(), VNInteractionCoordinator::kRestingAlpha);
    EXPECT_TRUE(window->isClosing);
    EXPECT_EQ(coordinator->pressedIcon(), nullptr);
    EXPECT_FALSE(coordinator->isMonitoringPress());

    // Closing runs through the hide fade: drain, advance the whole fade, drain again so the close
    // completes and the manager lets go of the window.
    loop().runUntilIdle();
    loop().advance(VNOverlayWindow::kHideFadeDuration);
    loop().runUntilIdle();
    EXPECT_TRUE(window->isClosed());
    EXPECT_EQ(manager().overlayWindow, nullptr);
    // Exactly one save across launch and close, not one for each step.
    EXPECT_EQ(tree.layoutSaveCount(), 1);
}

// The same click sent entirely through the application, so the window's hit-testing and the grid
// view's hand-off to the coordinator are part of the path.
TEST_F(VNInteractionCoordinatorTest, RealClickThroughTheApplicationLaunchesAndClosesWithOneSave) {
    auto charlie = tile("Charlie");
    ASSERT_NE(charlie, nullptr);
    tree.watchLayoutSaves();
    auto& application = platform::Application::shared();
    const Point centre = centreInWindow(*charlie);

    // The window hit-tests the press to the tile; the grid view hands it to the press tracking.
    application.sendEvent(mouse(EventType::LeftMouseDown, centre));
    EXPECT_EQ(coordinator->pressedIcon(), charlie);
    EXPECT_TRUE(coordinator->isMonitoringPress());
    EXPECT_DOUBLE_EQ(charlie->alpha(), VNInteractionCoordinator::kPressedAlpha);
    // A move of 2 by 1 points stays under the drag threshold, so the release below is still a
    // click.
    application.sendEvent(mouse(EventType::LeftMouseDragged, centre + Point{2, 1}));
    EXPECT_FALSE(coordinator->isDragging());
    application.sendEvent(mouse(EventType::LeftMouseUp, centre + Point{2, 1}));

    EXPECT_TRUE(tree.waitForLaunch("Charlie"));
    EXPECT_FALSE(tree.wasLaunched("Alpha"));
    EXPECT_TRUE(window->isClosing);
    loop().runUntilIdle();
    loop().advance(VNOverlayWindow::kHideFadeDuration);
    loop().runUntilIdle();
    EXPECT_TRUE(window->isClosed());
    EXPECT_EQ(manager().overlayWindow, nullptr);
    EXPECT_EQ(tree.layoutSaveCount(), 1);
}

// Opens are recorded so that an empty record proves a press and release over empty space launched
// nothing.
TEST_F(VNInteractionCoordinatorTest, RealPressOnEmptySpaceStartsNoPress) {
    platform::Workspace::shared().setRecordsOpensForTesting(true);
    auto& application = platform::Application::shared();
    application.sendEvent(mouse(EventType::LeftMouseDown, {3, 3}));
    EXPECT_EQ(coordinator->pressedIcon(), nullptr);
    EXPECT_FALSE(coordinator->isMonitoringPress());
    application.sendEvent(mouse(EventType::LeftMouseUp, {3, 3}));
    EXPECT_TRUE(platform::Workspace::shared().openRecordsForTesting().empty());
}

// A move of six points or more is a drag; less is a click. Offsets of 5.9, 5 (the 3, 4 move) and
// 5.99 launch Bravo, while 6 along either axis starts a drag, lifts the tile and launches nothing.
TEST_F(VNInteractionCoordinatorTest, SixPointsMakeADragAndLessIsAClick) {
    platform::Workspace::shared().setRecordsOpensForTesting(true);
    auto bravo = tile("Bravo");
    ASSERT_NE(bravo, nullptr);
    // Whole-point coordinates keep the distances below exact.
    const Point centre = centreInWindow(*bravo);
    const Point start{std::floor(centre.x), std::floor(centre.y)};

    const struct {
        Point offset;
        bool drags;
    } cases[] = {{{5.9, 0}, false}, {{3, 4}, false}, {{0, -5.99}, false}, {{6, 0}, true}, {{0, -6}, true}};
    size_t launches = 0;
    for (const auto& c : cases) {
        ASSERT_TRUE(coordinator->beginPress(mouse(EventType::LeftMouseDown, start)));
        const Point end = start + c.offset;
        // The monitor takes the drag and the release: the view never sees them.
        EXPECT_FALSE(platform::EventMonitor::dispatchLocal(mouse(EventType::LeftMouseDragged, end)));
        EXPECT_EQ(coordinator->isDragging(), c.drags) << c.offset.x << "," << c.offset.y;
        EXPECT_EQ(coordinator->isPromoted(), c.drags);
        EXPECT_FALSE(platform::EventMonitor::dispatchLocal(mouse(EventType::LeftMouseUp, end)));
        // A dragged tile settles back into its slot before the next press.
        platform::RunLoop::main().advance(0.3);
        // Only the click cases add to the expected number of opens.
        launches += c.drags ? 0 : 1;
        EXPECT_EQ(platform::Workspace::shared().openRecordsForTesting().size(), launches);
        EXPECT_FALSE(coordinator->isDragging());
    }
    ASSERT_FALSE(platform::Workspace::shared().openRecordsForTesting().empty());
    // The first recorded open targets Bravo's path and asks for the application to be activated.
    EXPECT_EQ(platform::Workspace::shared().openRecordsForTesting().front().target, bravo->app->path);
    EXPECT_TRUE(platform::Workspace::shared().openRecordsForTesting().front().configuration.activates);
}

// A press off any tile is refused and starts no monitor, and a release with no press is not taken.
// A tile with canLaunchOnClick off still accepts the press, but it neither dims, launches nor
// closes the window.
TEST_F(VNInteractionCoordinatorTest, PressOnEmptySpaceOrATileThatCannotLaunch) {
    platform::Workspace::shared().setRecordsOpensForTesting(true);
    EXPECT_FALSE(coordinator->beginPress(mouse(EventType::LeftMouseDown, {3, 3})));
    EXPECT_FALSE(coordinator->isMonitoringPress());
    EXPECT_FALSE(coordinator->handleRelease(mouse(EventType::LeftMouseUp, {3, 3})));

    auto charlie = tile("Charlie");
    ASSERT_NE(charlie, nullptr);
    charlie->canLaunchOnClick = false;
    // While held, a tile that cannot launch keeps its full alpha.
    ASSERT_TRUE(coordinator->beginPress(mouse(EventType::LeftMouseDown, centreInWindow(*charlie))));
    EXPECT_DOUBLE_EQ(charlie->alpha(), VNInteractionCoordinator::kRestingAlpha);
    platform::Application::shared().sendEvent(mouse(EventType::LeftMouseUp, centreInWindow(*charlie)));
    // The release clears the pressed tile even though nothing was launched.
    EXPECT_FALSE(coordinator->pressedIcon());
    EXPECT_TRUE(platform::Workspace::shared().openRecordsForTesting().empty());
    EXPECT_FALSE(window->isClosing);
}

// A drag past the threshold moves the tile out of the pages container to the top of the overlay
// view's subviews.
TEST_F(VNInteractionCoordinatorTest, DraggedTileIsLiftedAboveItsSiblings) {
    platform::Workspace::shared().setRecordsOpensForTesting(true);
    auto bravo = tile("Bravo");
    ASSERT_NE(bravo, nullptr);
    // Precondition: Bravo does not start as the topmost subview of the pages container.
    ASSERT_NE(view->pagesContainer()->subviews().back(), bravo);

    const Point start = centreInWindow(*bravo);
    ASSERT_TRUE(coordinator->beginPress(mouse(EventType::LeftMouseDown, start)));
    platform::Application::shared().sendEvent(mouse(EventType::LeftMouseDragged, start + Point{20, 0}));
    EXPECT_TRUE(coordinator->isPromoted());
    // The drag floats the tile above the pages and everything else on the overlay.
    EXPECT_EQ(bravo->superview(), view.get());
    EXPECT_EQ(view->subviews().back(), bravo);
    platform::Application::shared().sendEvent(mouse(EventType::LeftMouseUp, start + Point{20, 0}));
    // Releasing a drag launches nothing.
    EXPECT_TRUE(platform::Workspace::shared().openRecordsForTesting().empty());
}

// Promotion keeps the tile's rect in the window: a member nested in a folder's expanded pages
// container moves onto the overlay view at the same spot. Along x, the offsets 300, 10 and 50 add
// up to 360 inside the overlay view, before and after.
TEST_F(VNInteractionCoordinatorTest, MemberOfAnOpenFolderMovesOntoTheOverlayInPlace) {
    auto folder = VNFolderIconView::create({300, 200, 400, 400});
    view->addSubview(folder);
    auto member = VNAppIconView::create({50, 60, 90, 90});
    folder->expandedPagesContainer->setFrame({10, 20, 380, 360});
    folder->addSubview(folder->expandedPagesContainer);
    folder->expandedPagesContainer->addSubview(member);
    const auto before = member->convertRectTo(member->bounds(), nullptr);

    coordinator->promoteIcon(member);
    EXPECT_EQ(member->superview(), view.get());
    EXPECT_EQ(view->subviews().back(), member);
    EXPECT_EQ(member->convertRectTo(member->bounds(), nullptr), before);
    EXPECT_TRUE(coordinator->isPromoted());

    // Once per press: a second call leaves the tile where it is.
    view->addSubview(folder);
    coordinator->promoteIcon(member);
    EXPECT_EQ(view->subviews().back(), folder);
}

// While a folder is open, hit-testing answers only for members shown inside the folder's box. Grid
// tiles under it, points beside the box, lifted tiles and hidden members all give nullptr.
TEST_F(VNInteractionCoordinatorTest, InsideAnOpenFolderOnlyItsMembersArePressed) {
    auto alpha = tile("Alpha");
    ASSERT_NE(alpha, nullptr);
    const Point onAlpha = view->convertPointFrom(centreInWindow(*alpha), nullptr);
    ASSERT_EQ(view->iconView(onAlpha), alpha);

    // An open box at (560, 260) of 200 by 200; the member of its second page lies beside the box,
    // where the box clips it away, and a tile lifted onto the overlay is no member shown in it.
    auto folder = VNFolderIconView::create({560, 260, 200, 200});
    auto member = VNAppIconView::create({40, 40, 80, 80});
    auto nextPage = VNAppIconView::create({240, 40, 80, 80});
    auto lifted = VNAppIconView::create({300, 300, 80, 80});
    folder->setPageGroups({{member}, {nextPage, lifted}});
    // The folder is also added to the grid model as a tile, as well as to the overlay view's
    // subviews.
    VNOverlayViewTestAPI::gridModel(*view)->appendTile(folder);
    view->addSubview(folder);
    folder->addSubview(member);
    folder->addSubview(nextPage);
    view->addSubview(lifted);
    folder->isExpanded = true;

    // The grid tile under the open folder is not pressed; the member is.
    EXPECT_EQ(view->iconView(onAlpha), nullptr);
    // The point (640, 340) lies 80, 80 into the box at (560, 260), inside the member's frame,
    // which spans 40 to 120.
    EXPECT_EQ(view->iconView({640, 340}), member);
    // The point (840, 340) lies 280 into the box along x: past its width of 200, but inside
    // nextPage's span of 240 to 320, so only the box's clipping keeps it out.
    EXPECT_EQ(view->iconView({840, 340}), nullptr) << "beside the box nothing is pressed";
    // The point (340, 340) lies in lifted's frame on the overlay (300 to 380); lifted belongs to a
    // page group but is not a subview of the folder.
    EXPECT_EQ(view->iconView({340, 340}), nullptr) << "a member outside the folder's views is not pressed";
    member->setHidden(true);
    // A hidden member is not pressed either.
    EXPECT_EQ(view->iconView({640, 340}), nullptr);
}

// During a search tiles never drag, and the search-press path launches only on a release inside
// the tile. A release elsewhere only undims the tile, and a release after a cancel dismisses the
// overlay.
TEST_F(VNInteractionCoordinatorTest, SearchPressLaunchesOnlyOnAReleaseInsideTheTile) {
    platform::Workspace::shared().setRecordsOpensForTesting(true);
    VNSearchTestAPI::setSearchActive(*VNOverlayViewTestAPI::searchController(*view), true);
    auto alpha = tile("Alpha");
    ASSERT_NE(alpha, nullptr);
    const Point inside = view->convertPointFrom(centreInWindow(*alpha), nullptr);

    // No tile drag during a search, even after a long move.
    ASSERT_TRUE(coordinator->beginPress(mouse(EventType::LeftMouseDown, centreInWindow(*alpha))));
    // The drag event is still taken by the coordinator, but with the search active it starts no
    // tile drag.
    EXPECT_TRUE(coordinator->handleDrag(mouse(EventType::LeftMouseDragged, {1000, 800})));
    EXPECT_FALSE(coordinator->isDragging());
    // Drops the ordinary press, so the search press below starts with no press held.
    VNInteractionCoordinatorTestAPI::forgetPress(*coordinator);

    coordinator->beginSearchPress(inside);
    EXPECT_EQ(coordinator->searchPressedIcon(), alpha);
    EXPECT_DOUBLE_EQ(alpha->alpha(), VNInteractionCoordinator::kPressedAlpha);
    // The point (5, 5) is outside Alpha: no launch and no close.
    coordinator->endSearchPress({5, 5});
    EXPECT_DOUBLE_EQ(alpha->alpha(), 1.0);
    EXPECT_EQ(coordinator->searchPressedIcon(), nullptr);
    EXPECT_FALSE(window->isClosing);
    EXPECT_TRUE(platform::Workspace::shared().openRecordsForTesting().empty());

    coordinator->beginSearchPress(inside);
    coordinator->cancelSearchPress();  // a page drag took over
    EXPECT_DOUBLE_EQ(alpha->alpha(), 1.0);
    coordinator->endSearchPress(inside);  // nothing pressed any more: dismiss
    EXPECT_TRUE(window->isClosing);
}

}  // namespace

namespace {

// The overlay as the press tracking sees it: a plain view holding two tiles, and a record of the
// drags and dismissals asked for.
struct FakePressHost final : VNPressHost {
    // Kept behind a shared pointer so the test can read and change it after the host itself is
    // moved into the coordinator.
    struct State {
        std::shared_ptr<platform::View> surface = std::make_shared<platform::View>(platform::Rect{0, 0, 1440, 900});
        std::vector<std::shared_ptr<VNIconView>> tiles;
        bool searching = false;
        // Each drag callback as "step x", with x truncated to an integer.
        std::vector<std::string> drags;
        int dismissals = 0;
    };
    explicit FakePressHost(std::shared_ptr<State> state) : state(std::move(state)) {}

    platform::View* surface() const override { return state->surface.get(); }
    // Returns the first tile whose frame contains the point, in surface coordinates; between the
    // tiles, nullptr.
    std::shared_ptr<VNIconView> iconAt(Point point) const override {
        for (const auto& tile : state->tiles) {
            if (tile->frame().contains(point)) return tile;
        }
        return nullptr;
    }
    bool isSearchActive() const override { return state->searching; }
    void beginIconDrag(const std::shared_ptr<VNIconView>&, Point p) override { record("begin", p); }
    void updateIconDrag(const std::shared_ptr<VNIconView>&, Point p) override { record("update", p); }
    void endIconDrag(const std::shared_ptr<VNIconView>&, Point p) override { record("end", p); }
    void dismiss() override { ++state->dismissals; }

    void record(const char* step, Point p) {
        // Only x is recorded, because every event PressHostTest sends has y = 140.
        state->drags.push_back(std::string(step) + " " + std::to_string(static_cast<int>(p.x)));
    }
    std::shared_ptr<State> state;
};

// Two launchable 80-point tiles at x 100 and x 300, both at y 100: x 120 hits the first, x 320 the
// second, and x 250 neither.
class PressHostTest : public testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useManual();
        for (double x : {100.0, 300.0}) {
            auto tile = std::make_shared<VNAppIconView>(platform::Rect{x, 100, 80, 80});
            tile->canLaunchOnClick = true;
            host->surface->addSubview(tile);
            host->tiles.push_back(tile);
        }
        // The coordinator owns the host; the test keeps only the shared State.
        coordinator = std::make_shared<VNInteractionCoordinator>(std::make_unique<FakePressHost>(host));
    }
    void TearDown() override { platform::EventMonitor::removeAllForTesting(); }

    // y = 140 lies in both tiles' band of 100 to 180, so only x decides which tile is hit.
    static Event at(EventType type, double x) { return Event::mouse(type, {x, 140}); }

    std::shared_ptr<FakePressHost::State> host = std::make_shared<FakePressHost::State>();
    std::shared_ptr<VNInteractionCoordinator> coordinator;
};

}  // namespace

// Trace: press at 120. A move to 125 is 5 points, under the threshold, so nothing is recorded. A
// move to 160 is 40 points away, so it begins the drag and also updates at 160. A move to 200
// updates, and the release at 210 ends the drag, which gives the four records checked below.
TEST_F(PressHostTest, APressDimsItsTileAndBecomesTheHostsDragPastTheThreshold) {
    EXPECT_FALSE(coordinator->beginPress(at(EventType::LeftMouseDown, 250)));  // between the tiles
    EXPECT_EQ(coordinator->pressedIcon(), nullptr);

    const auto& first = host->tiles[0];
    ASSERT_TRUE(coordinator->beginPress(at(EventType::LeftMouseDown, 120)));
    EXPECT_EQ(coordinator->pressedIcon(), first);
    EXPECT_TRUE(coordinator->isMonitoringPress());
    EXPECT_DOUBLE_EQ(first->alpha(), VNInteractionCoordinator::kPressedAlpha);
    coordinator->handleDrag(at(EventType::LeftMouseDragged, 125));  // under the threshold
    EXPECT_FALSE(coordinator->isDragging());
    EXPECT_TRUE(host->drags.empty());
    coordinator->handleDrag(at(EventType::LeftMouseDragged, 160));
    coordinator->handleDrag(at(EventType::LeftMouseDragged, 200));
    EXPECT_TRUE(coordinator->isDragging());
    EXPECT_TRUE(coordinator->isPromoted());
    // Lifted above the other tile of its container.
    EXPECT_EQ(host->surface->subviews().back(), first);
    coordinator->handleRelease(at(EventType::LeftMouseUp, 210));
    EXPECT_EQ(host->drags, (std::vector<std::string>{"begin 160", "update 160", "update 200", "end 210"}));
    EXPECT_DOUBLE_EQ(first->alpha(), VNInteractionCoordinator::kRestingAlpha);
    EXPECT_EQ(coordinator->pressedIcon(), nullptr);
    EXPECT_FALSE(coordinator->isMonitoringPress());
    EXPECT_FALSE(coordinator->isDragging());
    EXPECT_EQ(host->dismissals, 0);

    // While the host searches a held tile never drags.
    host->searching = true;
    ASSERT_TRUE(coordinator->beginPress(at(EventType::LeftMouseDown, 320)));
    EXPECT_TRUE(coordinator->handleDrag(at(EventType::LeftMouseDragged, 600)));
    EXPECT_FALSE(coordinator->isDragging());
    // Still only the four records from the earlier drag: the search press added none.
    EXPECT_EQ(host->drags.size(), 4u);
}

// A search press dims the result under it. Releasing outside undims it without dismissing,
// releaseSearchPress undims it when the search ends, and a press and release at x 700, over no
// tile, dismisses once through the host.
TEST_F(PressHostTest, ASearchPressOnNothingDismissesThroughTheHostAndOneOnAResultDoesNot) {
    const auto& second = host->tiles[1];
    coordinator->beginSearchPress({320, 140});
    EXPECT_EQ(coordinator->searchPressedIcon(), second);
    EXPECT_DOUBLE_EQ(second->alpha(), VNInteractionCoordinator::kPressedAlpha);
    coordinator->endSearchPress({900, 140});  // released outside: no launch, no dismissal
    EXPECT_EQ(coordinator->searchPressedIcon(), nullptr);
    EXPECT_DOUBLE_EQ(second->alpha(), VNInteractionCoordinator::kRestingAlpha);
    EXPECT_EQ(host->dismissals, 0);

    coordinator->beginSearchPress({320, 140});
    coordinator->releaseSearchPress();  // the search ended under the press
    EXPECT_DOUBLE_EQ(second->alpha(), 1.0);
    EXPECT_EQ(coordinator->searchPressedIcon(), nullptr);

    coordinator->beginSearchPress({700, 140});
    coordinator->endSearchPress({700, 140});
    EXPECT_EQ(host->dismissals, 1);
}
