/*
 * Sizes, clicks and draws an on/off switch. Its size comes from a fixed table per control size. A
 * press inside followed by a release inside flips the state through performClick. Drawing is
 * handed to the shared control painter.
 */
#include "platform/ui/Switch.h"

#include "platform/paint/ControlDrawing.h"
#include "platform/paint/ViewDrawing.h"

namespace platform {

namespace {

constexpr Size kRegularSize{38, 22};
constexpr Size kSmallSize{32, 18};
constexpr Size kMiniSize{26, 15};

}  // namespace

Size Switch::intrinsicContentSize() const {
    switch (controlSize_) {
    case ControlSize::Small:
        return kSmallSize;
    case ControlSize::Mini:
        return kMiniSize;
    case ControlSize::Regular:
        break;
    }
    return kRegularSize;
}

void Switch::performClick() {
    if (!enabled_) {
        return;
    }
    on_ = !on_;
    if (auto action = onAction) {
        action(*this);
    }
}

// Tracking starts only when the switch is enabled, so a press on a disabled switch leads to
// nothing on release.
void Switch::mouseDown(const Event&) { tracking_ = enabled_; }

void Switch::mouseUp(const Event& event) {
    if (!tracking_) {
        return;
    }
    tracking_ = false;
    if (bounds().contains(convertPointFrom(event.locationInWindow, nullptr))) {
        performClick();
    }
}

void Switch::drawContent(ViewDrawing& drawing, const Rect& bounds) { controldrawing::drawSwitch(drawing.cairo(), *this, bounds); }

}  // namespace platform
