/*
 * Implements the mouse handling and layout of the settings window's custom views. The link label
 * and the draggable icon each record the press location in window coordinates and compare later
 * pointer locations against it with squared distances, so travel decides whether a press counts as
 * a click or starts a drag. A drag builds a request and passes it to one process-wide handler
 * instead of starting anything itself. The two row views place their subviews by hand from fixed
 * insets each time they lay out.
 */
#include "shell/VNSettingsViews.h"

#include "platform/services/Workspace.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/Event.h"
#include "platform/ui/Window.h"

VNSettingsAppearance VNSettingsAppearance::current() {
    VNSettingsAppearance appearance;
    appearance.dark = platform::Appearance::isDark();
    return appearance;
}

namespace {

// Squared, so callers compare against squared thresholds without a square root: a move of 3 and 1
// points gives 10.
double squaredDistance(platform::Point a, platform::Point b) {
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    return dx * dx + dy * dy;
}

}  // namespace

void VNSelectableLinkTextField::mouseDown(const platform::Event& event) {
    // Kept so mouseUp can tell a click from a drag that selected text.
    mouseDownLocationInWindow = event.locationInWindow;
    Label::mouseDown(event);
}

void VNSelectableLinkTextField::mouseUp(const platform::Event& event) {
    // The label's own handling runs first, so any text selection is already made before the click
    // test below.
    Label::mouseUp(event);
    using namespace platform::modifier;
    // More than 3 points of travel is a drag: 2 and 2 points give 8, not moved; 3 and 1 give 10,
    // moved.
    const bool moved = squaredDistance(event.locationInWindow, mouseDownLocationInWindow) > kMaximumClickTravelSquared;
    // Command is left out of the mask, so a Command-click still counts as a plain click.
    const bool otherModifiers = (event.modifierFlags & (kShift | kControl | kOption)) != 0;
    if (!moved && window()) {
        // A click is not a selection: the text does not stay highlighted. A drag that selected
        // text keeps it, to be copied.
        window()->makeFirstResponder(nullptr);
    }
    // A double click reports a clickCount of 2 and opens nothing.
    if (!moved && event.clickCount == 1 && !otherModifiers && onCommandClick) onCommandClick();
}

std::function<void(const VNAppDragRequest&)>& VNDraggableAppIconView::dragHandler() {
    // One handler shared by every icon view in the process.
    static std::function<void(const VNAppDragRequest&)> handler;
    return handler;
}

void VNDraggableAppIconView::mouseDown(const platform::Event& event) {
    // The image view's own press (which would start its own drag of the image) is not wanted.
    dragStartLocationInWindow = event.locationInWindow;
}

// Nothing happens for a drag without a recorded press, or once a drag has already started for this
// press.
void VNDraggableAppIconView::mouseDragged(const platform::Event& event) {
    if (!dragStartLocationInWindow) return;
    // Exactly 3 points of travel (a squared distance of 9) is enough to start.
    if (squaredDistance(*dragStartLocationInWindow, event.locationInWindow) < kDragThresholdSquared) return;
    // Cleared before the drag begins, so later drag events of the same press cannot start a second
    // one.
    dragStartLocationInWindow.reset();
    beginAppDrag(event);
}

void VNDraggableAppIconView::mouseUp(const platform::Event& event) {
    // Also drops a press that never reached the threshold.
    dragStartLocationInWindow.reset();
    ImageView::mouseUp(event);
}

void VNDraggableAppIconView::beginAppDrag(const platform::Event&) {
    // With no URL there is nothing to drag.
    if (!appURL) return;
    VNAppDragRequest request;
    request.fileURL = *appURL;
    request.image = image();
    // With no image set, the workspace's icon for the file at that URL is used, when the URL
    // converts to a path.
    if (!request.image) {
        if (const auto path = platform::Workspace::pathFromFileURL(*appURL)) {
            request.image = platform::Workspace::shared().iconForFile(*path);
        }
    }
    request.frame = bounds();
    if (dragHandler()) dragHandler()(request);
}

platform::Size VNActionRowView::intrinsicContentSize() const {
    const platform::Size inner = leading ? leading->layoutSize(-1) : platform::Size{};
    // The row is the insets plus the leading stack wide and at least 38 high: a 120 by 20 stack
    // gives 146 by 38.
    return {kLeadingInset + inner.width + kChevronTrailingInset, std::max(kMinimumHeight, inner.height)};
}

void VNActionRowView::layout() {
    const platform::Size size = frame().size;
    if (leading) {
        const platform::Size inner = leading->layoutSize(-1);
        // Centred vertically: in a 38-high row a 20-high stack sits at y 9.
        leading->setFrame({kLeadingInset, (size.height - inner.height) / 2, inner.width, inner.height});
        leading->setNeedsLayout();
    }
    if (chevron) {
        const platform::Size c = chevron->layoutSize(-1);
        // The chevron's right edge sits 12 points in from the row's right edge.
        chevron->setFrame({size.width - kChevronTrailingInset - c.width, (size.height - c.height) / 2, c.width, c.height});
    }
    // The button covers the whole row, so a click anywhere on it reaches the button.
    if (button) button->setFrame({0, 0, size.width, size.height});
}

void VNSeparatorRowView::layout() {
    // The line spans the width minus 12 points on each side; a frame narrower than 24 gives a
    // zero-width line rather than a negative one.
    if (line) line->setFrame({kInset, 0, std::max(0.0, frame().size.width - 2 * kInset), 1});
}
