/*
 * Turns pointer drags, wheel notches and trackpad swipes on an open folder into a horizontal
 * offset of its pages and then a settled page. Live movement goes through damped, which resists
 * going past the first and last page, and showOffset, which stores the offset on the folder and
 * has it reset its pages container. A release goes through snapTarget and the folder's
 * setExpandedPage. beginPointerDrag must succeed before updatePointerDrag or endPointerDrag do
 * anything, and reset clears the drag and swipe state, though it keeps the time of the last wheel
 * switch.
 */
#include "overlay/VNFolderPagingController.h"

#include <algorithm>
#include <cmath>

#include "overlay/VNFolderIconView.h"
#include "overlay/VNPagingController.h"
#include "platform/runloop/Clock.h"

using platform::Point;

namespace {
constexpr double pageSwitchDistanceThreshold = VNPagingController::pageSwitchDistanceThreshold;
constexpr double pageSwitchInterval = VNPagingController::pageSwitchInterval;
constexpr double edgeDampingFactor = VNPagingController::edgeDampingFactor;
constexpr double trackpadDragSwitchThreshold = VNPagingController::trackpadDragSwitchThreshold;
constexpr double trackpadNonLinearFactor = VNPagingController::trackpadNonLinearFactor;
constexpr double wheelPageSwitchThreshold = VNPagingController::wheelPageSwitchThreshold;
}  // namespace

// Offset 0 shows the first page and each later page lies one folder width further left. With 3
// pages 800 wide, last is -1600, so +40 and -1700 are scaled past their edge by edgeDampingFactor
// while -900 passes through unchanged.
double VNFolderPagingController::damped(double offset) const {
    // The max keeps last at 0 when the folder reports no pages.
    double last = -folder_.bounds().width() * std::max(folder_.expandedTotalPages - 1, 0);
    if (offset > 0) return offset * edgeDampingFactor;
    if (offset < last) return last + (offset - last) * edgeDampingFactor;
    return offset;
}

// A positive move means the pages went right, toward the previous page. With a threshold of 50,
// -80 goes to the next page and exactly 50 stays; the result is not limited to existing pages
// here.
int VNFolderPagingController::snapTarget(double moved, double threshold) const {
    if (std::abs(moved) <= threshold) return folder_.expandedCurrentPage;
    return moved >= 0 ? folder_.expandedCurrentPage - 1 : folder_.expandedCurrentPage + 1;
}

void VNFolderPagingController::showOffset(double offset) {
    folder_.expandedScrollOffsetX = offset;
    folder_.resetPagesContainer();
}

bool VNFolderPagingController::beginPointerDrag(Point point) {
    // Presses on the visible page indicator or on a member tile are left to those views, so the
    // dots and tile presses keep working.
    if (!folder_.isExpanded || !folder_.bounds().contains(point)) return false;
    const auto& dots = folder_.expandedPageIndicator;
    // The point is converted because contains is tested against the indicator's own bounds.
    if (!dots->isHidden() && dots->bounds().contains(dots->convertPointFrom(point, &folder_))) return false;
    if (folder_.appIconView(point)) return false;
    isPointerDraggingExpandedPages = true;
    pointerDragStartLocation = point;
    pointerDragStartOffset = folder_.expandedScrollOffsetX;
    return true;
}

void VNFolderPagingController::updatePointerDrag(double x) {
    if (!folder_.isExpanded || !isPointerDraggingExpandedPages) return;
    // The pointer's travel is added to the offset at the press: starting at -800 from x 300, a
    // pointer at x 200 shows -900.
    showOffset(damped(pointerDragStartOffset + (x - pointerDragStartLocation.x)));
}

bool VNFolderPagingController::endPointerDrag() {
    if (!folder_.isExpanded || !isPointerDraggingExpandedPages) return false;
    // The move is measured from the damped offset on screen, so an overdrag past the edge counts
    // for less.
    folder_.setExpandedPage(
        snapTarget(folder_.expandedScrollOffsetX - pointerDragStartOffset, pageSwitchDistanceThreshold));
    isPointerDraggingExpandedPages = false;
    return true;
}

void VNFolderPagingController::handleScrollWheel(const platform::Event& event) {
    if (!folder_.isExpanded) return;
    // The larger axis wins, so a vertical wheel also turns pages.
    const double delta = std::abs(event.scrollingDeltaY) >= std::abs(event.scrollingDeltaX) ? event.scrollingDeltaY
                                                                                           : event.scrollingDeltaX;
    const bool noPhase = event.phase == platform::phase::kNone;
    // No precise deltas and no phases marks a classic wheel, which turns whole pages per notch
    // instead of following.
    if (!event.hasPreciseScrollingDeltas && noPhase && event.momentumPhase == platform::phase::kNone) {
        const double now = platform::Clock::now();
        if (now - expandedLastScrollPageSwitchTime <= pageSwitchInterval || std::abs(delta) <= wheelPageSwitchThreshold) {
            return;
        }
        folder_.setExpandedPage(delta >= 0 ? folder_.expandedCurrentPage - 1 : folder_.expandedCurrentPage + 1);
        expandedLastScrollPageSwitchTime = now;
        return;
    }
    if (noPhase) return;  // momentum after the fingers lifted changes nothing
    if (event.phase & platform::phase::kBegan) {
        // The presentation frame gives where the container actually is mid-animation, so a swipe
        // started during a snap does not jump.
        trackpadGestureStartOffset = folder_.expandedPagesContainer->presentationFrame().minX();
        trackpadAccumulatedDelta = 0;
        isTrackpadDraggingExpandedPages = true;
    }
    trackpadAccumulatedDelta += delta;
    if (isTrackpadDraggingExpandedPages) {
        const double a = trackpadAccumulatedDelta;
        // Logarithmic easing: near zero it follows the fingers almost one to one, at
        // trackpadNonLinearFactor it moves about 0.69 of that, and at ten times the factor only
        // about 2.4 times it.
        const double eased = std::copysign(trackpadNonLinearFactor * std::log1p(std::abs(a) / trackpadNonLinearFactor), a);
        showOffset(damped(trackpadGestureStartOffset + eased));
    }
    // Only a swipe that began here snaps: an ended phase alone would switch from an offset of 0.
    if ((event.phase & (platform::phase::kEnded | platform::phase::kCancelled)) && isTrackpadDraggingExpandedPages) {
        folder_.setExpandedPage(
            snapTarget(folder_.expandedScrollOffsetX - trackpadGestureStartOffset, trackpadDragSwitchThreshold));
    }
    // Any ended or cancelled phase clears the swipe state, including one whose start was never
    // seen.
    if (event.phase & (platform::phase::kEnded | platform::phase::kCancelled)) {
        trackpadGestureStartOffset = 0;
        trackpadAccumulatedDelta = 0;
        isTrackpadDraggingExpandedPages = false;
    }
}

void VNFolderPagingController::reset() {
    isPointerDraggingExpandedPages = false;
    trackpadGestureStartOffset = 0;
    trackpadAccumulatedDelta = 0;
    isTrackpadDraggingExpandedPages = false;
}
