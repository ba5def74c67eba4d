/*
 * Gives callers access to the settings of the innermost animation group, which live in the
 * transaction frames. runAnimationGroup opens a group frame, runs the changes with the single
 * shared context, and then commits the frame with the completion. Each getter and setter looks up
 * the innermost group frame at the moment it is called. Outside a group the setters do nothing and
 * the getters return the defaults.
 */
#include "platform/ui/AnimationContext.h"

#include <cmath>

#include "platform/ui/Transaction.h"
#include "platform/ui/TransactionFrame.h"

namespace platform {

AnimationContext& AnimationContext::instance() {
    static AnimationContext context;
    return context;
}

void AnimationContext::runAnimationGroup(const std::function<void(AnimationContext&)>& changes,
                                         std::function<void()> completion) {
    Transaction::beginAnimationGroup();
    if (changes) {
        changes(instance());
    }
    Transaction::commitAnimationGroup(std::move(completion));
}

AnimationContext* AnimationContext::current() {
    return TransactionFrame::innermostAnimationGroup() ? &instance() : nullptr;
}

void AnimationContext::setDuration(double seconds) {
    if (auto* frame = TransactionFrame::innermostAnimationGroup()) {
        // A non-finite, zero or negative duration is stored as 0.
        frame->duration = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
    }
}

double AnimationContext::duration() const {
    auto* frame = TransactionFrame::innermostAnimationGroup();
    // Outside a group, or when no duration has been set, the transaction default is returned.
    return frame && frame->duration ? *frame->duration : Transaction::kDefaultDuration;
}

void AnimationContext::setTimingFunction(std::optional<TimingFunction> timing) {
    if (auto* frame = TransactionFrame::innermostAnimationGroup()) {
        frame->timing = timing;
    }
}

std::optional<TimingFunction> AnimationContext::timingFunction() const {
    auto* frame = TransactionFrame::innermostAnimationGroup();
    return frame ? frame->timing : std::nullopt;
}

}  // namespace platform
