#pragma once

#include <memory>
#include <optional>

#include "platform/base/Geometry.h"

class VNAppIconView;
class VNIconView;

// The drag under way as the folder drops see it: the tile it holds, and the hand-overs when that
// tile goes into an open folder or comes out of one.
class VNDragSession {
public:
    virtual ~VNDragSession() = default;
    // The tile of the drag under way; null between drags.
    virtual std::shared_ptr<VNIconView> draggedTile() const = 0;
    // A tile is held under the pointer.
    virtual bool isDragging() const = 0;
    // The member of an open folder the drag holds; null while it holds a tile of the grid.
    virtual std::shared_ptr<VNAppIconView> draggedFolderMember() const = 0;
    // Where the pointer holds the tile, from the tile's origin.
    virtual platform::Point grabOffset() const = 0;

    // The tile is dragged on as a member of the open folder it went into, held `grabOffset` from its
    // origin in the surface; the grid's reorder and edge timer end.
    virtual void continueDragInFolder(const std::shared_ptr<VNAppIconView>& member, platform::Point grabOffset) = 0;
    // A member taken out of its folder is dragged on as a tile of the grid, floating in the surface
    // `grabOffset` from its origin; it reorders from `index` (nothing: it is in no place of the grid).
    virtual void continueDragFromFolder(const std::shared_ptr<VNAppIconView>& tile, platform::Point grabOffset,
                                        std::optional<int> index) = 0;

    // Slides the tiles to their slots, all but `excluded`.
    virtual void animateGridRelayout(const VNIconView* excluded) = 0;
    virtual void resetReorderState() = 0;
};
