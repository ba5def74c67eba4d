#pragma once

#include <memory>

#include "overlay/controllers/VNPageSwipeTracker.h"
#include "overlay/folder/VNOpenFolderHost.h"
#include "overlay/model/VNFolderPageModel.h"
#include "platform/base/Geometry.h"
#include "platform/ui/Event.h"

class VNAppIconView;

// Paging an open folder by pointer drag, scroll wheel and trackpad, through the page swipe tracker
// with the grid's numbers. The pages follow the pointer from the press on (a quarter of the way past
// the first and last page) and snap to a page on release; a wheel notch turns one page at most
// every 0.18 s; a trackpad swipe follows the fingers ever less as it grows and snaps when the
// fingers lift.
class VNFolderPagingController : private VNPageSwipeHost {
public:
    static constexpr VNPageSwipeNumbers kSwipeNumbers{};

    using PageModel = VNFolderPageModel<std::shared_ptr<VNAppIconView>>;

    VNFolderPagingController(VNOpenFolderHost& folder, const PageModel& pages)
        : folder_(folder), pages_(pages), swipe_(*this, kSwipeNumbers) {}

    // Points in the folder's coordinates. False when the press is meant for something else.
    bool beginPointerDrag(platform::Point point);
    void updatePointerDrag(double x);
    bool endPointerDrag();
    void handleScrollWheel(const platform::Event& event);
    // Back to rest, as when the folder closes.
    void reset() { swipe_.reset(); }

    bool isPointerDraggingExpandedPages() const { return swipe_.isPressed(); }
    bool isTrackpadDraggingExpandedPages() const { return swipe_.isSwiping(); }

private:
    // VNPageSwipeHost
    double pageWidth() const override;
    int pageCount() const override;
    int currentPage() const override;
    double pagesOffset() const override;
    double onScreenOffset() const override;
    void showOffset(double offset) override;
    void turnToPage(int page) override;

    VNOpenFolderHost& folder_;
    const PageModel& pages_;
    VNPageSwipeTracker swipe_;
};
