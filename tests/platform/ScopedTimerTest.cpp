/*
 * Checks ScopedTimer, a holder for one scheduled Timer that lets its timer go when it is replaced,
 * reset, destroyed or moved over, so that a timer let go never fires. Each test runs on
 * ManualLoopTest's manual clock and moves time with advance().
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/ScopedTimer.h"
#include "tests/support/ManualLoopTest.h"

using platform::Clock;
using platform::RunLoop;
using platform::ScopedTimer;
using platform::Timer;

namespace {

class ScopedTimerTest : public vntest::ManualLoopTest {};

TEST_F(ScopedTimerTest, ATimerLetGoByReplacementResetOrDestructionNeverFires) {
    int replaced = 0;
    int kept = 0;
    int reset = 0;
    int destroyed = 0;
    ScopedTimer holder;
    holder.startOneShot(0.1, [&] { ++replaced; });
    auto first = holder.get();
    // Starting a second timer invalidates the first one, which the pointer kept in first still
    // shows.
    holder.startOneShot(0.1, [&] { ++kept; });
    EXPECT_FALSE(first->isValid());

    ScopedTimer other;
    other.startRepeating(0.1, [&] { ++reset; });
    other.reset();
    EXPECT_FALSE(other);
    {
        ScopedTimer scoped;
        scoped.startRepeating(0.1, [&] { ++destroyed; });
    }
    // After 0.5 seconds only the kept one-shot has fired, once, and no timer is left scheduled.
    RunLoop::main().advance(0.5);
    EXPECT_EQ(replaced, 0);
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(reset, 0);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(RunLoop::main().scheduledTimerCount(), 0u);
}

TEST_F(ScopedTimerTest, AFiredOneShotStaysHeldUntilResetAndHoldingTheSameTimerAgainKeepsItRunning) {
    int fired = 0;
    ScopedTimer holder;
    holder.startOneShot(0.2, [&] { ++fired; });
    // Assigning the holder the timer it already holds must not invalidate it, so isScheduled stays
    // true.
    holder = holder.get();
    EXPECT_TRUE(holder.isScheduled());
    RunLoop::main().advance(0.2);
    EXPECT_EQ(fired, 1);
    // A spent one-shot stays held, so the holder tests true until reset() and only isScheduled
    // turns false.
    EXPECT_TRUE(holder);
    EXPECT_FALSE(holder.isScheduled());
    holder.reset();
    EXPECT_FALSE(holder);
}

TEST_F(ScopedTimerTest, ATimerMayResetItsOwnHolderFromItsCallback) {
    auto holder = std::make_shared<ScopedTimer>();
    int fired = 0;
    // The callback reaches its holder only through a weak_ptr and resets it while running, so the
    // timer fires once in 0.5 seconds.
    holder->startRepeating(0.1, [weak = std::weak_ptr<ScopedTimer>(holder), &fired] {
        ++fired;
        if (auto self = weak.lock()) {
            self->reset();
        }
    });
    RunLoop::main().advance(0.5);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(*holder);
}

TEST_F(ScopedTimerTest, MovingAHolderMovesItsTimerAndTheTargetLetsGoOfItsOwn) {
    int moved = 0;
    int dropped = 0;
    ScopedTimer source;
    source.startOneShot(0.1, [&] { ++moved; });
    ScopedTimer target;
    target.startOneShot(0.1, [&] { ++dropped; });
    // Move-assignment drops target's own timer and takes source's; the further move into the
    // optional keeps it alive, so only moved fires.
    target = std::move(source);
    std::optional<ScopedTimer> constructed(std::move(target));
    RunLoop::main().advance(0.1);
    EXPECT_EQ(moved, 1);
    EXPECT_EQ(dropped, 0);
}

}  // namespace
