#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/base/Geometry.h"

// The grid's drag rules as plain functions: where a dragged tile goes, when the grid pages at the
// screen's edges, which tile a dragged tile rests on, and where a dropped tile lands. The drag
// controller gathers the frames and calls them; tests drive them with numbers.
namespace VNDragRules {

// Within this distance of the left or right edge of the screen (of the open folder) the grid (the
// folder) pages instead of reordering.
inline constexpr double kEdgeZoneWidth = 50;
// A tile's left and right edges attract the dragged tile's centre within this distance.
inline constexpr double kEdgeBand = 40;
// The dragged tile rests this long next to a tile edge before the others make room.
inline constexpr double kReorderDelay = 0.15;
// Held at an edge, the pointer turns a page after this long, and then again after as long.
inline constexpr double kEdgeSwitchInterval = 1.0;
// After a page turned at an edge, the next one waits at least this long.
inline constexpr double kEdgeSwitchCooldown = 0.25;
// The tiles slide to their new slots in this long after a reorder step.
inline constexpr double kRelayoutDuration = 0.2;

// -1 (previous page), 0 or +1 (next page) for a pointer at `x` on a screen `width` wide. The left
// zone does nothing on page 0; the right zone works on the last page too (it adds a blank page).
int edgeDirection(double x, double width, int currentPage);

struct ReorderTarget {
    int index = 0;
    // The tile opens the page it was dropped at the start of, instead of ending the page before.
    bool keepBoundaryAsPageStart = false;
    bool operator==(const ReorderTarget&) const = default;
};

// The tile edge a dragged tile's centre rests at: before (-1) or after (+1) tile `index`.
struct EdgeHit {
    int index = 0;
    int side = 0;
    bool operator==(const EdgeHit&) const = default;
};

// The tile whose edge band holds `centre`, among the tiles of the centre's row; `frames[i]` is tile
// i's frame, or nothing for a tile that is not a candidate, and `source` (the dragged tile) is
// skipped. Where two neighbours' bands overlap the left tile wins. With `beyondRowEnds`, a centre
// past the band of the row's rightmost (leftmost) tile rests after (before) that tile. The frames may
// begin at tile `first`: `frames[i]` is then tile `first + i`'s.
std::optional<EdgeHit> edgeHit(int source, platform::Point centre,
                               const std::vector<std::optional<platform::Rect>>& frames, bool beyondRowEnds,
                               int first = 0);

// The grid's reorder target for the tile at `source` whose centre is at `centre`, both in the pages
// container's coordinates; every tile laid out in the pages is a candidate. The index is where the
// tile goes once it has left its place. Nothing: no target, a pending one is cancelled.
std::optional<ReorderTarget> reorderTarget(int source, platform::Point centre,
                                           const std::vector<std::optional<platform::Rect>>& frames,
                                           const std::vector<int>& pageBreakStarts);
// The same from the frames of the tiles `first` ... of a grid of `tileCount` tiles, `frames[i]` being
// tile `first + i`'s: the tiles left out lie too far from the centre to be a target.
std::optional<ReorderTarget> reorderTarget(int source, platform::Point centre,
                                           const std::vector<std::optional<platform::Rect>>& frames,
                                           const std::vector<int>& pageBreakStarts, int first, int tileCount);

// The open folder's variant, for a hit among the members of the page shown (found beyond the row
// ends too) of a folder of `count` members: the index is where the tile is inserted before it leaves
// its place, and only a move to the same place is no target.
std::optional<ReorderTarget> folderReorderTarget(int source, const EdgeHit& hit, int count,
                                                 const std::vector<int>& pageBreakStarts);

// The dragged tile covers more than half of its own area of `target`.
bool coversMoreThanHalf(const platform::Rect& dragged, const platform::Rect& target);

// A tile that belongs to another page than the one shown is dropped at the end of the page shown;
// on a full page it takes the last slot and the former last tile moves on. Takes the tile out of
// `source`, updates the starts for a list of `tileCount` tiles, and returns the index it goes to.
// Only the starts of the pages after the page shown rise, so a tile dropped on an empty page in
// the middle lands on that page, not on the page before it.
int moveToPageShown(std::vector<int>& pageBreakStarts, int tileCount, int source, int currentPage);

}  // namespace VNDragRules

namespace VNFolderRules {

// The name a folder keeps when its editor commits: the text without white space or newlines at
// either end; nothing left gives the default name.
std::string committedFolderName(const std::string& typed, const std::string& defaultName);

// A folder left with this many members or fewer is dissolved.
inline constexpr int kDissolveAtMost = 1;
inline bool needsDissolve(int memberCount) { return memberCount <= kDissolveAtMost; }

}  // namespace VNFolderRules
