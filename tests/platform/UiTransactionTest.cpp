/*
 * Checks how Transaction and AnimationContext group animations. Settings on an open transaction
 * (duration, timing function, disabled actions) fill in animations added while it is open. Its
 * completion block runs once, after the longest animation ends, or on the next turn when nothing
 * was animated. animator() is checked to set the model value at once while the presented value
 * follows the clock, on plain and layer-backed views alike. Time moves only through the fixture's
 * advance and turn, so each expectation is read against the seconds passed so far.
 */
#include <gtest/gtest.h>

#include "platform/ui/AnimationContext.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "tests/platform/UiFixture.h"

using namespace platform;

namespace {

class UiTransactionTest : public vntest::UiTest {};

// The animation goes from 0 to 1; a nullopt duration leaves its length to the transaction or group
// open when it is added.
BasicAnimation opacityAnimation(std::optional<double> duration) {
    BasicAnimation a("opacity");
    a.fromValue = 0.0;
    a.toValue = 1.0;
    a.duration = duration;
    return a;
}

// The short animation ends at 0.2 s and the long one at 0.5 s. At 0.3 s only the short one is
// done, so the count stays 0. At 0.5 s it becomes 1, and the extra second shows the block never
// runs twice.
TEST_F(UiTransactionTest, CompletionRunsOnceAfterTheLongestAnimation) {
    auto layer = Layer::create();
    int completions = 0;
    Transaction::begin();
    Transaction::setCompletionBlock([&] { ++completions; });
    layer->addAnimation(opacityAnimation(0.2), "short");
    layer->addAnimation(opacityAnimation(0.5), "long");
    Transaction::commit();

    advance(0.3);
    EXPECT_EQ(completions, 0);
    advance(0.2);
    EXPECT_EQ(completions, 1);
    advance(1.0);
    EXPECT_EQ(completions, 1);
}

// The test expects opacity at 0.1 s of the 0.2 s transaction to equal the ease-out curve at
// progress 0.5. That shows the animation took both the duration and the timing of the transaction.
// After the second 0.1 s it has been removed.
TEST_F(UiTransactionTest, AnimationWithoutDurationTakesTheTransactionsDurationAndTiming) {
    auto layer = Layer::create();
    Transaction::begin();
    Transaction::setAnimationDuration(0.2);
    Transaction::setAnimationTimingFunction(TimingFunction::easeOut());
    layer->addAnimation(opacityAnimation(std::nullopt), "scaleUp");
    Transaction::commit();

    advance(0.1);
    EXPECT_NEAR(layer->presentation().opacity, TimingFunction::easeOut().evaluate(0.5), 1e-9);
    advance(0.1);
    EXPECT_FALSE(layer->hasAnimations());
}

// An empty transaction does not run its completion inside commit but on the following turn.
// disableActions reads false afterwards, so the setting ends with its transaction.
TEST_F(UiTransactionTest, EmptyTransactionCompletesOnTheNextTurn) {
    int completions = 0;
    Transaction::begin();
    Transaction::setDisableActions(true);
    EXPECT_TRUE(Transaction::disableActions());
    Transaction::setCompletionBlock([&] { ++completions; });
    Transaction::commit();
    EXPECT_EQ(completions, 0);
    turn();
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(Transaction::disableActions());
}

// Both the plain view and the layer-backed one are checked. frame() reads the target at once,
// while presentationFrame() still starts from the old origin once the clock runs.
TEST_F(UiTransactionTest, AnimatorChangesTheModelAtOnceAndThePresentationOnTheClock) {
    auto view = std::make_shared<View>(Rect{0, 0, 100, 100});
    auto layered = std::make_shared<View>(Rect{0, 0, 100, 100});
    layered->setWantsLayer(true);
    AnimationContext::runAnimationGroup([&](AnimationContext& context) {
        context.setDuration(0.3);
        context.setTimingFunction(TimingFunction::easeOut());
        view->animator().setFrameOrigin({-300, 0});
        layered->animator().setFrameOrigin({-300, 0});
        layered->animator().setAlpha(0);
    });

    // At 0.15 s of 0.3 s, progress is 0.5, so the presented x is the way from 0 toward -300 that
    // ease-out gives at 0.5.
    const double shown = -300 * TimingFunction::easeOut().evaluate(0.5);
    for (const auto& v : {view, layered}) {
        EXPECT_EQ(v->frame().origin, (Point{-300, 0}));
        advance(0);
        EXPECT_DOUBLE_EQ(v->presentationFrame().origin.x, 0);
    }
    // The model alpha is already 0, while the presented alpha at 0.15 s is still falling from 1.
    EXPECT_DOUBLE_EQ(layered->alpha(), 0);
    advance(0.15);
    EXPECT_NEAR(view->presentationFrame().origin.x, shown, 1e-9);
    EXPECT_NEAR(layered->layer()->presentation().frame().origin.x, shown, 1e-9);
    EXPECT_NEAR(layered->presentationAlpha(), 1 - TimingFunction::easeOut().evaluate(0.5), 1e-9);
    advance(0.15);
    EXPECT_DOUBLE_EQ(view->presentationFrame().origin.x, -300);
}

// Outside any group the alpha change lands at once. Inside a group, a transaction with actions
// disabled makes the frame change land at once too, so the layer carries no animation.
TEST_F(UiTransactionTest, NothingAnimatesOutsideAGroupOrWithActionsDisabled) {
    auto view = std::make_shared<View>(Rect{0, 0, 10, 10});
    view->setWantsLayer(true);
    view->animator().setAlpha(0.5);
    AnimationContext::runAnimationGroup([&](AnimationContext&) {
        Transaction::begin();
        Transaction::setDisableActions(true);
        view->animator().setFrame({5, 5, 20, 20});
        Transaction::commit();
    });
    EXPECT_FALSE(view->layer()->hasAnimations());
    EXPECT_DOUBLE_EQ(view->presentationAlpha(), 0.5);
    EXPECT_EQ(view->presentationFrame(), (Rect{5, 5, 20, 20}));
}

// Removing all animations at 0.1 s ends the group. Its completion must not run inside
// removeAllAnimations but on the next turn, and the presentation jumps to the model origin.
TEST_F(UiTransactionTest, GroupCompletionAfterRemovalArrivesOnTheNextTurn) {
    auto view = std::make_shared<View>(Rect{0, 0, 100, 100});
    view->setWantsLayer(true);
    int completions = 0;
    AnimationContext::runAnimationGroup(
        [&](AnimationContext& context) {
            context.setDuration(0.3);
            view->animator().setFrameOrigin({-100, 0});
        },
        [&] { ++completions; });

    advance(0.1);
    view->layer()->removeAllAnimations();
    EXPECT_EQ(completions, 0) << "never inside the removal call";
    turn();
    EXPECT_EQ(completions, 1);
    advance(1.0);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(view->presentationFrame().origin, (Point{-100, 0}));
}

TEST_F(UiTransactionTest, GroupCompletesWhenItsDurationHasPassed) {
    auto window = std::make_shared<Window>(Rect{0, 0, 200, 100}, windowstyle::kBorderless);
    window->setAlpha(0);
    int animated = 0, empty = 0;
    AnimationContext::runAnimationGroup(
        [&](AnimationContext& context) {
            context.setDuration(0.2);
            window->animator().setAlpha(1);
        },
        [&] { ++animated; });
    AnimationContext::runAnimationGroup([](AnimationContext& context) { context.setDuration(0.2); }, [&] { ++empty; });

    EXPECT_DOUBLE_EQ(window->alpha(), 1);
    advance(0.1);
    EXPECT_NEAR(window->presentationAlpha(), 0.5, 1e-9);
    EXPECT_EQ(animated + empty, 0);
    advance(0.1);
    EXPECT_EQ(animated, 1);
    EXPECT_EQ(empty, 1);
}

// Dropping the animated view ends its group before any clock step, and the completion still waits
// for the next turn.
TEST_F(UiTransactionTest, AViewThatGoesAwayEndsItsGroup) {
    auto view = std::make_shared<View>(Rect{0, 0, 10, 10});
    int completions = 0;
    AnimationContext::runAnimationGroup([&](AnimationContext&) { view->animator().setAlpha(0); },
                                        [&] { ++completions; });
    view.reset();
    EXPECT_EQ(completions, 0);
    turn();
    EXPECT_EQ(completions, 1);
}

// The inheriting animation ends and is removed at 0.2 s, but the group waits for the 0.5 s one, so
// completion comes at 0.5 s in all.
TEST_F(UiTransactionTest, LayerAnimationsInsideAGroupDelayItsCompletion) {
    auto layer = Layer::create();
    int completions = 0;
    AnimationContext::runAnimationGroup(
        [&](AnimationContext& context) {
            context.setDuration(0.2);
            layer->addAnimation(opacityAnimation(std::nullopt), "inherits");  // takes the group's 0.2 s
            layer->addAnimation(opacityAnimation(0.5), "longer");
        },
        [&] { ++completions; });
    advance(0.2);
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(layer->animationForKey("inherits"), nullptr);
    advance(0.3);
    EXPECT_EQ(completions, 1);
}

}  // namespace
