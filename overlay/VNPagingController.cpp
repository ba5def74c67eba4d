#include "overlay/VNPagingController.h"

#include <algorithm>
#include <cmath>

#include "overlay/VNOverlayView.h"
#include "overlay/VNSearchController.h"
#include "platform/base/Weak.h"
#include "platform/runloop/Clock.h"
#include "platform/ui/AnimationContext.h"
#include "platform/ui/Layer.h"

using platform::Point;

VNPagingController::VNPagingController(std::weak_ptr<VNOverlayView> view) : view_(std::move(view)) {}

double VNPagingController::onScreenOffset() const {
    auto view = view_.lock();
    return view ? view->pagesContainer->presentationFrame().origin.x : 0;
}

double VNPagingController::rubberBanded(double offset, double factor) const {
    auto view = view_.lock();
    if (!view) return offset;
    if (offset > 0) return offset * factor;
    const double last = -std::max(view->totalPages - 1, 0) * view->bounds().size.width;
    if (offset < last) return last - (last - offset) * factor;
    return offset;
}

void VNPagingController::moveTo(double offset) {
    auto view = view_.lock();
    if (!view) return;
    view->scrollOffsetX = offset;
    const double width = view->bounds().size.width;
    if (view->isSearchActive && width > 0) view->searchController->showResultTilesThrough(static_cast<int>(std::ceil(-offset / width)));
    view->placePagesContainer();
}

void VNPagingController::preparePageDrag(Point location) {
    auto view = view_.lock();
    if (!view) return;
    isMouseDraggingPage = false;
    mouseDragStartLocation = location;
    // A page change may still be running: the drag starts from the pages as they are on screen.
    ++pageChangeGeneration_;
    moveTo(onScreenOffset());
    mouseDragStartOffset = view->scrollOffsetX;
}

bool VNPagingController::dragPages(Point location) {
    const double dx = location.x - mouseDragStartLocation.x;
    const double dy = location.y - mouseDragStartLocation.y;
    if (!isMouseDraggingPage) {
        if (std::hypot(dx, dy) <= pageDragThreshold) return false;
        isMouseDraggingPage = true;
    }
    moveTo(rubberBanded(mouseDragStartOffset + dx, edgeDampingFactor));
    return true;
}

void VNPagingController::snapPageDrag() {
    auto view = view_.lock();
    if (!view) return;
    const double moved = view->scrollOffsetX - mouseDragStartOffset;
    int target = view->currentPage;
    if (std::abs(moved) > pageSwitchDistanceThreshold) target += moved < 0 ? 1 : -1;
    scrollToPage(target);
    isMouseDraggingPage = false;
}

void VNPagingController::endPageDrag() { isMouseDraggingPage = false; }

void VNPagingController::scrollWheel(const platform::Event& event) {
    auto view = view_.lock();
    if (!view) return;
    const double d = std::abs(event.scrollingDeltaX) > std::abs(event.scrollingDeltaY) ? event.scrollingDeltaX
                                                                                       : event.scrollingDeltaY;
    const bool isWheel = !event.hasPreciseScrollingDeltas && event.phase == platform::phase::kNone &&
                         event.momentumPhase == platform::phase::kNone;
    if (isWheel) {
        const double now = platform::Clock::now();
        if (now - lastScrollPageSwitchTime <= pageSwitchInterval) return;
        if (std::abs(d) <= wheelPageSwitchThreshold) return;
        scrollToPage(view->currentPage + (d >= 0 ? -1 : 1));
        lastScrollPageSwitchTime = now;
        return;
    }
    // Momentum scrolling after the fingers lifted never pages.
    if (event.phase == platform::phase::kNone && event.momentumPhase != platform::phase::kNone) return;
    if (event.phase & platform::phase::kBegan) {
        ++pageChangeGeneration_;
        trackpadGestureStartOffset = onScreenOffset();
        trackpadAccumulatedDelta = 0;
        isTrackpadDraggingPage = true;
    }
    trackpadAccumulatedDelta += d;
    if (isTrackpadDraggingPage) {
        const double a = trackpadAccumulatedDelta;
        const double eased = std::copysign(trackpadNonLinearFactor * std::log1p(std::abs(a) / trackpadNonLinearFactor), a);
        moveTo(rubberBanded(trackpadGestureStartOffset + eased, edgeDampingFactor));
    }
    // An end without a beginning (the gesture began before the overlay opened) snaps nothing: there
    // is no start to measure the movement from.
    if ((event.phase & (platform::phase::kEnded | platform::phase::kCancelled)) && isTrackpadDraggingPage) {
        const double moved = view->scrollOffsetX - trackpadGestureStartOffset;
        int target = view->currentPage;
        if (std::abs(moved) > trackpadDragSwitchThreshold) target += moved < 0 ? 1 : -1;
        scrollToPage(target);
        trackpadGestureStartOffset = 0;
        trackpadAccumulatedDelta = 0;
        isTrackpadDraggingPage = false;
    }
}

void VNPagingController::scrollToPage(int page) {
    auto view = view_.lock();
    if (!view) return;
    const int target = std::clamp(page, 0, std::max(view->totalPages - 1, 0));
    view->currentPage = target;
    if (view->isSearchActive) view->searchController->showResultTilesThrough(target);
    const double targetOffset = -target * view->bounds().size.width;

    // A new page change starts from where the pages are on screen, mid-animation included.
    const double start = onScreenOffset();
    view->scrollOffsetX = start;
    view->pagesContainer->layer()->removeAllAnimations();
    view->pagesContainer->setFrameOrigin({start, 0});

    auto container = view->pagesContainer;
    const unsigned generation = ++pageChangeGeneration_;
    slideTargetOffset_ = targetOffset;
    slideGeneration_ = generation;
    platform::AnimationContext::runAnimationGroup(
        [container, targetOffset](platform::AnimationContext& context) {
            context.setDuration(kPageAnimationDuration);
            context.setTimingFunction(platform::TimingFunction::easeOut());
            container->animator().setFrameOrigin({targetOffset, 0});
        },
        platform::weakly(view_, [targetOffset, generation](VNOverlayView& view) {
            view.pagingController->finishScrollToPage(targetOffset, generation);
        }));
}

void VNPagingController::landRunningSlide() {
    auto view = view_.lock();
    if (view && slideTargetOffset_ && slideGeneration_ == pageChangeGeneration_) {
        view->scrollOffsetX = *slideTargetOffset_;
    }
    slideTargetOffset_.reset();
}

void VNPagingController::finishScrollToPage(double targetOffset) { finishScrollToPage(targetOffset, pageChangeGeneration_); }

void VNPagingController::finishScrollToPage(double targetOffset, unsigned generation) {
    auto view = view_.lock();
    if (!view) return;
    if (generation == pageChangeGeneration_) view->scrollOffsetX = targetOffset;
    if (generation == slideGeneration_) slideTargetOffset_.reset();
    view->refreshPageIndicator();
    if (!view->isSearchActive) view->saveFromViews();
    view->clearKeyboardSelection();
}
