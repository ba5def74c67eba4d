#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/TimingFunction.h"

namespace platform {

// Counts the animations started under one transaction or animation group and runs its completion
// once, on a later turn of the main run loop, when all of them have ended (finished or removed) and
// the transaction has been committed. Never inside the call that ended the last animation.
class CompletionGroup : public std::enable_shared_from_this<CompletionGroup> {
public:
    void retain() {
        ++pending_;
        startedAny_ = true;
    }
    void release();
    // Called at commit. With no animation started, the completion follows after `emptyDelay`
    // seconds (0: the next turn).
    void seal(std::function<void()> completion, double emptyDelay);
    bool hasFired() const { return fired_; }

private:
    void fireIfDone();

    int pending_ = 0;
    bool sealed_ = false;
    bool fired_ = false;
    bool startedAny_ = false;
    double emptyDelay_ = 0;
    std::function<void()> completion_;
};

// Nested batches of layer changes. Since nothing here animates implicitly, a transaction only gives
// explicit animations added inside it their default duration and timing, and tells when they are
// all over. Values not set in a transaction are looked up in the enclosing ones. Outside any
// explicit transaction an implicit one is opened on demand and committed on the next turn.
// Main thread only.
class Transaction {
public:
    static constexpr double kDefaultDuration = 0.25;

    static void begin();
    // Unbalanced commits are ignored.
    static void commit();

    static void setDisableActions(bool disable);
    static bool disableActions();
    static void setAnimationDuration(double seconds);
    static double animationDuration();
    static void setAnimationTimingFunction(std::optional<TimingFunction> timing);
    static std::optional<TimingFunction> animationTimingFunction();
    // Runs after every animation added within this transaction (nested ones included) has ended.
    static void setCompletionBlock(std::function<void()> completion);

    // Open explicit transactions.
    static size_t depth();

    // For layers, views and windows: the groups an animation started now belongs to (each retained
    // once for it), and whether an animator proxy should animate now.
    static std::vector<std::shared_ptr<CompletionGroup>> retainOpenGroups();
    static bool animatorShouldAnimate();
    // For the animation context.
    static void beginAnimationGroup();
    static void commitAnimationGroup(std::function<void()> completion);
    static bool inAnimationGroup();
};

}  // namespace platform
