/*
 * Tests the in-process notification center and its distributed counterpart. Observers register by
 * name and optional sender pointer, and a post calls each matching observer in registration order.
 * User-info values are read back by key and keep their kind. Every test runs with a manual clock
 * and a reset main loop, so delivery from another thread or on a later turn happens only when the
 * test pumps the loop with runUntil or runUntilIdle. Removal is checked both between posts and
 * during a delivery.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"

using platform::DistributedNotificationCenter;
using platform::Notification;
using platform::NotificationCenter;
using platform::RunLoop;

namespace {

class NotificationCenterTest : public ::testing::Test {
protected:
    // SetUp runs before each test, so every test starts from a manual clock and a freshly reset
    // main loop.
    void SetUp() override {
        platform::Clock::useManual();
        RunLoop::main().resetForTesting();
    }

    NotificationCenter center;
    // Only the addresses of these two ints matter: they serve as two distinct sender identities
    // for filtering by object.
    int senderA = 0;
    int senderB = 0;
};

TEST_F(NotificationCenterTest, ObjectFilterNameFilterAndUserInfo) {
    std::vector<std::string> seen;
    center.addObserver("VNThingChanged", &senderA, [&](const Notification& n) { seen.push_back("fromA"); });
    center.addObserver("VNThingChanged", nullptr, [&](const Notification& n) {
        const auto* show = n.value("show");
        ASSERT_NE(show, nullptr);
        seen.push_back(show->boolValue().value_or(false) ? "any:true" : "any:false");
    });
    // An empty name with a null sender receives every post, as the expected "all:VNThingChanged"
    // entry shows.
    center.addObserver("", nullptr, [&](const Notification& n) { seen.push_back("all:" + n.name); });

    // No observer is registered for senderB, so only the two wildcard observers fire, giving two
    // entries.
    center.post("VNThingChanged", &senderB, {{"show", true}});
    EXPECT_EQ(seen, (std::vector<std::string>{"any:true", "all:VNThingChanged"}))
        << "delivered before post returns, in registration order, skipping the other sender's observer";
    seen.clear();
    center.post("VNThingChanged", &senderA, {{"show", false}});
    EXPECT_EQ(seen, (std::vector<std::string>{"fromA", "any:false", "all:VNThingChanged"}));
}

TEST_F(NotificationCenterTest, UserInfoValuesKeepTheirKinds) {
    Notification n{"X", nullptr, {{"flag", true}, {"count", 5}, {"version", "1.2"}, {"cleared", nullptr}}};
    EXPECT_EQ(n.value("flag")->boolValue(), true);
    // Kinds stay apart, so a bool yields no number and a number yields no bool; a mismatched
    // accessor returns an empty optional.
    EXPECT_FALSE(n.value("flag")->numberValue()) << "a bool is not a number";
    EXPECT_EQ(n.value("count")->numberValue(), 5.0);
    EXPECT_FALSE(n.value("count")->boolValue());
    EXPECT_EQ(*n.value("version")->stringValue(), "1.2");
    EXPECT_TRUE(n.value("cleared")->isNull());
    // A missing key gives a null pointer, unlike a key stored with a null value.
    EXPECT_EQ(n.value("absent"), nullptr);
}

TEST_F(NotificationCenterTest, RemovedObserversAreNotCalledEvenMidDelivery) {
    int first = 0, second = 0;
    platform::ObserverToken secondToken;
    center.addObserver("N", nullptr, [&](const Notification&) {
        ++first;
        // The second observer is removed while the first runs, and it must not be called in this
        // same post.
        center.removeObserver(secondToken);
    });
    secondToken = center.addObserver("N", nullptr, [&](const Notification&) { ++second; });
    center.post("N");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    center.removeObserver(secondToken);  // twice is harmless
    // An empty name and a null sender act as wildcards here, removing the one observer still
    // registered.
    center.removeObservers("", nullptr);
    EXPECT_EQ(center.observerCount(), 0u);
}

TEST_F(NotificationCenterTest, PostFromAnotherThreadIsDeliveredOnTheMainLoop) {
    bool onMain = false;
    bool delivered = false;
    center.addObserver("N", nullptr, [&](const Notification&) {
        onMain = RunLoop::isMainThread();
        delivered = true;
    });
    // join guarantees the post has returned before the check. Because the post came from another
    // thread, the observer has not run yet; it runs only once the main loop is pumped, within a
    // 2-second limit.
    std::thread([&] { center.post("N"); }).join();
    EXPECT_FALSE(delivered);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return delivered; }, 2.0));
    EXPECT_TRUE(onMain);
}

TEST_F(NotificationCenterTest, DistributedCentreDeliversOnALaterTurn) {
    auto& distributed = DistributedNotificationCenter::defaultCenter();
    int calls = 0;
    auto token = distributed.addObserver("com.apple.LaunchServices.applicationRegistered", nullptr,
                                         [&](const Notification&) { ++calls; });
    distributed.post("com.apple.LaunchServices.applicationRegistered");
    // Unlike the in-process center, the distributed one defers delivery to a later run-loop turn.
    EXPECT_EQ(calls, 0);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(calls, 1);
    distributed.removeObserver(token);
    // The distributed default center is a separate object from the in-process default center.
    EXPECT_NE(&distributed, &NotificationCenter::defaultCenter());
}

}  // namespace
