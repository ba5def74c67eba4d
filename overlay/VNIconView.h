#pragma once

#include "catalogue/VNLayoutTile.h"
#include "platform/ui/View.h"

// Common base of the grid's tiles, so that the overlay keeps application tiles and folder tiles in
// one flat list in grid order. It adds nothing of its own: the two kinds say what they are through
// the layout-tile interface, which is also how the layout store reads them.
class VNIconView : public platform::View, public VNLayoutTile {
public:
    explicit VNIconView(const platform::Rect& frame = {});
    ~VNIconView() override;
};
