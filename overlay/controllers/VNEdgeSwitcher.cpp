/*
 * Turns a host's pages while a drag's pointer stays in an edge zone. update arms a one-shot or
 * repeating timer for the zone's direction, and perform turns one page per firing. Past the last
 * page, perform first adds a single blank page if the host has none. Each turn sets switching_ and
 * posts a cooldown to the main run loop; endCooldown clears it, and in one-shot mode also drops
 * the direction and timer, so the pointer must move again.
 */
#include "overlay/controllers/VNEdgeSwitcher.h"

#include "platform/runloop/RunLoop.h"

// The cooldown item captures this raw, so it is cancelled before the switcher goes away.
VNEdgeSwitcher::~VNEdgeSwitcher() {
    if (cooldown_) cooldown_->cancel();
}

void VNEdgeSwitcher::update(double x) {
    // A single turn waits for the cooldown before the pointer may start the next.
    if (!numbers_.repeatsWhileHeld && switching_) {
        return;
    }
    const int direction = VNDragRules::edgeDirection(x, host_.edgeSpan(), host_.currentPage());
    if (direction == 0) {
        timer_.reset();
        direction_ = 0;
        return;
    }
    // The same zone with a timer already armed keeps it, so moves within the zone do not restart
    // the interval.
    if (direction == direction_ && timer_) {
        return;
    }
    direction_ = direction;
    // The switcher's timer ends with it, so the timer may call it directly.
    if (numbers_.repeatsWhileHeld) {
        timer_.startRepeating(numbers_.interval, [this] { perform(); }, platform::TimerMode::Common);
    } else {
        timer_.startOneShot(numbers_.interval, [this] { perform(); }, platform::TimerMode::Common);
    }
}

void VNEdgeSwitcher::cancel() {
    timer_.reset();
    if (cooldown_) {
        cooldown_->cancel();
        cooldown_.reset();
    }
    direction_ = 0;
    switching_ = false;
}

void VNEdgeSwitcher::perform() {
    if (switching_ || direction_ == 0) {
        return;
    }
    const int current = host_.currentPage();
    int target = current;
    if (direction_ < 0) {
        if (current < 1) {
            return;
        }
        target = current - 1;
    } else if (current < host_.pageCount() - 1) {
        target = current + 1;
    } else {
        if (host_.hasBlankPage()) {
            return;
        }
        // One empty page past the last, for this drag only.
        host_.addBlankPage();
        target = current + 1;
    }
    switching_ = true;
    host_.turnToPage(target);
    // Replaces any pending cooldown so only one can end the turn.
    if (cooldown_) cooldown_->cancel();
    cooldown_ = platform::RunLoop::main().postAfter(numbers_.cooldown, [this] { endCooldown(); });
}

void VNEdgeSwitcher::endCooldown() {
    cooldown_.reset();
    switching_ = false;
    if (!numbers_.repeatsWhileHeld) {
        direction_ = 0;
        timer_.reset();
    }
}
