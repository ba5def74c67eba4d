#include "overlay/model/VNPageModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using Starts = std::vector<int>;

struct NormalizeCase {
    Starts starts;
    int tiles;
    Starts expected;
};

class NormalizePageBreaks : public testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizePageBreaks, DropsEmptyAndTrailingPagesButNeverTheFirst) {
    const NormalizeCase& c = GetParam();
    Starts starts = c.starts;
    int pages = VNPageModel::normalizePageBreaks(starts, c.tiles);
    EXPECT_EQ(starts, c.expected);
    EXPECT_EQ(pages, static_cast<int>(c.expected.size()));
}

INSTANTIATE_TEST_SUITE_P(Table, NormalizePageBreaks,
                         testing::Values(NormalizeCase{{0, 35, 35, 70}, 50, {0, 35}},
                                         NormalizeCase{{}, 0, {0}},
                                         NormalizeCase{{0, 35}, 35, {0}},
                                         // An empty page in the middle goes, its neighbours stay.
                                         NormalizeCase{{0, 35, 35, 40}, 45, {0, 35, 40}},
                                         // An empty first page is the only one that survives.
                                         NormalizeCase{{0, 0}, 3, {0}},
                                         NormalizeCase{{0, 0, 0}, 0, {0}},
                                         // A list that lost its leading 0 gets it back.
                                         NormalizeCase{{4, 35}, 50, {0, 4, 35}},
                                         NormalizeCase{{70}, 10, {0, 70}}));

struct ShiftCase {
    Starts starts;
    int removedAt;
    int insertedAt;
    bool keep;
    Starts expected;
};

class ShiftPageBreaks : public testing::TestWithParam<ShiftCase> {};

TEST_P(ShiftPageBreaks, MovesStartsAroundTheMovedTile) {
    const ShiftCase& c = GetParam();
    Starts starts = c.starts;
    VNPageModel::shiftPageBreaks(starts, c.removedAt, c.insertedAt, c.keep);
    EXPECT_EQ(starts, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ShiftPageBreaks,
                         testing::Values(ShiftCase{{0, 35}, 40, 35, true, {0, 35}},
                                         ShiftCase{{0, 35}, 40, 35, false, {0, 36}},
                                         // Forward within page 0 leaves the next page alone.
                                         ShiftCase{{0, 35}, 2, 10, false, {0, 35}},
                                         // From page 0 to page 1: page 1 begins one earlier, then
                                         // takes the tile back.
                                         ShiftCase{{0, 35, 70}, 3, 50, false, {0, 34, 70}},
                                         // The start 0 never moves, even for an insertion at 0.
                                         ShiftCase{{0, 35}, 10, 0, false, {0, 35}},
                                         ShiftCase{{}, 1, 2, false, {}}));

struct SplitCase {
    Starts starts;
    int tiles;
    Starts expected;
    bool appended;
};

class SplitOverfullPages : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitOverfullPages, CascadesOverflowToTheEnd) {
    const SplitCase& c = GetParam();
    Starts starts = c.starts;
    EXPECT_EQ(VNPageModel::splitOverfullPages(starts, c.tiles), c.appended);
    EXPECT_EQ(starts, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, SplitOverfullPages,
                         testing::Values(SplitCase{{0, 35}, 71, {0, 35, 70}, true},
                                         SplitCase{{0, 36, 40}, 45, {0, 35, 40}, false},
                                         SplitCase{{0, 36, 71}, 106, {0, 35, 70, 105}, true},
                                         SplitCase{{0}, 35, {0}, false},
                                         SplitCase{{0}, 36, {0, 35}, true},
                                         // An empty page absorbs the overflow of the page before.
                                         SplitCase{{0, 36, 36}, 40, {0, 35, 36}, false}));

TEST(PageModel, PageAndIndexWithinPageAtPageEdges) {
    // Page 1 is empty: tiles from 35 on belong to the later of the two equal starts.
    const Starts starts{0, 35, 35, 70};
    struct Case {
        int index;
        int page;
        int within;
    };
    for (Case c : {Case{0, 0, 0}, Case{34, 0, 34}, Case{35, 2, 0}, Case{69, 2, 34}, Case{70, 3, 0},
                   Case{80, 3, 10}}) {
        EXPECT_EQ(VNPageModel::pageOf(starts, c.index), c.page) << c.index;
        EXPECT_EQ(VNPageModel::indexWithinPage(starts, c.index), c.within) << c.index;
    }
    // With no start at or below the index, page 0 and the distance from the first start.
    EXPECT_EQ(VNPageModel::pageOf({5, 40}, 2), 0);
    EXPECT_EQ(VNPageModel::indexWithinPage({5, 40}, 2), -3);
    EXPECT_EQ(VNPageModel::indexWithinPage({}, 7), 7);
}

TEST(PageModel, PageRangeIsClippedToTheTiles) {
    const Starts starts{0, 35, 35, 50};
    EXPECT_EQ(VNPageModel::pageRange(starts, 0, 40).size(), 35);
    EXPECT_TRUE(VNPageModel::pageRange(starts, 1, 40).empty());
    EXPECT_EQ(VNPageModel::pageRange(starts, 2, 40).size(), 5);
    EXPECT_TRUE(VNPageModel::pageRange(starts, 3, 40).empty());  // start past the last tile
    EXPECT_TRUE(VNPageModel::pageRange(starts, 4, 40).empty());  // no such page
    EXPECT_TRUE(VNPageModel::pageRange(starts, -1, 40).empty());
}

// Every index is in a range exactly when its page or its place on the page differs, checked
// against pageOf and indexWithinPage over starts with empty pages, starts past the tiles, a page
// added or gone, and starts that decrease.
TEST(PageModel, IndicesPlacedDifferentlyAreThoseWhosePlaceDiffers) {
    const int tiles = 120;
    const std::vector<Starts> starts = {
        {0},          {0, 35},         {0, 35, 70},     {0, 34, 69},    {0, 35, 35, 70}, {0, 36, 70, 105},
        {0, 35, 70, 105, 140}, {5, 40},  {},              {0, 70, 35},    {0, 0, 35},      {0, 35, 70, 70},
    };
    for (const auto& before : starts) {
        for (const auto& after : starts) {
            const auto ranges = VNPageModel::indicesPlacedDifferently(before, after, tiles);
            std::vector<bool> inRange(tiles, false);
            int previousEnd = -1;
            for (const auto& range : ranges) {
                ASSERT_GT(range.begin, previousEnd) << "ranges touch, overlap or are out of order";
                ASSERT_LT(range.begin, range.end);
                previousEnd = range.end;
                for (int i = range.begin; i < range.end; ++i) inRange[i] = true;
            }
            const bool ordered = std::is_sorted(before.begin(), before.end()) && std::is_sorted(after.begin(), after.end());
            for (int i = 0; i < tiles; ++i) {
                const bool differs = VNPageModel::pageOf(before, i) != VNPageModel::pageOf(after, i) ||
                                     VNPageModel::indexWithinPage(before, i) != VNPageModel::indexWithinPage(after, i);
                EXPECT_EQ(inRange[i], differs || !ordered)
                    << "index " << i << " of " << testing::PrintToString(before) << " -> " << testing::PrintToString(after);
            }
        }
    }
    EXPECT_TRUE(VNPageModel::indicesPlacedDifferently({0}, {0, 35}, 0).empty());
}

TEST(PageModel, RemoveFromContentLowersLaterStartsOnly) {
    struct Tile {};
    std::vector<std::shared_ptr<Tile>> content;
    for (int i = 0; i < 40; ++i) {
        content.push_back(std::make_shared<Tile>());
    }
    Starts starts{0, 35};
    auto stranger = std::make_shared<Tile>();
    EXPECT_EQ(VNPageModel::removeFromContent(content, starts, stranger.get()), std::nullopt);
    EXPECT_EQ(starts, (Starts{0, 35}));
    EXPECT_EQ(content.size(), 40u);

    auto removed = content[35];
    EXPECT_EQ(VNPageModel::removeFromContent(content, starts, removed.get()), 35);
    EXPECT_EQ(starts, (Starts{0, 35}));  // the page start itself does not move
    auto first = content[0];
    EXPECT_EQ(VNPageModel::removeFromContent(content, starts, first.get()), 0);
    EXPECT_EQ(starts, (Starts{0, 34}));
    EXPECT_EQ(content.size(), 38u);
}

TEST(PageModel, BuildStartsComeFromTheTilesActuallyMade) {
    // Stored pages of 35, 12, 0 and 3 items where two items of the first page made no tile: the
    // later pages keep their own tiles instead of each giving one up to the page before.
    EXPECT_EQ(VNPageModel::startsForBuiltPageSizes({33, 12, 0, 3}), (Starts{0, 33, 45, 45}));
    EXPECT_EQ(VNPageModel::startsForBuiltPageSizes({}), (Starts{0}));
    // A stored page none of whose items made a tile stays as an empty page until normalised.
    Starts starts = VNPageModel::startsForBuiltPageSizes({0, 4});
    EXPECT_EQ(starts, (Starts{0, 0}));
    EXPECT_EQ(VNPageModel::normalizePageBreaks(starts, 4), 1);
}

TEST(PageModel, FullPageStarts) {
    EXPECT_EQ(VNPageModel::startsForFullPages(0), (Starts{0}));
    EXPECT_EQ(VNPageModel::startsForFullPages(35), (Starts{0}));
    EXPECT_EQ(VNPageModel::startsForFullPages(36), (Starts{0, 35}));
    EXPECT_EQ(VNPageModel::startsForFullPages(71), (Starts{0, 35, 70}));
}

}  // namespace
