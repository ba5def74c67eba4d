// The display's frame clock on the manual clock: frames lie on one grid of absolute 1/60 s slots
// from the first frame after a quiet spell, whatever each frame costs and however late the timer
// wakes, and a frame that overruns its slot gives the next one up instead of shifting the grid.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/x11/X11FrameClock.h"
#include "tests/support/ManualLoopTest.h"

using platform::Clock;
using platform::RunLoop;
using platform::x11::X11FrameClock;

namespace {

constexpr double kInterval = X11FrameClock::kInterval;
constexpr double kMs = 1e-3;

// A display's frame loop as the live display runs it, without a server: a frame asked for is drawn
// at once when the clock allows, else at its next tick; each frame begins `lateness(i)` after the
// tick that brought it (the main loop woke late), costs `cost(i)`, and while `frames` are left the
// next one is asked for as an animation does.
class FrameLoop {
public:
    std::function<double(int)> cost = [](int) { return 5 * kMs; };
    std::function<double(int)> lateness = [](int) { return 0.0; };
    std::vector<double> starts;

    void animate(int frames) {
        left_ = frames;
        if (clock_.mayDrawNow(Clock::now())) {
            draw();
        } else {
            clock_.requestTick();
        }
    }

private:
    void tick() {
        Clock::setManualTime(Clock::now() + lateness(static_cast<int>(starts.size())));
        draw();
    }
    void draw() {
        const double start = Clock::now();
        const int index = static_cast<int>(starts.size());
        starts.push_back(start);
        Clock::setManualTime(start + cost(index));
        clock_.frameDrawn(start);
        if (--left_ > 0) clock_.requestTick();
    }

    int left_ = 0;
    X11FrameClock clock_{nullptr, 0, [this] { tick(); }};
};

class X11FrameClockTest : public vntest::ManualLoopTest {
protected:
    // Each frame's slot (whole intervals after frame `first`) and its lateness past that slot.
    static void expectOnSlots(const FrameLoop& frames, const std::vector<int>& slots, double lateness, size_t first = 0) {
        ASSERT_EQ(frames.starts.size(), first + slots.size());
        for (size_t i = 0; i < slots.size(); ++i) {
            const double slot = frames.starts[first] + slots[i] * kInterval;
            const double late = frames.starts[first + i] - slot;
            // The first frame off its slot says it all: those after it are off too.
            ASSERT_GE(late, -1e-9) << "frame " << first + i << " before its slot " << slots[i];
            ASSERT_LE(late, lateness + 1e-9) << "frame " << first + i << " is " << late / kMs << " ms past slot "
                                             << slots[i];
        }
    }
    static std::vector<int> everySlot(int count, int step = 1) {
        std::vector<int> slots;
        for (int i = 0; i < count; ++i) slots.push_back(i * step);
        return slots;
    }
};

TEST_F(X11FrameClockTest, FramesKeepTheirAbsoluteSlotsWhateverTheyCostAndHoweverLateTheTimerWakes) {
    struct Case {
        const char* name;
        double cost;
        double lateness;
        int step;  // slots per frame
    };
    const Case cases[] = {
        {"cheap frames on time", 2 * kMs, 0, 1},
        {"dear frames that fit their slot", 14 * kMs, 0, 1},
        {"a timer that wakes late every time", 5 * kMs, 0.9 * kMs, 1},
        {"a timer that wakes late and dear frames", 12 * kMs, 2 * kMs, 1},
        {"frames dearer than a slot take every other one", 20 * kMs, 0.5 * kMs, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunLoop::main().advance(1);
        FrameLoop frames;
        frames.cost = [&](int) { return c.cost; };
        // The first frame is drawn at once, not on a tick: only the ticks come late.
        frames.lateness = [&](int) { return c.lateness; };
        frames.animate(240);
        RunLoop::main().advance(10);
        // Four seconds of frames: a drift of the lateness every frame would be far past any slot.
        expectOnSlots(frames, everySlot(240, c.step), c.lateness);
    }
}

TEST_F(X11FrameClockTest, ALateFrameGivesUpTheNextSlotAndTheGridStays) {
    FrameLoop frames;
    // Frame 3 overruns two slots (it ends 40 ms after its start); the ticks wake 1 ms late.
    frames.cost = [](int i) { return i == 3 ? 40 * kMs : 6 * kMs; };
    frames.lateness = [](int) { return 1 * kMs; };
    frames.animate(10);
    RunLoop::main().advance(2);
    expectOnSlots(frames, {0, 1, 2, 3, 6, 7, 8, 9, 10, 11}, 1 * kMs);
}

TEST_F(X11FrameClockTest, AFrameAfterAQuietSpellIsDrawnAtOnceAndStartsANewGrid) {
    FrameLoop frames;
    frames.lateness = [](int) { return 0.4 * kMs; };
    frames.animate(5);
    RunLoop::main().advance(1);
    ASSERT_EQ(frames.starts.size(), 5u);

    // Half a slot off the old grid, after a quiet spell: at once, and the grid starts there.
    Clock::setManualTime(Clock::now() + 0.5 * kInterval);
    const double asked = Clock::now();
    frames.animate(5);
    RunLoop::main().advance(1);
    EXPECT_EQ(frames.starts[5], asked);
    expectOnSlots(frames, everySlot(5), 0.4 * kMs, 5);
}

TEST_F(X11FrameClockTest, AFrameAskedForWithinAnIntervalOfTheLastWaitsForTheNextSlot) {
    FrameLoop frames;
    frames.animate(1);
    RunLoop::main().advance(4 * kMs);
    // The next frame, asked for 4 ms after the last began, is drawn at that frame's next slot.
    frames.animate(3);
    RunLoop::main().advance(1);
    expectOnSlots(frames, {0, 1, 2, 3}, 0);
}

}  // namespace
