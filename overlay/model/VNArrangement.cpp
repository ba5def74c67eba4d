/*
 * Builds the overlay's content from the catalogue. It scans the applications through the loader
 * and picks a stored layout: the file if it loads, otherwise, depending on the fallback, the
 * layout held in memory or a first-use layout. That layout is reconciled with the scan and saved,
 * and makeViews then turns its pages into app and folder tiles. makeViews should get the same app
 * list that arrangedLayout reconciled against, because tiles are made only for paths found in that
 * list.
 */
#include "overlay/model/VNArrangement.h"

#include <string>
#include <unordered_map>

#include "catalogue/VNAppLoader.h"
#include "catalogue/VNLayoutStorage.h"
#include "overlay/views/VNAppIconView.h"
#include "overlay/folder/VNFolderIconView.h"

// Each call makes a new arrangement over whatever the loader's and the store's shared() return at
// that moment. It holds references to them, not copies.
VNArrangement VNArrangement::shared() { return VNArrangement(VNAppLoader::shared(), VNLayoutStorage::shared()); }

VNArrangement::VNArrangement(VNAppLoader& loader, VNLayoutStorage& storage) : loader_(loader), storage_(storage) {}

const std::vector<VNAppInfo>& VNArrangement::loadApps() {
    // The result refers to the loader's own list rather than a copy, so it shows any later change
    // to that list.
    loader_.loadApps();
    return loader_.apps;
}

std::optional<VNStoredLayout> VNArrangement::arrangedLayout(const std::vector<VNAppInfo>& apps,
                                                            VNLayoutFallback fallback) {
    std::optional<VNStoredLayout> arrangement;
    // A file that loads is reconciled with the scan whatever the fallback is. The fallback matters
    // only when loadLayout gives nothing.
    if (auto stored = storage_.loadLayout()) {
        arrangement = storage_.reconcile(stored->pages, stored->currentPage, apps, loader_.unavailableSearchPaths);
    } else if (fallback != VNLayoutFallback::none && storage_.memoryLayout) {
        // A copy: the reconciliation's save replaces the layout in memory.
        const VNStoredLayout memory = *storage_.memoryLayout;
        arrangement = storage_.reconcile(memory.pages, memory.currentPage, apps, loader_.unavailableSearchPaths);
    } else if (fallback == VNLayoutFallback::memoryThenFirstUse) {
        // This is reached only with memoryThenFirstUse when there is neither a file nor a layout
        // in memory. The first-use layout is made straight from `apps`, so it is not reconciled.
        arrangement = storage_.makeInitialLayout(apps);
    }
    // When no arrangement was found nothing is saved, and the stored layout is left as it is.
    if (arrangement) {
        storage_.saveUnlessUnchanged(arrangement->pages, arrangement->currentPage);
    }
    return arrangement;
}

VNBuiltViews VNArrangement::makeViews(const VNStoredPages& pages, const std::vector<VNAppInfo>& apps,
                                      VNAppIconView::Look look) {
    // Indexes the scan by path so that each item is looked up in constant time. If two apps share
    // a path, emplace keeps the first one.
    std::unordered_map<std::string, const VNAppInfo*> byPath;
    byPath.reserve(apps.size());
    for (const auto& app : apps) {
        byPath.emplace(app.path, &app);
    }
    // Returns null for a path that is not in the scan, which quietly drops that item. Every call
    // makes a new tile, so a path listed twice gives two tiles.
    auto makeAppTile = [&byPath, look](const std::string& path) -> std::shared_ptr<VNAppIconView> {
        auto found = byPath.find(path);
        if (found == byPath.end()) {
            return nullptr;
        }
        auto tile = VNAppIconView::create({}, look);
        tile->configure(*found->second);
        return tile;
    };

    VNBuiltViews built;
    built.pageSizes.reserve(pages.size());
    for (const auto& page : pages) {
        // The views count before this page, so that the page's size is only the tiles it added
        // after missing apps were dropped.
        std::size_t before = built.views.size();
        for (const auto& item : page) {
            if (item.isApp()) {
                if (auto tile = makeAppTile(item.path)) {
                    built.views.push_back(std::move(tile));
                }
                continue;
            }
            // A folder item always gives a folder tile, even when none of its members are found.
            auto folder = VNFolderIconView::create();
            folder->setFolderName(item.name);
            VNFolderIconView::PageModel::Pages pages;
            for (const auto& group : item.pageGroups) {
                std::vector<std::shared_ptr<VNAppIconView>> members;
                for (const auto& path : group) {
                    if (auto tile = makeAppTile(path)) {
                        members.push_back(std::move(tile));
                    }
                }
                // A group whose apps are all missing is dropped, and the groups after it each move
                // up one page.
                if (!members.empty()) {
                    pages.push_back(std::move(members));
                }
            }
            // A folder left with no groups gets one empty page, so its page list is never empty.
            if (pages.empty()) {
                pages.emplace_back();
            }
            folder->setPageGroups(std::move(pages));
            folder->removeTrailingEmptyPages();
            built.views.push_back(std::move(folder));
        }
        // Example: a stored page of three apps and one folder, with one app missing, records a
        // size of 3.
        built.pageSizes.push_back(static_cast<int>(built.views.size() - before));
    }
    return built;
}
