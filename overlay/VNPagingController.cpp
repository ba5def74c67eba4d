/*
 * Connects the overlay view's paging state to the swipe tracker and runs the animated page change.
 * Page width, page count, current page and offset are read from the view through a weak pointer
 * and read as 0 once it is gone. `showOffset` writes `scrollOffsetX` and places the pages
 * container. Mouse, wheel and trackpad input all go to `swipe_`. `scrollToPage` slides the
 * container to -page × width and completes in `finishScrollToPage`. A generation counter lets a
 * drag or a later page change take over from a running slide. The stopped slide's completion still
 * refreshes the dots, saves and clears the selection, but leaves the offset to whatever took over.
 */
#include "overlay/VNPagingController.h"

#include <algorithm>
#include <cmath>

#include "overlay/VNOverlayView.h"
#include "overlay/VNSearchController.h"
#include "platform/base/Weak.h"
#include "platform/ui/AnimationContext.h"
#include "platform/ui/Layer.h"

using platform::Point;

VNPagingController::VNPagingController(std::weak_ptr<VNOverlayView> view)
    : view_(std::move(view)), swipe_(*this, kSwipeNumbers) {}

double VNPagingController::pageWidth() const {
    auto view = view_.lock();
    return view ? view->bounds().size.width : 0;
}

int VNPagingController::pageCount() const {
    auto view = view_.lock();
    return view ? view->totalPages : 0;
}

int VNPagingController::currentPage() const {
    auto view = view_.lock();
    return view ? view->currentPage : 0;
}

double VNPagingController::pagesOffset() const {
    auto view = view_.lock();
    return view ? view->scrollOffsetX : 0;
}

double VNPagingController::onScreenOffset() const {
    auto view = view_.lock();
    // The presentation frame is where the container is drawn right now, mid-animation included,
    // not the end of its animation.
    return view ? view->pagesContainer->presentationFrame().origin.x : 0;
}

void VNPagingController::showOffset(double offset) {
    auto view = view_.lock();
    if (!view) return;
    view->scrollOffsetX = offset;
    const double width = view->bounds().size.width;
    // In search mode the result tiles are made ahead of paging. Example: width 1000 and offset
    // -1500 give page 2, so tiles through page 3 exist before they slide in.
    if (view->isSearchActive && width > 0) view->searchController->showResultTilesThrough(static_cast<int>(std::ceil(-offset / width)));
    view->placePagesContainer();
}

void VNPagingController::preparePageDrag(Point location) {
    if (!view_.lock()) return;
    // A page change may still be running: the drag starts from the pages as they are on screen.
    ++pageChangeGeneration_;
    showOffset(onScreenOffset());
    swipe_.press(location);
}

bool VNPagingController::dragPages(Point location) { return swipe_.drag(location); }

void VNPagingController::snapPageDrag() {
    if (!view_.lock()) return;
    // The swipe tracker decides on release whether to snap to a neighbour or back.
    swipe_.release();
}

// The press is dropped without any snap.
void VNPagingController::endPageDrag() { swipe_.cancelPress(); }

void VNPagingController::scrollWheel(const platform::Event& event) {
    if (!view_.lock()) return;
    swipe_.scroll(event);
}

void VNPagingController::scrollToPage(int page) {
    auto view = view_.lock();
    if (!view) return;
    view->gridModel->setCurrentPage(page);
    // The target is read back from the view after the model's page is set, so the slide goes
    // wherever the model put the page.
    const int target = view->currentPage;
    if (view->isSearchActive) view->searchController->showResultTilesThrough(target);
    // E.g. page 2 on a view 1000 wide slides to -2000.
    const double targetOffset = -target * view->bounds().size.width;

    // A new page change starts from where the pages are on screen, mid-animation included.
    const double start = onScreenOffset();
    // The running animation is stopped and the container is pinned where it is drawn, so the new
    // slide starts from there without a jump.
    view->scrollOffsetX = start;
    view->pagesContainer->layer()->removeAllAnimations();
    view->pagesContainer->setFrameOrigin({start, 0});

    auto container = view->pagesContainer;
    // Target and generation are kept for `landRunningSlide`, which may set the offset before the
    // slide ends.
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
    // Only the latest slide lands. If a drag bumped the generation, the drag owns the offset.
    if (view && slideTargetOffset_ && slideGeneration_ == pageChangeGeneration_) {
        view->scrollOffsetX = *slideTargetOffset_;
    }
    slideTargetOffset_.reset();
}

// Without a generation the call counts as the latest page change, so the offset is always set.
void VNPagingController::finishScrollToPage(double targetOffset) { finishScrollToPage(targetOffset, pageChangeGeneration_); }

void VNPagingController::finishScrollToPage(double targetOffset, unsigned generation) {
    auto view = view_.lock();
    if (!view) return;
    // A stale completion does not overwrite the offset but still does the rest of the wrap-up.
    if (generation == pageChangeGeneration_) view->scrollOffsetX = targetOffset;
    if (generation == slideGeneration_) slideTargetOffset_.reset();
    view->refreshPageIndicator();
    // Nothing is saved during search, when the grid shows results instead of the arrangement.
    if (!view->isSearchActive) view->saveFromViews();
    view->clearKeyboardSelection();
}
