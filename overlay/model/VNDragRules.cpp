/*
 * Implements the drag rules as stateless functions over frames and indices. They cover paging at
 * the edges, finding the tile edge a dragged centre rests at, turning that hit into a reorder
 * index, testing overlap, moving a tile onto the page shown, and trimming a typed folder name.
 * edgeHit is the shared core. reorderTarget calls it without row-end hits and maps the hit to an
 * index counted after the source is removed. folderReorderTarget takes a hit the caller has
 * already found and maps it to an insertion index counted before removal.
 */
#include "overlay/model/VNDragRules.h"

#include <algorithm>

#include "overlay/model/VNDefine.h"
#include "platform/base/Utf8.h"

using platform::Point;
using platform::Rect;

namespace VNDragRules {

// The left test runs first and needs a previous page, so on page 0 a pointer in the left zone
// falls through to the right test. On a width under 100 a point can lie in both zones, for example
// x 40 with width 80, and then left wins whenever there is a previous page.
int edgeDirection(double x, double width, int currentPage) {
    if (x <= kEdgeZoneWidth && currentPage > 0) {
        return -1;
    }
    if (x >= width - kEdgeZoneWidth) {
        return 1;
    }
    return 0;
}

namespace {

// Tile `index` opens a page after the first.
bool opensLaterPage(const std::vector<int>& pageBreakStarts, int index) {
    // Index 0 and a single page never count, and the search skips the first start because it opens
    // page 0, not a later page.
    if (index <= 0 || pageBreakStarts.size() < 2) {
        return false;
    }
    return std::find(pageBreakStarts.begin() + 1, pageBreakStarts.end(), index) != pageBreakStarts.end();
}

}  // namespace

std::optional<EdgeHit> edgeHit(int source, Point centre, const std::vector<std::optional<Rect>>& frames,
                               bool beyondRowEnds, int first) {
    std::optional<int> leftmost;
    std::optional<int> rightmost;
    // The edge bands are checked in index order, so the first matching tile wins. The same pass
    // records the row's outermost tiles for the beyond-row-ends case.
    for (int i = 0; i < static_cast<int>(frames.size()); ++i) {
        if (first + i == source || !frames[i]) {
            continue;
        }
        const Rect& f = *frames[i];
        // Only frames that span the centre's y are considered, which limits the search to the
        // centre's row.
        if (centre.y < f.minY() || centre.y > f.maxY()) {
            continue;
        }
        // Example: for a frame with minX 100 and maxX 180, a centre at x 60 to 140 rests before
        // the tile and one at 140 to 220 rests after it. At exactly 140 the left-edge test runs
        // first and wins.
        if (centre.x >= f.minX() - kEdgeBand && centre.x <= f.minX() + kEdgeBand) {
            return EdgeHit{first + i, -1};
        }
        if (centre.x >= f.maxX() - kEdgeBand && centre.x <= f.maxX() + kEdgeBand) {
            return EdgeHit{first + i, 1};
        }
        // leftmost and rightmost are positions in `frames`, not tile numbers. `first` is added
        // only when a hit is returned.
        if (!leftmost || f.minX() < frames[*leftmost]->minX()) {
            leftmost = i;
        }
        if (!rightmost || f.maxX() > frames[*rightmost]->maxX()) {
            rightmost = i;
        }
    }
    if (!beyondRowEnds) {
        return std::nullopt;
    }
    // The right end is tested before the left. A centre past the band of the row's rightmost tile
    // rests after that tile.
    if (rightmost && centre.x > frames[*rightmost]->maxX() + kEdgeBand) {
        return EdgeHit{first + *rightmost, 1};
    }
    if (leftmost && centre.x < frames[*leftmost]->minX() - kEdgeBand) {
        return EdgeHit{first + *leftmost, -1};
    }
    return std::nullopt;
}

std::optional<ReorderTarget> reorderTarget(int source, Point centre, const std::vector<std::optional<Rect>>& frames,
                                           const std::vector<int>& pageBreakStarts) {
    return reorderTarget(source, centre, frames, pageBreakStarts, 0, static_cast<int>(frames.size()));
}

std::optional<ReorderTarget> reorderTarget(int source, Point centre, const std::vector<std::optional<Rect>>& frames,
                                           const std::vector<int>& pageBreakStarts, int first, int tileCount) {
    auto hit = edgeHit(source, centre, frames, false, first);
    if (!hit) {
        return std::nullopt;
    }
    const int count = tileCount;
    const int i = hit->index;
    // The index is counted once the source has left. Example after tile 5: source 2 gives 5,
    // because removing the source shifts tile 5 down, while source 7 gives 6.
    const int target = hit->side < 0 ? (source < i ? i - 1 : i) : (source < i ? i : i + 1);
    // The result is clamped to the last valid index, which is 0 when there are no tiles. A target
    // equal to the source means no move.
    const int clamped = std::clamp(target, 0, std::max(count - 1, 0));
    if (clamped == source) {
        return std::nullopt;
    }
    return ReorderTarget{clamped, hit->side < 0 && opensLaterPage(pageBreakStarts, i)};
}

std::optional<ReorderTarget> folderReorderTarget(int source, const EdgeHit& hit, int count,
                                                 const std::vector<int>& pageBreakStarts) {
    // The insertion index is counted before the source leaves, so it may equal count to append
    // after the last member. Appending the member that is already last is not a move.
    const int target = std::clamp(hit.side < 0 ? hit.index : hit.index + 1, 0, count);
    if (target == source || (target == count && source == count - 1)) {
        return std::nullopt;
    }
    return ReorderTarget{target, hit.side < 0 && opensLaterPage(pageBreakStarts, hit.index)};
}

bool coversMoreThanHalf(const Rect& dragged, const Rect& target) {
    double area = dragged.width() * dragged.height();
    // A dragged frame with zero or negative area never covers anything, which also avoids dividing
    // by zero.
    if (area <= 0) {
        return false;
    }
    Rect overlap = dragged.intersection(target);
    if (overlap.isEmpty()) {
        return false;
    }
    // The overlap is measured against the dragged tile's area, not the target's, so a small tile
    // lying inside a large one covers more than half.
    return overlap.width() * overlap.height() / area > 0.5;
}

int moveToPageShown(std::vector<int>& starts, int tileCount, int source, int currentPage) {
    // The tile is taken out first: each page that starts after it now starts one index earlier.
    for (int& start : starts) {
        if (start > source) {
            start -= 1;
        }
    }
    const int remaining = tileCount - 1;
    // With no starts, the list is treated as one page beginning at 0.
    if (starts.empty()) {
        starts.push_back(0);
    }
    // The page index is clamped into the existing pages. A page ends at the next page's start, or
    // at the remaining count if it is the last page.
    const int page = std::clamp(currentPage, 0, static_cast<int>(starts.size()) - 1);
    const std::size_t next = static_cast<std::size_t>(page) + 1;
    const int begin = starts[page];
    int end = next < starts.size() ? starts[next] : remaining;
    // A page already at capacity takes the tile one slot before its end.
    if (end - begin >= kPageCapacity) {
        end = std::max(end - 1, begin);
    }
    // The target is capped at the count left after removal, so it never passes the end of the
    // list. Example: starts {0, 10}, 15 tiles, source 12, page 0 gives end 10 and target 10, and
    // the starts become {0, 11}.
    const int target = std::min(remaining, end);
    // Only the pages after the page shown move up: raising the start of the page shown itself (an
    // empty page in the middle starts exactly at the target) would put the tile on the page before.
    for (std::size_t later = next; later < starts.size(); ++later) {
        starts[later] += 1;
    }
    return target;
}

}  // namespace VNDragRules

namespace VNFolderRules {

namespace {
// The blanks trimmed from a name are the ASCII white space characters, the listed Unicode spaces
// and separators, and the whole range U+2000 to U+200A.
bool isBlank(char32_t c) {
    switch (c) {
        case U' ': case U'\t': case U'\n': case U'\v': case U'\f': case U'\r':
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}
}  // namespace

std::string committedFolderName(const std::string& typed, const std::string& defaultName) {
    // Trimming works on decoded code points, so a space that takes several bytes is matched as one
    // character.
    std::u32string text = platform::utf8::decode(typed);
    auto first = std::find_if_not(text.begin(), text.end(), isBlank);
    // base() turns the reverse iterator into one past the last non-blank character, so [first,
    // last) is the trimmed text. An empty or all-blank name leaves last no later than first.
    auto last = std::find_if_not(text.rbegin(), text.rend(), isBlank).base();
    if (first >= last) {
        return defaultName;
    }
    // first is dereferenced only after the range is known to be non-empty, and the trimmed code
    // points are encoded back to UTF-8.
    return platform::utf8::encode(std::u32string_view(&*first, static_cast<std::size_t>(last - first)));
}

}  // namespace VNFolderRules
