/*
 * Works out, for one overlay view size, the tile side and where the grid's slots, top bar, page
 * indicator and pages container sit. The constructor fixes the grid's top and left edges once from
 * the size and side. Every slot is then placed from those two edges, shifted by one whole view
 * width per page. The static helpers size tiles from the view alone. clampedPosition keeps a
 * scroll offset within the pages and snaps it to the nearest page.
 */
#include "overlay/model/VNGridGeometry.h"

#include <algorithm>
#include <cmath>

#include "overlay/model/VNPageModel.h"

using platform::Point;
using platform::Rect;
using platform::Size;

namespace {
// Width the tiles cannot use: both side margins plus the gaps between neighbouring columns.
constexpr double kHorizontalFixed = kGridSideMargins + (kGridColumns - 1) * kGridGap;
constexpr double kRowBlockGaps = (kGridRows - 1) * kGridGap;
// Height the tiles cannot use: the top bar with its inset and gap, the bottom band and the gaps
// between rows.
constexpr double kVerticalFixed =
    kTopBarTopInset + kTopBarHeight + kTopBarGridGap + kBottomBandHeight + kRowBlockGaps;
constexpr double kAboveGrid = kTopBarTopInset + kTopBarHeight + kTopBarGridGap;
}  // namespace

VNGridGeometry::VNGridGeometry(Size bounds, double side) : bounds_(bounds), side_(side) {
    double gridHeight = kGridRows * side + kRowBlockGaps;
    double usableTop = bounds.height - kAboveGrid;
    // The grid's centre lands halfway up the space between the bottom band and the area above the
    // grid, then rises by kGridRaise; the max with 0 keeps a view shorter than the band from
    // pushing it below.
    double centred = (gridHeight + std::max(usableTop - kBottomBandHeight, 0.0)) / 2 + kBottomBandHeight + kGridRaise;
    // The grid's bottom edge stays on or above the bottom band, and its top edge stays at or below
    // the area kept above the grid; the top limit wins when the two clash.
    top_ = std::min(std::max(gridHeight + kBottomBandHeight, centred), usableTop);
    left_ = (bounds.width - (kGridColumns * side + (kGridColumns - 1) * kGridGap)) / 2;
}

double VNGridGeometry::tileSide(Size bounds) {
    // The side that still fits the row across the width and the column down the height; the
    // smaller one wins before clamping.
    double byWidth = (bounds.width - kHorizontalFixed) / kGridColumns;
    double byHeight = (bounds.height - kVerticalFixed) / kGridRows;
    return std::clamp(std::min(byWidth, byHeight), kNormalIconSideMin, kNormalIconSideMax);
}

bool VNGridGeometry::updateLayoutMetrics(VNLayoutMetrics& metrics, Size bounds) {
    // A view not yet sized keeps the last side, so tiles never collapse to nothing.
    if (!(bounds.width > 0) || !(bounds.height > 0) || bounds == metrics.lastBoundsSize) {
        return false;
    }
    metrics.lastBoundsSize = bounds;
    metrics.normalIconSide = tileSide(bounds);
    return true;
}

Rect VNGridGeometry::pageIndicatorFrame(Size bounds) {
    return {0, kPageIndicatorY, bounds.width, kPageIndicatorHeight};
}

Rect VNGridGeometry::topBarFrame(Size bounds) {
    return {0, bounds.height - kTopBarHeight - kTopBarTopInset, bounds.width, kTopBarHeight};
}

Point VNGridGeometry::slotOrigin(int page, int indexInPage) const {
    int row = indexInPage / kGridColumns;
    int column = indexInPage % kGridColumns;
    double x = left_ + page * bounds_.width + column * (side_ + kGridGap);
    // y grows upwards, so a row's lower edge lies one side below its top edge. Index 9 with seven
    // columns is row 1, column 2, with y = top_ - 2*side_ - kGridGap.
    double y = top_ - (row + 1) * side_ - row * kGridGap;
    return {x, y};
}

Rect VNGridGeometry::slotFrame(int page, int indexInPage, bool isFolder) const {
    Point origin = slotOrigin(page, indexInPage);
    if (!isFolder) {
        return {origin.x, origin.y, side_, side_};
    }
    // A folder tile takes kFolderSideRatio of the slot side, and the inset splits the leftover
    // evenly on both sides.
    double f = folderSide(side_);
    double inset = (side_ - f) / 2;
    return {origin.x + inset, origin.y + inset, f, f};
}

Rect VNGridGeometry::slotFrame(const std::vector<int>& starts, int index, bool isFolder) const {
    return slotFrame(VNPageModel::pageOf(starts, index), VNPageModel::indexWithinPage(starts, index), isFolder);
}

Rect VNGridGeometry::pagesContainerFrame(double scrollOffsetX, int totalPages) const {
    return {scrollOffsetX, 0, bounds_.width * std::max(totalPages, 1), bounds_.height};
}

VNGridGeometry::PagePosition VNGridGeometry::clampedPosition(double scrollOffsetX, int totalPages) const {
    // The floor of 1 keeps the page division finite while the view has no width yet.
    double pageWidth = std::max(bounds_.width, 1.0);
    // Later pages lie to the right, so the content scrolls left to show them. With three pages the
    // offset stays between -2 widths and 0.
    double lowest = -std::max(totalPages - 1, 0) * pageWidth;
    PagePosition position;
    position.scrollOffsetX = std::clamp(scrollOffsetX, lowest, 0.0);
    // std::round rounds halves away from zero, which is the snapping wanted here.
    int page = static_cast<int>(std::round(-position.scrollOffsetX / pageWidth));
    position.currentPage = std::clamp(page, 0, std::max(totalPages - 1, 0));
    return position;
}
