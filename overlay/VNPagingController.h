#pragma once

#include <memory>
#include <optional>

#include "overlay/VNDefine.h"
#include "platform/base/Geometry.h"
#include "platform/ui/Event.h"

class VNOverlayView;

// Pages the grid: by dragging with the mouse, by the scroll wheel (one page a notch) and by
// two-finger trackpad scrolling (the pages follow the fingers with a growing resistance and snap on
// release), and the animated page change every other part of the grid asks for. While a drag,
// wheel or trackpad movement runs, the page shown keeps its value; only a page change and a layout
// pass change it.
class VNPagingController {
public:
    static constexpr double pageDragThreshold = kDragThreshold;
    static constexpr double pageSwitchDistanceThreshold = 80;
    static constexpr double pageSwitchInterval = 0.18;
    static constexpr double edgeDampingFactor = 0.25;
    static constexpr double trackpadDragSwitchThreshold = 70;
    static constexpr double trackpadNonLinearFactor = 220;
    static constexpr double wheelPageSwitchThreshold = 0.1;

    explicit VNPagingController(std::weak_ptr<VNOverlayView> view);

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
    // A page change still sliding gives `scrollOffsetX` its target at once, so that what is built
    // from the offset now (a layout pass, a search's backup) stands on the page the slide goes to.
    // Its completion still runs. Nothing when no slide runs or a drag took over from it.
    void landRunningSlide();

    bool isMouseDraggingPage = false;
    platform::Point mouseDragStartLocation;
    double mouseDragStartOffset = 0;
    double lastScrollPageSwitchTime = 0;
    double trackpadGestureStartOffset = 0;
    double trackpadAccumulatedDelta = 0;
    bool isTrackpadDraggingPage = false;

private:
    // The offset with the rubber band past the first and the last page.
    double rubberBanded(double offset, double factor) const;
    void moveTo(double offset);
    double onScreenOffset() const;

    std::weak_ptr<VNOverlayView> view_;
    // Counts page changes and the drags that take over from them. A page change stopped by a drag
    // still completes (saving and clearing the selection) but leaves the offset to the drag.
    unsigned pageChangeGeneration_ = 0;
    // The offset the last page change slides to, while it slides.
    std::optional<double> slideTargetOffset_;
    unsigned slideGeneration_ = 0;
};
