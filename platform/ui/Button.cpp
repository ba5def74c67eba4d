/*
 * Sizes, tracks and clicks a push button. A press starts tracking, drags toggle the highlight as
 * the pointer leaves or returns, and a release inside the bounds runs the action through
 * performClick. A disabled button never starts tracking, so it never clicks. Drawing is handed to
 * the shared control painter.
 */
#include "platform/ui/Button.h"

#include <algorithm>

#include "platform/paint/ControlDrawing.h"
#include "platform/ui/TextField.h"

namespace platform {

namespace {
constexpr double kTitlePadding = 12;
constexpr double kVerticalPadding = 6;
constexpr double kMinimumHeight = 22;
}  // namespace

// Example: text 40×16 gives height max(22, 16 + 12) = 28; an image adds a square of 28 − 12 = 16,
// so width is 40 + 16 + 24 = 80.
Size Button::intrinsicContentSize() const {
    if (title_.empty() && !image_) return View::intrinsicContentSize();
    Label measure(title_);
    measure.setFont(font_);
    const Size text = measure.fittingSize();
    const double height = std::max(kMinimumHeight, text.height + 2 * kVerticalPadding);
    const double imageWidth = image_ ? height - 2 * kVerticalPadding : 0;
    return {text.width + imageWidth + 2 * kTitlePadding, height};
}

void Button::performClick() {
    if (!enabled_) {
        return;
    }
    // A copy of onAction runs, so the action may replace or clear onAction while it runs.
    if (auto action = onAction) {
        action(*this);
    }
}

bool Button::contains(const Event& event) const {
    // Converts the event's window location into this view's coordinates before testing it against
    // the bounds.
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

void Button::drawContent(ViewDrawing& drawing, const Rect& bounds) { controldrawing::drawButton(drawing, *this, bounds); }

}  // namespace platform
