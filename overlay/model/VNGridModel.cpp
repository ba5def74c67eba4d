#include "overlay/model/VNGridModel.h"

#include <algorithm>
#include <cmath>

#include "catalogue/VNLayoutStorage.h"
#include "overlay/model/VNDragRules.h"
#include "overlay/views/VNIconView.h"
#include "overlay/model/VNLayoutTile.h"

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

void VNGridModel::indexFolders() {
    folderIndices_.clear();
    for (std::size_t i = 0; i < contentViews_.size(); ++i) {
        const auto& tile = contentViews_[i];
        if (tile && tile->layoutKind() == VNLayoutTile::LayoutKind::Folder) folderIndices_.push_back(static_cast<int>(i));
    }
}

void VNGridModel::folderIndicesAfterRemoval(int index) {
    std::erase(folderIndices_, index);
    for (int& folder : folderIndices_) {
        if (folder > index) --folder;
    }
}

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
    const bool pagesChanged = before.totalPages != totalPages_ || before.pageBreakStarts != pageBreakStarts_;
    const bool pageShownChanged = before.currentPage != currentPage_;
    tilesChanged = tilesChanged || before.tileCount != contentViews_.size();
    if (tilesChanged) ++tilesRevision_;
    if (!pagesChanged && !pageShownChanged && !tilesChanged) return;
    std::erase_if(observers_, [](const auto& observer) { return observer.expired(); });
    // An observer may change the model again: each is told of the state as it is when its turn comes.
    const auto observers = observers_;
    for (const auto& weak : observers) {
        auto observer = weak.lock();
        if (!observer) continue;
        if (tilesChanged) observer->gridTilesChanged();
        if (pagesChanged) observer->gridPagesChanged(before.totalPages);
        if (pageShownChanged) observer->gridPageShownChanged();
    }
}

void VNGridModel::replaceTiles(Tiles tiles, const std::vector<int>& builtPageSizes) {
    const Snapshot before = snapshot();
    contentViews_ = std::move(tiles);
    indexFolders();
    pageBreakStarts_ = VNPageModel::startsForBuiltPageSizes(builtPageSizes);
    notify(before, true);
}

void VNGridModel::applyStoredPage(std::int64_t storedPage) {
    const Snapshot before = snapshot();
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
    auto removed = VNPageModel::removeFromContent(contentViews_, pageBreakStarts_, tile);
    if (removed) folderIndicesAfterRemoval(*removed);
    notify(before, false);
    return removed;
}

bool VNGridModel::splitOverfullPages() {
    const Snapshot before = snapshot();
    const bool appended = VNPageModel::splitOverfullPages(pageBreakStarts_, tileCount());
    if (appended) totalPages_ = static_cast<int>(pageBreakStarts_.size());
    notify(before, false);
    return appended;
}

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
    contentViews_[index] = std::move(tile);
    folderIndicesAfterRemoval(index);
    folderIndicesAfterInsertion(index);
    notify(before, true);
}

void VNGridModel::removeTileKeepingStarts(int index) {
    const Snapshot before = snapshot();
    contentViews_.erase(contentViews_.begin() + index);
    folderIndicesAfterRemoval(index);
    notify(before, true);
}

void VNGridModel::insertTile(int index, std::shared_ptr<VNIconView> tile) {
    const Snapshot before = snapshot();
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
    for (int start = kPageCapacity; start < resultCount; start += kPageCapacity) pageBreakStarts_.push_back(start);
    totalPages_ = static_cast<int>(pageBreakStarts_.size());
    currentPage_ = 0;
    notify(before, true);
}

void VNGridModel::addBlankPage() {
    const Snapshot before = snapshot();
    pageBreakStarts_.push_back(tileCount());
    totalPages_ += 1;
    notify(before, false);
}

void VNGridModel::setCurrentPage(int page) {
    const Snapshot before = snapshot();
    currentPage_ = std::clamp(page, 0, std::max(totalPages_ - 1, 0));
    notify(before, false);
}

VNStoredPages VNGridModel::storedPages(const std::vector<const VNLayoutTile*>& tiles, const std::vector<int>& starts) {
    const std::size_t count = tiles.size();
    VNStoredPages pages;
    pages.reserve(starts.size());

    std::size_t floor = 0;  // each start is at least zero and at least the start before it
    for (std::size_t p = 0; p < starts.size(); ++p) {
        const std::size_t start = std::max(floor, static_cast<std::size_t>(std::max(starts[p], 0)));
        floor = start;
        std::size_t next = count;
        if (p + 1 < starts.size()) {
            next = std::max(start, static_cast<std::size_t>(std::max(starts[p + 1], 0)));
        }
        const std::size_t end = std::min(count, next);

        std::vector<VNStoredItem> page;
        page.reserve(end > start ? end - start : 0);
        for (std::size_t i = start; i < end; ++i) {
            const VNLayoutTile* tile = tiles[i];
            if (!tile) {
                continue;
            }
            switch (tile->layoutKind()) {
            case VNLayoutTile::LayoutKind::App:
                if (auto path = tile->layoutAppPath()) {
                    page.push_back(VNStoredItem::app(std::move(*path)));
                }
                break;
            case VNLayoutTile::LayoutKind::Folder: {
                std::vector<std::vector<std::string>> groups;
                for (const auto& members : tile->layoutPageGroups()) {
                    std::vector<std::string> paths;
                    for (const auto& member : members) {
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
        pages.push_back(std::move(page));
    }
    return pages;
}

std::vector<const VNLayoutTile*> VNGridModel::layoutTiles() const {
    std::vector<const VNLayoutTile*> tiles;
    tiles.reserve(contentViews_.size());
    for (const auto& tile : contentViews_) {
        tiles.push_back(tile.get());
    }
    return tiles;
}

VNStoredPages VNGridModel::storedPages() const { return storedPages(layoutTiles(), pageBreakStarts_); }

void VNGridModel::save(VNLayoutStorage& storage) const {
    // An empty page is only ever on screen for a while: the page a held tile left, the blank page an
    // edge switch added past the last, a stored one until the next normalisation. The file holds the
    // pages as that normalisation leaves them, or a save in the middle of a drag (a dismiss, the end
    // of a page turn) would bring the empty page back at the next show. The page shown is saved as
    // the page that then holds its tiles.
    std::vector<int> starts = pageBreakStarts_;
    VNPageModel::normalizePageBreaks(starts, tileCount());
    const int lastPage = static_cast<int>(pageBreakStarts_.size()) - 1;
    const int shown = lastPage < 0 ? 0 : pageBreakStarts_[std::clamp(currentPage_, 0, lastPage)];
    storage.save(storedPages(layoutTiles(), starts), VNPageModel::pageOf(starts, shown));
}

VNPageModel::Range VNGridModel::tilesAround(double x, double pageWidth) const {
    const int lastPage = static_cast<int>(pageBreakStarts_.size()) - 1;
    if (lastPage < 0 || !(pageWidth > 0) || !std::isfinite(x)) {
        return {0, tileCount()};
    }
    const double page = std::clamp(std::floor(x / pageWidth), 0.0, static_cast<double>(lastPage));
    const int first = std::max(static_cast<int>(page) - 1, 0);
    const int last = std::min(static_cast<int>(page) + 1, lastPage);
    return {pageRange(first).begin, std::max(pageRange(last).end, pageRange(first).begin)};
}

std::vector<std::shared_ptr<platform::View>> VNGridModel::tilesOfPages(int first, int last) const {
    std::vector<std::shared_ptr<platform::View>> tiles;
    first = std::max(first, 0);
    last = std::min(last, static_cast<int>(pageBreakStarts_.size()) - 1);
    if (first > last) return tiles;
    const int begin = pageRange(first).begin;
    const int end = std::max(pageRange(last).end, begin);
    tiles.assign(contentViews_.begin() + begin, contentViews_.begin() + end);
    return tiles;
}
