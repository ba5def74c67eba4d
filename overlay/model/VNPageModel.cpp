/*
 * Implements the page-start rules as static functions over a caller's list of starts and a tile
 * count. Each one either rewrites that list in place or reads a page, an offset within a page, or
 * a range from it. Nothing is kept between calls, so the grid model, search results and drag code
 * each pass in their own starts. The caller keeps the page count that normalizePageBreaks returns.
 */
#include "overlay/model/VNPageModel.h"

#include "overlay/model/VNDefine.h"

int VNPageModel::normalizePageBreaks(std::vector<int>& starts, int tileCount) {
    if (starts.empty()) {
        starts.push_back(0);
    }
    // Equal neighbours mark empty pages; keep only the first of each run.
    std::vector<int> kept;
    kept.reserve(starts.size());
    for (int start : starts) {
        if (kept.empty() || kept.back() != start) {
            kept.push_back(start);
        }
    }
    // Starts at or past the tile count only open empty trailing pages. The first start survives
    // even with zero tiles, so an empty grid still has one page. Example: {0,35,35,70} with 60
    // tiles dedupes to {0,35,70} and then drops 70, returning 2.
    while (kept.size() > 1 && kept.back() >= tileCount) {
        kept.pop_back();
    }
    // A list that began above zero gets 0 in front, e.g. {5,40} becomes {0,5,40}, so the tiles
    // before the first start still belong to a page.
    if (kept.empty() || kept.front() != 0) {
        kept.insert(kept.begin(), 0);
    }
    starts = std::move(kept);
    return std::max(static_cast<int>(starts.size()), 1);
}

// Example with starts {0,35}, removedAt 40 and insertedAt 35: the first pass leaves 35 alone. In
// the second pass, without keepBoundary it becomes 36, so the moved tile ends page 0; with
// keepBoundary it stays 35, so the tile opens page 1.
void VNPageModel::shiftPageBreaks(std::vector<int>& starts, int removedAt, int insertedAt, bool keepBoundary) {
    for (int& start : starts) {
        if (start > removedAt) {
            start -= 1;
        }
    }
    // The first page always begins at 0, whatever moves.
    for (int& start : starts) {
        // Skipping starts below 1 keeps a tile inserted at index 0 from pushing the first start to
        // 1.
        if (start < 1) {
            continue;
        }
        if (start > insertedAt || (start == insertedAt && !keepBoundary)) {
            start += 1;
        }
    }
}

void VNPageModel::removeIndex(std::vector<int>& starts, int index) {
    for (int& start : starts) {
        if (start > index) {
            start -= 1;
        }
    }
}

bool VNPageModel::splitOverfullPages(std::vector<int>& starts, int tileCount) {
    bool appended = false;
    // The list can grow by one while we walk it, so its size is read again on every step.
    for (std::size_t page = 0; page < starts.size(); ++page) {
        int start = starts[page];
        bool isLast = page + 1 == starts.size();
        int end = isLast ? tileCount : starts[page + 1];
        // The end is the next start, or the tile count for the last page; a page at or under
        // capacity is left alone.
        if (end - start <= kPageCapacity) {
            continue;
        }
        if (isLast) {
            starts.push_back(start + kPageCapacity);
            appended = true;
        } else {
            // Pulling the next start back to this page's limit hands the surplus to the next page,
            // which the following step checks in turn. That is how overflow cascades to the end,
            // where only the last page can cause an append.
            starts[page + 1] = start + kPageCapacity;
        }
    }
    return appended;
}

int VNPageModel::pageOf(const std::vector<int>& starts, int index) {
    // Walk back from the last start: with equal starts the later (non-empty) page owns the tile.
    for (std::size_t page = starts.size(); page-- > 0;) {
        if (starts[page] <= index) {
            return static_cast<int>(page);
        }
    }
    // Reached when no start is at most the index, or there are no starts.
    return 0;
}

int VNPageModel::indexWithinPage(const std::vector<int>& starts, int index) {
    if (starts.empty()) {
        return index;
    }
    for (std::size_t page = starts.size(); page-- > 0;) {
        if (starts[page] <= index) {
            return index - starts[page];
        }
    }
    return index - starts.front();
}

VNPageModel::Range VNPageModel::pageRange(const std::vector<int>& starts, int page, int tileCount) {
    // A page outside the list gives the empty range {0,0}.
    if (page < 0 || static_cast<std::size_t>(page) >= starts.size()) {
        return {};
    }
    std::size_t next = static_cast<std::size_t>(page) + 1;
    int begin = std::max(starts[page], 0);
    int end = next < starts.size() ? starts[next] : tileCount;
    end = std::min(end, tileCount);
    // An empty page, or one starting past the last tile, collapses to {begin, begin}. Example:
    // starts {0,35,35} with 40 tiles give {35,35} for page 1.
    if (begin >= end) {
        return {begin, begin};
    }
    return {begin, end};
}

// Example: before {0,35}, after {0,34}, 50 tiles. The bounds are {0,34,35,50}; index 34 moves from
// page 0 to page 1 and index 35 changes its start, so the result is {34,50}.
std::vector<VNPageModel::Range> VNPageModel::indicesPlacedDifferently(const std::vector<int>& before,
                                                                     const std::vector<int>& after, int tileCount) {
    if (tileCount <= 0) {
        return {};
    }
    if (!std::is_sorted(before.begin(), before.end()) || !std::is_sorted(after.begin(), after.end())) {
        return {{0, tileCount}};
    }
    // The page of an index and that page's start, as pageOf and indexWithinPage read them from
    // sorted starts: the last start at most the index, else the first page.
    struct Place {
        int page;
        int start;
        bool operator==(const Place&) const = default;
    };
    auto placeOf = [](const std::vector<int>& starts, int index) -> Place {
        if (starts.empty()) return {0, 0};
        const auto above = std::upper_bound(starts.begin(), starts.end(), index);
        if (above == starts.begin()) return {0, starts.front()};
        const int page = static_cast<int>(above - starts.begin()) - 1;
        return {page, starts[page]};
    };
    // Between two neighbouring values of either list of starts, both places stay the same.
    std::vector<int> bounds{0};
    for (const auto* starts : {&before, &after}) {
        for (int start : *starts) {
            if (start > 0 && start < tileCount) bounds.push_back(start);
        }
    }
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    // Only starts strictly inside (0, tileCount) split the span; tileCount closes the last
    // interval, so each interval is judged at its first index.
    bounds.push_back(tileCount);

    std::vector<Range> changed;
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        if (placeOf(before, bounds[i]) == placeOf(after, bounds[i])) continue;
        // A changed interval that follows the last one extends it, so the returned ranges never
        // touch.
        if (!changed.empty() && changed.back().end == bounds[i]) {
            changed.back().end = bounds[i + 1];
        } else {
            changed.push_back({bounds[i], bounds[i + 1]});
        }
    }
    return changed;
}

// Example: built sizes {3,0,5} give starts {0,3,3}, where the empty middle page becomes equal
// starts. A negative size counts as 0.
std::vector<int> VNPageModel::startsForBuiltPageSizes(const std::vector<int>& builtPageSizes) {
    std::vector<int> starts;
    starts.reserve(std::max<std::size_t>(builtPageSizes.size(), 1));
    int running = 0;
    for (int size : builtPageSizes) {
        starts.push_back(running);
        running += std::max(size, 0);
    }
    // No stored pages still gives the single page {0}.
    if (starts.empty()) {
        starts.push_back(0);
    }
    return starts;
}

std::vector<int> VNPageModel::startsForFullPages(int count) {
    std::vector<int> starts{0};
    for (int start = kPageCapacity; start < count; start += kPageCapacity) {
        starts.push_back(start);
    }
    return starts;
}
