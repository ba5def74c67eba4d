/*
 * Runs grouped animations that ease out over a given duration and then call a completion, and
 * wraps flights that change the grid in rebuild-gate work. The work is held by the completion and
 * ends only after `landed` has run, so rebuilds waiting on the gate see the grid as the landing
 * left it.
 */
#include "overlay/controllers/VNFlight.h"

#include "platform/ui/AnimationContext.h"

namespace VNFlight {

void animate(double duration, const std::function<void()>& changes, std::function<void()> completion) {
    platform::AnimationContext::runAnimationGroup(
        [&changes, duration](platform::AnimationContext& context) {
            context.setDuration(duration);
            context.setTimingFunction(platform::TimingFunction::easeOut());
            changes();
        },
        std::move(completion));
}

void fly(VNRebuildGate::Work work, double duration, const std::function<void()>& changes,
         std::function<void()> landed) {
    animate(duration, changes, [work = std::move(work), landed = std::move(landed)] {
        if (landed) {
            landed();
        }
        work.end();
    });
}

void fly(VNRebuildGate& gate, double duration, const std::function<void()>& changes, std::function<void()> landed) {
    fly(gate.beginWork(), duration, changes, std::move(landed));
}

}  // namespace VNFlight
