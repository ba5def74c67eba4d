/*
 * Checks how VNLayoutStorage::save turns a row of tiles plus a list of page start indices into
 * stored pages. Each case saves through one storage object and reads the file back with a fresh
 * one. FakeTile answers the four layout queries from plain fields. appTiles numbers app tiles so
 * the saved order can be rebuilt from indices, and pageSizes reduces a layout to its page lengths.
 * Every test points the data home at a temporary folder, so the layout file is written there.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "catalogue/VNLayoutStorage.h"
#include "tests/support/Environment.h"
#include "tests/support/TempDir.h"

namespace {

// The smallest stand-in for the overlay's tiles: an app tile, a folder tile, or a tile of no kind.
struct FakeTile : VNLayoutTile {
    // Defaults to a tile of neither kind, which save leaves out, as the last test shows.
    LayoutKind kind = LayoutKind::Other;
    std::optional<std::string> path;
    std::vector<std::vector<std::optional<std::string>>> groups;
    std::string name;

    static std::shared_ptr<FakeTile> app(std::optional<std::string> path) {
        auto tile = std::make_shared<FakeTile>();
        tile->kind = LayoutKind::App;
        tile->path = std::move(path);
        return tile;
    }
    static std::shared_ptr<FakeTile> folder(std::vector<std::vector<std::optional<std::string>>> groups,
                                            std::string name) {
        auto tile = std::make_shared<FakeTile>();
        tile->kind = LayoutKind::Folder;
        tile->groups = std::move(groups);
        tile->name = std::move(name);
        return tile;
    }

    LayoutKind layoutKind() const override { return kind; }
    std::optional<std::string> layoutAppPath() const override { return path; }
    std::vector<std::vector<std::optional<std::string>>> layoutPageGroups() const override { return groups; }
    std::string layoutFolderName() const override { return name; }
};

std::vector<std::shared_ptr<FakeTile>> appTiles(int count) {
    std::vector<std::shared_ptr<FakeTile>> tiles;
    // Tile i gets the path /A/i.app, so a test can rebuild the expected order from indices alone.
    for (int i = 0; i < count; ++i) tiles.push_back(FakeTile::app("/A/" + std::to_string(i) + ".app"));
    return tiles;
}

std::vector<std::size_t> pageSizes(const VNStoredLayout& layout) {
    std::vector<std::size_t> sizes;
    for (const auto& page : layout.pages) sizes.push_back(page.size());
    return sizes;
}

class SaveFromTilesTest : public ::testing::Test {
protected:
    // Must take effect before any save, because the layout file is written under XDG_DATA_HOME,
    // here the temporary folder.
    void SetUp() override { environment.set("XDG_DATA_HOME", dir.str()); }

    VNStoredLayout saveAndReload(const std::vector<std::shared_ptr<FakeTile>>& tiles, const std::vector<int>& starts,
                                 std::int64_t page = 0) {
        storage.save(tiles, starts, page);
        // This second storage object knows only the file. Comparing what it loads with the
        // writer's memoryLayout checks that the file and the in-memory copy agree.
        VNLayoutStorage reader;
        auto loaded = reader.loadLayout();
        EXPECT_TRUE(loaded);
        EXPECT_EQ(loaded, storage.memoryLayout);
        // If the load fails, an empty layout is returned so the caller's checks still run after
        // the EXPECT above has reported the failure.
        return loaded.value_or(VNStoredLayout{});
    }

    vntest::ScopedEnvironment environment;
    vntest::TempDir dir;
    VNLayoutStorage storage;
};

}  // namespace

TEST_F(SaveFromTilesTest, StartsCutTheTilesIntoPages) {
    struct Case {
        int tiles;
        std::vector<int> starts;
        std::vector<std::size_t> sizes;
    };
    const Case cases[] = {
        {40, {0, 35}, {35, 5}},
        {40, {0, 50}, {40, 0}},
        {3, {0, 0}, {0, 3}},
        {0, {}, {}},
        {5, {0}, {5}},
        // Starts the overlay never passes: below zero, or smaller than the one before. They are raised,
        // so every tile is saved exactly once and the page count still equals the start count.
        {10, {-3, 4}, {4, 6}},
        {20, {0, 10, 5}, {10, 0, 10}},
        {6, {4, 2, -1}, {0, 0, 2}},
    };
    // A start past the end is cut to the tile count: {0, 50} over 40 tiles gives pages 0..40 and
    // 40..40, sizes 40 and 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.starts));
        const auto layout = saveAndReload(appTiles(c.tiles), c.starts, 7);
        EXPECT_EQ(pageSizes(layout), c.sizes);
        // The page index 7 is stored as given, whatever the number of pages, including none.
        EXPECT_EQ(layout.currentPage, 7);
        std::vector<std::string> order;
        for (const auto& page : layout.pages)
            for (const auto& item : page) order.push_back(item.path);
        // Tiles before the first start are never saved. For {4, 2, -1} the starts become 4, 4, 4,
        // the pages run 4..4, 4..4 and 4..6, and only /A/4 and /A/5 remain.
        const std::size_t first = c.starts.empty() ? 0 : std::size_t(std::max(0, c.starts.front()));
        std::vector<std::string> expected;
        for (int i = int(first); i < c.tiles; ++i) expected.push_back("/A/" + std::to_string(i) + ".app");
        // With no starts there are no pages at all, so nothing is expected even though first is 0.
        if (c.starts.empty()) expected.clear();
        EXPECT_EQ(order, expected);  // grid order kept, nothing twice
    }
}

TEST_F(SaveFromTilesTest, EmptyStartListSavesNoPages) {
    saveAndReload(appTiles(3), {});
    // The raw file is checked too, so an empty start list must appear in the file as an empty
    // pages array.
    EXPECT_NE(vntest::readFile(dir.path() / "Vennic/layout.json").find(R"("pages":[])"), std::string::npos);
}

TEST_F(SaveFromTilesTest, TilesBecomeItemsAndTilesWithoutAnAppAreLeftOut) {
    std::vector<std::shared_ptr<FakeTile>> tiles{
        FakeTile::app("/A/one.app"),
        FakeTile::app(std::nullopt),
        std::make_shared<FakeTile>(),
        FakeTile::folder({{"/A/two.app", std::nullopt}, {std::nullopt}, {"/A/three.app"}}, "Work"),
        nullptr,
    };
    // A folder keeps each page group, even one left empty once its missing members are dropped. An
    // app tile without a path, a tile of no kind and a null entry each produce no item.
    const auto layout = saveAndReload(tiles, {0});
    ASSERT_EQ(layout.pages.size(), 1u);
    EXPECT_EQ(layout.pages[0],
              (std::vector<VNStoredItem>{VNStoredItem::app("/A/one.app"),
                                         VNStoredItem::folder({{"/A/two.app"}, {}, {"/A/three.app"}}, "Work")}));
}
