/*
 * Moves each tile to its slot inside one ease-out animation group. Tiles already in their slot are
 * skipped. Off-page tiles with slidesOffScreenPages false jump there at once; all others animate.
 */
#include "overlay/controllers/VNRelayout.h"

#include "platform/ui/AnimationContext.h"
#include "platform/ui/Layer.h"
#include "platform/ui/View.h"

namespace VNRelayout {

void run(const Numbers& numbers, const std::vector<Move>& moves) {
    platform::AnimationContext::runAnimationGroup([&](platform::AnimationContext& context) {
        context.setDuration(numbers.duration);
        context.setTimingFunction(platform::TimingFunction::easeOut());
        for (const Move& move : moves) {
            if (move.tile->frame() == move.slot) continue;
            if (move.onPageShown || numbers.slidesOffScreenPages) {
                move.tile->animator().setFrame(move.slot);
            } else {
                // Animations still running are dropped first, so an earlier slide cannot carry the
                // tile on after its frame is set.
                move.tile->layer()->removeAllAnimations();
                move.tile->setFrame(move.slot);
            }
        }
    });
}

}  // namespace VNRelayout
