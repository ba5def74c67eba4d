#pragma once

#include <vector>

#include "overlay/model/VNDefine.h"
#include "platform/base/Geometry.h"

// Where the grid puts things inside an overlay view of a given size. Pages lie side by side, each
// one view width wide; within a page the seven columns are centred and the five rows are centred
// between the bottom band and the top bar, then raised a little. Row 0 is the top row (y grows
// upwards).
class VNGridGeometry {
public:
    // `bounds` is the overlay view's size, `side` the full-size tile side in use.
    VNGridGeometry(platform::Size bounds, double side);

    // Recomputes the tile side for a view size; a zero-sized view or the size of the last call
    // leaves the metrics alone. Returns true when the metrics were written.
    static bool updateLayoutMetrics(VNLayoutMetrics& metrics, platform::Size bounds);
    // The clamped tile side for a view size (positive width and height).
    static double tileSide(platform::Size bounds);
    static double folderSide(double side) { return side * kFolderSideRatio; }

    static platform::Rect pageIndicatorFrame(platform::Size bounds);
    static platform::Rect topBarFrame(platform::Size bounds);

    double side() const { return side_; }
    // Top edge of the grid's first row and left edge of its first column on page 0.
    double top() const { return top_; }
    double leftEdge() const { return left_; }

    // Lower-left corner of the full-size slot `indexInPage` of page `page`, in the coordinates of
    // the pages container.
    platform::Point slotOrigin(int page, int indexInPage) const;
    // A full-size tile fills its slot; a folder tile is smaller and centred in it.
    platform::Rect slotFrame(int page, int indexInPage, bool isFolder) const;
    // The slot of flat index `index` under the given page starts.
    platform::Rect slotFrame(const std::vector<int>& starts, int index, bool isFolder) const;

    platform::Rect pagesContainerFrame(double scrollOffsetX, int totalPages) const;

    // The scroll position pulled back within the existing pages and the page it shows (nearest
    // page, halves away from zero).
    struct PagePosition {
        double scrollOffsetX = 0;
        int currentPage = 0;
    };
    PagePosition clampedPosition(double scrollOffsetX, int totalPages) const;

private:
    platform::Size bounds_;
    double side_;
    double top_;
    double left_;
};
