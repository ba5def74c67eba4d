/*
 * Tests how the pinch gesture manager recognises a pinch. Table tests check its pure helpers:
 * progress smoothing, the close-on-release rule, and the centroid and mean distance of touches.
 * Full pinches are then driven through the fixture's fingers(count, radius, …) frames and lift().
 * A radius of 5 is 0.0005, so 2000 is 0.2 of the pad. The tests check the log lines, overlay
 * visibility, window alpha, the recognition state and the tap's decisions on magnify events.
 * runReleaseAnimation returns how many ticks the release took.
 */
#include <cmath>

#include "tests/shell/PinchTestFixture.h"

namespace {

using platform::Touch;

class VNPinchRecognitionTest : public vntest::PinchTest {};

// Builds one touch per point, at exactly that normalised position, for the helper tests.
std::vector<Touch> touchesAt(std::initializer_list<platform::Point> points) {
    std::vector<Touch> touches;
    for (const auto& p : points) {
        Touch touch;
        touch.normalizedPosition = p;
        touches.push_back(touch);
    }
    return touches;
}

TEST(VNPinchArithmeticTest, SmoothingClosesPartOfTheGapAndSnapsWhenClose) {
    struct Case {
        double current, target, expected;
    };
    // The step is t(0.34 + 0.35t) of the gap t, capped at 0.45 of the gap. A gap of 1 gives 0.69,
    // so the cap applies; a gap of 0.1 gives 0.0375. A gap under 0.0001 jumps straight to the
    // target.
    const Case cases[] = {
        {0, 1, 0.45},                      // limited to 0.45 of the gap
        {0, 0.1, 0.1 * (0.34 + 0.035)},    // t (0.34 + 0.35 t)
        {1, 0, 0.55},                      // downwards alike
        {0.5, 0.50005, 0.50005},           // within 0.0001: the target at once
        {-0.3, 1.7, 0.45},                 // both clamped first
        {0.2, 0.2, 0.2},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(VNPinchGestureManager::smoothedProgress(c.current, c.target), c.expected, 1e-12)
            << c.current << " -> " << c.target;
    }
}

TEST(VNPinchArithmeticTest, CloseOnReleaseRule) {
    struct Case {
        double displayed, progress;
        bool closes;
    };
    // Taken together, the cases close the overlay when the shown value is at most 0.2, or when it
    // is at least 0.15 ahead of the fingers and the fingers are at most 0.65. Both inputs are
    // clamped to [0, 1] first.
    const Case cases[] = {
        {0.2, 0.9, true},    // shown at most 0.2
        {0.21, 0.9, false},  //
        {0.8, 0.65, true},   // 0.15 behind the fingers, fingers at most 0.65
        {0.8, 0.66, false},  // fingers past 0.65
        {0.76, 0.65, false}, // only 0.11 behind
        {1.5, -1, true},     // clamped: 1 vs 0
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VNPinchGestureManager::shouldCloseOnRelease(c.displayed, c.progress), c.closes)
            << c.displayed << ", " << c.progress;
    }
}

TEST(VNPinchArithmeticTest, CentroidAndMeanDistance) {
    // An empty set of touches has centroid (0, 0), and a single touch has mean distance 0.
    EXPECT_EQ(VNPinchGestureManager::touchCentroid({}), (platform::Point{0, 0}));
    EXPECT_EQ(VNPinchGestureManager::averageTouchDistance(touchesAt({{0.3, 0.3}})), 0);
    const auto square = touchesAt({{0.4, 0.4}, {0.6, 0.4}, {0.6, 0.6}, {0.4, 0.6}});
    const auto centre = VNPinchGestureManager::touchCentroid(square);
    EXPECT_NEAR(centre.x, 0.5, 1e-12);
    EXPECT_NEAR(centre.y, 0.5, 1e-12);
    // Each corner of the square is sqrt(0.01 + 0.01) from the centre, so the mean distance is
    // sqrt(0.02).
    EXPECT_NEAR(VNPinchGestureManager::averageTouchDistance(square), std::sqrt(0.02), 1e-12);
}

TEST_F(VNPinchRecognitionTest, FiveFingersClosingRevealTheOverlayAndOpenItOnRelease) {
    launch();
    plugInAndUse(GestureMode::fiveFinger);
    for (int r : {2500, 2375, 2125, 1875}) fingers(5, r);
    ASSERT_NE(overlay().overlayWindow, nullptr);
    EXPECT_TRUE(overlay().isVisible());
    // The alpha equals the last logged progress of 43.7%: the window's alpha follows the displayed
    // progress.
    EXPECT_NEAR(windowAlpha(), 0.437142857, 1e-6);
    lift();

    EXPECT_EQ(lines(), (std::vector<std::string>{"gesture s10=4 s88=3 s90=1 tc=5", "五指开始", "五指合拢 0.0%",
                                                 "五指合拢 17.1%", "五指合拢触发 (17.1%)", "五指合拢 43.7%",
                                                 "reset s10=4 s88=2 s90=8 tc=0"}));
    EXPECT_GT(runReleaseAnimation(), 0);
    EXPECT_DOUBLE_EQ(windowAlpha(), 1.0);
    EXPECT_TRUE(overlay().isVisible());
    EXPECT_DOUBLE_EQ(pinch().recognition().currentOverlayLogicalProgress, 1.0);
    EXPECT_FALSE(pinch().recognition().sessionActive);
}

// A short pinch closes on release and a deep one opens. The third case backs off to the starting
// spread before lifting and still opens, so the decision follows the peak progress. Either way the
// hidden window is kept. Each case hides the overlay, settles and detaches the pad so the next
// case starts from a clean state.
TEST_F(VNPinchRecognitionTest, ReleaseOnAHiddenOverlayOpensFromThePeakElseHidesAndKeepsTheWindow) {
    struct Case {
        const char* name;
        std::vector<int> radii;  // four fingers
        bool opens;
    };
    const Case cases[] = {
        {"a short pinch goes back", {2000, 1950, 1900, 1850}, false},
        {"a deep pinch opens", {2000, 1900, 1700, 1600, 1500}, true},
        {"a deep pinch opened again still opens", {2000, 1900, 1700, 1500, 1900, 2000}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plugInAndUse(GestureMode::fourFinger);
        for (int r : c.radii) fingers(4, r);
        lift();
        runReleaseAnimation();
        EXPECT_EQ(overlay().isVisible(), c.opens);
        ASSERT_NE(overlay().overlayWindow, nullptr) << "a hidden pinch window is kept for the next pinch";
        EXPECT_EQ(overlay().overlayWindow->isVisible(), c.opens);
        EXPECT_FALSE(overlay().overlayWindow->isClosing);
        overlay().hideImmediately();
        settle();
        source().detachSimulatedForTesting(pad);
    }
}

TEST_F(VNPinchRecognitionTest, TheReleaseAnimationTakesTwentyTicksAndNewFingersStopIt) {
    launch();
    plugInAndUse(GestureMode::fourFinger);
    // A session that never armed the overlay, released past the threshold: armed now, 0 to 1.
    pinch().recognitionForTesting().sessionActive = true;
    pinch().recognitionForTesting().lastProgress = 0.7;
    pinch().processTouches({});
    EXPECT_EQ(runReleaseAnimation(), 20);
    EXPECT_DOUBLE_EQ(windowAlpha(), 1.0);

    // Back down to 0 from fully shown, stopped half-way by four fingers landing.
    pinch().startReleaseAnimation(1, 0);
    for (int i = 0; i < 3; ++i) platform::RunLoop::main().advance(kTick);
    const double standing = pinch().recognition().currentOverlayLogicalProgress;
    // Three quarter-gap ticks from 1 toward 0 leave 0.75^3. Four fingers landing then cancel the
    // timer, so both the progress and the alpha stay at that value.
    EXPECT_NEAR(standing, std::pow(0.75, 3), 1e-9);
    fingers(4, 2000);
    EXPECT_EQ(pinch().releaseAnimationTimer(), nullptr);
    platform::RunLoop::main().advance(1);
    EXPECT_DOUBLE_EQ(pinch().recognition().currentOverlayLogicalProgress, standing);
    EXPECT_NEAR(windowAlpha(), standing, 1e-9);
}

TEST_F(VNPinchRecognitionTest, FourOrFiveFingersRelabelWhenAFingerLiftsWithoutAJump) {
    launch();
    plugInAndUse(GestureMode::fourOrFiveFingers);
    for (int r : {2500, 2375, 2125, 1875}) fingers(5, r);
    const double progress = pinch().recognition().lastProgress;
    // Lifting the centre finger re-anchors the baseline with four fingers. The session is
    // relabelled, but progress does not jump even though the spread changed.
    fingers(4, 1500);  // the centre finger lifts: a new anchoring
    EXPECT_EQ(pinch().recognition().sessionLabel, "四指");
    EXPECT_DOUBLE_EQ(pinch().recognition().lastProgress, progress);
    fingers(4, 1500);
    EXPECT_DOUBLE_EQ(pinch().recognition().lastProgress, progress);
    EXPECT_EQ(progressLines().back().rfind("四指合拢 ", 0), 0u);
}

TEST_F(VNPinchRecognitionTest, FiveFingerModeIgnoresFourButSurvivesLosingAFinger) {
    launch();
    plugInAndUse(GestureMode::fiveFinger);
    for (int r : {2500, 2300, 2000, 1700}) fingers(4, r);
    EXPECT_EQ(overlay().overlayWindow, nullptr);
    // deliver returns true when the event is passed on. With no session, an ended magnify event is
    // not claimed.
    EXPECT_TRUE(pinch().gestureEventTap()->deliver(30, magnify(platform::phase::kEnded)));
    lift();
    EXPECT_TRUE(progressLines().empty());

    for (int r : {2500, 2375}) fingers(5, r);
    // A disallowed count during a running session re-anchors the baseline but keeps the session
    // and its five-finger label, so the pinch can still open the overlay.
    fingers(4, 1700);  // not an allowed count: re-anchored, the label stays
    for (int r : {1500, 1200, 1000}) fingers(4, r);
    EXPECT_EQ(pinch().recognition().sessionLabel, "五指");
    lift();
    runReleaseAnimation();
    EXPECT_TRUE(overlay().isVisible());
}

TEST_F(VNPinchRecognitionTest, FingersMovingTogetherFirstAreASwipeUntilTheyLift) {
    launch();
    plugInAndUse(GestureMode::fourFinger);
    fingers(4, 2000);
    // The third argument moves the centre of the cross, here by 0.05. Because the centroid moves
    // before the fingers close, the gesture is marked as a swipe and stays one until the fingers
    // lift.
    fingers(4, 2000, 5500);  // the centroid moves 0.05 first
    EXPECT_TRUE(pinch().recognition().swipeDetected);
    for (int r : {1800, 1500, 1200}) fingers(4, r, 5500);
    EXPECT_EQ(overlay().overlayWindow, nullptr);
    EXPECT_TRUE(pinch().gestureEventTap()->deliver(30, magnify(platform::phase::kEnded)));
    lift();
    EXPECT_FALSE(pinch().recognition().swipeDetected);

    // Spreading on a closed overlay gives up at once, too.
    fingers(4, 2000);
    fingers(4, 2100);
    EXPECT_TRUE(pinch().recognition().swipeDetected);
    lift();
    EXPECT_TRUE(progressLines().empty());
}

TEST_F(VNPinchRecognitionTest, SpreadingOnAnOpenOverlayHidesItWithoutTheTriggeredLine) {
    launch();
    plugInAndUse(GestureMode::fourFinger);
    overlay().show();
    settle();
    ASSERT_TRUE(overlay().isVisible());

    // Spreading with the overlay open starts a reversed session and drives the shown value below
    // 0.2. The release then hides the overlay, and no logged line contains the triggered marker.
    for (int r : {1500, 1600, 1700, 1800, 1900, 2000, 2100, 2100, 2100}) fingers(4, r);
    EXPECT_TRUE(pinch().recognition().gestureStartedWithVisibleOverlay);
    EXPECT_LT(pinch().recognition().displayedOverlayProgress, 0.2);
    lift();
    runReleaseAnimation();
    settle();
    EXPECT_FALSE(overlay().isVisible());
    ASSERT_FALSE(progressLines().empty());
    EXPECT_EQ(progressLines().front(), "四指开始(反向)");
    for (const auto& line : progressLines()) EXPECT_EQ(line.find("触发"), std::string::npos) << line;
}

TEST_F(VNPinchRecognitionTest, AnOpenOverlayStaysWhenTheSpreadIsTakenBack) {
    launch();
    plugInAndUse(GestureMode::fourFinger);
    overlay().show();
    settle();
    // The spread goes up to 1600 and then back below its start, so the release keeps the overlay
    // fully open.
    for (int r : {1500, 1600, 1550, 1500, 1450}) fingers(4, r);
    lift();
    runReleaseAnimation();
    EXPECT_TRUE(overlay().isVisible());
    EXPECT_DOUBLE_EQ(windowAlpha(), 1.0);
}

// An ended magnify event is claimed (deliver returns false) only while a session is active. When
// the fingers are only being tracked, when there is no session, or for the other phases, the event
// passes. Overwriting the phase field with kChanged on an event built as ended still gets it
// claimed, so the claim does not depend on that field alone.
TEST_F(VNPinchRecognitionTest, OnlyEndedMagnifyEventsOfASessionAreClaimed) {
    launch();
    plugInAndUse(GestureMode::fourFinger);
    auto& tap = *pinch().gestureEventTap();
    EXPECT_TRUE(tap.deliver(30, magnify(platform::phase::kEnded))) << "no session: passes";
    fingers(4, 2000);
    EXPECT_TRUE(tap.deliver(30, magnify(platform::phase::kEnded))) << "recognizing only: passes";
    fingers(4, 1900);
    ASSERT_TRUE(pinch().recognition().sessionActive);
    for (uint32_t phase : {platform::phase::kNone, platform::phase::kBegan, platform::phase::kChanged}) {
        EXPECT_TRUE(tap.deliver(30, magnify(phase))) << phase;
    }
    printed.str("");
    auto ended = magnify(platform::phase::kEnded);
    ended.phase = platform::phase::kChanged;
    EXPECT_FALSE(tap.deliver(30, ended));
    EXPECT_EQ(lines(), (std::vector<std::string>{"吞 magnify mp=8 phase=4 s10=4 s88=3 s90=1"}));
    lift();
    EXPECT_TRUE(tap.deliver(30, magnify(platform::phase::kEnded)));
}

TEST_F(VNPinchRecognitionTest, SwitchingOffMidPinchHidesTheOverlayAtOnce) {
    launch();
    plugInAndUse(GestureMode::fourFinger);
    for (int r : {2000, 1900, 1700, 1500}) fingers(4, r);
    ASSERT_TRUE(overlay().isVisible());
    // Switching the mode off during a pinch ends the session, hides the overlay at once, removes
    // the tap and stops polling.
    useMode(GestureMode::off);
    platform::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(overlay().isVisible());
    EXPECT_FALSE(pinch().recognition().sessionActive);
    EXPECT_EQ(pinch().gestureEventTap(), nullptr);
    EXPECT_FALSE(pinch().isAccessibilityPolling());
}

TEST_F(VNPinchRecognitionTest, ADegenerateBaselineMovesNothing) {
    launch();
    plugInAndUse(GestureMode::fourFinger);
    // A baseline spread of almost zero gives no usable ratio, so closing to zero distance moves
    // nothing: progress stays 0 and no window is created.
    fingers(4, 5);   // all but on one spot: 0.0005
    fingers(4, 0);
    fingers(4, 0);
    EXPECT_EQ(overlay().overlayWindow, nullptr);
    EXPECT_DOUBLE_EQ(pinch().recognition().lastProgress, 0);
}

}  // namespace
