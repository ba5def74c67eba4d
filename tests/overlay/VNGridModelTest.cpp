/*
 * Tests VNGridModel: how storedPages cuts tiles into pages by start indices, how page and tile
 * operations keep the page starts, current page, folder indices and revision in step, and what
 * observers are told. It also checks how saves through VNLayoutStorage encode only the pages an
 * edit changed. FakeTile supplies VNLayoutTile values directly to storedPages, while
 * modelWithTiles and configuredTile build real icon views for the model. The save tests point
 * XDG_DATA_HOME at a temporary directory and compare file bytes only after background writes have
 * finished.
 */
#include "overlay/model/VNGridModel.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/VNLayoutStorage.h"
#include "overlay/folder/VNFolderIconView.h"
#include "overlay/views/VNAppIconView.h"
#include "platform/foundation/AtomicFile.h"
#include "overlay/model/VNLayoutTile.h"
#include "tests/support/Environment.h"
#include "tests/support/TempDir.h"

namespace {

// The smallest stand-in for a tile: an app tile, a folder tile, or a tile of no kind.
struct FakeTile : VNLayoutTile {
    // Defaults to Other, so a default-constructed FakeTile, as used in the items test, is a tile
    // of no kind.
    LayoutKind kind = LayoutKind::Other;
    // An app tile whose path is nullopt is an app tile without an application; storedPages leaves
    // such tiles out.
    std::optional<std::string> path;
    // One inner vector per folder page, each member an optional path; nullopt members are dropped
    // from the stored folder, but their page stays, even when it becomes empty.
    std::vector<std::vector<std::optional<std::string>>> groups;
    std::string name;

    // Builds an app tile that carries the given path, which may be absent.
    static std::shared_ptr<FakeTile> app(std::optional<std::string> path) {
        auto tile = std::make_shared<FakeTile>();
        tile->kind = LayoutKind::App;
        tile->path = std::move(path);
        return tile;
    }
    // Builds a folder tile from its page groups and name; it keeps no path.
    static std::shared_ptr<FakeTile> folder(std::vector<std::vector<std::optional<std::string>>> groups,
                                            std::string name) {
        auto tile = std::make_shared<FakeTile>();
        tile->kind = LayoutKind::Folder;
        tile->groups = std::move(groups);
        tile->name = std::move(name);
        return tile;
    }

    // Each override returns the field exactly as the test set it, so storedPages sees nothing but
    // what the case built.
    LayoutKind layoutKind() const override { return kind; }
    std::optional<std::string> layoutAppPath() const override { return path; }
    std::vector<std::vector<std::optional<std::string>>> layoutPageGroups() const override { return groups; }
    std::string layoutFolderName() const override { return name; }
};

// For example, appPath(36) is "/A/36.app"; expected orders and items are rebuilt from the same
// function.
std::string appPath(int i) { return "/A/" + std::to_string(i) + ".app"; }

std::vector<std::shared_ptr<FakeTile>> appTiles(int count) {
    std::vector<std::shared_ptr<FakeTile>> tiles;
    for (int i = 0; i < count; ++i) tiles.push_back(FakeTile::app(appPath(i)));
    return tiles;
}

// The pointers do not own anything, so the shared_ptr vector must outlive the result; a null
// shared_ptr becomes a null entry.
std::vector<const VNLayoutTile*> pointers(const std::vector<std::shared_ptr<FakeTile>>& tiles) {
    std::vector<const VNLayoutTile*> out;
    for (const auto& tile : tiles) out.push_back(tile.get());
    return out;
}

// Reduces stored pages to their lengths, so a whole page layout can be compared in a single
// EXPECT_EQ.
std::vector<std::size_t> pageSizes(const VNStoredPages& pages) {
    std::vector<std::size_t> sizes;
    for (const auto& page : pages) sizes.push_back(page.size());
    return sizes;
}

// A grid model of `count` application tiles; the tiles are never shown.
VNGridModel modelWithTiles(int count, std::vector<int> starts) {
    // Each tile gets its app info by direct assignment rather than configure, which is enough for
    // paths and folder checks.
    VNGridModel::Tiles tiles;
    for (int i = 0; i < count; ++i) {
        auto tile = VNAppIconView::create();
        VNAppInfo info;
        info.path = appPath(i);
        tile->app = info;
        tiles.push_back(tile);
    }
    std::vector<int> pageSizes;
    for (std::size_t p = 0; p < starts.size(); ++p) {
        // Each page runs from its start to the next start, or to count for the last one: starts
        // [0, 35] with 40 tiles give sizes 35 and 5, and [0, 35, 35, 70] with 100 give 35, 0, 35,
        // 30.
        pageSizes.push_back((p + 1 < starts.size() ? starts[p + 1] : count) - starts[p]);
    }
    VNGridModel model;
    // replaceTiles takes page sizes, not starts, which is why they were derived from the starts
    // above.
    model.replaceTiles(std::move(tiles), pageSizes);
    return model;
}

}  // namespace

TEST(GridModelStoredPages, StartsCutTheTilesIntoPages) {
    struct Case {
        int tiles;
        std::vector<int> starts;
        std::vector<std::size_t> sizes;
    };
    // Starts past the end are held at the tile count ({0, 50} gives 40 and 0). No starts at all
    // store nothing, even with tiles present. In {6, {4, 2, -1}} the later starts are raised to 4,
    // so the pages are 0, 0 and 2 long, and tiles 0 to 3 are not stored.
    const Case cases[] = {
        {40, {0, 35}, {35, 5}},
        {40, {0, 50}, {40, 0}},
        {3, {0, 0}, {0, 3}},
        {0, {}, {}},
        {3, {}, {}},
        {5, {0}, {5}},
        // Starts the grid never holds: below zero, or smaller than the one before. They are raised,
        // so every tile is stored exactly once and the page count still equals the start count.
        {10, {-3, 4}, {4, 6}},
        {20, {0, 10, 5}, {10, 0, 10}},
        {6, {4, 2, -1}, {0, 0, 2}},
    };
    for (const auto& c : cases) {
        // Names the starts and tile count in any failure, since one loop runs every case.
        SCOPED_TRACE(::testing::PrintToString(c.starts) + " with " + std::to_string(c.tiles) + " tiles");
        const auto tiles = appTiles(c.tiles);
        const VNStoredPages pages = VNGridModel::storedPages(pointers(tiles), c.starts);
        EXPECT_EQ(pageSizes(pages), c.sizes);
        std::vector<std::string> order;
        for (const auto& page : pages)
            for (const auto& item : page) order.push_back(item.path);
        std::vector<std::string> expected;
        if (!c.starts.empty()) {
            // Only the tiles from the first start, raised to zero, to the end are expected; tiles
            // before it belong to no page.
            for (int i = std::max(0, c.starts.front()); i < c.tiles; ++i) expected.push_back(appPath(i));
        }
        EXPECT_EQ(order, expected);  // grid order kept, nothing twice
    }
}

TEST(GridModelStoredPages, TilesBecomeItemsAndTilesWithoutAnAppAreLeftOut) {
    // Five tiles, of which only the first and fourth survive: the app without a path, the tile of
    // no kind and the null pointer are all dropped.
    std::vector<std::shared_ptr<FakeTile>> tiles{
        FakeTile::app("/A/one.app"),
        FakeTile::app(std::nullopt),
        std::make_shared<FakeTile>(),
        FakeTile::folder({{"/A/two.app", std::nullopt}, {std::nullopt}, {"/A/three.app"}}, "Work"),
        nullptr,
    };
    // A single start of zero puts every surviving item on one page, so the size check below also
    // proves the three drops.
    const VNStoredPages pages = VNGridModel::storedPages(pointers(tiles), {0});
    ASSERT_EQ(pages.size(), 1u);
    // The folder keeps its name and three pages; the nullopt members vanish, leaving its second
    // page empty rather than removed.
    EXPECT_EQ(pages[0], (std::vector<VNStoredItem>{VNStoredItem::app("/A/one.app"),
                                                   VNStoredItem::folder({{"/A/two.app"}, {}, {"/A/three.app"}}, "Work")}));
}

TEST(GridModelStoredPages, SaveWritesTheGridAsShownWithThePageShown) {
    vntest::TempDir dir;
    vntest::ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", dir.str());

    // 37 tiles with starts [0, 35] make pages of 35 and 2.
    VNGridModel model = modelWithTiles(37, {0, 35});
    // The stored current page is written with the pages, which is why the load below reads back 1.
    model.applyStoredPage(1);
    VNLayoutStorage storage;
    model.save(storage);
    VNLayoutStorage reader;
    // A second store reads the file back from disk, so the next comparison shows the file holds
    // exactly the saving store's memoryLayout.
    const auto loaded = reader.loadLayout();

    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded, storage.memoryLayout);
    EXPECT_EQ(pageSizes(loaded->pages), (std::vector<std::size_t>{35, 2}));
    // Page 1 starts at flat index 35, so its slot 1 holds tile 36.
    EXPECT_EQ(loaded->pages[1][1], VNStoredItem::app(appPath(36)));
    EXPECT_EQ(loaded->currentPage, 1);
}

TEST(GridModel, PageOperationsKeepThePageCountInStep) {
    // A build whose second stored page made no tile: the empty page shows until normalisation.
    VNGridModel model = modelWithTiles(40, {});
    auto tiles = model.contentViews();
    // Page sizes {35, 0, 5} give starts {0, 35, 35}: the empty page shares its start with the page
    // after it.
    model.replaceTiles(tiles, {35, 0, 5});
    EXPECT_EQ(model.pageBreakStarts(), (std::vector<int>{0, 35, 35}));
    // Stored pages outside the range are held to it: 9 becomes the last page, 2, and -4 below
    // becomes 0.
    model.applyStoredPage(9);
    EXPECT_EQ(model.totalPages(), 3);
    EXPECT_EQ(model.currentPage(), 2);
    model.applyStoredPage(-4);
    EXPECT_EQ(model.currentPage(), 0);

    // Drops the empty page, leaving starts {0, 35}.
    model.normalizePageBreaks();
    EXPECT_EQ(model.pageBreakStarts(), (std::vector<int>{0, 35}));
    EXPECT_EQ(model.totalPages(), 2);
    // Tile 36 is on page 1 at 36 - 35 = 1, and page 1 spans 35 to 40, five tiles.
    EXPECT_EQ(model.pageOf(36), 1);
    EXPECT_EQ(model.indexWithinPage(36), 1);
    EXPECT_EQ(model.pageRange(1).size(), 5);

    // Moving tile 39 to the front of page 1 keeps that page's start.
    model.shiftPageBreaks(39, 35, true);
    EXPECT_EQ(model.pageBreakStarts(), (std::vector<int>{0, 35}));

    // Thirty-six tiles more on page 0 overflow into a new page at the end.
    for (int i = 0; i < 36; ++i) model.insertTile(0, VNAppIconView::create());
    model.replaceTiles(model.contentViews(), {71, 5});
    EXPECT_TRUE(model.splitOverfullPages());
    EXPECT_EQ(model.pageBreakStarts(), (std::vector<int>{0, 35, 70}));
    EXPECT_EQ(model.totalPages(), 3);
    EXPECT_FALSE(model.splitOverfullPages());

    // Removal by identity: a stranger changes nothing, a member lowers the later starts.
    auto stranger = VNAppIconView::create();
    EXPECT_EQ(model.removeFromContent(stranger.get()), std::nullopt);
    // Removal returns the removed tile's former index. Every later start drops by one ({0, 35, 70}
    // becomes {0, 34, 69}), and 76 tiles become 75.
    EXPECT_EQ(model.removeFromContent(model.contentViews()[0].get()), 0);
    EXPECT_EQ(model.pageBreakStarts(), (std::vector<int>{0, 34, 69}));
    EXPECT_EQ(model.tileCount(), 75);
}

namespace {

TEST(GridModel, TileOperationsKeepTheStartsAndThePageShownInStep) {
    VNGridModel model;
    // Each append adds to the only page; the rebuild then cuts the 40 tiles into 35 and 5.
    for (int i = 0; i < 40; ++i) model.appendTile(VNAppIconView::create());
    model.replaceTiles(model.contentViews(), {35, 5});
    model.normalizePageBreaks();
    const auto before = model.contentViews();

    // Tile 39 to the front of page 1, keeping that page's start: it opens page 1.
    EXPECT_EQ(model.moveTile(39, 35, true), 35);
    EXPECT_EQ(model.contentViews()[35], before[39]);
    EXPECT_EQ(model.pageBreakStarts(), (std::vector<int>{0, 35}));
    // A target past the end is kept within the tiles.
    EXPECT_EQ(model.moveTile(0, 99, false), 39);
    EXPECT_EQ(model.contentViews()[39], before[0]);
    // Tile 0 left page 0, so page 1's start fell from 35 to 34.
    EXPECT_EQ(model.pageBreakStarts(), (std::vector<int>{0, 34}));

    // A tile of page 1 dropped while page 0 shows ends page 0.
    model.setCurrentPage(0);
    const auto last = model.contentViews()[39];
    // The tile goes to the end of page 0, index 34, and page 1's start rises back to 35 because
    // page 0 gained a tile.
    EXPECT_EQ(model.moveTileToPageShown(39), 34);
    EXPECT_EQ(model.contentViews()[34], last);
    EXPECT_EQ(model.pageBreakStarts(), (std::vector<int>{0, 35}));

    model.addBlankPage();
    // A blank page's start is the tile count, 40, so it holds no tiles.
    EXPECT_EQ(model.pageBreakStarts(), (std::vector<int>{0, 35, 40}));
    EXPECT_EQ(model.totalPages(), 3);
    model.setCurrentPage(7);
    // setCurrentPage holds the page within 0 to totalPages() - 1.
    EXPECT_EQ(model.currentPage(), 2);
    model.setCurrentPage(-1);
    EXPECT_EQ(model.currentPage(), 0);

    auto folderKeeper = VNAppIconView::create();
    model.replaceTile(3, folderKeeper);
    EXPECT_EQ(model.contentViews()[3], folderKeeper);
    // The starts stay {0, 35, 40} over 39 tiles until normalisation drops the empty last page.
    model.removeTileKeepingStarts(3);
    EXPECT_EQ(model.tileCount(), 39);
    EXPECT_EQ(model.pageBreakStarts(), (std::vector<int>{0, 35, 40}));
    model.normalizePageBreaks();
    EXPECT_EQ(model.pageBreakStarts(), (std::vector<int>{0, 35}));
    EXPECT_EQ(model.totalPages(), 2);

    // Search results: 80 results make three pages, of which the tiles made so far fill a part.
    VNGridModel results;
    // The page count follows the 80 results, three pages of 35, not the two tiles made so far.
    results.showResultPages({VNAppIconView::create(), VNAppIconView::create()}, 80);
    EXPECT_EQ(results.pageBreakStarts(), (std::vector<int>{0, 35, 70}));
    EXPECT_EQ(results.totalPages(), 3);
    EXPECT_EQ(results.currentPage(), 0);
    EXPECT_EQ(results.tileCount(), 2);
    // With no results at all there is still one page starting at 0.
    results.showResultPages({}, 0);
    EXPECT_EQ(results.pageBreakStarts(), std::vector<int>{0});
    EXPECT_EQ(results.totalPages(), 1);
}

// Counts what an observer is told.
struct CountingObserver final : VNGridModelObserver {
    // Records the page count from before each change of the pages, so the test can see which
    // operation added or dropped a page.
    void gridPagesChanged(int previousPageCount) override { previousCounts.push_back(previousPageCount); }
    void gridPageShownChanged() override { ++pageShown; }
    void gridTilesChanged() override { ++tiles; }
    std::vector<int> previousCounts;
    int pageShown = 0;
    int tiles = 0;
};

TEST(GridModel, ObserversAreToldWhatAnOperationChangedOnceItIsDone) {
    VNGridModel model;
    // The test keeps the only owning pointer, so the reset further down ends the observer's life
    // while the model still lists it.
    auto observer = std::make_shared<CountingObserver>();
    model.addObserver(observer);
    // Each append tells tiles once; 36 tiles still sit on one page, so no page change is told.
    for (int i = 0; i < 36; ++i) model.appendTile(VNAppIconView::create());
    EXPECT_EQ(observer->tiles, 36);
    EXPECT_TRUE(observer->previousCounts.empty());

    // One page too many tiles: the split adds a page, told with the count before.
    EXPECT_TRUE(model.splitOverfullPages());
    EXPECT_EQ(observer->previousCounts, std::vector<int>{1});
    model.addBlankPage();
    EXPECT_EQ(observer->previousCounts, (std::vector<int>{1, 2}));
    // Page 1 to 2 is told once; the clamped call to 9 stays on 2 and tells nothing.
    model.setCurrentPage(2);
    model.setCurrentPage(9);  // kept within the pages: still page 2, nothing changed
    EXPECT_EQ(observer->pageShown, 1);
    model.normalizePageBreaks();
    EXPECT_EQ(observer->previousCounts, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(model.currentPage(), 2) << "the page shown is the caller's to move";
    // Nothing left to change: nobody is told.
    model.normalizePageBreaks();
    EXPECT_FALSE(model.splitOverfullPages());
    EXPECT_EQ(observer->previousCounts.size(), 3u);
    // A move within the grid changes the tiles; the starts stay where they were.
    model.moveTile(0, 3, false);
    EXPECT_EQ(observer->tiles, 37);
    EXPECT_EQ(observer->previousCounts.size(), 3u);

    // A copy keeps the state and no observers; assigning it back tells the grid's observers.
    VNGridModel aside = model;
    // Changing the copy tells the grid's observer nothing: tiles stays 37.
    aside.showResultPages({VNAppIconView::create()}, 1);
    EXPECT_EQ(observer->tiles, 37);
    // The assignment tells tiles once, pages once with the previous count 2, and page shown once,
    // because the grid's current page goes from 2 to that of the one-page results.
    model = aside;
    EXPECT_EQ(observer->tiles, 38);
    EXPECT_EQ(observer->previousCounts.back(), 2);
    EXPECT_EQ(observer->pageShown, 2);
    EXPECT_EQ(model.tileCount(), 1);

    // An observer that went is dropped.
    observer.reset();
    // Runs with the observer gone; the page is still added, two pages from one.
    model.addBlankPage();
    EXPECT_EQ(model.totalPages(), 2);
}

TEST(GridModel, EveryChangeOfTheTilesAndNothingElseMovesTheRevision) {
    VNGridModel model = modelWithTiles(40, {0, 35});
    auto tile = VNAppIconView::create();
    // Each entry changes the tiles in a different way, and each one must move the revision.
    const std::vector<std::pair<const char*, std::function<void(VNGridModel&)>>> changes = {
        {"append", [&](VNGridModel& m) { m.appendTile(tile); }},
        {"insert", [&](VNGridModel& m) { m.insertTile(2, VNAppIconView::create()); }},
        {"replace", [&](VNGridModel& m) { m.replaceTile(3, VNAppIconView::create()); }},
        {"move", [](VNGridModel& m) { m.moveTile(0, 5, false); }},
        {"move to the page shown", [](VNGridModel& m) { m.moveTileToPageShown(m.tileCount() - 1); }},
        {"remove by identity", [&](VNGridModel& m) { m.removeFromContent(tile.get()); }},
        {"remove keeping the starts", [](VNGridModel& m) { m.removeTileKeepingStarts(0); }},
        {"search results", [](VNGridModel& m) { m.showResultPages({VNAppIconView::create()}, 1); }},
        {"another model's tiles", [](VNGridModel& m) { m = modelWithTiles(3, {0}); }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        // The revision is read just before the change, so each entry is checked on its own.
        const auto before = model.tilesRevision();
        change(model);
        EXPECT_NE(model.tilesRevision(), before);
    }
    // A model given back from a copy taken earlier has a revision it never had, though the copy
    // still carries an older one.
    const VNGridModel backup = model;
    const auto seen = model.tilesRevision();
    model.appendTile(VNAppIconView::create());
    const auto afterAppend = model.tilesRevision();
    model = backup;
    EXPECT_NE(model.tilesRevision(), seen);
    EXPECT_NE(model.tilesRevision(), afterAppend);

    // Everything below changes only the pages, the page shown, or nothing at all: the tile was
    // removed earlier, so the removal by identity finds nothing.
    const auto unchanged = model.tilesRevision();
    model.removeFromContent(tile.get());  // no longer in the grid
    model.addBlankPage();
    model.setCurrentPage(1);
    model.normalizePageBreaks();
    model.splitOverfullPages();
    EXPECT_EQ(model.tilesRevision(), unchanged);
}

// After every operation the folder indices are those a walk over the tiles finds.
TEST(GridModel, TheFolderIndicesFollowEveryChangeOfTheTiles) {
    // Upcasts to VNIconView so the folder fits any tile slot.
    auto folder = [] { return std::static_pointer_cast<VNIconView>(VNFolderIconView::create()); };
    // The reference answer: a dynamic_cast over every tile, set against the indices the model
    // keeps.
    auto walk = [](const VNGridModel& m) {
        std::vector<int> found;
        for (int i = 0; i < m.tileCount(); ++i) {
            if (dynamic_cast<const VNFolderIconView*>(m.contentViews()[i].get())) found.push_back(i);
        }
        return found;
    };
    VNGridModel model = modelWithTiles(40, {0, 35});
    auto held = folder();
    const std::vector<std::pair<const char*, std::function<void(VNGridModel&)>>> changes = {
        {"replace by a folder", [&](VNGridModel& m) { m.replaceTile(3, folder()); }},
        {"insert a folder", [&](VNGridModel& m) { m.insertTile(10, folder()); }},
        {"insert past the end", [&](VNGridModel& m) { m.insertTile(99, folder()); }},
        {"append a folder", [&](VNGridModel& m) { m.appendTile(held); }},
        {"insert an application before the folders", [](VNGridModel& m) { m.insertTile(0, VNAppIconView::create()); }},
        {"move a folder forward", [](VNGridModel& m) { m.moveTile(4, 20, false); }},
        {"move an application back over folders", [](VNGridModel& m) { m.moveTile(30, 1, true); }},
        {"move a folder onto a folder's place", [](VNGridModel& m) { m.moveTile(m.folderIndices().front(), m.folderIndices().back(), false); }},
        {"move to the page shown", [](VNGridModel& m) { m.moveTileToPageShown(m.folderIndices().back()); }},
        {"replace a folder by an application", [](VNGridModel& m) { m.replaceTile(m.folderIndices().front(), VNAppIconView::create()); }},
        {"remove by identity", [&](VNGridModel& m) { m.removeFromContent(held.get()); }},
        {"remove keeping the starts", [](VNGridModel& m) { m.removeTileKeepingStarts(m.folderIndices().front() - 1); }},
        {"a copy taken back", [](VNGridModel& m) { m = VNGridModel(m); }},
        {"search results", [&](VNGridModel& m) { m.showResultPages({VNAppIconView::create(), folder()}, 2); }},
        {"another build", [&](VNGridModel& m) { m.replaceTiles({folder(), VNAppIconView::create(), folder()}, {3}); }},
    };
    // Changes run in order on the same model, so an assertion stops at the first change that
    // leaves stale indices and names it.
    for (const auto& [what, change] : changes) {
        change(model);
        ASSERT_EQ(model.folderIndices(), walk(model)) << what;
    }
    // The last build holds a folder, an app and a folder, so indices 0 and 2 are left.
    EXPECT_EQ(model.folderIndices(), (std::vector<int>{0, 2}));
}

TEST(GridModel, TheTilesAroundAPointAreThoseOfItsPageAndOfThePageEitherSide) {
    // Starts give pages of 0 to 35, an empty page at 35, 35 to 70 and 70 to 100.
    VNGridModel model = modelWithTiles(100, {0, 35, 35, 70});  // page 1 is empty
    struct Case {
        double x;
        VNPageModel::Range expected;
    };
    // An x of 10 lies on page 0, so pages 0 and 1 give 0 to 35. At 2140, page 1 reaches from page
    // 0 to page 2, giving 0 to 70. Points on page 2 or 3, or past the last page, give 35 to 100. A
    // negative x falls on page 0.
    for (const auto& c : std::vector<Case>{{10, {0, 35}},
                                           {1440 + 700, {0, 70}},
                                           {2 * 1440 + 5, {35, 100}},
                                           {3 * 1440 + 900, {35, 100}},
                                           {9 * 1440, {35, 100}},
                                           {-500, {0, 35}}}) {
        SCOPED_TRACE(c.x);
        const auto range = model.tilesAround(c.x, 1440);
        EXPECT_EQ(range.begin, c.expected.begin);
        EXPECT_EQ(range.end, c.expected.end);
    }
    // Without a page width every tile may be near.
    EXPECT_EQ(model.tilesAround(10, 0).end, 100);
}

}  // namespace

namespace {

// Unlike modelWithTiles, this goes through configure, with the name set equal to the path, as
// saves read what a tile shows.
std::shared_ptr<VNAppIconView> configuredTile(const std::string& path) {
    auto tile = VNAppIconView::create();
    VNAppInfo info;
    info.path = path;
    info.name = path;
    tile->configure(info);
    return tile;
}

std::string layoutFileBytes(const VNLayoutStorage& storage) {
    // Waits for background writes first, so the bytes compared are those of the finished file.
    platform::waitForBackgroundWrites();
    return vntest::readFile(storage.layoutFileURL());
}

}  // namespace

// Each save after an edit writes only the pages the edit changed, and the file is byte for byte what
// a save of the whole grid writes.
TEST(GridModelSave, ASaveAfterAnEditWritesWhatAWholeSaveWrites) {
    vntest::TempDir dir;
    vntest::ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", dir.str());

    VNGridModel::Tiles tiles;
    for (int i = 0; i < 80; ++i) tiles.push_back(configuredTile(appPath(i)));
    auto folder = VNFolderIconView::create();
    // The folder has two pages, holding a and b, then c.
    folder->setPageGroups({{configuredTile("/F/a.app"), configuredTile("/F/b.app")}, {configuredTile("/F/c.app")}});
    folder->setFolderName("Tools");
    tiles[40] = folder;  // on the second page
    VNGridModel model;
    // Sizes {35, 35, 10} put index 40, the folder, on page 1.
    model.replaceTiles(tiles, {35, 35, 10});
    model.applyStoredPage(0);
    VNLayoutStorage storage;
    // A full save first, so each edit below starts from a store that has already seen the grid.
    model.save(storage);

    // Fetches a folder member by its page and slot in the folder's own groups.
    const auto member = [&](int page, int slot) { return folder->pageGroups()[page][slot]; };
    struct Edit {
        const char* name;
        std::function<void()> apply;
        // When it is not -1, the number of pages the next save must encode.
        int pagesEncoded;  // -1: not fixed
    };
    const Edit edits[] = {
        {"nothing", [] {}, 0},
        {"page change", [&] { model.setCurrentPage(2); }, 0},
        {"move within a page", [&] { model.moveTile(3, 9, false); }, 1},
        {"move across pages",
         [&] {
             // The move shifts page starts, so the count of encoded pages is left unchecked.
             model.moveTile(2, 50, false);
             model.splitOverfullPages();
             model.normalizePageBreaks();
         },
         -1},
        {"rename only", [&] { folder->setFolderName("Work"); }, 1},
        {"member moved inside the folder",
         [&] {
             auto moved = member(0, 0);
             folder->removeApp(moved.get());
             // The member leaves the folder and comes back at position 2; only the folder's grid
             // page changes.
             folder->insertBalanced(moved, 2, false);
         },
         1},
        {"application tile shows another application",
         [&] {
             VNAppInfo other;
             other.path = "/B/other.app";
             // Tile 70 sits on page 2, so only that page is encoded again.
             std::static_pointer_cast<VNAppIconView>(model.contentViews()[70])->configure(other);
         },
         1},
        {"folder made",
         [&] {
             auto target = std::static_pointer_cast<VNAppIconView>(model.contentViews()[6]);
             auto dragged = std::static_pointer_cast<VNAppIconView>(model.contentViews()[5]);
             auto made = VNFolderIconView::create();
             made->setPageGroups({{target, dragged}});
             made->setFolderName("Made");
             // Builds a folder from tiles 6 and 5: the folder replaces the target, the dragged
             // tile is removed with starts kept, and normalisation then fixes the starts.
             model.replaceTile(6, made);
             model.removeTileKeepingStarts(5);
             model.normalizePageBreaks();
         },
         -1},
        {"folder dissolved",
         [&] {
             // The folder may have moved in earlier edits, so its index is looked up.
             const int at = *model.indexOf(folder.get());
             auto last = member(0, 0);
             // Replacing the folder by its first member dissolves it into an app tile on the same
             // page.
             model.replaceTile(at, last);
         },
         1},
        {"search shows results and the grid comes back",
         [&] {
             // The grid is kept aside, replaced by search results, then moved back; the next save
             // must encode no page.
             VNGridModel grid = model;
             VNGridModel found;
             found.showResultPages({configuredTile(appPath(3)), configuredTile("/R/x.app")}, 2);
             model = std::move(found);
             model = std::move(grid);
         },
         0},
        {"last page emptied",
         [&] {
             const auto last = model.pageRange(model.totalPages() - 1);
             // Removes from the back so the indices still to be removed stay valid; normalisation
             // then drops the emptied page.
             for (int i = last.end - 1; i >= last.begin; --i) model.removeTileKeepingStarts(i);
             model.normalizePageBreaks();
         },
         0},
        {"content build", [&] { model.replaceTiles({configuredTile("/C/one.app"), configuredTile("/C/two.app")}, {1, 1}); },
         2},
    };
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.name);
        // Each edit builds on the state the edits before it left.
        edit.apply();
        model.save(storage);
        const std::string written = layoutFileBytes(storage);
        if (edit.pagesEncoded >= 0) {
            // Counts are checked against the store that saved before, so they reflect what that
            // store kept.
            EXPECT_EQ(storage.pagesEncodedByLastSave(), static_cast<std::size_t>(edit.pagesEncoded));
        }

        VNGridModel whole = model;  // a copy saves without what the grid's last save kept
        VNLayoutStorage fresh;
        // The copy saves to a new store, which encodes every page, one for each start.
        whole.save(fresh);
        EXPECT_EQ(fresh.pagesEncodedByLastSave(), whole.pageBreakStarts().size());
        // The partial save and the whole save must agree both in the file's bytes and in memory.
        EXPECT_EQ(written, layoutFileBytes(fresh));
        EXPECT_EQ(storage.memoryLayout, fresh.memoryLayout);
    }
}

// A save in between through the store (a content build's, or a load) makes the grid's next save whole.
TEST(GridModelSave, AnotherSaveOrALoadInBetweenMakesTheNextSaveWhole) {
    vntest::TempDir dir;
    vntest::ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", dir.str());

    VNGridModel model;
    // Two pages of one tile each; the first save writes both.
    model.replaceTiles({configuredTile("/A/one.app"), configuredTile("/A/two.app")}, {1, 1});
    VNLayoutStorage storage;
    model.save(storage);
    const std::string saved = layoutFileBytes(storage);

    // The store writes another layout; the grid's next save encodes both pages and restores the
    // earlier bytes.
    storage.save({{VNStoredItem::app("/elsewhere.app")}}, 0);
    model.save(storage);
    EXPECT_EQ(storage.pagesEncodedByLastSave(), 2u);
    EXPECT_EQ(layoutFileBytes(storage), saved);

    // A load through the store likewise makes the next save encode both pages.
    storage.loadLayout();
    model.save(storage);
    EXPECT_EQ(storage.pagesEncodedByLastSave(), 2u);

    VNLayoutStorage other;  // what one store kept means nothing to another
    model.save(other);
    EXPECT_EQ(other.pagesEncodedByLastSave(), 2u);
    EXPECT_EQ(layoutFileBytes(other), saved);
}

// After a content build the store holds the grid's layout: readied, the first save encodes only what
// changed; readied against a layout that is not the grid's, nothing is kept.
TEST(GridModelSave, AGridReadiedAfterItsBuildSavesOnlyWhatChangedAfterwards) {
    vntest::TempDir dir;
    vntest::ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", dir.str());

    VNGridModel model;
    // Three tiles cut as 2 and 1.
    model.replaceTiles({configuredTile("/A/one.app"), configuredTile("/A/two.app"), configuredTile("/A/three.app")},
                       {2, 1});
    VNLayoutStorage storage;
    storage.save(model.storedPages(), 0);
    // The store holds this grid's stored pages, so prepareSave lets the save after a page change
    // encode nothing.
    model.prepareSave(storage);
    model.setCurrentPage(1);
    model.save(storage);
    EXPECT_EQ(storage.pagesEncodedByLastSave(), 0u);
    const std::string written = layoutFileBytes(storage);
    VNGridModel whole = model;
    VNLayoutStorage fresh;
    whole.save(fresh);
    // The partial save's file matches a whole save done by a copy.
    EXPECT_EQ(written, layoutFileBytes(fresh));

    // This layout differs from the grid's, with two on the first page in place of one and two, so
    // prepareSave keeps nothing: the save encodes both pages and writes the grid's bytes again.
    storage.save({{VNStoredItem::app("/A/one.app")}, {VNStoredItem::app("/A/three.app")}}, 0);
    model.prepareSave(storage);
    model.save(storage);
    EXPECT_EQ(storage.pagesEncodedByLastSave(), 2u);
    EXPECT_EQ(layoutFileBytes(storage), written);
}
