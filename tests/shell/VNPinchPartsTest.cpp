/*
 * Tests the pinch recogniser, the release animator and the touchpad access poller on their own,
 * without the app fixture. RecordingReveal implements VNPinchReveal and logs each call as text
 * with three decimals, so tests can compare the exact call sequence. fingers() builds one frame of
 * touches in a cross shape. VNPinchClockTest switches to a manual clock and resets the main run
 * loop, so timers fire only when a test advances time. Its teardown clears the trust override so
 * later tests see the normal trust state.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/services/Accessibility.h"
#include "shell/pinch/VNPinchRecognizer.h"
#include "shell/pinch/VNPinchReleaseAnimator.h"
#include "shell/pinch/VNTouchpadAccessPoller.h"

namespace {

using platform::Touch;

// A reveal that records what the recogniser asks of it.
class RecordingReveal : public VNPinchReveal {
public:
    bool open = false;
    bool releasing = false;
    std::vector<std::string> calls;

    bool isOverlayOpen() const override { return open; }
    // As the window manager does: a progress above 0 puts a window on screen, hiding takes it away.
    void beginInteractiveShow(double progress) override {
        // Once a positive progress opens the reveal it stays open until hideImmediately; a later
        // call with 0 does not close it.
        open = open || progress > 0;
        calls.push_back("begin " + fixed(progress));
    }
    void setInteractiveProgress(double progress) override { calls.push_back("set " + fixed(progress)); }
    void hideImmediately() override {
        open = false;
        calls.push_back("hide");
    }
    void startReleaseAnimation(double from, double to) override {
        releasing = true;
        calls.push_back("release " + fixed(from) + " " + fixed(to));
    }
    void stopReleaseAnimation() override {
        // A stop is logged only if a release was running, so redundant stops leave no trace in
        // calls.
        if (releasing) calls.push_back("stop release");
        releasing = false;
    }
    void print(const std::string&) override {}

    // Rounds to three decimals so a call can be compared as text; 0.0012 becomes "0.001".
    static std::string fixed(double value) {
        char text[16];
        std::snprintf(text, sizeof text, "%.3f", value);
        return text;
    }
};

// `count` fingers on a cross of half-width r around the touchpad's centre (a fifth at the centre).
std::vector<Touch> fingers(int count, double r) {
    // The first four fingers sit at distance r from the centre, so their mean distance to the
    // centroid is r. The fifth finger sits on the centre, so the centroid stays at (0.5, 0.5). For
    // example, count 4 with r 0.2 gives (0.3,0.5), (0.7,0.5), (0.5,0.3) and (0.5,0.7).
    const double offsets[5][2] = {{-r, 0}, {r, 0}, {0, -r}, {0, r}, {0, 0}};
    std::vector<Touch> touches;
    for (int i = 0; i < count; ++i) {
        Touch touch;
        touch.normalizedPosition = {0.5 + offsets[i][0], 0.5 + offsets[i][1]};
        touches.push_back(touch);
    }
    return touches;
}

TEST(VNPinchRecognizerTest, ClosingFingersArmThenDriveTheRevealAndReleaseDecidesTheEnd) {
    RecordingReveal reveal;
    VNPinchRecognizer recognizer(reveal);
    recognizer.setAllowedFingerCounts({4});

    // The first frame of allowed fingers only records a baseline spread, so the reveal receives no
    // calls.
    recognizer.processTouches(fingers(4, 0.2));
    EXPECT_TRUE(recognizer.state().recognizing);
    EXPECT_TRUE(reveal.calls.empty()) << "a baseline only";

    recognizer.processTouches(fingers(4, 0.19));  // closes 0.01: the session starts and arms at once
    EXPECT_TRUE(recognizer.state().sessionActive);
    EXPECT_EQ(reveal.calls, (std::vector<std::string>{"begin 0.001", "set 0.000"}));

    for (double r : {0.17, 0.15, 0.13, 0.11}) recognizer.processTouches(fingers(4, r));
    const double shown = recognizer.state().displayedOverlayProgress;
    EXPECT_GT(shown, 0.58);
    EXPECT_EQ(recognizer.state().currentOverlayLogicalProgress, shown);

    reveal.calls.clear();
    recognizer.processTouches({});
    // An empty frame means the fingers lifted. With the shown progress above 0.58, the release
    // animates from that value to 1, which opens the overlay.
    EXPECT_EQ(reveal.calls, (std::vector<std::string>{"release " + RecordingReveal::fixed(shown) + " 1.000"}));
    EXPECT_FALSE(recognizer.state().sessionActive);
    EXPECT_EQ(recognizer.state().currentOverlayLogicalProgress, shown) << "the overlay's progress outlives the pinch";
}

TEST(VNPinchRecognizerTest, ASwipeOrADisallowedCountNeverTouchesTheOverlay) {
    struct Case {
        const char* name;
        std::vector<std::vector<Touch>> frames;
    };
    // Every finger moves 0.05 in x, so the centroid shifts while the spread stays the same; in the
    // first case this is read as a swipe before any closing happens.
    auto moved = fingers(4, 0.2);
    for (auto& touch : moved) touch.normalizedPosition.x += 0.05;
    const Case cases[] = {
        {"the centroid moves first", {fingers(4, 0.2), moved, fingers(4, 0.1)}},
        {"three fingers", {fingers(3, 0.2), fingers(3, 0.1), {}}},
        {"spreading on a hidden overlay", {fingers(4, 0.2), fingers(4, 0.25), fingers(4, 0.1)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingReveal reveal;
        VNPinchRecognizer recognizer(reveal);
        recognizer.setAllowedFingerCounts({4});
        for (const auto& frame : c.frames) recognizer.processTouches(frame);
        EXPECT_TRUE(reveal.calls.empty());
        EXPECT_FALSE(recognizer.state().sessionActive);
    }
}

// releasing starts as true to simulate a running release animation. A frame with a disallowed
// finger count leaves it running; an allowed count stops it.
TEST(VNPinchRecognizerTest, AllowedFingersStopARunningReleaseAnimation) {
    RecordingReveal reveal;
    reveal.releasing = true;
    VNPinchRecognizer recognizer(reveal);
    recognizer.setAllowedFingerCounts({5});
    recognizer.processTouches(fingers(4, 0.2));
    EXPECT_TRUE(reveal.releasing) << "four fingers are not this mode's";
    recognizer.processTouches(fingers(5, 0.2));
    EXPECT_FALSE(reveal.releasing);
}

class VNPinchClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useManual();
        platform::RunLoop::main().resetForTesting();
    }
    void TearDown() override {
        platform::setAccessibilityTrustedForTesting(std::nullopt);
        platform::RunLoop::main().resetForTesting();
    }
};

TEST_F(VNPinchClockTest, ReleaseAnimatorClosesAQuarterOfTheGapEachTickAndSnaps) {
    VNPinchReleaseAnimator animator;
    std::vector<double> values;
    double finished = -1;
    animator.onProgress = [&](double v) { values.push_back(v); };
    animator.onFinished = [&](double target) { finished = target; };
    // Starting reports the clamped start value at once, before any tick.
    animator.start(1.5, 0);  // clamped to 1
    ASSERT_EQ(values, std::vector<double>{1.0});
    platform::RunLoop::main().advance(VNPinchReleaseAnimator::kInterval);
    // Each tick closes a quarter of the remaining gap: 1 goes to 0.75, then 0.5625, and after n
    // ticks the gap is 0.75^n.
    EXPECT_DOUBLE_EQ(values.back(), 0.75);
    int ticks = 1;
    while (animator.isRunning() && ticks < 100) {
        platform::RunLoop::main().advance(VNPinchReleaseAnimator::kInterval);
        ++ticks;
    }
    EXPECT_EQ(ticks, 20) << "0.75^19 is the first gap under 0.005: the 20th tick snaps";
    EXPECT_EQ(values.back(), 0.0);
    EXPECT_EQ(finished, 0.0);

    animator.start(0, 1);
    // stop() returns true only while the animation is running. After stopping, the value stays
    // where it was and a second stop returns false.
    EXPECT_TRUE(animator.stop());
    platform::RunLoop::main().advance(1);
    EXPECT_EQ(values.back(), 0.0) << "stopped where it stood";
    EXPECT_FALSE(animator.stop());
}

// start() polls once at once, and that first result is taken as the baseline, not reported as a
// change. Later polls are all reported, but onTrustChanged fires only when the result differs.
// stop() forgets the baseline and cancels further polls.
TEST_F(VNPinchClockTest, PollerReportsEveryPollAndOnlyRealChanges) {
    platform::setAccessibilityTrustedForTesting(false);
    VNTouchpadAccessPoller poller;
    std::vector<bool> polls, changes;
    poller.onPoll = [&](bool trusted) { polls.push_back(trusted); };
    poller.onTrustChanged = [&](bool trusted) { changes.push_back(trusted); };
    poller.start();
    EXPECT_EQ(polls, std::vector<bool>{false}) << "one poll at the start";
    EXPECT_TRUE(changes.empty()) << "the state at the start is known, not a change";
    platform::setAccessibilityTrustedForTesting(true);
    platform::RunLoop::main().advance(VNTouchpadAccessPoller::kInterval);
    platform::RunLoop::main().advance(VNTouchpadAccessPoller::kInterval);
    EXPECT_EQ(polls, (std::vector<bool>{false, true, true}));
    EXPECT_EQ(changes, std::vector<bool>{true});
    poller.stop();
    EXPECT_FALSE(poller.lastTrusted().has_value());
    platform::RunLoop::main().advance(1);
    EXPECT_EQ(polls.size(), 3u);
}

}  // namespace
