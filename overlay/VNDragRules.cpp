/*
 * Geometry and text rules for dragging tiles and naming folders. They decide which screen edge
 * turns the page, where a dragged tile would be inserted among the tile frames, and whether one
 * frame mostly covers another. They also decide where a tile lands when it is moved to the page
 * shown, and how a typed folder name is trimmed. The functions keep no state. They work on flat
 * tile indices, with pages given by the index where each page starts.
 */
#include "overlay/VNDragRules.h"

#include <algorithm>

#include "overlay/VNDefine.h"
#include "platform/base/Utf8.h"

using platform::Point;
using platform::Rect;

namespace VNDragRules {

// The left zone counts only when there is a page before the current one, while the right zone has
// no such check. If the two zones overlap on a narrow width, the left one is tested first.
int edgeDirection(double x, double width, int currentPage) {
    if (x <= kEdgeZoneWidth && currentPage > 0) {
        return -1;
    }
    if (x >= width - kEdgeZoneWidth) {
        return 1;
    }
    return 0;
}

// Indices are those of the flat list before the source is removed, so a target past the source is
// one lower. With source 2, the left band of tile 5 gives 4 and its right band gives 5. With
// source 5, tile 2 gives 2 and 3. Missing frames and frames whose vertical span misses the centre
// are skipped, and the first band hit ends the search.
std::optional<ReorderTarget> reorderTarget(int source, Point centre, const std::vector<std::optional<Rect>>& frames,
                                           const std::vector<int>& pageBreakStarts) {
    const int count = static_cast<int>(frames.size());
    std::optional<int> target;
    std::optional<int> openedBefore;
    for (int i = 0; i < count; ++i) {
        if (i == source || !frames[i]) {
            continue;
        }
        const Rect& f = *frames[i];
        if (centre.y < f.minY() || centre.y > f.maxY()) {
            continue;
        }
        // The left band is tested first, so where two neighbours' bands overlap the left tile wins.
        if (centre.x >= f.minX() - kEdgeBand && centre.x <= f.minX() + kEdgeBand) {
            target = source < i ? i - 1 : i;
            openedBefore = i;
            break;
        }
        if (centre.x >= f.maxX() - kEdgeBand && centre.x <= f.maxX() + kEdgeBand) {
            target = source < i ? i : i + 1;
            break;
        }
    }
    if (!target) {
        return std::nullopt;
    }
    int clamped = std::clamp(*target, 0, std::max(count - 1, 0));
    // The search in pageBreakStarts skips its first entry, so only a tile opening a later page
    // sets the keep flag. A clamped target equal to the source always means no move.
    bool keep = false;
    if (openedBefore) {
        bool opensLaterPage = std::find(pageBreakStarts.begin() + std::min<std::size_t>(1, pageBreakStarts.size()),
                                        pageBreakStarts.end(), *openedBefore) != pageBreakStarts.end();
        if (opensLaterPage) {
            if (clamped == source) {
                return std::nullopt;
            }
            keep = true;
        }
    }
    if (clamped == source) {
        return std::nullopt;
    }
    return ReorderTarget{clamped, keep};
}

// The overlap is measured against the dragged frame's own area and must be strictly above half. A
// 100 by 100 drag with a 60 by 100 overlap gives 0.6, which is true; exactly 0.5 is false; a frame
// with no area never covers.
bool coversMoreThanHalf(const Rect& dragged, const Rect& target) {
    double area = dragged.width() * dragged.height();
    if (area <= 0) {
        return false;
    }
    Rect overlap = dragged.intersection(target);
    if (overlap.isEmpty()) {
        return false;
    }
    return overlap.width() * overlap.height() / area > 0.5;
}

// The source is taken out first by pulling each later start down one. Then the slot at the end of
// the page shown is chosen, which is the list's end on the last page. On a full page the slot
// moves one back. For example, starts {0, 35}, 50 tiles, source 40 and page 0 give end 35, then
// 34, and the next start becomes 36.
int moveToPageShown(std::vector<int>& starts, int tileCount, int source, int currentPage) {
    for (int& start : starts) {
        if (start > source) {
            start -= 1;
        }
    }
    const int remaining = tileCount - 1;
    if (starts.empty()) {
        starts.push_back(0);
    }
    const int page = std::clamp(currentPage, 0, static_cast<int>(starts.size()) - 1);
    const std::size_t next = static_cast<std::size_t>(page) + 1;
    const int begin = starts[page];
    int end = next < starts.size() ? starts[next] : remaining;
    if (end - begin >= kPageCapacity) {
        end = std::max(end - 1, begin);
    }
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
// Matches exactly the characters of the Unicode White_Space property.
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

// Only the ends are trimmed, so inner spaces stay: a leading space and a trailing ideographic
// space around "Games" are dropped. Empty or all-blank text returns defaultName.
std::string committedFolderName(const std::string& typed, const std::string& defaultName) {
    std::u32string text = platform::utf8::decode(typed);
    auto first = std::find_if_not(text.begin(), text.end(), isBlank);
    auto last = std::find_if_not(text.rbegin(), text.rend(), isBlank).base();
    if (first >= last) {
        return defaultName;
    }
    return platform::utf8::encode(std::u32string_view(&*first, static_cast<std::size_t>(last - first)));
}

}  // namespace VNFolderRules
