/*
 * Implements the swipe host for an open folder: the tracker takes the page width from the box's
 * bounds, the page count and current page from the shared pages model, and the offsets from the
 * folder, and it shows offsets or turns pages through the folder. Drags and scrolls reach the
 * tracker only while the folder is open.
 */
#include "overlay/folder/VNFolderPagingController.h"

#include "platform/ui/View.h"

using platform::Point;

double VNFolderPagingController::pageWidth() const { return folder_.box().bounds().width(); }
int VNFolderPagingController::pageCount() const { return pages_.totalPages(); }
int VNFolderPagingController::currentPage() const { return pages_.currentPage(); }
double VNFolderPagingController::pagesOffset() const { return folder_.pagesOffset(); }
double VNFolderPagingController::onScreenOffset() const { return folder_.pagesView().presentationFrame().minX(); }

void VNFolderPagingController::showOffset(double offset) {
    folder_.setPagesOffset(offset);
    folder_.resetPagesContainer();
}

void VNFolderPagingController::turnToPage(int page) { folder_.setExpandedPage(page); }

bool VNFolderPagingController::beginPointerDrag(Point point) {
    if (!folder_.isOpen() || !folder_.box().bounds().contains(point)) return false;
    // A press on the page dots or on a member is left to those, so it starts no page drag.
    if (folder_.pressIsOnDotsOrMember(point)) return false;
    swipe_.press(point);
    return true;
}

void VNFolderPagingController::updatePointerDrag(double x) {
    if (!folder_.isOpen()) return;
    // Only x follows the pointer; the press's y is kept, so the tracker sees a purely horizontal
    // drag.
    swipe_.drag({x, swipe_.pressLocation().y});
}

bool VNFolderPagingController::endPointerDrag() {
    if (!folder_.isOpen()) return false;
    return swipe_.release();
}

void VNFolderPagingController::handleScrollWheel(const platform::Event& event) {
    if (!folder_.isOpen()) return;
    swipe_.scroll(event);
}
