/*
 * Holds the overlay grid's tiles in flat order, the flat index at which each page starts, the page
 * shown and the page count. It also keeps an ascending list of the indices of folder tiles,
 * updated by every insert, removal, move and replacement. Each mutator first takes a snapshot,
 * changes the state, then calls notify, which tells live observers only what actually changed.
 * Saving cuts the tiles into pages by normalised starts and rewrites only pages whose tiles or
 * their layout revisions changed since the last save, then records what it wrote for the next
 * comparison.
 */
#include "overlay/model/VNGridModel.h"

#include <algorithm>
#include <cmath>

#include "catalogue/VNLayoutStorage.h"
#include "overlay/model/VNDragRules.h"
#include "overlay/views/VNIconView.h"
#include "overlay/model/VNLayoutTile.h"

// Observers, the tiles revision and the saved-page record are not among the copied members.
VNGridModel::VNGridModel(const VNGridModel& other)
    : contentViews_(other.contentViews_),
      pageBreakStarts_(other.pageBreakStarts_),
      currentPage_(other.currentPage_),
      totalPages_(other.totalPages_),
      folderIndices_(other.folderIndices_) {}

VNGridModel::VNGridModel(VNGridModel&& other) noexcept
    : contentViews_(std::move(other.contentViews_)),
      pageBreakStarts_(std::move(other.pageBreakStarts_)),
      currentPage_(other.currentPage_),
      totalPages_(other.totalPages_),
      folderIndices_(std::move(other.folderIndices_)) {}

// Takes its argument by value so copy and move assignment share one body. It compares the tile
// lists first so observers can be told whether tiles changed. Its own observers and saved record
// stay as they were.
VNGridModel& VNGridModel::operator=(VNGridModel other) {
    const Snapshot before = snapshot();
    const bool tilesChanged = contentViews_ != other.contentViews_;
    contentViews_ = std::move(other.contentViews_);
    pageBreakStarts_ = std::move(other.pageBreakStarts_);
    currentPage_ = other.currentPage_;
    totalPages_ = other.totalPages_;
    folderIndices_ = std::move(other.folderIndices_);
    notify(before, tilesChanged);
    return *this;
}

// Rebuilds the folder index from scratch in ascending order; null tiles are not folders.
void VNGridModel::indexFolders() {
    folderIndices_.clear();
    for (std::size_t i = 0; i < contentViews_.size(); ++i) {
        const auto& tile = contentViews_[i];
        if (tile && tile->layoutKind() == VNLayoutTile::LayoutKind::Folder) folderIndices_.push_back(static_cast<int>(i));
    }
}

// The removed index leaves the list, and every later folder moves down one place to follow the
// erased tile.
void VNGridModel::folderIndicesAfterRemoval(int index) {
    std::erase(folderIndices_, index);
    for (int& folder : folderIndices_) {
        if (folder > index) --folder;
    }
}

// The tile must already sit at `index`. Folders at or after it move up one place, then the new
// tile joins in sorted position if it is a folder. Folders {2,5} with a folder inserted at 5
// become {2,6}, then {2,5,6}.
void VNGridModel::folderIndicesAfterInsertion(int index) {
    for (int& folder : folderIndices_) {
        if (folder >= index) ++folder;
    }
    const auto& tile = contentViews_[static_cast<std::size_t>(index)];
    if (tile && tile->layoutKind() == VNLayoutTile::LayoutKind::Folder) {
        folderIndices_.insert(std::lower_bound(folderIndices_.begin(), folderIndices_.end(), index), index);
    }
}

void VNGridModel::addObserver(std::weak_ptr<VNGridModelObserver> observer) { observers_.push_back(std::move(observer)); }

void VNGridModel::notify(const Snapshot& before, bool tilesChanged) {
    // Compares the state against the snapshot to decide which of the three notifications to send.
    const bool pagesChanged = before.totalPages != totalPages_ || before.pageBreakStarts != pageBreakStarts_;
    const bool pageShownChanged = before.currentPage != currentPage_;
    // A changed tile count counts as a tile change even when the caller passed false, as
    // removeFromContent does.
    tilesChanged = tilesChanged || before.tileCount != contentViews_.size();
    // The revision moves even when no observer listens, because save compares it against the
    // revision recorded at the last save.
    if (tilesChanged) ++tilesRevision_;
    if (!pagesChanged && !pageShownChanged && !tilesChanged) return;
    std::erase_if(observers_, [](const auto& observer) { return observer.expired(); });
    // An observer may change the model again: each is told of the state as it is when its turn comes.
    const auto observers = observers_;
    for (const auto& weak : observers) {
        auto observer = weak.lock();
        if (!observer) continue;
        if (tilesChanged) observer->gridTilesChanged();
        // Observers get the page count from before the change so they can compare it with the new
        // one.
        if (pagesChanged) observer->gridPagesChanged(before.totalPages);
        if (pageShownChanged) observer->gridPageShownChanged();
    }
}

// Page count and page shown are left as they were. applyStoredPage or normalizePageBreaks sets
// them from the new starts afterwards.
void VNGridModel::replaceTiles(Tiles tiles, const std::vector<int>& builtPageSizes) {
    const Snapshot before = snapshot();
    contentViews_ = std::move(tiles);
    indexFolders();
    pageBreakStarts_ = VNPageModel::startsForBuiltPageSizes(builtPageSizes);
    notify(before, true);
}

void VNGridModel::applyStoredPage(std::int64_t storedPage) {
    const Snapshot before = snapshot();
    // One page per start, at least one. A stored page of 7 with three pages shows page 2, and a
    // negative one shows page 0.
    totalPages_ = std::max(static_cast<int>(pageBreakStarts_.size()), 1);
    currentPage_ = static_cast<int>(std::clamp<std::int64_t>(storedPage, 0, totalPages_ - 1));
    notify(before, false);
}

void VNGridModel::normalizePageBreaks() {
    const Snapshot before = snapshot();
    totalPages_ = VNPageModel::normalizePageBreaks(pageBreakStarts_, tileCount());
    notify(before, false);
}

void VNGridModel::shiftPageBreaks(int removedAt, int insertedAt, bool keepBoundary) {
    const Snapshot before = snapshot();
    VNPageModel::shiftPageBreaks(pageBreakStarts_, removedAt, insertedAt, keepBoundary);
    notify(before, false);
}

std::optional<int> VNGridModel::indexOf(const VNIconView* tile) const {
    for (std::size_t i = 0; i < contentViews_.size(); ++i) {
        if (contentViews_[i].get() == tile) {
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

std::optional<int> VNGridModel::removeFromContent(const VNIconView* tile) {
    const Snapshot before = snapshot();
    // VNPageModel takes the tile out and adjusts the starts. notify is passed false, and the tile
    // count then flags the change.
    auto removed = VNPageModel::removeFromContent(contentViews_, pageBreakStarts_, tile);
    if (removed) folderIndicesAfterRemoval(*removed);
    notify(before, false);
    return removed;
}

bool VNGridModel::splitOverfullPages() {
    const Snapshot before = snapshot();
    const bool appended = VNPageModel::splitOverfullPages(pageBreakStarts_, tileCount());
    // The page count follows the starts only when split pages were appended.
    if (appended) totalPages_ = static_cast<int>(pageBreakStarts_.size());
    notify(before, false);
    return appended;
}

// `from` must be a valid index. `to` is clamped against the count after the erase, so with 10
// tiles, moving 2 to 50 lands at 9, the last place. Folder indices shift for the removal, then for
// the insertion, in that order.
int VNGridModel::moveTile(int from, int to, bool keepBoundaryAsPageStart) {
    const Snapshot before = snapshot();
    auto moved = contentViews_[from];
    contentViews_.erase(contentViews_.begin() + from);
    const int target = std::clamp(to, 0, tileCount());
    contentViews_.insert(contentViews_.begin() + target, std::move(moved));
    folderIndicesAfterRemoval(from);
    folderIndicesAfterInsertion(target);
    VNPageModel::shiftPageBreaks(pageBreakStarts_, from, target, keepBoundaryAsPageStart);
    notify(before, true);
    return target;
}

int VNGridModel::moveTileToPageShown(int from) {
    const Snapshot before = snapshot();
    const int count = tileCount();
    auto moved = contentViews_[from];
    contentViews_.erase(contentViews_.begin() + from);
    // The count passed is the one before the erase; VNDragRules chooses the target in the page
    // shown and updates the starts itself.
    const int target = VNDragRules::moveToPageShown(pageBreakStarts_, count, from, currentPage_);
    contentViews_.insert(contentViews_.begin() + target, std::move(moved));
    folderIndicesAfterRemoval(from);
    folderIndicesAfterInsertion(target);
    notify(before, true);
    return target;
}

void VNGridModel::appendTile(std::shared_ptr<VNIconView> tile) {
    const Snapshot before = snapshot();
    contentViews_.push_back(std::move(tile));
    folderIndicesAfterInsertion(tileCount() - 1);
    notify(before, true);
}

void VNGridModel::replaceTile(int index, std::shared_ptr<VNIconView> tile) {
    const Snapshot before = snapshot();
    // Removing and then re-inserting the same index leaves the other folders where they were and
    // re-checks only the new tile. Folders {3,5} become {4} and then {5}, with 3 added back only
    // if the new tile is a folder.
    contentViews_[index] = std::move(tile);
    folderIndicesAfterRemoval(index);
    folderIndicesAfterInsertion(index);
    notify(before, true);
}

// The starts stay put, so every tile after `index` moves to the flat position before it, and the
// one after a page boundary slides onto the earlier page.
void VNGridModel::removeTileKeepingStarts(int index) {
    const Snapshot before = snapshot();
    contentViews_.erase(contentViews_.begin() + index);
    folderIndicesAfterRemoval(index);
    notify(before, true);
}

void VNGridModel::insertTile(int index, std::shared_ptr<VNIconView> tile) {
    const Snapshot before = snapshot();
    // Starts are not shifted here, so the tile at a page's first index is pushed onto that page.
    const int at = std::clamp(index, 0, tileCount());
    contentViews_.insert(contentViews_.begin() + at, std::move(tile));
    folderIndicesAfterInsertion(at);
    notify(before, true);
}

void VNGridModel::showResultPages(Tiles tiles, int resultCount) {
    const Snapshot before = snapshot();
    contentViews_ = std::move(tiles);
    indexFolders();
    pageBreakStarts_ = {0};
    // Pages of kPageCapacity each, cut by `resultCount` rather than the tile count. A count of
    // 2*kPageCapacity+1 gives starts {0, kPageCapacity, 2*kPageCapacity} and three pages, while 0
    // gives one empty page.
    for (int start = kPageCapacity; start < resultCount; start += kPageCapacity) pageBreakStarts_.push_back(start);
    totalPages_ = static_cast<int>(pageBreakStarts_.size());
    currentPage_ = 0;
    notify(before, true);
}

void VNGridModel::addBlankPage() {
    const Snapshot before = snapshot();
    // A start at the tile count opens an empty page after the last tile.
    pageBreakStarts_.push_back(tileCount());
    totalPages_ += 1;
    notify(before, false);
}

void VNGridModel::setCurrentPage(int page) {
    const Snapshot before = snapshot();
    currentPage_ = std::clamp(page, 0, std::max(totalPages_ - 1, 0));
    notify(before, false);
}

namespace {

// A page's tiles as a half-open range [begin, end).
struct PageBounds {
    std::size_t begin;
    std::size_t end;
};

// Page p holds the tiles from `starts[p]` up to the next start; starts below zero or below the start
// before them are raised to it.
std::vector<PageBounds> pageBounds(const std::vector<int>& starts, std::size_t count) {
    std::vector<PageBounds> bounds;
    bounds.reserve(starts.size());
    std::size_t floor = 0;
    for (std::size_t p = 0; p < starts.size(); ++p) {
        // `floor` keeps the starts non-decreasing. Starts {0,5,3} over 8 tiles give the pages
        // [0,5), [5,5) and [5,8).
        const std::size_t start = std::max(floor, static_cast<std::size_t>(std::max(starts[p], 0)));
        floor = start;
        std::size_t next = count;
        if (p + 1 < starts.size()) {
            next = std::max(start, static_cast<std::size_t>(std::max(starts[p + 1], 0)));
        }
        const std::size_t end = std::min(count, next);
        // A start past the count yields an empty range at the count, never one with begin after
        // end.
        bounds.push_back({std::min(start, end), end});
    }
    return bounds;
}

// The stored items of the tiles `begin` ... `end` of `tileAt`; tiles that name no application (and
// null entries) are left out.
template <typename TileAt>
std::vector<VNStoredItem> storedPage(std::size_t begin, std::size_t end, const TileAt& tileAt) {
    std::vector<VNStoredItem> page;
    page.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
        const VNLayoutTile* tile = tileAt(i);
        if (!tile) {
            continue;
        }
        switch (tile->layoutKind()) {
        case VNLayoutTile::LayoutKind::App:
            // An app tile without a path is not stored.
            if (auto path = tile->layoutAppPath()) {
                page.push_back(VNStoredItem::app(std::move(*path)));
            }
            break;
        case VNLayoutTile::LayoutKind::Folder: {
            std::vector<std::vector<std::string>> groups;
            for (const auto& members : tile->layoutPageGroups()) {
                std::vector<std::string> paths;
                for (const auto& member : members) {
                    // Null members are dropped, but their group is still stored, even when left
                    // empty, so the folder keeps its page count.
                    if (member) {
                        paths.push_back(*member);
                    }
                }
                groups.push_back(std::move(paths));
            }
            page.push_back(VNStoredItem::folder(std::move(groups), tile->layoutFolderName()));
            break;
        }
        case VNLayoutTile::LayoutKind::Other:
            break;
        }
    }
    return page;
}

}  // namespace

// One stored page per start, cut by the same pageBounds rules that save uses.
VNStoredPages VNGridModel::storedPages(const std::vector<const VNLayoutTile*>& tiles, const std::vector<int>& starts) {
    VNStoredPages pages;
    pages.reserve(starts.size());
    for (const auto& bounds : pageBounds(starts, tiles.size())) {
        pages.push_back(storedPage(bounds.begin, bounds.end, [&](std::size_t i) { return tiles[i]; }));
    }
    return pages;
}

// Non-owning pointers, valid only while this model still holds the tiles.
std::vector<const VNLayoutTile*> VNGridModel::layoutTiles() const {
    std::vector<const VNLayoutTile*> tiles;
    tiles.reserve(contentViews_.size());
    for (const auto& tile : contentViews_) {
        tiles.push_back(tile.get());
    }
    return tiles;
}

VNStoredPages VNGridModel::storedPages() const { return storedPages(layoutTiles(), pageBreakStarts_); }

bool VNGridModel::isSavedPageUnchanged(std::size_t page, std::size_t begin, std::size_t end, bool sameTiles) const {
    // A basis of 0 means nothing has been saved, so every page counts as changed.
    if (saved_.basis == 0 || page >= saved_.pages.size()) return false;
    const SavedPage& saved = saved_.pages[page];
    if (!sameTiles) {
        if (saved.tiles.size() != end - begin) return false;
        for (std::size_t i = 0; i < saved.tiles.size(); ++i) {
            const auto& tile = contentViews_[begin + i];
            // Two tiles count as the same when neither shared_ptr orders before the other by
            // owner, which means both share one control block. The page must hold the same tiles
            // in the same order.
            if (saved.tiles[i].owner_before(tile) || tile.owner_before(saved.tiles[i])) return false;
        }
    }
    // The same tiles: what they give may still have changed since.
    auto changedSince = [&](std::size_t i) {
        const auto& tile = contentViews_[i];
        return tile && tile->layoutRevision() > saved_.change;
    };
    // When any app tile changed after the save, every tile on the page is checked. When only
    // folders changed, just the folder slots recorded for this page are checked.
    if (VNLayoutTile::latestAppChange() > saved_.change) {
        for (std::size_t i = begin; i < end; ++i)
            if (changedSince(i)) return false;
    } else if (VNLayoutTile::latestFolderChange() > saved_.change) {
        for (int slot : saved.folders)
            if (changedSince(begin + static_cast<std::size_t>(slot))) return false;
    }
    return true;
}

VNGridModel::SavedCut VNGridModel::savedCut() const {
    // An empty page is only ever on screen for a while: the page a held tile left, the blank page an
    // edge switch added past the last, a stored one until the next normalisation. The file holds the
    // pages as that normalisation leaves them, or a save in the middle of a drag (a dismiss, the end
    // of a page turn) would bring the empty page back at the next show. The page shown is saved as
    // the page that then holds its tiles.
    SavedCut cut{pageBreakStarts_, 0};
    // The cut is normalised on a copy, so the live starts, and the empty pages they may hold
    // during a drag, stay as they are.
    VNPageModel::normalizePageBreaks(cut.starts, tileCount());
    const int lastPage = static_cast<int>(pageBreakStarts_.size()) - 1;
    // The first flat index of the page shown under the live starts. pageOf then finds which page
    // of the normalised cut holds it.
    const int shown = lastPage < 0 ? 0 : pageBreakStarts_[std::clamp(currentPage_, 0, lastPage)];
    cut.pageShown = VNPageModel::pageOf(cut.starts, shown);
    return cut;
}

// Runs from const save methods, so saved_ is written here even though the model's visible state
// does not change.
void VNGridModel::rememberSavedPages(std::uint64_t basis, std::uint64_t change, std::vector<int> starts,
                                     const std::vector<bool>* changed) const {
    const std::vector<PageBounds> bounds = pageBounds(starts, contentViews_.size());
    saved_.basis = basis;
    saved_.change = change;
    saved_.tilesRevision = tilesRevision_;
    saved_.starts = std::move(starts);
    // Resizing drops records for pages past the cut and adds blank ones for new pages.
    saved_.pages.resize(bounds.size());
    for (std::size_t p = 0; p < bounds.size(); ++p) {
        // An unchanged page keeps the record from an earlier save, which still matches it. A null
        // `changed` records every page.
        if (changed && !(*changed)[p]) continue;
        SavedPage& page = saved_.pages[p];
        page.tiles.assign(contentViews_.begin() + static_cast<std::ptrdiff_t>(bounds[p].begin),
                          contentViews_.begin() + static_cast<std::ptrdiff_t>(bounds[p].end));
        page.folders.clear();
        for (std::size_t i = bounds[p].begin; i < bounds[p].end; ++i) {
            const auto& tile = contentViews_[i];
            if (tile && tile->layoutKind() == VNLayoutTile::LayoutKind::Folder) {
                page.folders.push_back(static_cast<int>(i - bounds[p].begin));
            }
        }
    }
}

void VNGridModel::save(VNLayoutStorage& storage) const {
    // Every change numbered from here on is after this save.
    const std::uint64_t change = VNLayoutTile::latestLayoutChange();
    SavedCut cut = savedCut();
    const std::vector<PageBounds> bounds = pageBounds(cut.starts, contentViews_.size());
    // The same list of tiles cut the same way: each page holds the tiles it held.
    const bool sameTiles = saved_.basis != 0 && tilesRevision_ == saved_.tilesRevision && cut.starts == saved_.starts;
    // One flag per page of the cut; storage.savePages gets them along with the previous basis.
    std::vector<bool> changed(bounds.size());
    for (std::size_t p = 0; p < bounds.size(); ++p) {
        changed[p] = !isSavedPageUnchanged(p, bounds[p].begin, bounds[p].end, sameTiles);
    }
    const std::uint64_t basis = storage.savePages(
        saved_.basis, changed,
        [&](std::size_t p) {
            // Builds a page's stored items on demand from the live tiles under the cut's bounds.
            return storedPage(bounds[p].begin, bounds[p].end, [&](std::size_t i) { return contentViews_[i].get(); });
        },
        cut.pageShown);
    // The new basis, the change number taken before the save and the cut become the reference for
    // the next save.
    rememberSavedPages(basis, change, std::move(cut.starts), &changed);
}

// Hands every page of the cut to the storage at once. A returned basis of 0 leaves the saved
// record untouched.
void VNGridModel::prepareSave(VNLayoutStorage& storage) const {
    const std::uint64_t change = VNLayoutTile::latestLayoutChange();
    SavedCut cut = savedCut();
    const std::vector<PageBounds> bounds = pageBounds(cut.starts, contentViews_.size());
    const std::uint64_t basis = storage.preparePages(bounds.size(), [&](std::size_t p) {
        return storedPage(bounds[p].begin, bounds[p].end, [&](std::size_t i) { return contentViews_[i].get(); });
    });
    if (basis != 0) rememberSavedPages(basis, change, std::move(cut.starts), nullptr);
}

// The tiles of the page under `x` and of one page on each side. At x = 2.5 widths with five pages,
// page 2 gives pages 1 to 3. A missing page list, a zero width or a non-finite x gives all tiles.
VNPageModel::Range VNGridModel::tilesAround(double x, double pageWidth) const {
    const int lastPage = static_cast<int>(pageBreakStarts_.size()) - 1;
    if (lastPage < 0 || !(pageWidth > 0) || !std::isfinite(x)) {
        return {0, tileCount()};
    }
    const double page = std::clamp(std::floor(x / pageWidth), 0.0, static_cast<double>(lastPage));
    const int first = std::max(static_cast<int>(page) - 1, 0);
    const int last = std::min(static_cast<int>(page) + 1, lastPage);
    // The max keeps the end from falling before the begin when empty pages lie between.
    return {pageRange(first).begin, std::max(pageRange(last).end, pageRange(first).begin)};
}

std::vector<std::shared_ptr<platform::View>> VNGridModel::tilesOfPages(int first, int last) const {
    std::vector<std::shared_ptr<platform::View>> tiles;
    first = std::max(first, 0);
    // Both ends are clamped into the existing pages, and an inverted range gives no tiles.
    last = std::min(last, static_cast<int>(pageBreakStarts_.size()) - 1);
    if (first > last) return tiles;
    const int begin = pageRange(first).begin;
    const int end = std::max(pageRange(last).end, begin);
    tiles.assign(contentViews_.begin() + begin, contentViews_.begin() + end);
    return tiles;
}
