/*
 * Tests the pure drag rules on frames the grid geometry lays out at 1440 x 900. The rules cover
 * where a dragged tile's centre makes it land, in the grid and in the folder variant that reaches
 * beyond the row ends, and the edge zones that turn pages. They also cover when a hover covers
 * enough, where a drop on another page goes and how page starts shift, and how a folder name is
 * trimmed on commit. Frames are optional, and a missing frame takes its tile out of the targets.
 */
#include "overlay/model/VNDragRules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "overlay/model/VNGridGeometry.h"
#include "overlay/model/VNGridModel.h"

namespace {

using platform::Point;
using platform::Rect;

// Frames of `count` tiles laid out by the grid at 1440 x 900 with S = 112.
std::vector<std::optional<Rect>> gridFrames(int count, const std::vector<int>& starts) {
    // S = 112 is the slot size handed to the geometry; every frame below comes from it.
    VNGridGeometry geometry({1440, 900}, 112);
    std::vector<std::optional<Rect>> frames;
    // The false argument matches the one the overlay view passes for tiles in their slots.
    for (int i = 0; i < count; ++i) frames.push_back(geometry.slotFrame(starts, i, false));
    return frames;
}

TEST(VNDragRulesTest, ReorderTargetFollowsTheEdgeBandsOfTheTileUnderTheCentre) {
    struct Case {
        const char* what;
        int count;
        std::vector<int> starts;
        int source;
        int over;         // the tile whose band the centre is in
        double fromEdge;  // offset from its left edge (negative) or right edge (positive)
        bool rightEdge;
        std::optional<VNDragRules::ReorderTarget> expected;
    };
    // Targets are indices after the source is removed. Tile 2 before tile 6 gives 5, because tile
    // 6 moves down to 5. Tile 9 after tile 3 gives 4. Tile 3 after tile 9 gives 9, because 9 moves
    // to 8 and the tile goes after it. A drop next to the source's own slot is no move. The two
    // page-boundary cases share index 34, and only the flag tells the start of page 1 from the end
    // of page 0. A centre 56 points in from the left edge is in neither band.
    const std::vector<Case> cases = {
        {"tile 2 before tile 6", 10, {0}, 2, 6, 30, false, VNDragRules::ReorderTarget{5, false}},
        {"tile 9 after tile 3", 10, {0}, 9, 3, -30, true, VNDragRules::ReorderTarget{4, false}},
        {"tile 3 after tile 9", 10, {0}, 3, 9, 30, true, VNDragRules::ReorderTarget{9, false}},
        {"tile 5 after its left neighbour", 10, {0}, 5, 4, 0, true, std::nullopt},
        {"tile 10 before the first of page 1", 40, {0, 35}, 10, 35, 10, false, VNDragRules::ReorderTarget{34, true}},
        {"tile 10 after the last of page 0", 40, {0, 35}, 10, 34, 0, true, VNDragRules::ReorderTarget{34, false}},
        {"over the middle of a tile", 10, {0}, 2, 6, 56, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto frames = gridFrames(c.count, c.starts);
        Rect over = *frames[c.over];
        // The centre is placed relative to the chosen edge, on the tile's middle row.
        Point centre{(c.rightEdge ? over.maxX() : over.minX()) + c.fromEdge, over.midY()};
        EXPECT_EQ(VNDragRules::reorderTarget(c.source, centre, frames, c.starts), c.expected);
    }
}

// Sweeps a centre across every tile for three sources. The windowed call gets only the frames near
// the centre, and their first index and the total count. It must find the same target as the call
// that gets all frames.
TEST(VNDragRulesTest, TheTilesAroundTheCentreFindTheTargetThatAllTilesFind) {
    // Three full pages and a short one; the centre sweeps every tile edge and middle of every page.
    const std::vector<int> starts{0, 35, 70, 105};
    const int count = 120;
    const auto frames = gridFrames(count, starts);
    VNGridModel model;
    // Page sizes 35, 35, 35 and 15 match the starts 0, 35, 70 and 105 and the 120 tiles.
    model.replaceTiles(VNGridModel::Tiles(count), {35, 35, 35, 15});
    int targets = 0;
    for (int source : {3, 50, 110}) {
        for (int over = 0; over < count; ++over) {
            for (double x : {frames[over]->minX() - 30, frames[over]->minX() + 30, frames[over]->midX(),
                             frames[over]->maxX() + 30, frames[over]->maxX() - 10}) {
                const Point centre{x, frames[over]->midY()};
                // The begin and end indices of the tiles near this x on a 1440-wide page.
                const auto near = model.tilesAround(centre.x, 1440);
                const std::vector<std::optional<Rect>> window(frames.begin() + near.begin, frames.begin() + near.end);
                const auto all = VNDragRules::reorderTarget(source, centre, frames, starts);
                EXPECT_EQ(VNDragRules::reorderTarget(source, centre, window, starts, near.begin, count), all)
                    << "source " << source << " at " << x << " over tile " << over;
                // Counted so the check below can show the sweep found real targets, not only
                // matching nothings.
                targets += all.has_value();
            }
        }
    }
    // More than one target per tile on average, so the comparison is not met by empty results
    // alone.
    EXPECT_GT(targets, 3 * count);
}

// edgeHit names the tile and side, -1 for the left band and +1 for the right. The folder variant
// inserts at the hit index or one past it, without shifting for the source. So tile 2 before tile
// 6 gives 6 here where the grid gives 5, and tile 3 after tile 9 gives 10 where the grid gives 9.
TEST(VNDragRulesTest, TheFolderVariantInsertsBeforeTheTileLeavesAndReachesBeyondTheRowEnds) {
    struct Case {
        const char* what;
        int count;
        std::vector<int> starts;
        int source;
        double x;  // the centre, on the row of tile `row`
        int row;
        std::optional<VNDragRules::EdgeHit> hit;
        std::optional<VNDragRules::ReorderTarget> expected;
    };
    auto frames35 = gridFrames(40, {0, 35});
    auto leftOf = [&](int i, double by) { return frames35[i]->minX() + by; };
    auto rightOf = [&](int i, double by) { return frames35[i]->maxX() + by; };
    // Here hits reach 41 points beyond a row's first or last tile. A step next to the source still
    // counts, unlike the grid. The last tile after its left neighbour would land where it already
    // is, so it gives nothing.
    const std::vector<Case> cases = {
        {"tile 2 before tile 6", 40, {0, 35}, 2, leftOf(6, 30), 6, VNDragRules::EdgeHit{6, -1},
         VNDragRules::ReorderTarget{6, false}},
        {"tile 3 after tile 9", 40, {0, 35}, 3, rightOf(9, 30), 9, VNDragRules::EdgeHit{9, 1},
         VNDragRules::ReorderTarget{10, false}},
        {"past the row's last tile", 40, {0, 35}, 3, rightOf(13, 41), 13, VNDragRules::EdgeHit{13, 1},
         VNDragRules::ReorderTarget{14, false}},
        {"before the row's first tile", 40, {0, 35}, 20, leftOf(7, -41), 7, VNDragRules::EdgeHit{7, -1},
         VNDragRules::ReorderTarget{7, false}},
        {"tile 10 before the first of page 1", 40, {0, 35}, 10, leftOf(35, 10), 35, VNDragRules::EdgeHit{35, -1},
         VNDragRules::ReorderTarget{35, true}},
        {"the last tile after itself", 40, {0, 35}, 39, rightOf(38, 30), 38, VNDragRules::EdgeHit{38, 1}, std::nullopt},
        {"tile 5 before its right neighbour: a step, unlike the grid", 40, {0, 35}, 5, leftOf(6, 10), 6,
         VNDragRules::EdgeHit{6, -1}, VNDragRules::ReorderTarget{6, false}},
        {"over the middle of a tile", 40, {0, 35}, 2, leftOf(6, 56), 6, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto frames = gridFrames(c.count, c.starts);
        const Point centre{c.x, frames[c.row]->midY()};
        // true asks for the folder's reach beyond the row ends.
        auto hit = VNDragRules::edgeHit(c.source, centre, frames, true);
        EXPECT_EQ(hit, c.hit);
        if (hit) {
            EXPECT_EQ(VNDragRules::folderReorderTarget(c.source, *hit, c.count, c.starts), c.expected);
        }
    }
    // The grid looks only at the tiles' bands.
    auto frames = gridFrames(40, {0, 35});
    // The same point 41 points past tile 13 that the folder variant hits gives the grid no hit.
    EXPECT_EQ(VNDragRules::edgeHit(3, {rightOf(13, 41), frames[13]->midY()}, frames, false), std::nullopt);
}

TEST(VNDragRulesTest, TilesOutsideThePagesAreNeverTargets) {
    auto frames = gridFrames(10, {0});
    Rect six = *frames[6];
    // With its frame gone, tile 6 gives no target even with the centre in its left band.
    frames[6].reset();  // lifted for another purpose
    EXPECT_EQ(VNDragRules::reorderTarget(2, {six.minX() + 10, six.midY()}, frames, {0}), std::nullopt);
}

// The zones are 50 points wide at each side of a 1440-point page, inclusive at 50 and 1390. There
// is no backward zone on page 0, and the forward zone stays active on the last page.
TEST(VNDragRulesTest, EdgeZones) {
    EXPECT_EQ(VNDragRules::edgeDirection(50, 1440, 0), 0);   // nothing before page 0
    EXPECT_EQ(VNDragRules::edgeDirection(50, 1440, 1), -1);
    EXPECT_EQ(VNDragRules::edgeDirection(51, 1440, 1), 0);
    EXPECT_EQ(VNDragRules::edgeDirection(1390, 1440, 0), 1);  // also on the last page
    EXPECT_EQ(VNDragRules::edgeDirection(1389, 1440, 0), 0);
}

// Two 100 by 100 squares: an overlap of 50 x 100 = 5000 of 10000 is exactly half and fails, and 60
// x 100 passes. A gap or a zero-size rect gives no hover.
TEST(VNDragRulesTest, HoverNeedsMoreThanHalfOfTheDraggedTile) {
    Rect target(0, 0, 100, 100);
    EXPECT_FALSE(VNDragRules::coversMoreThanHalf({50, 0, 100, 100}, target));  // exactly half
    EXPECT_TRUE(VNDragRules::coversMoreThanHalf({40, 0, 100, 100}, target));
    EXPECT_FALSE(VNDragRules::coversMoreThanHalf({200, 0, 100, 100}, target));
    EXPECT_FALSE(VNDragRules::coversMoreThanHalf({0, 0, 0, 0}, target));
}

// The drop goes to the end of the page shown, and the starts after the target page shift by one.
// Tile 37 onto full page 0 takes index 34, and page 1 then starts at 36, leaving page 0 with 36
// tiles. Tile 3 onto the last page takes 39, and page 1 starts one earlier, at 34. An empty middle
// page at start 5 keeps that start and receives the tile, and only the later start moves.
TEST(VNDragRulesTest, ADropOnAnotherPageEndsThePageShown) {
    struct Case {
        const char* what;
        std::vector<int> starts;
        int count;
        int source;
        int currentPage;
        int target;
        std::vector<int> after;  // before any split of an overfull page
    };
    const std::vector<Case> cases = {
        {"full page shown: the last slot", {0, 35}, 40, 37, 0, 34, {0, 36}},
        {"last page shown", {0, 35}, 40, 3, 1, 39, {0, 34}},
        {"the drag's blank page", {0, 35, 40}, 40, 3, 2, 39, {0, 34, 39}},
        // An empty page in the middle keeps its start: the tile opens it.
        {"empty middle page", {0, 5, 5}, 8, 6, 1, 5, {0, 5, 6}},
        {"empty middle page, tile from before", {0, 5, 5}, 8, 1, 1, 4, {0, 4, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int> starts = c.starts;
        // Returns the target index and rewrites the starts in place.
        EXPECT_EQ(VNDragRules::moveToPageShown(starts, c.count, c.source, c.currentPage), c.target);
        EXPECT_EQ(starts, c.after);
    }
}

TEST(VNFolderRulesTest, CommittedNameLosesOuterBlanksAndFallsBackWhenNothingIsLeft) {
    const std::string untitled = "Untitled";
    // Outer whitespace, including Unicode spaces, is trimmed while inner runs stay. Nothing left
    // gives the fallback name, and a very long name is kept whole.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  Work  ", "Work"},
        {"Two  words", "Two  words"},
        {"   ", untitled},
        {"", untitled},
        {"\t\n", untitled},
        {"\xe3\x80\x80" "Games\xc2\xa0", "Games"},  // ideographic and no-break spaces
        {std::string(10000, 'x'), std::string(10000, 'x')},
    };
    for (const auto& [typed, kept] : cases) {
        // Only the first 20 characters go into a failure message, so the 10000-character case
        // stays readable.
        EXPECT_EQ(VNFolderRules::committedFolderName(typed, untitled), kept) << typed.substr(0, 20);
    }
}

}  // namespace
