#pragma once

#include "overlay/model/VNLayoutTile.h"
#include "platform/ui/View.h"

// Common base of the grid's tiles, so that the overlay keeps application tiles and folder tiles in
// one flat list in grid order. It adds nothing of its own: the two kinds say what they are through
// the layout-tile interface, which is also how the grid model reads them for saving.
class VNIconView : public platform::View, public VNLayoutTile {
public:
    explicit VNIconView(const platform::Rect& frame = {});
    ~VNIconView() override;
};
