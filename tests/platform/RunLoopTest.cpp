/*
 * Exercises the main run loop on a manual clock (posted work, delayed work items, one-shot and
 * repeating timers, run-loop modes, posts from other threads) and the concurrent queue's sync,
 * async and barrier ordering. In RunLoopTest cases Clock::now() starts at 1000.0 and moves only
 * through advance(), so firing times are exact. note() turns each callback into a "tag@offset" log
 * entry, so one vector comparison checks both order and timing. The one live test switches to the
 * real clock and restores the manual clock before its checks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/runloop/Clock.h"
#include "platform/runloop/ConcurrentQueue.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/Timer.h"
#include "tests/support/ManualLoopTest.h"

using platform::Clock;
using platform::RunLoop;
using platform::RunLoopMode;
using platform::Timer;
using platform::TimerMode;

namespace {

class RunLoopTest : public vntest::ManualLoopTest {
protected:
    // Records "<tag>@<seconds after start>" so order and timing are checked in one comparison.
    std::function<void()> note(const std::string& tag) {
        // std::to_string prints six decimals, so an offset of 0.1 logs as "0.100000"; expectations
        // build their text with the same call, and the rounding also hides floating-point residue
        // from 1000.1 - 1000.
        return [this, tag] { log.push_back(tag + "@" + std::to_string(Clock::now() - Clock::kManualStart)); };
    }

    // Written only by callbacks the loop runs; gtest builds a fresh fixture per test, so each test
    // starts with an empty log.
    std::vector<std::string> log;
};

TEST_F(RunLoopTest, ManualClockStartsAtOneThousandAndPostsRunFifoOnLaterTurns) {
    EXPECT_DOUBLE_EQ(Clock::now(), 1000.0);
    // The post made inside "a" queues behind "b", which is already waiting, so nested posts never
    // jump ahead and the order is a, b, c.
    RunLoop::main().post([this] {
        log.push_back("a");
        RunLoop::main().post([this] { log.push_back("c"); });
    });
    RunLoop::main().post([this] { log.push_back("b"); });
    EXPECT_TRUE(log.empty()) << "post never runs inside the call";
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_DOUBLE_EQ(Clock::now(), 1000.0) << "runUntilIdle does not move time";
}

TEST_F(RunLoopTest, AdvanceFiresTimersAndWorkItemsInTimeOrderEachAtItsOwnTime) {
    auto late = Timer::scheduledOneShot(0.3, note("timer0.3"));
    // Timers and work items share one time order, whichever kind they are and whatever order they
    // were scheduled in.
    RunLoop::main().postAfter(0.1, note("item0.1"));
    auto early = Timer::scheduledOneShot(0.2, note("timer0.2"));
    auto cancelled = RunLoop::main().postAfter(0.15, note("cancelled"));
    cancelled->cancel();

    // From 1000.0, advancing 0.25 reaches the work due at 0.1 and 0.2 and stops short of 0.3; the
    // item cancelled at 0.15 leaves no entry.
    RunLoop::main().advance(0.25);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "item0.1@" + std::to_string(0.1));
    EXPECT_EQ(log[1], "timer0.2@" + std::to_string(0.2));
    EXPECT_FALSE(early->isValid()) << "a one-shot timer is spent after firing";

    // Invalidated before 0.3 is reached; the extra second brings the clock to 1000 + 0.25 + 1.0 =
    // 1001.25.
    late->invalidate();
    RunLoop::main().advance(1.0);
    EXPECT_EQ(log.size(), 2u) << "invalidated and cancelled work never runs";
    EXPECT_DOUBLE_EQ(Clock::now(), 1001.25);
}

TEST_F(RunLoopTest, ItemsAndTimersDueTogetherRunInTheOrderTheyWereScheduledAmongThousandsCancelled) {
    // Thousands of cancelled items (animations that were replaced) around the live ones, due at the
    // same time and before and after them.
    std::vector<platform::WorkItemRef> cancelled;
    // i % 3 spreads the 3000 items over delays 0, 0.1 and 0.2, so cancelled entries sit before,
    // beside and after the live work due at 0.1.
    for (int i = 0; i < 3000; ++i) {
        cancelled.push_back(RunLoop::main().postAfter(0.1 * (i % 3), note("cancelled")));
    }
    RunLoop::main().postAfter(0.1, note("first"));
    auto timer = Timer::scheduledOneShot(0.1, note("timer"));
    RunLoop::main().postAfter(0.1, note("second"));
    RunLoop::main().postAfter(0.05, note("earlier"));
    for (const auto& item : cancelled) item->cancel();
    // One more cancelled item, scheduled after the live ones at the same due time, is posted and
    // cancelled after the bulk cancellation.
    auto lastCancelled = RunLoop::main().postAfter(0.1, note("cancelled"));
    lastCancelled->cancel();

    // The earliest live work is "earlier" at 0.05; the cancelled items due at 0 must not make the
    // loop report an immediate fire date.
    EXPECT_DOUBLE_EQ(RunLoop::main().nextFireDate(), Clock::now() + 0.05) << "cancelled items are not waited for";
    RunLoop::main().advance(1.0);
    // Work due at the same time keeps scheduling order across kinds: first, timer, then second,
    // all at 0.1.
    EXPECT_EQ(log, (std::vector<std::string>{"earlier@" + std::to_string(0.05), "first@" + std::to_string(0.1),
                                             "timer@" + std::to_string(0.1), "second@" + std::to_string(0.1)}));
    // Infinity is the answer when nothing live is left to wait for.
    EXPECT_EQ(RunLoop::main().nextFireDate(), std::numeric_limits<double>::infinity());
}

TEST_F(RunLoopTest, RepeatingTimerFiresOncePerIntervalUntilInvalidated) {
    int fired = 0;
    // Fires at 0.5 and 1.0 inside advance(1.2); the third firing, at 1.5, invalidates the timer
    // from its own callback.
    auto timer = Timer::scheduledRepeating(0.5, [&](Timer& t) {
        if (++fired == 3) {
            t.invalidate();
        }
    });
    RunLoop::main().advance(1.2);
    EXPECT_EQ(fired, 2);
    // After two firings, the next date is 1000 + 3 × 0.5 = 1001.5.
    EXPECT_DOUBLE_EQ(timer->fireDate(), 1001.5);
    RunLoop::main().advance(10);
    EXPECT_EQ(fired, 3);
    // Invalidating from inside the callback removes the timer from the loop entirely.
    EXPECT_EQ(RunLoop::main().scheduledTimerCount(), 0u);
}

TEST_F(RunLoopTest, DefaultModeTimersWaitOutTrackingWhileCommonModeTimersFire) {
    auto waiting = Timer::scheduledOneShot(0.2, note("default"));
    auto common = Timer::scheduledOneShot(0.2, note("common"), TimerMode::Common);
    // Tracking mode holds back the default-mode timer, while the Common one fires at its due time
    // of 0.2.
    RunLoop::main().setMode(RunLoopMode::Tracking);
    RunLoop::main().advance(0.5);
    EXPECT_EQ(log, (std::vector<std::string>{"common@" + std::to_string(0.2)}));

    RunLoop::main().setMode(RunLoopMode::Default);
    // Back in default mode, the overdue timer fires at the current time 0.5, not at its due time
    // of 0.2.
    RunLoop::main().runUntilIdle();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1], "default@" + std::to_string(0.5)) << "an overdue timer fires once tracking ends";
}

TEST_F(RunLoopTest, RepeatingTimerThatFellBehindFiresOnceAndKeepsItsGrid) {
    int fired = 0;
    auto timer = Timer::scheduledRepeating(1.0, [&] { ++fired; });
    RunLoop::main().setMode(RunLoopMode::Tracking);
    // Over 3.5 seconds of tracking, the timer misses its dates at 1001, 1002 and 1003.
    RunLoop::main().advance(3.5);
    RunLoop::main().setMode(RunLoopMode::Default);
    RunLoop::main().runUntilIdle();
    // The missed dates collapse into one firing, and the next date stays on the one-second grid at
    // 1004 rather than 1003.5 + 1.0 = 1004.5.
    EXPECT_EQ(fired, 1);
    EXPECT_DOUBLE_EQ(timer->fireDate(), 1004.0);
}

TEST_F(RunLoopTest, TimerCallbackHoldingItsOwnerWeaklyDoesNothingOnceOwnerIsGone) {
    struct Owner {
        int hits = 0;
    };
    auto owner = std::make_shared<Owner>();
    std::weak_ptr<Owner> weak = owner;
    int calls = 0;
    // Only a weak_ptr is captured, so resetting owner destroys it while the timer keeps running;
    // the second firing finds nothing to lock but still counts.
    auto timer = Timer::scheduledRepeating(0.1, [weak, &calls] {
        if (auto strong = weak.lock()) {
            ++strong->hits;
        }
        ++calls;
    });
    RunLoop::main().advance(0.1);
    owner.reset();
    RunLoop::main().advance(0.1);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(weak.expired()) << "the loop holds the timer, never the timer's owner";
}

TEST_F(RunLoopTest, PostFromAnotherThreadRunsOnTheMainThread) {
    std::atomic<bool> ranOnMain{false};
    bool done = false;
    EXPECT_TRUE(RunLoop::isMainThread());
    std::thread worker([&] {
        EXPECT_FALSE(RunLoop::isMainThread());
        RunLoop::main().post([&] {
            ranOnMain = RunLoop::isMainThread();
            done = true;
        });
    });
    // Joining first guarantees the post has been made before runUntil turns the loop, with 2.0 as
    // its limit, until done is set.
    worker.join();
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return done; }, 2.0));
    EXPECT_TRUE(ranOnMain);
}

TEST_F(RunLoopTest, RunSleepsUntilWokenByAnotherThreadAndStops) {
    // The live loop must wake from poll() for a post made elsewhere. The worker posts only once the
    // loop runs and has nothing left to do; a reaper stops a loop that was never woken.
    constexpr double kReaperDelay = 10.0;
    // run() has to really sleep here, so the real clock is used; the manual clock is restored
    // before the checks so later tests get it back.
    Clock::useReal();
    std::promise<void> running;
    std::atomic<bool> stoppedOnMain{false};
    bool reaped = false;
    std::thread worker([&] {
        running.get_future().wait();
        RunLoop::main().post([&] {
            stoppedOnMain = RunLoop::isMainThread();
            RunLoop::main().stop();
        });
    });
    // This block runs only once run() is turning, and it releases the worker, so the worker's post
    // arrives while only the reaper is queued.
    RunLoop::main().post([&] { running.set_value(); });
    // Guards against a hang: if the wake-up never comes, this stops run() after ten seconds and
    // sets reaped.
    auto reaper = RunLoop::main().postAfter(kReaperDelay, [&] {
        reaped = true;
        RunLoop::main().stop();
    });
    RunLoop::main().run();
    worker.join();
    // Cancelled so that the reaper does not stay queued once the test is over.
    reaper->cancel();
    Clock::useManual();
    EXPECT_FALSE(reaped) << "the post from the other thread did not wake the loop";
    EXPECT_TRUE(stoppedOnMain);
}

TEST_F(RunLoopTest, ZeroIntervalRepeatingTimerCannotSpinTheLoop) {
    int fired = 0;
    auto timer = Timer::scheduledRepeating(0.0, [&] { ++fired; });
    // The zero interval is expected to act as Timer::kMinimumInterval, so nothing is due when the
    // loop drains at the current instant.
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(fired, 0);
    // Three minimum intervals give exactly three firings rather than an endless loop at one
    // instant.
    RunLoop::main().advance(Timer::kMinimumInterval * 3);
    EXPECT_EQ(fired, 3);
}

// ---- the concurrent queue

TEST(ConcurrentQueueTest, SyncRunsOnTheCallersThreadAsOneOfTheQueuesBlocks) {
    platform::ConcurrentQueue queue("test.sync");
    std::thread::id ranOn;
    bool currentInside = false;
    // sync runs the block on the calling thread, yet isCurrent() reports true inside it and false
    // again once it returns.
    queue.sync([&] {
        ranOn = std::this_thread::get_id();
        currentInside = queue.isCurrent();
    });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(currentInside);
    EXPECT_FALSE(queue.isCurrent());

    std::promise<bool> onWorker;
    // The promise carries the worker's isCurrent() result back and makes the test wait for the
    // block to run.
    queue.async([&] { onWorker.set_value(queue.isCurrent()); });
    EXPECT_TRUE(onWorker.get_future().get());
}

TEST(ConcurrentQueueTest, SyncWaitsForABarrierSubmittedBeforeIt) {
    platform::ConcurrentQueue queue("test.order");
    std::atomic<bool> release{false};
    int stored = 0;
    // The barrier spins until release is set, so it is still running when the reader's sync may be
    // submitted; in either order the reader must see 42.
    queue.asyncBarrier([&] {
        while (!release) {
            std::this_thread::yield();
        }
        stored = 42;
    });
    std::promise<int> seen;
    // The reader is on its own thread because its sync may block behind the barrier, and the main
    // thread is the one that sets release.
    std::thread reader([&] {
        int value = -1;
        queue.sync([&] { value = stored; });
        seen.set_value(value);
    });
    auto answer = seen.get_future();
    release = true;
    EXPECT_EQ(answer.get(), 42) << "a read issued after a store was submitted sees the store";
    reader.join();
}

TEST(ConcurrentQueueTest, BarrierSubmittedDuringASyncWaitsForItWhileOrdinaryBlocksOverlapIt) {
    platform::ConcurrentQueue queue("test.excl");
    constexpr int kYields = 20000;
    std::atomic<bool> syncDone{false};
    std::promise<bool> barrierSawSyncDone;
    std::promise<void> ordinaryRan;
    // Inside the sync, an ordinary async block has to run alongside it; a barrier submitted next
    // has to wait until the sync finishes.
    queue.sync([&] {
        queue.async([&] { ordinaryRan.set_value(); });
        // An ordinary block may run beside this one; waiting for it here would hang if it could not.
        ordinaryRan.get_future().wait();
        queue.asyncBarrier([&] { barrierSawSyncDone.set_value(syncDone.load()); });
        // The yields widen the window in which a barrier that did not wait would run and record
        // false.
        for (int i = 0; i < kYields; ++i) {
            std::this_thread::yield();
        }
        syncDone = true;
    });
    EXPECT_TRUE(barrierSawSyncDone.get_future().get()) << "a barrier runs alone";
}

}  // namespace
