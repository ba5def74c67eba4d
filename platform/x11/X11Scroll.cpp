#include "platform/x11/X11Scroll.h"

#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"

namespace platform::x11 {

ScrollTranslator::~ScrollTranslator() {
    if (endItem_) endItem_->cancel();
}

void ScrollTranslator::scroll(double incrementsX, double incrementsY, bool fromTouchpad, const Event& base) {
    if (incrementsX == 0 && incrementsY == 0) return;
    Event event = base;
    event.type = EventType::ScrollWheel;
    event.timestamp = Clock::now();
    event.momentumPhase = phase::kNone;
    if (!fromTouchpad) {
        endGesture();
        event.scrollingDeltaX = -incrementsX;
        event.scrollingDeltaY = -incrementsY;
        event.hasPreciseScrollingDeltas = false;
        event.phase = phase::kNone;
        sink_(event);
        return;
    }
    event.scrollingDeltaX = -incrementsX * kPointsPerIncrement;
    event.scrollingDeltaY = -incrementsY * kPointsPerIncrement;
    event.hasPreciseScrollingDeltas = true;
    event.phase = inGesture_ ? phase::kChanged : phase::kBegan;
    inGesture_ = true;
    last_ = event;
    scheduleEnd();
    sink_(event);
}

void ScrollTranslator::scheduleEnd() {
    if (endItem_) endItem_->cancel();
    endItem_ = RunLoop::main().postAfter(kGestureEndDelay, [this] {
        endItem_.reset();
        endGesture();
    });
}

void ScrollTranslator::endGesture() {
    if (endItem_) {
        endItem_->cancel();
        endItem_.reset();
    }
    if (!inGesture_) return;
    inGesture_ = false;
    Event ended = last_;
    ended.timestamp = Clock::now();
    ended.scrollingDeltaX = 0;
    ended.scrollingDeltaY = 0;
    ended.phase = phase::kEnded;
    sink_(ended);
}

}  // namespace platform::x11
