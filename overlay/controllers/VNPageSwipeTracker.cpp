/*
 * Turns mouse presses and drags, wheel notches, and trackpad scroll phases into offsets and page
 * turns on a VNPageSwipeHost. A mouse drag follows the pointer from the offset noted at the press,
 * once past the drag threshold, and snaps on release. Scrolling splits into phaseless, imprecise
 * wheel notches, each of which turns one page, and trackpad phases: Began notes the start, every
 * event adds its delta and shows an eased offset, and Ended or Cancelled snaps. Both paths share
 * rubberBanded and snapTarget.
 */
#include "overlay/controllers/VNPageSwipeTracker.h"

#include <algorithm>
#include <cmath>

#include "platform/runloop/Clock.h"

// With a band of 0.25 and 3 pages 1000 wide, the last offset is -2000: 100 shows as 25, and -2200
// as -2000 - 200 * 0.25 = -2050. With no pages, the last offset is 0.
double VNPageSwipeTracker::rubberBanded(double offset) const {
    if (offset > 0) return offset * numbers_.rubberBand;
    const double last = -std::max(host_.pageCount() - 1, 0) * host_.pageWidth();
    if (offset < last) return last - (last - offset) * numbers_.rubberBand;
    return offset;
}

// Moving left, which is negative, points at the next page: -90 past a distance of 80 gives page +
// 1, while exactly 80 stays. The host clamps a page that is out of range.
int VNPageSwipeTracker::snapTarget(double moved, double distance) const {
    const int page = host_.currentPage();
    if (std::abs(moved) <= distance) return page;
    return moved < 0 ? page + 1 : page - 1;
}

void VNPageSwipeTracker::press(platform::Point location) {
    pressed_ = true;
    dragging_ = false;
    pressLocation_ = location;
    dragStartOffset_ = host_.pagesOffset();
}

bool VNPageSwipeTracker::drag(platform::Point location) {
    if (!pressed_) return false;
    const double dx = location.x - pressLocation_.x;
    if (!dragging_) {
        const double dy = location.y - pressLocation_.y;
        // Without a threshold the first movement already drags; the threshold measures both axes,
        // although only dx moves the pages.
        if (numbers_.dragThreshold && std::hypot(dx, dy) <= *numbers_.dragThreshold) return false;
        dragging_ = true;
    }
    host_.showOffset(rubberBanded(dragStartOffset_ + dx));
    return true;
}

bool VNPageSwipeTracker::release() {
    if (!pressed_) return false;
    // A press that never dragged has usually moved nothing and so turns to the page shown, which
    // still lets the host settle.
    host_.turnToPage(snapTarget(host_.pagesOffset() - dragStartOffset_, numbers_.switchDistance));
    cancelPress();
    return true;
}

void VNPageSwipeTracker::cancelPress() {
    pressed_ = false;
    dragging_ = false;
}

void VNPageSwipeTracker::scroll(const platform::Event& event) {
    // The dominant axis gives the delta, so vertical scrolling pages too.
    const double delta = std::abs(event.scrollingDeltaX) > std::abs(event.scrollingDeltaY) ? event.scrollingDeltaX
                                                                                           : event.scrollingDeltaY;
    const bool noPhase = event.phase == platform::phase::kNone;
    // A classic wheel has neither precise deltas nor phases. A notch within 0.18 s of the last
    // turn, or with |delta| at most 0.1, is ignored, and a positive delta goes back one page.
    if (!event.hasPreciseScrollingDeltas && noPhase && event.momentumPhase == platform::phase::kNone) {
        const double now = platform::Clock::now();
        if (now - lastWheelTurn_ <= numbers_.wheelInterval || std::abs(delta) <= numbers_.wheelThreshold) return;
        lastWheelTurn_ = now;
        host_.turnToPage(host_.currentPage() + (delta >= 0 ? -1 : 1));
        return;
    }
    // Momentum after the fingers lifted pages nothing.
    if (noPhase) return;
    // Began notes where the pages are on screen, so a swipe over a page change that is still
    // sliding starts where the user sees the pages.
    if (event.phase & platform::phase::kBegan) {
        host_.swipeBegins();
        swipeStartOffset_ = host_.onScreenOffset();
        swipeDelta_ = 0;
        swiping_ = true;
    }
    swipeDelta_ += delta;
    if (swiping_) {
        const double easing = numbers_.trackpadEasing;
        // The pages follow the fingers ever less as the delta grows: with an easing of 220, a
        // delta of 220 moves 220 * ln 2 ≈ 152, and 660 moves only 220 * ln 4 ≈ 305, keeping the
        // sign.
        const double eased = std::copysign(easing * std::log1p(std::abs(swipeDelta_) / easing), swipeDelta_);
        host_.showOffset(rubberBanded(swipeStartOffset_ + eased));
    }
    if (event.phase & (platform::phase::kEnded | platform::phase::kCancelled)) {
        // Only a swipe that began here snaps: an end alone has no start to measure from.
        if (swiping_) {
            host_.turnToPage(snapTarget(host_.pagesOffset() - swipeStartOffset_, numbers_.trackpadSwitchDistance));
        }
        endSwipe();
    }
}

// Clearing the start and the sum makes a later end without Began snap nothing and move nothing.
void VNPageSwipeTracker::endSwipe() {
    swiping_ = false;
    swipeStartOffset_ = 0;
    swipeDelta_ = 0;
}

void VNPageSwipeTracker::reset() {
    cancelPress();
    endSwipe();
}
