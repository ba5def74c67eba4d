#include "overlay/folder/VNFolderPagingController.h"

#include "overlay/folder/VNFolderIconView.h"

using platform::Point;

double VNFolderPagingController::pageWidth() const { return folder_.bounds().width(); }
int VNFolderPagingController::pageCount() const { return folder_.expandedTotalPages(); }
int VNFolderPagingController::currentPage() const { return folder_.expandedCurrentPage(); }
double VNFolderPagingController::pagesOffset() const { return folder_.expandedScrollOffsetX; }
double VNFolderPagingController::onScreenOffset() const {
    return folder_.expandedPagesContainer->presentationFrame().minX();
}

void VNFolderPagingController::showOffset(double offset) {
    folder_.expandedScrollOffsetX = offset;
    folder_.resetPagesContainer();
}

void VNFolderPagingController::turnToPage(int page) { folder_.setExpandedPage(page); }

bool VNFolderPagingController::beginPointerDrag(Point point) {
    if (!folder_.isExpanded || !folder_.bounds().contains(point)) return false;
    const auto& dots = folder_.expandedPageIndicator;
    if (!dots->isHidden() && dots->bounds().contains(dots->convertPointFrom(point, &folder_))) return false;
    if (folder_.appIconView(point)) return false;
    swipe_.press(point);
    return true;
}

void VNFolderPagingController::updatePointerDrag(double x) {
    if (!folder_.isExpanded) return;
    swipe_.drag({x, swipe_.pressLocation().y});
}

bool VNFolderPagingController::endPointerDrag() {
    if (!folder_.isExpanded) return false;
    return swipe_.release();
}

void VNFolderPagingController::handleScrollWheel(const platform::Event& event) {
    if (!folder_.isExpanded) return;
    swipe_.scroll(event);
}
