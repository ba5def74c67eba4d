#pragma once

#include <cstdint>

#include "overlay/model/VNLayoutTile.h"
#include "platform/ui/View.h"

// Common base of the grid's tiles, so that the overlay keeps application tiles and folder tiles in
// one flat list in grid order. It adds only what the overlay's layout notes on it: the two kinds
// say what they are through the layout-tile interface, which is also how the grid model reads them
// for saving.
class VNIconView : public platform::View, public VNLayoutTile {
public:
    explicit VNIconView(const platform::Rect& frame = {});
    ~VNIconView() override;

    // The grid's layout passes, counted over every overlay (VNOverlayView::layoutIcons): a pass
    // puts the tiles of the pages in reach in their slots at once, and the other tiles it found as
    // their pages come into reach. Here the pass that placed the tile last, and the count of passes
    // when the tile was made.
    static inline std::uint64_t layoutPasses = 0;
    std::uint64_t placedInPass = 0;
    const std::uint64_t madeInPass = layoutPasses;
};
