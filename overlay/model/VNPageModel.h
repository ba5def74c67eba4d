#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

// The grid's page bookkeeping. The overlay keeps every tile of every page in one flat list and
// records where each page begins in `pageBreakStarts`; page p holds the tiles from its start up to
// the next start (or the end of the list). Two equal neighbouring starts stand for an empty page,
// which stays on screen until the next normalisation removes it.
//
// The rules work on the list of starts and the tile count alone, so that the grid view, the search
// results and the drag code share one implementation and tests can drive it without any view.
class VNPageModel {
public:
    // Drops empty pages (never the first) and starts past the last tile, and makes the list begin
    // with 0. Returns the page count the grid shows afterwards, at least 1.
    static int normalizePageBreaks(std::vector<int>& starts, int tileCount);

    // Moves the starts for a tile taken out of flat index `removedAt` and put back at `insertedAt`
    // of the list without it. With `keepBoundary` a page that began at `insertedAt` still begins
    // there, so the moved tile opens that page instead of closing the page before.
    static void shiftPageBreaks(std::vector<int>& starts, int removedAt, int insertedAt, bool keepBoundary);

    // Lowers every start after a tile that left the flat list at `index`.
    static void removeIndex(std::vector<int>& starts, int index);

    // Pushes the overflow of every page holding more than a page's capacity on to the next page,
    // page by page to the end. Returns true when a page had to be appended for the overflow (at most
    // one page is ever appended).
    static bool splitOverfullPages(std::vector<int>& starts, int tileCount);

    // The page of flat index i: the last page whose start is at most i, else page 0.
    static int pageOf(const std::vector<int>& starts, int index);
    // Index of tile i within its page (i minus the first start when no start is at most i).
    static int indexWithinPage(const std::vector<int>& starts, int index);

    // The half-open range of flat indices that page p shows, clipped to the tile count; empty when
    // the page does not exist or its start is not below its end.
    struct Range {
        int begin = 0;
        int end = 0;
        bool empty() const { return end <= begin; }
        int size() const { return std::max(end - begin, 0); }
    };
    static Range pageRange(const std::vector<int>& starts, int page, int tileCount);

    // The flat indices below `tileCount` whose page or place within the page differs between the
    // starts `before` and `after`, as ascending ranges that neither touch nor overlap: a tile that
    // keeps its index keeps its slot unless one of them holds it. Starts that ever decrease count as
    // moving every tile.
    static std::vector<Range> indicesPlacedDifferently(const std::vector<int>& before, const std::vector<int>& after,
                                                       int tileCount);

    // Page starts of a build taken from the tiles that were actually made for each stored page.
    // A stored item whose application is not in the scan makes no tile, so the stored page sizes
    // overstate the tile count; running sums of the built sizes keep every tile on its stored page.
    static std::vector<int> startsForBuiltPageSizes(const std::vector<int>& builtPageSizes);

    // Starts for a list cut into full pages: every multiple of the page capacity below `count`,
    // always at least [0].
    static std::vector<int> startsForFullPages(int count);

    // Takes `tile` out of `content` (looked up by identity) and lowers the later starts. Returns its
    // former index, or nothing when it was not in the list. The starts are not normalised.
    template <typename Tile, typename Ptr>
    static std::optional<int> removeFromContent(std::vector<std::shared_ptr<Tile>>& content,
                                                std::vector<int>& starts, const Ptr* tile) {
        auto it = std::find_if(content.begin(), content.end(),
                               [tile](const std::shared_ptr<Tile>& item) { return item.get() == tile; });
        if (tile == nullptr || it == content.end()) {
            return std::nullopt;
        }
        int index = static_cast<int>(it - content.begin());
        content.erase(it);
        removeIndex(starts, index);
        return index;
    }
};
