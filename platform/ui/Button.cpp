#include "platform/ui/Button.h"

namespace platform {

void Button::performClick() {
    if (!enabled_) {
        return;
    }
    if (auto action = onAction) {
        action(*this);
    }
}

bool Button::contains(const Event& event) const {
    return bounds().contains(convertPointFrom(event.locationInWindow, nullptr));
}

void Button::mouseDown(const Event& event) {
    if (!enabled_) {
        return;
    }
    tracking_ = true;
    highlighted_ = true;
}

void Button::mouseDragged(const Event& event) {
    if (tracking_) {
        highlighted_ = contains(event);
    }
}

void Button::mouseUp(const Event& event) {
    if (!tracking_) {
        return;
    }
    tracking_ = false;
    highlighted_ = false;
    if (contains(event)) {
        performClick();
    }
}

}  // namespace platform
