#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "catalogue/VNAppInfo.h"
#include "catalogue/VNStoredLayout.h"
#include "overlay/views/VNAppIconView.h"

class VNAppLoader;
class VNIconView;
class VNLayoutStorage;

// What a content build does when the layout file is missing, unreadable or does not decode.
enum class VNLayoutFallback {
    // The first build: the layout in memory, reconciled, else the first-use layout as it is.
    memoryThenFirstUse,
    // The rebuild on an application change: nothing, the grid stays as it is.
    none,
    // The refresh on re-show: the layout in memory, reconciled, else nothing (the view then keeps
    // and saves the tiles on screen).
    memory,
};

// The tiles a stored arrangement makes, with the number made for each stored page.
struct VNBuiltViews {
    std::vector<std::shared_ptr<VNIconView>> views;
    std::vector<int> pageSizes;
};

// The catalogue side of every content build: scan the applications, read the stored arrangement,
// bring it in line with the scan, save it, and make its tiles. Main thread only.
class VNArrangement {
public:
    // Over the shared loader and layout store, looked up at each call.
    static VNArrangement shared();

    VNArrangement(VNAppLoader& loader, VNLayoutStorage& storage);

    VNAppLoader& loader() const { return loader_; }
    VNLayoutStorage& storage() const { return storage_; }

    // Scans afresh and returns the applications found.
    const std::vector<VNAppInfo>& loadApps();

    // The arrangement to show, reconciled with `apps` and saved (its own current page is written),
    // or nothing when the file failed and `fallback` has nothing to offer.
    std::optional<VNStoredLayout> arrangedLayout(const std::vector<VNAppInfo>& apps, VNLayoutFallback fallback);

    // Tiles for a stored arrangement, in item order; items whose application is not in `apps` make
    // no tile, while a folder item always makes a folder tile (with one empty page at least). The
    // application tiles make their looks as `look` says.
    static VNBuiltViews makeViews(const VNStoredPages& pages, const std::vector<VNAppInfo>& apps,
                                  VNAppIconView::Look look = VNAppIconView::Look::now);

private:
    VNAppLoader& loader_;
    VNLayoutStorage& storage_;
};
