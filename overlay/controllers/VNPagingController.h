#pragma once

#include <memory>
#include <optional>

#include "overlay/model/VNDefine.h"
#include "overlay/controllers/VNPageSwipeTracker.h"
#include "platform/base/Geometry.h"
#include "platform/ui/Event.h"

class VNGridModel;

namespace platform {
class View;
}

// What the grid's paging asks of the grid it pages.
class VNPagingHost {
public:
    virtual ~VNPagingHost() = default;
    // The width of one page.
    virtual double pageWidth() const = 0;
    // All pages side by side; its x origin is the paging's offset.
    virtual std::shared_ptr<platform::View> pagesContainer() const = 0;
    // Places the pages container at the paging's offset at once, stopping a page change that runs.
    virtual void placePagesContainer() = 0;
    // The pages up to `page` may come on screen (search results make their tiles then).
    virtual void pagesComeIntoReachThrough(int page) = 0;
    // A page change came to its end, whether or not the page changed.
    virtual void pageChangeEnded() = 0;
};

// Pages the grid: by dragging with the mouse, by the scroll wheel (one page a notch) and by
// two-finger trackpad scrolling (the pages follow the fingers with a growing resistance and snap on
// release), through the page swipe tracker, and the animated page change every other part of the
// grid asks for. While a drag, wheel or trackpad movement runs, the page shown keeps its value; only
// a page change and a layout pass change it. The offset of the pages is this controller's; the page
// shown and the page count are the grid model's, which it holds weakly.
class VNPagingController : public std::enable_shared_from_this<VNPagingController>, private VNPageSwipeHost {
public:
    // The grid's paging numbers; a press becomes a page drag as it becomes a tile drag.
    static constexpr VNPageSwipeNumbers kSwipeNumbers{kDragThreshold};

    VNPagingController(std::unique_ptr<VNPagingHost> host, std::weak_ptr<VNGridModel> model);

    // The x origin of the pages container: 0 shows page 0, -p * width page p. While a page change
    // slides it still holds where the slide began; the slide's end sets its target.
    double scrollOffsetX() const { return scrollOffsetX_; }
    // Sets the offset without placing the pages (a layout pass places them).
    void setScrollOffsetX(double offset) { scrollOffsetX_ = offset; }

    // ---- mouse: a press that may become a page drag, the drag, the release
    // Notes where the pages are on screen (stopping a page change that is still running there), so a
    // drag started mid-animation moves the pages from where the user sees them.
    void preparePageDrag(platform::Point location);
    // Follows the pointer once it has moved more than the threshold; false while it has not.
    bool dragPages(platform::Point location);
    // After a page drag: the next or previous page past the switch distance, else the page shown.
    void snapPageDrag();
    // The drag ends without a snap (the release was taken by a page dot).
    void endPageDrag();

    // ---- wheel and trackpad
    void scrollWheel(const platform::Event& event);

    // ---- page change
    void scrollToPage(int page);
    void finishScrollToPage(double targetOffset);
    void finishScrollToPage(double targetOffset, unsigned generation);
    // A page change still sliding gives the offset its target at once, so that what is built
    // from the offset now (a layout pass, a search's backup) stands on the page the slide goes to.
    // Its completion still runs. Nothing when no slide runs or a drag took over from it.
    void landRunningSlide();
    // The page shown took another number (empty pages before it went): shows `page` at once. A page
    // change still sliding ends there; its completion leaves the offset alone.
    void showPageAtOnce(int page);

    // A page change slides the pages: from its start, where the page shown changes, to its end. A
    // drag that takes over ends it, and so does a layout pass that lands it.
    bool isSliding() const { return slideTargetOffset_ && slideGeneration_ == pageChangeGeneration_; }

    bool isMouseDraggingPage() const { return swipe_.isDragging(); }
    bool isTrackpadDraggingPage() const { return swipe_.isSwiping(); }
    double mouseDragStartOffset() const { return swipe_.dragStartOffset(); }

private:
    // VNPageSwipeHost
    double pageWidth() const override;
    int pageCount() const override;
    int currentPage() const override;
    double pagesOffset() const override;
    double onScreenOffset() const override;
    void showOffset(double offset) override;
    void turnToPage(int page) override { scrollToPage(page); }
    void swipeBegins() override { ++pageChangeGeneration_; }

    std::unique_ptr<VNPagingHost> host_;
    std::weak_ptr<VNGridModel> model_;
    double scrollOffsetX_ = 0;
    VNPageSwipeTracker swipe_;
    // Counts page changes and the drags that take over from them. A page change stopped by a drag
    // still completes (saving and clearing the selection) but leaves the offset to the drag.
    unsigned pageChangeGeneration_ = 0;
    // The offset the last page change slides to, while it slides.
    std::optional<double> slideTargetOffset_;
    unsigned slideGeneration_ = 0;
};
