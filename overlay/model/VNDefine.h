#pragma once

#include "catalogue/VNStoredLayout.h"
#include "platform/base/Geometry.h"

// Numbers of the overlay grid, shared by the grid, its tiles, the folders and the search results.

inline constexpr int kGridColumns = 7;
inline constexpr int kGridRows = 5;
static_assert(kGridColumns * kGridRows == kPageCapacity, "a grid page shows every item of a stored page");

// A press moves this far, in points, before it counts as a drag, of a tile or of the pages.
inline constexpr double kDragThreshold = 6.0;
// A page change of the grid slides this long.
inline constexpr double kPageAnimationDuration = 0.3;
// The overlay's opening runs in a transaction this long.
inline constexpr double kOverlayShowDuration = 0.3;
// Frames closer than this in every edge and size are the same frame (of a screen or a window).
inline constexpr double kFrameTolerance = 1.0;
// A reveal progress or a window alpha at or below this counts as nothing: the overlay is hidden.
inline constexpr double kProgressEpsilon = 0.0001;

// Tile side at program start and the largest the grid ever uses; the smallest keeps a tiny
// window usable rather than collapsing the grid.
inline constexpr double kNormalIconSideMax = 112.0;
inline constexpr double kNormalIconSideMin = 8.0;

// Fixed parts of the grid layout, in points.
inline constexpr double kGridSideMargins = 40.0;   // left and right margins together
inline constexpr double kGridGap = 60.0;           // between columns and between rows
inline constexpr double kTopBarTopInset = 42.0;    // above the top bar
inline constexpr double kTopBarHeight = 56.0;
inline constexpr double kTopBarGridGap = 20.0;     // between the top bar and the usable grid area
inline constexpr double kBottomBandHeight = 124.0; // kept free for the page dots and the labels
inline constexpr double kGridRaise = 16.0;         // the centred rows sit this much higher
inline constexpr double kFolderSideRatio = 49.0 / 60.0;

inline constexpr double kPageIndicatorY = 24.0;
inline constexpr double kPageIndicatorHeight = 16.0;

// Process-wide layout numbers: the side of a full-size grid tile and the view size for which it
// was last computed. Only the grid's metrics update writes them; tiles and folders read the side.
class VNLayoutMetrics {
public:
    static VNLayoutMetrics& shared();
    // Puts the shared numbers back to their program-start values.
    static void resetSharedForTesting();

    double normalIconSide = kNormalIconSideMax;
    platform::Size lastBoundsSize{};
};
