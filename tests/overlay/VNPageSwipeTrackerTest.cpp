#include "overlay/controllers/VNPageSwipeTracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "overlay/model/VNDefine.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"

using platform::Event;
using platform::Point;
namespace phase = platform::phase;

namespace {

// Page n stands at offset -n * kWidth.
constexpr double kWidth = 1000;

// Three pages; a page change lands at once, as if its slide had ended.
class StandInPages : public VNPageSwipeHost {
public:
    double pageWidth() const override { return kWidth; }
    int pageCount() const override { return 3; }
    int currentPage() const override { return page; }
    double pagesOffset() const override { return offset; }
    // While onScreen is set, the host reports pages that are still sliding somewhere other than
    // the stored offset. showOffset clears it so later reads agree.
    double onScreenOffset() const override { return onScreen.value_or(offset); }
    void showOffset(double to) override {
        offset = to;
        onScreen.reset();
    }
    // A turn clamps to pages 0–2 and lands at once, with no slide.
    void turnToPage(int to) override {
        page = std::clamp(to, 0, 2);
        offset = -page * kWidth;
        turns.push_back(page);
    }
    void swipeBegins() override { ++swipes; }

    int page = 0;
    double offset = 0;
    std::optional<double> onScreen;
    std::vector<int> turns;
    int swipes = 0;
};

class PageSwipeTrackerTest : public testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useManual();
        platform::RunLoop::main().resetForTesting();
    }
    void TearDown() override { platform::RunLoop::main().resetForTesting(); }

    // Sets the page directly rather than through turnToPage, so turns records only what the
    // tracker asks for.
    void showPage(int page) {
        pages.page = page;
        pages.offset = -page * kWidth;
    }
    void swipe(double dx, uint32_t swipePhase, uint32_t momentum = phase::kNone) {
        tracker.scroll(Event::trackpadScroll(dx, 0, swipePhase, momentum, {}));
    }

    StandInPages pages;
    VNPageSwipeTracker tracker{pages, VNPageSwipeNumbers{kDragThreshold}};
};

TEST_F(PageSwipeTrackerTest, AMouseDragTurnsAPagePastTheSwitchDistanceAndRubberBandsPastTheEnds) {
    struct Case {
        int startPage;
        double dx;
        int page;
        double offsetBeforeRelease;
    };
    // The switch distance is 80: -81 turns and -80 stays. Past either end, only a quarter of the
    // move shows: 100 shows as 25, and -200 as -50.
    const Case cases[] = {
        {0, -81, 1, -81},                       // past the switch distance: the next page
        {1, -80, 1, -kWidth - 80},              // not past it: the page stays
        {1, 81, 0, -kWidth + 81},               // the previous page
        {0, 100, 0, 25},                        // before the first page: a quarter of the way
        {2, -200, 2, -2 * kWidth - 50},         // past the last
    };
    for (const Case& c : cases) {
        showPage(c.startPage);
        tracker.press({500, 300});
        // A move of exactly kDragThreshold toward the drag's direction is not yet a drag.
        EXPECT_FALSE(tracker.drag({500 + std::copysign(kDragThreshold, c.dx), 300})) << "not yet a drag";
        EXPECT_TRUE(tracker.drag({500 + c.dx, 300}));
        EXPECT_DOUBLE_EQ(pages.offset, c.offsetBeforeRelease) << c.startPage << " " << c.dx;
        EXPECT_EQ(pages.page, c.startPage) << "the page shown keeps its value while dragging";
        EXPECT_TRUE(tracker.release());
        EXPECT_EQ(pages.page, c.page) << c.startPage << " " << c.dx;
        EXPECT_FALSE(tracker.isPressed());
    }
    EXPECT_FALSE(tracker.drag({900, 300})) << "no press, no drag";
    EXPECT_FALSE(tracker.release());
}

TEST_F(PageSwipeTrackerTest, WithoutAThresholdTheDragFollowsFromThePressAndACancelledPressTurnsNothing) {
    // With no threshold, a 2-point move is a drag at once; past page 0 it shows as a quarter, 0.5.
    VNPageSwipeTracker folder(pages, VNPageSwipeNumbers{});
    folder.press({500, 300});
    EXPECT_TRUE(folder.drag({502, 300}));
    EXPECT_DOUBLE_EQ(pages.offset, 0.5);
    // After a cancel, release reports nothing to end and no page turns.
    folder.cancelPress();
    EXPECT_FALSE(folder.release());
    EXPECT_TRUE(pages.turns.empty());
}

TEST_F(PageSwipeTrackerTest, AWheelNotchTurnsOnePageAtMostEveryIntervalAndTheLargerDeltaCounts) {
    auto& loop = platform::RunLoop::main();
    // The first notch, with a negative vertical delta, moves forward to page 1.
    tracker.scroll(Event::scroll(0, -1, {}));
    tracker.scroll(Event::scroll(0, -1, {}));  // within 0.18 s: nothing
    loop.advance(0.18);
    // A notch exactly 0.18 s after the last turn is still too early, so the interval must be
    // exceeded.
    tracker.scroll(Event::scroll(0, -1, {}));  // at 0.18 s: still nothing
    loop.advance(0.01);
    tracker.scroll(Event::scroll(0, 0.1, {}));  // too small
    // At 0.19 s this notch turns to page 2.
    tracker.scroll(Event::scroll(0, -1, {}));
    loop.advance(0.2);
    tracker.scroll(Event::scroll(3, -1, {}));  // the horizontal delta is the larger: back
    EXPECT_EQ(pages.turns, (std::vector<int>{1, 2, 1}));
}

TEST_F(PageSwipeTrackerTest, ATrackpadSwipeFollowsLogarithmicallyAndSnapsWhenTheFingersLift) {
    showPage(1);
    // The swipe must start from -970, where the pages show, not from the stored -1000.
    pages.onScreen = -kWidth + 30;  // a page change still slides
    swipe(0, phase::kBegan);
    EXPECT_EQ(pages.swipes, 1);
    EXPECT_TRUE(tracker.isSwiping());
    swipe(-110, phase::kChanged);
    swipe(-110, phase::kChanged);
    // 220 points of accumulated movement show as 220 ln 2, about 152.5, so the pages lag the
    // fingers.
    EXPECT_NEAR(pages.offset, -kWidth + 30 - 220 * std::log(2.0), 1e-9) << "from where the pages were on screen";
    EXPECT_EQ(pages.page, 1);
    swipe(0, phase::kEnded);
    EXPECT_FALSE(tracker.isSwiping());
    EXPECT_EQ(pages.turns, std::vector<int>{2});

    // Momentum never pages; an end without a beginning snaps nothing.
    swipe(-500, phase::kNone, phase::kChanged);
    swipe(0, phase::kEnded);
    EXPECT_EQ(pages.turns, std::vector<int>{2});

    // Within the switch distance the page stays: 70 points of movement need an accumulated 82.4.
    showPage(1);
    swipe(0, phase::kBegan);
    // A move of 82 falls short, so the cancel leaves page 1.
    swipe(82, phase::kChanged);
    swipe(0, phase::kCancelled);
    EXPECT_EQ(pages.page, 1);
    swipe(0, phase::kBegan);
    // A move of 83 passes the distance; a positive dx turns back to page 0.
    swipe(83, phase::kChanged);
    swipe(0, phase::kEnded);
    EXPECT_EQ(pages.page, 0);
}

}  // namespace
