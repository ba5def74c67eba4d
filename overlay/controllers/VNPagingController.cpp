/*
 * Pages the grid by serving as the swipe tracker's host over the grid model and the VNPagingHost,
 * and runs the animated page change. scrollOffsetX_ is the logical offset; the container's
 * on-screen origin may differ while a slide runs. pageChangeGeneration_ grows with every page
 * change, drag, and swipe start, so a slide's completion that arrives after one of them leaves the
 * offset alone. slideGeneration_ and slideTargetOffset_ mark the slide that is running. Every
 * entry point does nothing once the model is gone.
 */
#include "overlay/controllers/VNPagingController.h"

#include <algorithm>
#include <cmath>

#include "overlay/model/VNGridModel.h"
#include "platform/base/Weak.h"
#include "platform/ui/AnimationContext.h"
#include "platform/ui/Layer.h"
#include "platform/ui/View.h"

using platform::Point;

VNPagingController::VNPagingController(std::unique_ptr<VNPagingHost> host, std::weak_ptr<VNGridModel> model)
    : host_(std::move(host)), model_(std::move(model)), swipe_(*this, kSwipeNumbers) {}

// Each host query answers zero once the model is gone, so the tracker then neither rubber-bands
// nor snaps to real pages.
double VNPagingController::pageWidth() const { return model_.lock() ? host_->pageWidth() : 0; }

int VNPagingController::pageCount() const {
    auto model = model_.lock();
    return model ? model->totalPages() : 0;
}

int VNPagingController::currentPage() const {
    auto model = model_.lock();
    return model ? model->currentPage() : 0;
}

double VNPagingController::pagesOffset() const { return model_.lock() ? scrollOffsetX_ : 0; }

double VNPagingController::onScreenOffset() const {
    auto container = model_.lock() ? host_->pagesContainer() : nullptr;
    return container ? container->presentationFrame().origin.x : 0;
}

void VNPagingController::showOffset(double offset) {
    if (!model_.lock()) return;
    scrollOffsetX_ = offset;
    const double width = host_->pageWidth();
    // Pages partly in view must exist: an offset of -2500 with a width of 1000 brings pages
    // through ceil(2.5) = 3 into reach.
    if (width > 0) host_->pagesComeIntoReachThrough(static_cast<int>(std::ceil(-offset / width)));
    host_->placePagesContainer();
}

void VNPagingController::preparePageDrag(Point location) {
    if (!model_.lock()) return;
    // A page change may still be running: the drag starts from the pages as they are on screen.
    ++pageChangeGeneration_;
    showOffset(onScreenOffset());
    swipe_.press(location);
}

bool VNPagingController::dragPages(Point location) { return swipe_.drag(location); }

void VNPagingController::snapPageDrag() {
    if (!model_.lock()) return;
    swipe_.release();
}

void VNPagingController::endPageDrag() { swipe_.cancelPress(); }

void VNPagingController::scrollWheel(const platform::Event& event) {
    if (!model_.lock()) return;
    swipe_.scroll(event);
}

void VNPagingController::scrollToPage(int page) {
    auto model = model_.lock();
    auto container = model ? host_->pagesContainer() : nullptr;
    if (!container) return;
    // The slide is under way from the moment the page shown changes, which is before it moves.
    const unsigned generation = ++pageChangeGeneration_;
    slideGeneration_ = generation;
    slideTargetOffset_ = scrollOffsetX_;
    // The page is read back from the model rather than using `page`, so the slide goes to the page
    // the model actually keeps; page 2 with a width of 1000 gives -2000.
    model->setCurrentPage(page);
    const int target = model->currentPage();
    host_->pagesComeIntoReachThrough(target);
    const double targetOffset = -target * host_->pageWidth();
    slideTargetOffset_ = targetOffset;

    // A new page change starts from where the pages are on screen, mid-animation included.
    const double start = onScreenOffset();
    scrollOffsetX_ = start;
    // Removing the running animations first stops a previous slide at its on-screen spot before
    // the new one starts from there.
    container->layer()->removeAllAnimations();
    container->setFrameOrigin({start, 0});
    platform::AnimationContext::runAnimationGroup(
        [container, targetOffset](platform::AnimationContext& context) {
            context.setDuration(kPageAnimationDuration);
            context.setTimingFunction(platform::TimingFunction::easeOut());
            container->animator().setFrameOrigin({targetOffset, 0});
        },
        platform::weakly(weak_from_this(), [targetOffset, generation](VNPagingController& paging) {
            paging.finishScrollToPage(targetOffset, generation);
        }));
}

void VNPagingController::landRunningSlide() {
    // Only the slide of the newest page change is landed; once a drag or swipe has bumped the
    // generation, the offset is left to them.
    if (model_.lock() && slideTargetOffset_ && slideGeneration_ == pageChangeGeneration_) {
        scrollOffsetX_ = *slideTargetOffset_;
    }
    slideTargetOffset_.reset();
}

void VNPagingController::showPageAtOnce(int page) {
    auto model = model_.lock();
    if (!model) return;
    ++pageChangeGeneration_;
    slideTargetOffset_.reset();
    model->setCurrentPage(page);
    // The offset is set from the model's page rather than from `page`, and placing the container
    // stops the slide; its completion then finds an older generation.
    scrollOffsetX_ = -model->currentPage() * host_->pageWidth();
    host_->placePagesContainer();
}

// This overload passes the current generation, so it always sets the offset.
void VNPagingController::finishScrollToPage(double targetOffset) { finishScrollToPage(targetOffset, pageChangeGeneration_); }

void VNPagingController::finishScrollToPage(double targetOffset, unsigned generation) {
    if (!model_.lock()) return;
    // An older generation means a later change or drag owns the offset; the slide mark clears only
    // for its own slide, and the host hears of every end.
    if (generation == pageChangeGeneration_) scrollOffsetX_ = targetOffset;
    if (generation == slideGeneration_) slideTargetOffset_.reset();
    host_->pageChangeEnded();
}
