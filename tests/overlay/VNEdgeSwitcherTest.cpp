#include "overlay/controllers/VNEdgeSwitcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"

namespace {

constexpr double kSpan = 1000;
// Ten points in from the right end of the span; kLeft is ten points in from the left end, and
// kMiddle lies in neither zone.
constexpr double kRight = kSpan - 10;
constexpr double kLeft = 10;
constexpr double kMiddle = 500;

// Two pages; a page turn lands at once.
class StandInPages : public VNEdgeSwitchHost {
public:
    double edgeSpan() const override { return kSpan; }
    int currentPage() const override { return page; }
    int pageCount() const override { return pages; }
    bool hasBlankPage() const override { return blankPage; }
    // Raising the page count lets the clamp in turnToPage accept a turn past the last original
    // page, as the turn to page 2 in the first test does.
    void addBlankPage() override {
        blankPage = true;
        ++pages;
    }
    void turnToPage(int to) override {
        // Records the clamped page, not the requested one, so every turn the switcher asks for
        // leaves an entry even at the ends.
        page = std::clamp(to, 0, pages - 1);
        turns.push_back(page);
    }

    int page = 0;
    int pages = 2;
    bool blankPage = false;
    std::vector<int> turns;
};

class EdgeSwitcherTest : public testing::Test {
protected:
    void SetUp() override {
        // With the manual clock, time moves only through advance(), so the one-second intervals
        // below are exact; resetting the main loop before and after drops timers left by another
        // test.
        platform::Clock::useManual();
        platform::RunLoop::main().resetForTesting();
    }
    void TearDown() override { platform::RunLoop::main().resetForTesting(); }
    static void advance(double seconds) { platform::RunLoop::main().advance(seconds); }

    StandInPages pages;
};

TEST_F(EdgeSwitcherTest, HeldAtTheRightEdgeTheGridTurnsEveryIntervalAddingOneBlankPagePerDrag) {
    VNEdgeSwitcher grid(pages, VNEdgeSwitchNumbers{});
    grid.update(kRight);
    // Splitting 0.99 s and 0.01 s shows the first turn comes at exactly one second of hold, not
    // before.
    advance(0.99);
    EXPECT_TRUE(pages.turns.empty());
    advance(0.01);
    EXPECT_EQ(pages.turns, std::vector<int>{1});
    grid.update(kRight - 5);  // moving within the zone keeps the timer's rhythm
    advance(1.0);
    EXPECT_EQ(pages.turns, (std::vector<int>{1, 2}));
    // Page 1 was the last of two, so the second turn needed a blank page, and the host now has
    // three.
    EXPECT_TRUE(pages.blankPage);
    EXPECT_EQ(pages.pages, 3);
    advance(3.0);
    EXPECT_EQ(pages.turns, (std::vector<int>{1, 2})) << "one blank page per drag";

    // Left edge: back a page a second; page 0 has nothing to its left.
    grid.update(kLeft);
    advance(2.0);
    // Two seconds at the left edge give two turns back, from page 2 to 1 and from 1 to 0.
    EXPECT_EQ(pages.turns, (std::vector<int>{1, 2, 1, 0}));
    grid.update(kMiddle);
    // Leaving both zones stops the timer and clears the direction.
    EXPECT_FALSE(grid.isTimerRunning());
    EXPECT_EQ(grid.direction(), 0);
}

TEST_F(EdgeSwitcherTest, ATurnWaitsForTheCooldownAfterThePreviousOne) {
    VNEdgeSwitcher grid(pages, VNEdgeSwitchNumbers{});
    grid.update(kRight);
    // perform() turns at once, without the timer, and starts the cooldown that isSwitching()
    // reports.
    grid.perform();
    EXPECT_TRUE(grid.isSwitching());
    // With the page reset, a clamped turn would still be recorded, so the unchanged list shows the
    // second perform() did nothing.
    pages.page = 0;
    grid.perform();
    EXPECT_EQ(pages.turns, std::vector<int>{1});
    // A quarter second is enough for the cooldown to run out.
    advance(0.25);
    EXPECT_FALSE(grid.isSwitching());
    grid.perform();
    EXPECT_EQ(pages.turns, (std::vector<int>{1, 1}));

    // A cancelled switch forgets its cooldown: a turn right after it keeps its own.
    advance(0.1);
    grid.cancel();
    EXPECT_FALSE(grid.isSwitching());
    pages.page = 0;
    grid.update(kRight);
    grid.perform();
    // After cancel(), the new perform's cooldown still runs its full span: still switching at 0.2
    // s, over by 0.25 s.
    advance(0.2);
    EXPECT_TRUE(grid.isSwitching());
    advance(0.05);
    EXPECT_FALSE(grid.isSwitching());
}

TEST_F(EdgeSwitcherTest, TheFolderTurnsOncePerArrivalAtTheEdgeAndIgnoresThePointerDuringTheCooldown) {
    // Only repeatsWhileHeld changes; every other number keeps its default.
    VNEdgeSwitcher folder(pages, VNEdgeSwitchNumbers{.repeatsWhileHeld = false});
    folder.update(kRight);
    advance(1.0);
    EXPECT_EQ(pages.turns, std::vector<int>{1});
    // Sent during the cooldown after the turn at 1 s, this move leaves no direction set, so
    // nothing turns back.
    folder.update(kLeft);  // within the cooldown: ignored
    advance(0.25);
    EXPECT_EQ(folder.direction(), 0);
    advance(2.0);
    EXPECT_EQ(pages.turns, std::vector<int>{1}) << "held still, the folder turns no further";
    folder.update(kRight);
    advance(1.0);
    EXPECT_EQ(pages.turns, (std::vector<int>{1, 2}));
    EXPECT_TRUE(pages.blankPage);

    // A stopped timer starts again with the pointer's next move in the zone.
    advance(0.25);
    folder.update(kLeft);
    // After stopTimer(), the next update in the left zone starts timing again, and one second
    // later the folder turns back to page 1.
    folder.stopTimer();
    folder.update(kLeft);
    advance(1.0);
    EXPECT_EQ(pages.turns, (std::vector<int>{1, 2, 1}));
}

}  // namespace
