#include "overlay/model/VNGridModel.h"

#include <algorithm>

#include "catalogue/VNLayoutStorage.h"
#include "overlay/model/VNDragRules.h"
#include "overlay/views/VNIconView.h"
#include "overlay/model/VNLayoutTile.h"

void VNGridModel::replaceTiles(Tiles tiles, const std::vector<int>& builtPageSizes) {
    contentViews_ = std::move(tiles);
    pageBreakStarts_ = VNPageModel::startsForBuiltPageSizes(builtPageSizes);
}

void VNGridModel::applyStoredPage(std::int64_t storedPage) {
    totalPages_ = std::max(static_cast<int>(pageBreakStarts_.size()), 1);
    currentPage_ = static_cast<int>(std::clamp<std::int64_t>(storedPage, 0, totalPages_ - 1));
}

void VNGridModel::normalizePageBreaks() {
    totalPages_ = VNPageModel::normalizePageBreaks(pageBreakStarts_, tileCount());
}

void VNGridModel::shiftPageBreaks(int removedAt, int insertedAt, bool keepBoundary) {
    VNPageModel::shiftPageBreaks(pageBreakStarts_, removedAt, insertedAt, keepBoundary);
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
    return VNPageModel::removeFromContent(contentViews_, pageBreakStarts_, tile);
}

bool VNGridModel::splitOverfullPages() {
    if (!VNPageModel::splitOverfullPages(pageBreakStarts_, tileCount())) {
        return false;
    }
    totalPages_ = static_cast<int>(pageBreakStarts_.size());
    return true;
}

int VNGridModel::moveTile(int from, int to, bool keepBoundaryAsPageStart) {
    auto moved = contentViews_[from];
    contentViews_.erase(contentViews_.begin() + from);
    const int target = std::clamp(to, 0, tileCount());
    contentViews_.insert(contentViews_.begin() + target, std::move(moved));
    shiftPageBreaks(from, target, keepBoundaryAsPageStart);
    return target;
}

int VNGridModel::moveTileToPageShown(int from) {
    const int count = tileCount();
    auto moved = contentViews_[from];
    contentViews_.erase(contentViews_.begin() + from);
    const int target = VNDragRules::moveToPageShown(pageBreakStarts_, count, from, currentPage_);
    contentViews_.insert(contentViews_.begin() + target, std::move(moved));
    return target;
}

void VNGridModel::appendTile(std::shared_ptr<VNIconView> tile) { contentViews_.push_back(std::move(tile)); }

void VNGridModel::replaceTile(int index, std::shared_ptr<VNIconView> tile) { contentViews_[index] = std::move(tile); }

void VNGridModel::removeTileKeepingStarts(int index) { contentViews_.erase(contentViews_.begin() + index); }

void VNGridModel::insertTile(int index, std::shared_ptr<VNIconView> tile) {
    contentViews_.insert(contentViews_.begin() + std::clamp(index, 0, tileCount()), std::move(tile));
}

void VNGridModel::showResultPages(Tiles tiles, int resultCount) {
    contentViews_ = std::move(tiles);
    pageBreakStarts_ = {0};
    for (int start = kPageCapacity; start < resultCount; start += kPageCapacity) pageBreakStarts_.push_back(start);
    totalPages_ = static_cast<int>(pageBreakStarts_.size());
    currentPage_ = 0;
}

void VNGridModel::addBlankPage() {
    pageBreakStarts_.push_back(tileCount());
    totalPages_ += 1;
}

void VNGridModel::setCurrentPage(int page) { currentPage_ = std::clamp(page, 0, std::max(totalPages_ - 1, 0)); }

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

VNStoredPages VNGridModel::storedPages() const {
    std::vector<const VNLayoutTile*> tiles;
    tiles.reserve(contentViews_.size());
    for (const auto& tile : contentViews_) {
        tiles.push_back(tile.get());
    }
    return storedPages(tiles, pageBreakStarts_);
}

void VNGridModel::save(VNLayoutStorage& storage) const {
    storage.save(storedPages(), currentPage_);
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
