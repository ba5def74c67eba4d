/*
 * Tests the cubic-bezier timing curves against solved values, then Layer animations driven by the
 * fixture's manual clock. advance moves time, and turn runs queued work such as stop reports. The
 * tests show that the model value changes at once while the presentation follows the animation.
 * They also cover fill and removal, replacement under the same key, keyframes, faulty animations
 * that must change nothing, group timing, and how the frame follows anchor and transform.
 */
#include <gtest/gtest.h>

#include "platform/ui/Animation.h"
#include "platform/ui/Layer.h"
#include "platform/ui/TimingFunction.h"
#include "tests/platform/UiFixture.h"

using namespace platform;

namespace {

// Adds nothing to UiTest; only the clock and the clean loop are needed.
class UiAnimationTest : public vntest::UiTest {};

struct CurveCase {
    const char* name;
    TimingFunction curve;
    double fraction;
    double expected;
};

// No fixture is needed here, since evaluating a curve touches no loop. Fractions below 0 clamp to
// 0, above 1 clamp to 1, and NaN gives 0; the symmetric ease-in-out gives 0.5 at half time.
TEST(UiTimingFunctionTest, CurvesMatchTheirBezierDefinition) {
    // Expected values solved independently for the cubic-bezier control points.
    const CurveCase cases[] = {
        {"linear half", TimingFunction::linear(), 0.5, 0.5},
        {"ease-out half", TimingFunction::easeOut(), 0.5, 0.6846431874274606},
        {"ease-out quarter", TimingFunction::easeOut(), 0.25, 0.37813813082510966},
        {"ease-in-out half", TimingFunction::easeInEaseOut(), 0.5, 0.5},
        {"ease-in-out quarter", TimingFunction::easeInEaseOut(), 0.25, 0.1291619310473198},
        {"below range", TimingFunction::easeOut(), -0.5, 0.0},
        {"above range", TimingFunction::easeOut(), 1.5, 1.0},
        {"not a number", TimingFunction::easeOut(), std::nan(""), 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(c.curve.evaluate(c.fraction), c.expected, 1e-6) << c.name;
    }
}

TEST_F(UiAnimationTest, EaseOutPresentationFollowsTheCurveWhileModelChangesAtOnce) {
    auto layer = Layer::create();
    BasicAnimation fade("opacity");
    fade.fromValue = 0.0;
    fade.toValue = 1.0;
    fade.duration = 0.4;
    fade.timingFunction = TimingFunction::easeOut();
    layer->setOpacity(0.0);
    layer->addAnimation(fade, "fade");
    layer->setOpacity(1.0);

    // Opacity was set to 1 after the animation was added, so the model reads 1 at once while the
    // presentation still shows the from value 0.
    EXPECT_DOUBLE_EQ(layer->opacity(), 1.0);
    EXPECT_DOUBLE_EQ(layer->presentation().opacity, 0.0);
    // 0.2 s is half of the 0.4 s duration, so the presentation is ease-out at 0.5, the same
    // 0.6846… as in the curve table.
    advance(0.2);
    EXPECT_NEAR(layer->presentation().opacity, 0.6846431874274606, 1e-6);
    advance(0.2);
    // At the full 0.4 s the animation is removed by default, and the presentation falls back to
    // the model value 1.
    EXPECT_EQ(layer->animationForKey("fade"), nullptr);
    EXPECT_DOUBLE_EQ(layer->presentation().opacity, 1.0);
}

TEST_F(UiAnimationTest, FillForwardsHoldsTheEndValueUntilRemoved) {
    auto layer = Layer::create();
    BasicAnimation grow("transform");
    grow.fromValue = Transform::identity();
    grow.toValue = Transform::scale(1.05);
    grow.duration = 0.2;
    grow.fillMode = FillMode::Forwards;
    grow.removedOnCompletion = false;
    layer->addAnimation(grow, "scaleUp");

    // 0.5 s is well past the 0.2 s duration, yet with Forwards fill and removedOnCompletion false
    // the animation stays and holds scale 1.05.
    advance(0.5);
    ASSERT_NE(layer->animationForKey("scaleUp"), nullptr);
    EXPECT_EQ(layer->presentation().transform, Transform::scale(1.05));
    layer->removeAnimation("scaleUp");
    // The transform was never set on the model, so removal brings back identity.
    EXPECT_TRUE(layer->presentation().transform.isIdentity());
}

TEST_F(UiAnimationTest, ReplacingAKeyStartsFromWhatIsOnScreenAndStopsTheOldOneLater) {
    auto layer = Layer::create();
    std::vector<bool> stops;
    BasicAnimation first("position.x");
    first.fromValue = 0.0;
    first.toValue = 100.0;
    first.duration = 1.0;
    first.onStop = [&](bool finished) { stops.push_back(finished); };
    layer->addAnimation(first, "move");
    advance(0.5);

    BasicAnimation second("position.x");  // no start value: from the presentation
    second.toValue = 0.0;
    second.duration = 1.0;
    layer->addAnimation(second, "move");
    EXPECT_TRUE(stops.empty()) << "the stop report must not run inside the call that removed it";
    // The first animation had moved linearly from 0 to 100 over 1 s, so it was at 50 after 0.5 s.
    // The second has no from value, so it starts from that 50 on screen, not from the model.
    EXPECT_NEAR(layer->presentation().position.x, 50.0, 1e-9);
    turn();
    // The replaced animation reports one stop, not finished, only when the loop turns.
    EXPECT_EQ(stops, std::vector<bool>{false});
}

TEST_F(UiAnimationTest, KeyframesPassThroughTheirValuesAtTheirKeyTimes) {
    auto layer = Layer::create();
    KeyframeAnimation pulse("backgroundColor");
    pulse.values = {Color::white(0.45), Color::white(0.75), Color::white(0.45)};
    pulse.keyTimes = {0, 0.25, 1};
    pulse.duration = 1.0;
    layer->addAnimation(pulse, "hoverPulse");

    advance(0.25);
    EXPECT_NEAR(layer->presentation().backgroundColor.red, 0.75, 1e-9);
    advance(0.375);  // halfway through the second segment
    // At 0.625 s the time is in the segment from 0.25 to 1 that runs from 0.75 to 0.45: (0.625 −
    // 0.25) / 0.75 = 0.5, and 0.75 + 0.5 × (0.45 − 0.75) = 0.60.
    EXPECT_NEAR(layer->presentation().backgroundColor.red, 0.60, 1e-9);
}

// The three animations have a value of the wrong kind, a property that does not exist, and
// keyframes with no values; none may move the opacity from 0.3.
TEST_F(UiAnimationTest, BadValuesLeaveThePropertyAlone) {
    auto layer = Layer::create();
    layer->setOpacity(0.3);
    BasicAnimation wrongKind("opacity");
    wrongKind.fromValue = Point{1, 2};
    wrongKind.toValue = Point{3, 4};
    wrongKind.duration = 1;
    layer->addAnimation(wrongKind, "a");
    BasicAnimation unknown("noSuchProperty");
    unknown.fromValue = 0.0;
    unknown.toValue = 1.0;
    unknown.duration = 1;
    layer->addAnimation(unknown, "b");
    KeyframeAnimation empty("opacity");
    layer->addAnimation(empty, "c");
    advance(0.5);
    EXPECT_DOUBLE_EQ(layer->presentation().opacity, 0.3);
}

TEST_F(UiAnimationTest, GroupMembersRunOnTheGroupClock) {
    auto layer = Layer::create();
    auto fade = std::make_shared<BasicAnimation>("opacity");
    fade->fromValue = 0.0;
    fade->toValue = 1.0;
    auto late = std::make_shared<BasicAnimation>("position.x");
    late->fromValue = 0.0;
    late->toValue = 10.0;
    late->beginTime = 0.5;
    late->duration = 0.5;
    AnimationGroup group;
    group.duration = 1.0;
    group.animations = {fade, late};
    layer->addAnimation(group, "both");

    advance(0.5);
    // The fade has no duration of its own and is at 0.5 after half of the group's second. The late
    // member begins at group time 0.5, so it has not moved yet.
    EXPECT_NEAR(layer->presentation().opacity, 0.5, 1e-9);
    EXPECT_NEAR(layer->presentation().position.x, 0.0, 1e-9);
    advance(0.25);
    // At group time 0.75 the late member is 0.25 s into its 0.5 s, half way from 0 to 10.
    EXPECT_NEAR(layer->presentation().position.x, 5.0, 1e-9);
}

TEST_F(UiAnimationTest, LayerFrameFollowsAnchorAndTransform) {
    auto layer = Layer::create();
    layer->setBounds({0, 0, 100, 50});
    layer->setPosition({50, 25});
    // Position 50,25 lands the centre of the 100 × 50 bounds there, so the origin is 50 − 50, 25 −
    // 25 = 0, 0.
    EXPECT_EQ(layer->frame(), (Rect{0, 0, 100, 50}));
    layer->setTransform(Transform::scale(2));
    // Scaling by 2 about that same point doubles the size to 200 × 100 and moves the origin to 50
    // − 100, 25 − 50 = −50, −25.
    EXPECT_EQ(layer->frame(), (Rect{-50, -25, 200, 100}));
}

}  // namespace
