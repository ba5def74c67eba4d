#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "catalogue/VNStoredLayout.h"
#include "overlay/model/VNPageModel.h"

namespace platform {
class View;
}

class VNIconView;
class VNLayoutStorage;
class VNLayoutTile;

// Follows a grid model's changes; each is told once the operation that made it is complete.
class VNGridModelObserver {
public:
    virtual ~VNGridModelObserver() = default;
    // The page starts or the page count changed; the count they had before.
    virtual void gridPagesChanged(int previousPageCount) {}
    // `currentPage` changed.
    virtual void gridPageShownChanged() {}
    // Tiles came, went, moved or were replaced.
    virtual void gridTilesChanged() {}
};

// The grid's arrangement, apart from how it looks: every tile of every page in one flat list in grid
// order, where each page begins, the page shown and the page count. The tiles are held as items
// only; the model never places, shows or draws them, so the view, its controllers and tests share
// one set of rules. The page-start rules themselves are VNPageModel's; the model applies them to its
// own lists and keeps `totalPages` in step.
//
// Controllers that act on the grid hold the model weakly (it is owned by the overlay view). The views
// that show the grid follow it as observers.
class VNGridModel {
public:
    using Tiles = std::vector<std::shared_ptr<VNIconView>>;

    VNGridModel() = default;
    // A copy has the grid's state and no observers.
    VNGridModel(const VNGridModel& other);
    VNGridModel(VNGridModel&& other) noexcept;
    // Takes the other grid's state whole; the observers stay and are told what changed.
    VNGridModel& operator=(VNGridModel other);

    // Observers are held weakly; one that has gone is dropped.
    void addObserver(std::weak_ptr<VNGridModelObserver> observer);

    // Every tile of every page, in grid order.
    const Tiles& contentViews() const { return contentViews_; }
    // Index in `contentViews` of the first tile of each page; never decreasing.
    const std::vector<int>& pageBreakStarts() const { return pageBreakStarts_; }
    const int& currentPage() const { return currentPage_; }
    // At least 1.
    const int& totalPages() const { return totalPages_; }

    int tileCount() const { return static_cast<int>(contentViews_.size()); }
    // Changes whenever the tiles change (as the observers are told): what is derived from the list
    // of tiles holds until then.
    std::uint64_t tilesRevision() const { return tilesRevision_; }
    // The indices in `contentViews` of the folder tiles, ascending; kept up by every operation, so
    // asking costs nothing however many tiles the grid has.
    const std::vector<int>& folderIndices() const { return folderIndices_; }
    // The index of `tile` in `contentViews`, found by identity.
    std::optional<int> indexOf(const VNIconView* tile) const;

    // Takes the tiles of a content build; each page starts where the tiles made for the stored pages
    // before it end, so an item that made no tile moves no tile onto the page before.
    void replaceTiles(Tiles tiles, const std::vector<int>& builtPageSizes);
    // Sets the page count from the starts and shows the stored page, kept within the pages.
    void applyStoredPage(std::int64_t storedPage);
    // Search results: `resultCount` results 35 to a page from page 0, of which the first
    // `tiles.size()` have tiles; page 0 shown.
    void showResultPages(Tiles tiles, int resultCount);

    // ---- page starts (the rules of VNPageModel on this grid)

    // Drops empty pages and starts past the last tile; sets `totalPages`. The page shown is left for
    // the caller, which scrolls when it no longer exists.
    void normalizePageBreaks();
    void shiftPageBreaks(int removedAt, int insertedAt, bool keepBoundary);
    // Takes the tile out by identity and lowers the later starts; its former index, or nothing.
    std::optional<int> removeFromContent(const VNIconView* tile);
    // Cascades the overflow of full pages to the end; true (and `totalPages` updated) when a page was
    // appended for it.
    bool splitOverfullPages();

    // ---- tile operations (overfull pages are the caller's to split)

    // Moves the tile at `from` to `to` (an index once it has left its place, kept within the tiles)
    // and shifts the starts as VNPageModel::shiftPageBreaks does; the index it went to.
    int moveTile(int from, int to, bool keepBoundaryAsPageStart);
    // Moves the tile at `from`, which belongs to another page than the one shown, to the end of the
    // page shown (VNDragRules::moveToPageShown); the index it went to.
    int moveTileToPageShown(int from);
    // Adds a tile after the last one, on the last page.
    void appendTile(std::shared_ptr<VNIconView> tile);
    // Puts `tile` in the place of the tile at `index`; the starts stay.
    void replaceTile(int index, std::shared_ptr<VNIconView> tile);
    // Takes out the tile at `index` without lowering the later starts (a normalisation follows).
    void removeTileKeepingStarts(int index);
    // Puts `tile` in at `index`, the starts staying where they are.
    void insertTile(int index, std::shared_ptr<VNIconView> tile);
    // One empty page after the last.
    void addBlankPage();
    // Shows `page`, kept within the pages.
    void setCurrentPage(int page);

    int pageOf(int index) const { return VNPageModel::pageOf(pageBreakStarts_, index); }
    int indexWithinPage(int index) const { return VNPageModel::indexWithinPage(pageBreakStarts_, index); }
    VNPageModel::Range pageRange(int page) const { return VNPageModel::pageRange(pageBreakStarts_, page, tileCount()); }
    // The tiles of the page at `x` of the pages lying side by side `pageWidth` wide, and of the page
    // on either side: the only ones that can lie under a tile held there.
    VNPageModel::Range tilesAround(double x, double pageWidth) const;
    // The tiles of the pages `first` ... `last` (kept within the pages), in grid order.
    std::vector<std::shared_ptr<platform::View>> tilesOfPages(int first, int last) const;

    // ---- stored pages

    // Page p holds the tiles from `starts[p]` up to the next start. Starts below zero or below the
    // start before them are raised to it, so no tile is stored twice; tiles that name no application
    // (and null entries) are left out, and a page may come out empty.
    static VNStoredPages storedPages(const std::vector<const VNLayoutTile*>& tiles, const std::vector<int>& starts);
    VNStoredPages storedPages() const;
    // Writes the grid as shown, with the page shown, through the layout store, without its empty
    // pages. Only the pages whose tiles changed since this grid's last save are made again; the
    // others are written as that save encoded them (VNLayoutStorage::savePages).
    void save(VNLayoutStorage& storage) const;
    // Readies what the next save keeps, without saving, when the layout the store holds in memory is
    // the grid's (as after a content build): that save then encodes only what changed after this.
    void prepareSave(VNLayoutStorage& storage) const;

private:
    // What the observers are told about: the state before an operation, compared with the state after.
    struct Snapshot {
        std::vector<int> pageBreakStarts;
        int totalPages;
        int currentPage;
        std::size_t tileCount;
    };
    Snapshot snapshot() const { return {pageBreakStarts_, totalPages_, currentPage_, contentViews_.size()}; }
    // Tells the observers what differs from `before`; the tiles when `tilesChanged` says so.
    void notify(const Snapshot& before, bool tilesChanged);
    std::vector<const VNLayoutTile*> layoutTiles() const;
    // Keep `folderIndices_` in step with `contentViews_`: read again whole, or after one tile left
    // the list at `index` or entered it there.
    void indexFolders();
    void folderIndicesAfterRemoval(int index);
    void folderIndicesAfterInsertion(int index);

    // What the last save wrote, page by page: which tiles stood on each page (held weakly, so a tile
    // made later never passes for one that is gone) and which of them were folders.
    struct SavedPage {
        std::vector<std::weak_ptr<VNIconView>> tiles;
        std::vector<int> folders;
    };
    struct Saved {
        std::uint64_t basis = 0;  // what the layout store gave for it; 0 before the first
        std::uint64_t change = 0;  // VNLayoutTile::latestLayoutChange() when it began
        std::uint64_t tilesRevision = 0;
        std::vector<int> starts;  // as it wrote them, normalised
        std::vector<SavedPage> pages;
    };
    // Whether page `page` of the last save holds what the tiles `begin` ... `end` give now.
    bool isSavedPageUnchanged(std::size_t page, std::size_t begin, std::size_t end, bool sameTiles) const;
    // The grid's pages as its saves write them: the starts normalised, and the page shown on them.
    struct SavedCut {
        std::vector<int> starts;
        int pageShown = 0;
    };
    SavedCut savedCut() const;
    // Notes which tiles stood on each page marked in `changed` (every page with none given) for the
    // save that `basis` names.
    void rememberSavedPages(std::uint64_t basis, std::uint64_t change, std::vector<int> starts,
                            const std::vector<bool>* changed) const;

    Tiles contentViews_;
    std::uint64_t tilesRevision_ = 0;
    std::vector<int> pageBreakStarts_{0};
    int currentPage_ = 0;
    int totalPages_ = 1;
    std::vector<int> folderIndices_;
    std::vector<std::weak_ptr<VNGridModelObserver>> observers_;
    // Not copied: a copy's first save is made whole.
    mutable Saved saved_;
};
