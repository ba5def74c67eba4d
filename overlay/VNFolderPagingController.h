#pragma once

#include "platform/base/Geometry.h"
#include "platform/ui/Event.h"

class VNFolderIconView;

// Paging an open folder by pointer drag, scroll wheel and trackpad. The pages follow the pointer
// (a quarter of the way past the first and last page) and snap to a page on release; a wheel notch
// turns one page at most every 0.18 s; a trackpad swipe follows the fingers ever less as it grows
// and snaps when the fingers lift. The thresholds are those of the grid's own paging.
class VNFolderPagingController {
public:
    explicit VNFolderPagingController(VNFolderIconView& folder) : folder_(folder) {}

    // Points in the folder's coordinates. False when the press is meant for something else.
    bool beginPointerDrag(platform::Point point);
    void updatePointerDrag(double x);
    bool endPointerDrag();
    void handleScrollWheel(const platform::Event& event);
    // Back to rest, as when the folder closes.
    void reset();

    bool isPointerDraggingExpandedPages = false;
    platform::Point pointerDragStartLocation;
    double pointerDragStartOffset = 0;
    double expandedLastScrollPageSwitchTime = 0;
    double trackpadGestureStartOffset = 0;
    double trackpadAccumulatedDelta = 0;
    bool isTrackpadDraggingExpandedPages = false;

private:
    double damped(double offset) const;
    // The page a release `moved` points from where it started goes to.
    int snapTarget(double moved, double threshold) const;
    void showOffset(double offset);

    VNFolderIconView& folder_;
};
