/*
 * Tests VNRebuildGate, which holds keyed rebuild callbacks while anything keeps it busy and runs
 * them on a later run-loop turn. Work tokens from beginWork, a drag predicate, hold predicates and
 * a VNFlight animation can each keep it busy. Every test starts on a manual clock and an emptied
 * main run loop. nextTurn drains that loop. Callbacks only append to log, so each expectation
 * checks which rebuilds ran and in what order.
 */
#include "overlay/controllers/VNRebuildGate.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "overlay/controllers/VNFlight.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/View.h"

namespace {

class RebuildGateTest : public testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useManual();
        // Queued work from an earlier test would otherwise run during this one's first nextTurn.
        platform::RunLoop::main().resetForTesting();
    }
    void TearDown() override { platform::RunLoop::main().resetForTesting(); }

    static void nextTurn() { platform::RunLoop::main().runUntilIdle(); }
    std::function<void()> note(const std::string& what) {
        return [this, what] { log.push_back(what); };
    }

    std::shared_ptr<VNRebuildGate> gate = std::make_shared<VNRebuildGate>();
    std::vector<std::string> log;
};

// Of the two "apps" callbacks, only "apps new" runs, yet it keeps the place of the first "apps"
// deferral. So the log is {"apps new", "reload"}, not {"reload", "apps new"}.
TEST_F(RebuildGateTest, RebuildsWaitForTheLastWorkAndRunOnTheNextTurnTheLatestOfEachKey) {
    EXPECT_FALSE(gate->deferWhileBusy("apps", note("idle"))) << "nothing pending: the caller runs it now";
    auto first = gate->beginWork();
    auto second = gate->beginWork();
    EXPECT_TRUE(gate->deferWhileBusy("apps", note("apps old")));
    EXPECT_TRUE(gate->deferWhileBusy("reload", note("reload")));
    EXPECT_TRUE(gate->deferWhileBusy("apps", note("apps new")));
    first.end();
    first.end();
    nextTurn();
    EXPECT_TRUE(log.empty()) << "ending one work twice counts once: the second still holds";
    second.end();
    EXPECT_TRUE(log.empty()) << "never inside the call that ended the work";
    nextTurn();
    EXPECT_EQ(log, (std::vector<std::string>{"apps new", "reload"}));
    EXPECT_EQ(gate->pendingWorkCount(), 0);
}

TEST_F(RebuildGateTest, WorkEndsWhenItsLastCopyIsDroppedUnrun) {
    {
        // The work token lives inside the closure, so dropping every copy of an unrun completion
        // still ends the work.
        std::function<void()> completion = [work = gate->beginWork()] { work.end(); };
        auto copy = completion;
        ASSERT_TRUE(gate->deferWhileBusy("apps", note("apps")));
        completion = nullptr;
        EXPECT_TRUE(gate->isBusy()) << "a copy still holds it";
    }
    EXPECT_FALSE(gate->isBusy());
    nextTurn();
    EXPECT_EQ(log, std::vector<std::string>{"apps"});
}

TEST_F(RebuildGateTest, ADragAndAHoldKeepRebuildsWaitingUntilTheyAreOverAndTheGateIsTold) {
    bool dragging = true;
    bool toggling = true;
    gate->setDragInProgress([&] { return dragging; });
    gate->holdWhile([&] { return toggling; });
    ASSERT_TRUE(gate->deferWhileBusy("apps", note("apps")));
    dragging = false;
    // The gate re-checks the drag and hold predicates only when told; flipping the flags alone
    // schedules nothing.
    gate->runDeferredWorkSoon();
    nextTurn();
    EXPECT_TRUE(log.empty()) << "the folder still opens";
    toggling = false;
    gate->runDeferredWorkSoon();
    nextTurn();
    EXPECT_EQ(log, std::vector<std::string>{"apps"});
}

TEST_F(RebuildGateTest, AFlightHoldsRebuildsUntilItHasLandedAndAGoneGateIsNeverCalled) {
    auto tile = std::make_shared<platform::View>(platform::Rect{0, 0, 10, 10});
    tile->setWantsLayer(true);
    // The flight lasts 0.2 s, so at 0.1 s the gate is still busy. At 0.25 s it has landed, and
    // "apps" runs on the following turn, after "landed".
    VNFlight::fly(*gate, 0.2, [&] { tile->animator().setFrame({100, 0, 10, 10}); }, note("landed"));
    ASSERT_TRUE(gate->deferWhileBusy("apps", note("apps")));
    platform::RunLoop::main().advance(0.1);
    EXPECT_TRUE(log.empty());
    platform::RunLoop::main().advance(0.15);
    nextTurn();
    EXPECT_EQ(log, (std::vector<std::string>{"landed", "apps"}));

    VNFlight::fly(*gate, 0.2, [&] { tile->animator().setFrame({0, 0, 10, 10}); }, note("landed again"));
    // The gate is destroyed mid-flight; the landing callback must still run.
    gate.reset();
    platform::RunLoop::main().advance(0.25);
    EXPECT_EQ(log.back(), "landed again");
}

}  // namespace
