/*
 * Keeps one shared stack of transaction frames whose settings (disabled actions, duration, timing,
 * completion) are looked up innermost first. Explicit frames come from begin/commit and
 * beginAnimationGroup/commitAnimationGroup, which must be closed in the order they were opened.
 * Setting a value while none is open creates an implicit frame, committed on the next turn of the
 * main run loop. Committing a frame seals its CompletionGroup, whose completion is posted to the
 * main run loop once every retainer has released it.
 */
#include "platform/ui/Transaction.h"

#include <memory>
#include <vector>

#include "platform/runloop/RunLoop.h"
#include "platform/ui/TransactionFrame.h"

namespace platform {

namespace {

struct Stack {
    std::vector<std::unique_ptr<TransactionFrame>> explicitFrames;
    // Opened when something touches a transaction while none is open; committed on the next turn.
    std::unique_ptr<TransactionFrame> implicitFrame;
};

Stack& stack() {
    static Stack s;
    return s;
}

void commitImplicit() {
    // Moving the frame out first clears the slot, so a setting made later opens a new implicit
    // frame and posts a new commit.
    auto frame = std::move(stack().implicitFrame);
    if (frame) {
        frame->group->seal(std::move(frame->completion), 0);
    }
}

TransactionFrame& currentFrame() {
    Stack& s = stack();
    if (!s.explicitFrames.empty()) {
        return *s.explicitFrames.back();
    }
    if (!s.implicitFrame) {
        s.implicitFrame = std::make_unique<TransactionFrame>();
        // Posted only when the implicit frame is created, so each implicit frame gets exactly one
        // commit.
        RunLoop::main().post(commitImplicit);
    }
    return *s.implicitFrame;
}

// Innermost first, the implicit frame last.
template <typename F>
void forEachFrame(F f) {
    Stack& s = stack();
    for (auto it = s.explicitFrames.rbegin(); it != s.explicitFrames.rend(); ++it) {
        // The callback returns false to stop, so the implicit frame is reached only when no
        // explicit frame answered.
        if (!f(**it)) {
            return;
        }
    }
    if (s.implicitFrame) {
        f(*s.implicitFrame);
    }
}

void pushFrame(bool isAnimationGroup) {
    auto frame = std::make_unique<TransactionFrame>();
    frame->isAnimationGroup = isAnimationGroup;
    if (isAnimationGroup) {
        // A group starts from its own defaults rather than inheriting an outer transaction's.
        frame->duration = Transaction::kDefaultDuration;
    }
    stack().explicitFrames.push_back(std::move(frame));
}

}  // namespace

void CompletionGroup::release() {
    // The guard keeps extra releases from taking the count below zero.
    if (pending_ > 0) {
        --pending_;
    }
    fireIfDone();
}

void CompletionGroup::seal(std::function<void()> completion, double emptyDelay) {
    // A second seal is ignored, so the first completion and delay stand.
    if (sealed_) {
        return;
    }
    sealed_ = true;
    completion_ = std::move(completion);
    emptyDelay_ = emptyDelay;
    fireIfDone();
}

void CompletionGroup::fireIfDone() {
    if (pending_ > 0 || !sealed_ || fired_) {
        return;
    }
    fired_ = true;
    // The posted lambda holds the group alive until the completion has run, even after every frame
    // has dropped it.
    auto self = shared_from_this();
    auto run = [self] {
        if (auto completion = std::move(self->completion_)) {
            completion();
        }
    };
    // Example: a group sealed with delay 0.25 that never had startedAny_ set runs its completion
    // 0.25 s later instead of on the next turn.
    if (!startedAny_ && emptyDelay_ > 0) {
        RunLoop::main().postAfter(emptyDelay_, std::move(run));
    } else {
        RunLoop::main().post(std::move(run));
    }
}

TransactionFrame* TransactionFrame::innermostAnimationGroup() {
    auto& frames = stack().explicitFrames;
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
        if ((*it)->isAnimationGroup) {
            return it->get();
        }
    }
    return nullptr;
}

void Transaction::begin() { pushFrame(false); }

void Transaction::commit() {
    auto& frames = stack().explicitFrames;
    // A commit that does not match the innermost frame's kind is ignored and leaves the stack
    // unchanged.
    if (frames.empty() || frames.back()->isAnimationGroup) {
        return;
    }
    auto frame = std::move(frames.back());
    frames.pop_back();
    frame->group->seal(std::move(frame->completion), 0);
}

void Transaction::setDisableActions(bool disable) { currentFrame().disableActions = disable; }

bool Transaction::disableActions() {
    bool result = false;
    forEachFrame([&](TransactionFrame& f) {
        if (f.disableActions) {
            // The innermost frame that set a value wins, even when that value is false.
            result = *f.disableActions;
            return false;
        }
        return true;
    });
    return result;
}

void Transaction::setAnimationDuration(double seconds) { currentFrame().duration = seconds; }

double Transaction::animationDuration() {
    double result = kDefaultDuration;
    forEachFrame([&](TransactionFrame& f) {
        if (f.duration) {
            result = *f.duration;
            return false;
        }
        return true;
    });
    return result;
}

void Transaction::setAnimationTimingFunction(std::optional<TimingFunction> timing) { currentFrame().timing = timing; }

std::optional<TimingFunction> Transaction::animationTimingFunction() {
    std::optional<TimingFunction> result;
    forEachFrame([&](TransactionFrame& f) {
        if (f.timing) {
            result = f.timing;
            return false;
        }
        return true;
    });
    return result;
}

void Transaction::setCompletionBlock(std::function<void()> completion) {
    currentFrame().completion = std::move(completion);
}

size_t Transaction::depth() { return stack().explicitFrames.size(); }

std::vector<std::shared_ptr<CompletionGroup>> Transaction::retainOpenGroups() {
    std::vector<std::shared_ptr<CompletionGroup>> groups;
    forEachFrame([&](TransactionFrame& f) {
        // Each group retained here must be released once, or its completion never fires.
        f.group->retain();
        groups.push_back(f.group);
        return true;
    });
    return groups;
}

bool Transaction::animatorShouldAnimate() {
    for (auto it = stack().explicitFrames.rbegin(); it != stack().explicitFrames.rend(); ++it) {
        // Only frames from the innermost animation group inward are consulted; a disable set
        // outside that group has no effect here.
        if ((*it)->disableActions.value_or(false)) {
            return false;
        }
        if ((*it)->isAnimationGroup) {
            return true;
        }
    }
    return false;
}

void Transaction::beginAnimationGroup() { pushFrame(true); }

void Transaction::commitAnimationGroup(std::function<void()> completion) {
    auto& frames = stack().explicitFrames;
    if (frames.empty() || !frames.back()->isAnimationGroup) {
        return;
    }
    auto frame = std::move(frames.back());
    frames.pop_back();
    // The completion passed here is used, and one set with setCompletionBlock on this frame is
    // dropped; the group's duration becomes its empty delay.
    frame->group->seal(std::move(completion), frame->duration.value_or(kDefaultDuration));
}

bool Transaction::inAnimationGroup() { return TransactionFrame::innermostAnimationGroup() != nullptr; }

}  // namespace platform
