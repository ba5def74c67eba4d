#include "overlay/controllers/VNPagingController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "overlay/views/VNAppIconView.h"
#include "overlay/model/VNGridModel.h"
#include "overlay/controllers/VNInteractionCoordinator.h"
#include "overlay/views/VNOverlayView.h"
#include "overlay/window/VNOverlayWindow.h"
#include "overlay/views/VNPageIndicatorView.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Event.h"
#include "tests/overlay/OverlayTestAPI.h"
#include "tests/overlay/OverlayTestState.h"
#include "tests/overlay/OverlayWindowFixture.h"
#include "tests/support/AppTreeFixture.h"

using platform::Event;
using platform::EventType;
using platform::Point;

namespace {

constexpr double kWidth = 1440;
constexpr double kHeight = 900;
// Below the lowest row's labels and above the page dots: empty grid space.
constexpr Point kEmpty{300, 60};

// Three pages: 35, 35 and 10 tiles.
class PagingTest : public testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useManual();
        fixture.addApps(80);
        catalogue = std::make_unique<vntest::OverlayTestState>();
        view = VNOverlayView::create({0, 0, kWidth, kHeight});
        view->onDismiss = [this] { ++dismissals; };
    }
    void TearDown() override {
        view.reset();
        loop().advance(0.1);
        catalogue.reset();
    }

    static platform::RunLoop& loop() { return platform::RunLoop::main(); }
    VNPagingController& paging() { return *VNOverlayViewTestAPI::pagingController(*view); }
    double onScreenX() const { return view->pagesContainer()->presentationFrame().origin.x; }

    void press(Point p) { view->mouseDown(Event::mouse(EventType::LeftMouseDown, p)); }
    void drag(Point p) { view->mouseDragged(Event::mouse(EventType::LeftMouseDragged, p)); }
    void release(Point p) { view->mouseUp(Event::mouse(EventType::LeftMouseUp, p)); }
    void dragBy(double dx) {
        press(kEmpty);
        drag({kEmpty.x + dx / 2, kEmpty.y});
        drag({kEmpty.x + dx, kEmpty.y});
        release({kEmpty.x + dx, kEmpty.y});
    }
    // Lets a page change run to its end.
    void settle() { loop().advance(0.35); }
    void showPage(int page) {
        view->scrollToPage(page);
        settle();
    }
    void scroll(double dy, uint32_t phase, uint32_t momentum = platform::phase::kNone) {
        view->scrollWheel(Event::trackpadScroll(0, dy, phase, momentum, kEmpty));
    }

    vntest::AppTreeFixture fixture;
    std::unique_ptr<vntest::OverlayTestState> catalogue;
    std::shared_ptr<VNOverlayView> view;
    int dismissals = 0;
};

}  // namespace

TEST_F(PagingTest, MouseDragSnapsPastTheSwitchDistance) {
    ASSERT_EQ(view->totalPages(), 3);
    struct Case {
        int startPage;
        double dx;
        int page;
    };
    const Case cases[] = {
        {0, -80, 0},   // exactly the distance: stays
        {0, -81, 1},
        {1, 81, 0},
        {1, -81, 2},
        {0, 300, 0},   // past the first page: snaps back
        {2, -300, 2},  // past the last
    };
    for (const Case& c : cases) {
        showPage(c.startPage);
        dragBy(c.dx);
        settle();
        EXPECT_EQ(view->currentPage(), c.page) << c.startPage << " " << c.dx;
        EXPECT_DOUBLE_EQ(onScreenX(), -c.page * kWidth) << c.startPage << " " << c.dx;
        EXPECT_FALSE(paging().isMouseDraggingPage());
    }
    EXPECT_EQ(dismissals, 0);
}

TEST_F(PagingTest, DragFollowsThePointerWithARubberBandAtTheEnds) {
    press(kEmpty);
    drag({kEmpty.x + 6, kEmpty.y});  // not yet a drag
    EXPECT_FALSE(paging().isMouseDraggingPage());
    EXPECT_DOUBLE_EQ(onScreenX(), 0);
    drag({kEmpty.x + 100, kEmpty.y});
    EXPECT_TRUE(paging().isMouseDraggingPage());
    EXPECT_DOUBLE_EQ(view->scrollOffsetX(), 25);  // a quarter of the distance past page 0
    drag({kEmpty.x - 100, kEmpty.y});
    EXPECT_DOUBLE_EQ(onScreenX(), -100);
    // The page shown keeps its value while dragging.
    EXPECT_EQ(view->currentPage(), 0);
    release({kEmpty.x - 100, kEmpty.y});
    settle();
    EXPECT_EQ(view->currentPage(), 1);

    showPage(2);
    dragBy(-200);
    EXPECT_DOUBLE_EQ(view->scrollOffsetX(), -2 * kWidth - 50);
}

TEST_F(PagingTest, AClickOnEmptySpaceDismissesAndAClickOnATileDoesNot) {
    press(kEmpty);
    release(kEmpty);
    EXPECT_EQ(dismissals, 1);
    // The first tile of the page; the press tracking takes it.
    const platform::Rect tile = view->contentViews()[0]->frame();
    const Point onTile{tile.origin.x + 10, tile.origin.y + 10};
    press(onTile);
    EXPECT_EQ(view->interactionCoordinator()->pressedIcon(), view->contentViews()[0]);
    EXPECT_EQ(dismissals, 1);
}

TEST_F(PagingTest, ADragStartedDuringAPageChangeMovesThePagesFromWhereTheyAreOnScreen) {
    view->scrollToPage(1);
    loop().advance(0.1);
    const double atPress = onScreenX();
    ASSERT_LT(atPress, -100);
    ASSERT_GT(atPress, -kWidth + 100);
    press(kEmpty);
    EXPECT_DOUBLE_EQ(paging().mouseDragStartOffset(), atPress);
    drag({kEmpty.x - 20, kEmpty.y});
    // No jump back to where the page change started, and no page change running under the drag.
    EXPECT_DOUBLE_EQ(onScreenX(), atPress - 20);
    loop().advance(0.3);
    EXPECT_DOUBLE_EQ(onScreenX(), atPress - 20);
    release({kEmpty.x - 20, kEmpty.y});
    settle();
    EXPECT_EQ(view->currentPage(), 1);
}

TEST_F(PagingTest, APageDragReleasedOverADotEndsTheDrag) {
    const auto& dots = view->normalPageIndicator();
    ASSERT_FALSE(dots->isHidden());
    const platform::Rect lastDot = dots->dotViews[2]->frame();
    const Point onLastDot = view->convertPointFrom(
        {lastDot.origin.x + 4, lastDot.origin.y + 4}, dots.get());
    const Point start{onLastDot.x - 200, onLastDot.y};
    press(start);
    drag(onLastDot);
    ASSERT_TRUE(paging().isMouseDraggingPage());
    // The release goes to the view that took the press, the dots, which select the page.
    dots->mouseUp(Event::mouse(EventType::LeftMouseUp, onLastDot));
    settle();
    EXPECT_FALSE(paging().isMouseDraggingPage());
    EXPECT_EQ(view->currentPage(), 2);
    EXPECT_EQ(dismissals, 0);
}

TEST_F(PagingTest, TheWheelMovesOnePageANotchAtMostEveryPageSwitchInterval) {
    struct Case {
        double deltaY;
        double gap;  // seconds between the two notches
        int page;    // after two notches from page 1
    };
    const Case cases[] = {
        {-1, 0.1, 2},   // a negative delta goes on, and the second notch comes too soon
        {-1, 0.2, 2},   // clamped at the last page
        {1, 0.2, 0},
        {1, 0.1, 0},
        {0.1, 0.2, 1},  // too small
        {-0.1, 0.2, 1},
    };
    for (const Case& c : cases) {
        showPage(1);
        loop().advance(1);
        view->scrollWheel(Event::scroll(0, c.deltaY, kEmpty));
        loop().advance(c.gap);
        view->scrollWheel(Event::scroll(0, c.deltaY, kEmpty));
        settle();
        EXPECT_EQ(view->currentPage(), c.page) << c.deltaY << " " << c.gap;
    }
    // Two notches 0.2 s apart move two pages.
    showPage(0);
    loop().advance(1);
    view->scrollWheel(Event::scroll(0, -1, kEmpty));
    loop().advance(0.2);
    view->scrollWheel(Event::scroll(0, -1, kEmpty));
    settle();
    EXPECT_EQ(view->currentPage(), 2);
    // A horizontal delta counts when it is the larger one.
    view->scrollWheel(Event::scroll(3, -1, kEmpty));
    settle();
    EXPECT_EQ(view->currentPage(), 1);
}

TEST_F(PagingTest, TrackpadPagesFollowTheFingersWithLogarithmicResistance) {
    showPage(1);
    scroll(0, platform::phase::kBegan);
    EXPECT_TRUE(paging().isTrackpadDraggingPage());
    scroll(-110, platform::phase::kChanged);
    scroll(-110, platform::phase::kChanged);
    EXPECT_NEAR(view->scrollOffsetX(), -kWidth - 220 * std::log(2.0), 1e-9);
    EXPECT_EQ(view->currentPage(), 1);
    scroll(0, platform::phase::kEnded);
    EXPECT_FALSE(paging().isTrackpadDraggingPage());
    // Momentum after the release never pages.
    scroll(-50, platform::phase::kNone, platform::phase::kChanged);
    scroll(-50, platform::phase::kNone, platform::phase::kEnded);
    settle();
    EXPECT_EQ(view->currentPage(), 2);

    // Within the switch distance the page stays: 70 points of movement need an accumulated 85.
    scroll(0, platform::phase::kBegan);
    scroll(75, platform::phase::kChanged);
    scroll(0, platform::phase::kCancelled);
    settle();
    EXPECT_EQ(view->currentPage(), 2);
}

TEST_F(PagingTest, TheTrackpadRubberBandIsAQuarterOfTheEasedMovement) {
    // 220 points past page 0: eased to 220 ln 2 = 152.49, of which a quarter shows.
    scroll(0, platform::phase::kBegan);
    scroll(110, platform::phase::kChanged);
    scroll(110, platform::phase::kChanged);
    EXPECT_NEAR(view->scrollOffsetX(), 38.123, 1e-3);
    scroll(0, platform::phase::kEnded);
    settle();
    EXPECT_EQ(view->currentPage(), 0);
}

TEST_F(PagingTest, ThePageDotsMoveWhenTheSlideEndsAndGrowWithABlankPageAtOnce) {
    const auto& dots = view->normalPageIndicator();
    ASSERT_EQ(dots->dotViews.size(), 3u);
    dragBy(-200);
    EXPECT_EQ(view->currentPage(), 1);
    EXPECT_EQ(dots->currentPage, 0) << "the slide to page 1 has only begun";
    loop().advance(0.15);
    EXPECT_EQ(dots->currentPage, 0);
    settle();
    EXPECT_EQ(dots->currentPage, 1);

    // A page added while the grid shows page 2 widens the pages at once and adds its dot, leaving
    // the dot of the page shown where it is.
    showPage(2);
    VNOverlayViewTestAPI::gridModel(*view)->addBlankPage();
    EXPECT_EQ(dots->dotViews.size(), 4u);
    EXPECT_EQ(dots->currentPage, 2);
    EXPECT_DOUBLE_EQ(view->pagesContainer()->frame().size.width, 4 * kWidth);
    view->scrollToPage(3);
    EXPECT_EQ(dots->currentPage, 2);
    settle();
    EXPECT_EQ(dots->currentPage, 3);
}

TEST_F(PagingTest, ARebuildOrASearchDuringAPageSlideLandsOnItsTarget) {
    // An application change 0.1 s into a slide to page 1.
    view->scrollToPage(1);
    loop().advance(0.1);
    view->appsDidChange();
    EXPECT_EQ(view->currentPage(), 1);
    EXPECT_DOUBLE_EQ(view->scrollOffsetX(), -kWidth);
    EXPECT_DOUBLE_EQ(onScreenX(), -kWidth) << "page 1 is on screen, not the slide's start";
    EXPECT_EQ(view->normalPageIndicator()->currentPage, 1);
    settle();
    EXPECT_EQ(view->currentPage(), 1);
    EXPECT_DOUBLE_EQ(onScreenX(), -kWidth);

    // A search typed while sliding to page 2, then cleared, returns to page 2.
    view->scrollToPage(2);
    loop().advance(0.1);
    view->searchTextDidChange("App 00");
    ASSERT_TRUE(view->isSearchActive());
    view->searchTextDidChange("");
    settle();
    EXPECT_FALSE(view->isSearchActive());
    EXPECT_EQ(view->currentPage(), 2);
    EXPECT_DOUBLE_EQ(onScreenX(), -2 * kWidth);
}

TEST_F(PagingTest, ATrackpadEndWithoutABeginningSnapsNothing) {
    showPage(1);
    // The gesture began before the overlay took the events: only its end arrives.
    scroll(-5, platform::phase::kChanged);
    scroll(0, platform::phase::kEnded);
    settle();
    EXPECT_EQ(view->currentPage(), 1);
    EXPECT_DOUBLE_EQ(onScreenX(), -kWidth);
    scroll(0, platform::phase::kCancelled);
    settle();
    EXPECT_EQ(view->currentPage(), 1);
}

TEST_F(PagingTest, EveryPageChangeClampsSavesAndClearsTheSelection) {
    struct Case {
        int asked;
        int page;
    };
    for (const Case& c : {Case{-3, 0}, Case{1, 1}, Case{99, 2}, Case{1, 1}}) {
        VNKeyboardSelectionTestAPI::setSelectionIndex(*VNOverlayViewTestAPI::keyboardSelectionController(*view), 4);
        view->scrollToPage(c.asked);
        EXPECT_EQ(view->currentPage(), c.page);
        EXPECT_TRUE(view->selectionIndex().has_value());
        settle();
        EXPECT_DOUBLE_EQ(view->scrollOffsetX(), -c.page * kWidth);
        EXPECT_FALSE(view->selectionIndex().has_value());
        EXPECT_NE(fixture.readLayout().find("\"currentPage\":" + std::to_string(c.page)), std::string::npos)
            << fixture.readLayout();
    }
}

namespace {
class PagingWindowTest : public vntest::OverlayWindowFixture {};
}  // namespace

TEST_F(PagingWindowTest, APressWhileTheOverlayOpensDismissesIt) {
    manager().show();
    loop().runUntilIdle();
    auto window = manager().overlayWindow;
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isShowAnimationInProgress);
    window->vennicView->mouseDown(Event::mouse(EventType::LeftMouseDown, {700, 450}, window.get()));
    EXPECT_TRUE(window->isClosing);
}

namespace {

// The grid as the paging sees it: a pages container of three pages that the stand-in places where
// the paging's offset says, and a record of what the paging told it.
struct FakePagingHost final : VNPagingHost {
    struct State {
        std::shared_ptr<platform::View> container;
        std::function<double()> offset;
        std::vector<int> reached;
        int pageChangesEnded = 0;
    };
    explicit FakePagingHost(std::shared_ptr<State> state) : state(std::move(state)) {}

    double pageWidth() const override { return kWidth; }
    std::shared_ptr<platform::View> pagesContainer() const override { return state->container; }
    void placePagesContainer() override {
        state->container->layer()->removeAllAnimations();
        state->container->setFrameOrigin({state->offset(), 0});
    }
    void pagesComeIntoReachThrough(int page) override { state->reached.push_back(page); }
    void pageChangeEnded() override { ++state->pageChangesEnded; }

    std::shared_ptr<State> state;
};

class PagingHostTest : public testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useManual();
        host->container = std::make_shared<platform::View>(platform::Rect{0, 0, 3 * kWidth, kHeight});
        host->container->setWantsLayer(true);
        VNGridModel::Tiles tiles;
        for (int i = 0; i < 80; ++i) tiles.push_back(std::make_shared<VNAppIconView>());
        model->replaceTiles(tiles, {35, 35, 10});
        model->applyStoredPage(0);
        paging = std::make_shared<VNPagingController>(std::make_unique<FakePagingHost>(host), model);
        host->offset = [this] { return paging->scrollOffsetX(); };
    }
    void TearDown() override { loop().advance(0.1); }

    static platform::RunLoop& loop() { return platform::RunLoop::main(); }
    double onScreenX() const { return host->container->presentationFrame().origin.x; }

    std::shared_ptr<FakePagingHost::State> host = std::make_shared<FakePagingHost::State>();
    std::shared_ptr<VNGridModel> model = std::make_shared<VNGridModel>();
    std::shared_ptr<VNPagingController> paging;
};

}  // namespace

TEST_F(PagingHostTest, APageChangeSlidesFromItsStartAndEndsOnTheModelsClampedPage) {
    paging->scrollToPage(9);
    EXPECT_EQ(model->currentPage(), 2);
    EXPECT_EQ(host->reached, std::vector<int>{2});
    // The offset holds where the slide began until it ends.
    EXPECT_DOUBLE_EQ(paging->scrollOffsetX(), 0);
    EXPECT_EQ(host->pageChangesEnded, 0);
    loop().advance(0.1);
    EXPECT_LT(onScreenX(), 0);
    EXPECT_GT(onScreenX(), -2 * kWidth);
    loop().advance(0.3);
    EXPECT_DOUBLE_EQ(paging->scrollOffsetX(), -2 * kWidth);
    EXPECT_DOUBLE_EQ(onScreenX(), -2 * kWidth);
    EXPECT_EQ(host->pageChangesEnded, 1);

    // A slide landed early stands on its target at once and still ends once.
    paging->scrollToPage(-4);
    EXPECT_EQ(model->currentPage(), 0);
    paging->landRunningSlide();
    EXPECT_DOUBLE_EQ(paging->scrollOffsetX(), 0);
    loop().advance(0.4);
    EXPECT_EQ(host->pageChangesEnded, 2);
    EXPECT_DOUBLE_EQ(onScreenX(), 0);
}

TEST_F(PagingHostTest, AMouseDragMovesTheOffsetTheHostPlacesAndSnapsToTheNextPage) {
    paging->preparePageDrag({700, 100});
    EXPECT_FALSE(paging->dragPages({697, 100}));
    ASSERT_TRUE(paging->dragPages({600, 100}));
    EXPECT_TRUE(paging->isMouseDraggingPage());
    EXPECT_DOUBLE_EQ(paging->scrollOffsetX(), -100);
    EXPECT_DOUBLE_EQ(host->container->frame().origin.x, -100);
    // The page after the one shown comes into reach as soon as it shows.
    EXPECT_EQ(host->reached.back(), 1);
    EXPECT_EQ(model->currentPage(), 0);
    paging->snapPageDrag();
    loop().advance(0.4);
    EXPECT_FALSE(paging->isMouseDraggingPage());
    EXPECT_EQ(model->currentPage(), 1);
    EXPECT_DOUBLE_EQ(paging->scrollOffsetX(), -kWidth);
    EXPECT_EQ(host->pageChangesEnded, 1);

    // With the grid's model gone the paging does nothing.
    model.reset();
    paging->scrollToPage(0);
    paging->preparePageDrag({700, 100});
    EXPECT_FALSE(paging->dragPages({400, 100}));
    loop().advance(0.4);
    EXPECT_DOUBLE_EQ(paging->scrollOffsetX(), -kWidth);
    EXPECT_EQ(host->pageChangesEnded, 1);
}
