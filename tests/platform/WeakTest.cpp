/*
 * Tests for platform::weakly and weakFrom. weakly wraps a function that takes the object by
 * reference; the wrapper keeps only a weak reference and calls the function only while the object
 * lives. weakFrom yields a weak pointer to a View as its own derived type. The manual loop fixture
 * fires posts and timers only when the test drives the loop.
 */
#include "platform/base/Weak.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/Timer.h"
#include "platform/ui/View.h"
#include "tests/support/ManualLoopTest.h"

namespace {

using platform::Clock;
using platform::RunLoop;
using platform::Timer;

struct Counter {
    int calls = 0;
    // Counts calls of the timer-taking form: 1 when the timer is valid at the call, 100 otherwise.
    int timerCalls = 0;
};

class Tile : public platform::View {
public:
    int refreshes = 0;
};

class WeakTest : public vntest::ManualLoopTest {};

TEST_F(WeakTest, ABlockDoesNothingOnceItsOwnerIsGone) {
    auto counter = std::make_shared<Counter>();
    RunLoop::main().post(platform::weakly(counter, [](Counter& c) { ++c.calls; }));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(counter->calls, 1);

    RunLoop::main().post(platform::weakly(counter, [](Counter& c) { ++c.calls; }));
    std::weak_ptr<Counter> watched = counter;
    // Reset before the loop runs, so the queued block finds its owner gone; expiry of the watcher
    // is the evidence.
    counter.reset();
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(watched.expired()) << "the block did not keep its owner alive";
}

// A timer takes a block with or without the timer; the wrapper fits only the one its function takes.
TEST_F(WeakTest, ATimersBlockGetsTheTimerOnlyWhenItAsksForIt) {
    auto counter = std::make_shared<Counter>();
    auto plain = Timer::scheduledRepeating(1.0, platform::weakly(counter, [](Counter& c) { ++c.calls; }));
    auto withTimer = Timer::scheduledOneShot(
        1.5, platform::weakly(counter, [](Counter& c, Timer& timer) { c.timerCalls += timer.isValid() ? 1 : 100; }));
    // Over 2 s the 1 s repeating timer fires twice and the 1.5 s one-shot once while still valid.
    RunLoop::main().advance(2.0);
    EXPECT_EQ(counter->calls, 2);
    EXPECT_EQ(counter->timerCalls, 1);
    plain->invalidate();
}

TEST_F(WeakTest, AViewIsReachedWeaklyAsItsOwnType) {
    auto tile = std::make_shared<Tile>();
    const std::weak_ptr<Tile> weak = platform::weakFrom(*tile);
    EXPECT_EQ(weak.lock(), tile);
    auto refresh = platform::weakly(weak, [](Tile& t) { ++t.refreshes; });
    refresh();
    EXPECT_EQ(tile->refreshes, 1);

    Tile unowned;
    EXPECT_TRUE(platform::weakFrom(unowned).expired()) << "no shared pointer holds it";
}

}  // namespace
