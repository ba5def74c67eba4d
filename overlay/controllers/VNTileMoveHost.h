#pragma once

#include <memory>
#include <vector>

#include "overlay/model/VNGridGeometry.h"

class VNFolderIconView;
class VNGridModel;

namespace platform {
class View;
}

// What the controllers that move the grid's tiles under a drag (the drag itself and the folder
// drops) ask of the grid they move them in.
class VNTileMoveHost {
public:
    virtual ~VNTileMoveHost() = default;
    // The overlay's own view: a lifted tile floats in it above the pages, and points come in its
    // coordinates. Null once the overlay is gone.
    virtual std::shared_ptr<platform::View> surface() const = 0;
    // All pages side by side, inside the surface.
    virtual std::shared_ptr<platform::View> pagesContainer() const = 0;
    // The open folder over the grid, if any.
    virtual std::shared_ptr<VNFolderIconView> expandedFolder() const = 0;
    // Every open folder of the grid in grid order (one at most but for a moment).
    virtual std::vector<std::shared_ptr<VNFolderIconView>> expandedFolders() const = 0;
    // The grid's geometry for the surface's size, its tile side brought up to date first.
    virtual VNGridGeometry geometry() const = 0;
    // Drops empty pages and starts past the last tile, turns back from a page that went and
    // updates the page dots.
    virtual void normalizePageBreaks() = 0;
    // Hands the overflow of full pages on, widening the pages when a page was added for it.
    virtual void splitOverfullPages() = 0;
    // Writes the grid as shown, unless a search shows its results in its place.
    virtual void saveUnlessSearching() = 0;
};

// The grid a tile moves in: the host's surface and the model, both alive, or neither.
struct VNTileMoveGrid {
    VNTileMoveGrid(const VNTileMoveHost& host, const std::weak_ptr<VNGridModel>& model)
        : surface(host.surface()), model(model.lock()) {}
    explicit operator bool() const { return surface && model; }

    std::shared_ptr<platform::View> surface;
    std::shared_ptr<VNGridModel> model;
};
