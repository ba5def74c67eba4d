/*
 * Tests VNSearchController in two ways: through a full overlay view built by OverlayGridFixture,
 * and directly against FakeSearchHost. A non-blank query backs up the grid model and what the host
 * shows. It then lays out matches 35 to a page and makes tiles only for pages that paging can
 * reach. A blank query or exitSearch restores the backup, and a content reload or an application
 * change during the search is folded in. The fake host records every request in a State shared
 * with the test, which can still read it after the controller takes ownership of the host.
 */
#include "overlay/controllers/VNSearchController.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "overlay/views/VNAppIconView.h"
#include "overlay/model/VNGridModel.h"
#include "overlay/views/VNOverlayView.h"
#include "overlay/controllers/VNPagingController.h"
#include "tests/overlay/OverlayGridFixture.h"
#include "tests/overlay/OverlayTestAPI.h"
#include "tests/support/XdgWorld.h"

namespace {

class SearchControllerTest : public vntest::OverlayGridFixture {
protected:
    // Lists tiles in view order; anything that is not an app tile with app info shows as
    // "<folder>".
    std::vector<std::string> shownNames() const {
        std::vector<std::string> names;
        for (const auto& tile : view->contentViews()) {
            auto app = std::dynamic_pointer_cast<VNAppIconView>(tile);
            names.push_back(app && app->app ? app->app->name : "<folder>");
        }
        return names;
    }
};

}  // namespace

TEST_F(SearchControllerTest, AQueryShowsMatchesThirtyFiveToAPageAndAnEmptyOneRestoresTheGrid) {
    addApps(80);
    makeView();
    // Advancing the clock lets the scroll to page 2 settle before the grid's tiles, page breaks
    // and offset are recorded.
    view->scrollToPage(2);
    loop().advance(0.4);
    const auto gridTiles = view->contentViews();
    const auto gridStarts = view->pageBreakStarts();
    const double gridOffset = view->scrollOffsetX();

    // The leading spaces are trimmed. Ten apps match, and the view jumps to page 0 at offset 0
    // while the normal page indicator hides.
    view->searchTextDidChange("  app 01");  // App 010 ... App 019
    ASSERT_TRUE(view->isSearchActive());
    EXPECT_EQ(view->contentViews().size(), 10u);
    EXPECT_EQ(shownNames().front(), "App 010");
    EXPECT_EQ(view->currentPage(), 0);
    EXPECT_EQ(view->scrollOffsetX(), 0);
    EXPECT_TRUE(view->normalPageIndicator()->isHidden());
    for (const auto& tile : view->contentViews()) {
        EXPECT_TRUE(std::static_pointer_cast<VNAppIconView>(tile)->canLaunchOnClick);
        EXPECT_EQ(tile->superview(), view->pagesContainer().get());
    }

    // 80 matches at 35 per page give starts 0, 35 and 70, the last page holding 10.
    view->searchTextDidChange("app");  // all 80: three pages
    EXPECT_EQ(view->pageBreakStarts(), (std::vector<int>{0, 35, 70}));
    EXPECT_EQ(view->totalPages(), 3);
    view->searchTextDidChange("zzz");  // nothing: one empty page, still searching
    EXPECT_TRUE(view->contentViews().empty());
    EXPECT_EQ(view->pageBreakStarts(), std::vector<int>{0});
    EXPECT_TRUE(view->isSearchActive());

    // The backup is the grid from before the first query.
    view->searchTextDidChange(" \n ");
    EXPECT_FALSE(view->isSearchActive());
    EXPECT_EQ(view->contentViews(), gridTiles);
    EXPECT_EQ(view->pageBreakStarts(), gridStarts);
    EXPECT_EQ(view->currentPage(), 2);
    EXPECT_EQ(view->scrollOffsetX(), gridOffset);
    EXPECT_FALSE(view->normalPageIndicator()->isHidden());
    for (const auto& tile : view->contentViews()) EXPECT_EQ(tile->superview(), view->pagesContainer().get());
}

// Only the zh-Hans display names carry the Chinese text searched here. "yin yue" matches with its
// space dropped, "wyyyy" is the music app's full initials, and "yy" sits inside them. "yh" ends
// the bank's initials.
TEST_F(SearchControllerTest, AChineseNameIsFoundByItsPinyinAndItsInitials) {
    vntest::AppTreeFixture::AppOptions music;
    music.displayNames = {{"zh-Hans", "网易云音乐"}};
    tree.addApp("NetCloud Music", music);
    vntest::AppTreeFixture::AppOptions bank;
    bank.displayNames = {{"zh-Hans", "招商银行"}};
    tree.addApp("Merchants Bank", bank);
    addApps(3);
    makeView();
    for (const char* query : {"yinyue", "yin yue", "wyyyy", "yy"}) {
        view->searchTextDidChange(query);
        ASSERT_EQ(view->contentViews().size(), 1u) << query;
        EXPECT_EQ(std::static_pointer_cast<VNAppIconView>(view->contentViews()[0])->app->englishName, "NetCloud Music")
            << query;
    }
    view->searchTextDidChange("yh");
    ASSERT_EQ(view->contentViews().size(), 1u);
    EXPECT_EQ(std::static_pointer_cast<VNAppIconView>(view->contentViews()[0])->app->englishName, "Merchants Bank");
}

TEST_F(SearchControllerTest, LeavingWhenNotSearchingDoesNothingAndThePageDragStillPagesResults) {
    addApps(40);
    makeView();
    // exitSearch while not searching must not touch the field, so the text set here stays.
    view->topBarView()->searchField->setStringValue("kept");
    view->exitSearch();
    EXPECT_EQ(view->topBarView()->searchField->stringValue(), "kept");

    // 40 matches make two pages. Leaving after paging to page 1 clears the field and returns to
    // the grid's page 0.
    view->searchTextDidChange("app");
    ASSERT_EQ(view->totalPages(), 2);
    view->scrollToPage(1);
    loop().advance(0.4);
    EXPECT_EQ(view->currentPage(), 1);
    view->exitSearch();
    EXPECT_EQ(view->topBarView()->searchField->stringValue(), "");
    EXPECT_EQ(view->currentPage(), 0);
}

// reloadContent ends the search and drops its backup. Otherwise the stale backup could later be
// restored over the 12 refreshed tiles.
TEST_F(SearchControllerTest, TheReShowRefreshLeavesTheSearchBeforeReplacingTheTiles) {
    addApps(12);
    makeView();
    view->searchTextDidChange("app 01");
    ASSERT_TRUE(view->isSearchActive());
    view->reloadContent();
    EXPECT_FALSE(view->isSearchActive());
    EXPECT_FALSE(VNOverlayViewTestAPI::searchController(*view)->hasBackup());
    EXPECT_EQ(view->contentViews().size(), 12u);
    // Typing again starts from the refreshed grid and comes back to it.
    view->searchTextDidChange("app 01");
    view->searchTextDidChange("");
    EXPECT_EQ(view->contentViews().size(), 12u);
    for (const auto& tile : view->contentViews()) EXPECT_EQ(tile->superview(), view->pagesContainer().get());
}

TEST_F(SearchControllerTest, AnApplicationInstalledDuringASearchIsFoundAtOnceAndJoinsTheGridOnLeaving) {
    addApps(3);
    makeView();
    view->searchTextDidChange("app");
    ASSERT_EQ(view->contentViews().size(), 3u);
    tree.addApp("Appendix");
    // The field holds the query, so appsDidChange can rerun the search over the new list.
    view->topBarView()->searchField->setStringValue("app");
    view->appsDidChange();
    EXPECT_EQ(view->contentViews().size(), 4u);  // the search ran again over the new list
    view->searchTextDidChange("");
    EXPECT_EQ(view->contentViews().size(), 4u);
    // The new application is written to the stored layout once the search ends.
    EXPECT_NE(tree.readLayout().find("Appendix.app"), std::string::npos);
}

// 150 matches make five pages (four of 35, one of 10). Tiles exist only for the page shown and the
// next one: 70 at first. After scrollToPage(1) there are 105, before any time passes, and after
// scrollToPage(4) all 150. Each tile must equal the same position of a full vnSearchApps result
// and sit at its slot frame.
TEST_F(SearchControllerTest, ResultTilesAreMadeForThePagesPagingCanReachAndEqualAFullSearch) {
    addApps(150);
    makeView();
    view->searchTextDidChange("app");  // every application: five pages
    ASSERT_EQ(view->totalPages(), 5);
    const std::vector<VNAppInfo> full = vnSearchApps("app", view->allAppsCache());
    auto expectPrefixOfFullSearch = [&](std::size_t tiles) {
        ASSERT_EQ(view->contentViews().size(), tiles);
        for (std::size_t i = 0; i < tiles; ++i) {
            auto tile = std::dynamic_pointer_cast<VNAppIconView>(view->contentViews()[i]);
            ASSERT_TRUE(tile && tile->app);
            EXPECT_EQ(*tile->app, full[i]) << i;
            EXPECT_EQ(tile->superview(), view->pagesContainer().get());
            EXPECT_EQ(tile->frame().origin, view->slotFrame(static_cast<int>(i), false).origin) << i;
        }
    };
    // The first page and the one a drag brings in.
    expectPrefixOfFullSearch(70);
    const auto firstTile = view->contentViews().front();

    // Paging on makes the page after the one it goes to; the end holds every result.
    view->scrollToPage(1);
    expectPrefixOfFullSearch(105);
    view->scrollToPage(4);
    loop().advance(0.4);
    expectPrefixOfFullSearch(150);

    // The next keystroke takes the tile it already has for an application.
    view->searchTextDidChange("app 00");  // App 000 ... App 009
    ASSERT_FALSE(view->contentViews().empty());
    // App 000 is first in both result lists, so the next query reuses its tile instead of making a
    // new one.
    EXPECT_EQ(view->contentViews().front(), firstTile);
    EXPECT_EQ(view->currentPage(), 0);
    EXPECT_EQ(shownNames(), [&] {
        std::vector<std::string> names;
        for (const auto& app : vnSearchApps("app 00", view->allAppsCache())) names.push_back(app.name);
        return names;
    }());
}

namespace {

// The grid as the search sees it, with a record of what the search asked of it.
struct FakeSearchHost final : VNSearchHost {
    struct State {
        std::vector<VNAppInfo> apps;
        // These starting values differ from the {0, false, false} the test later sets, so a
        // restore from the backup is visible.
        VNSearchShownGrid shown{-1440, true, true};
        // Empty means the controller never set an offset, which is different from setting it to 0.
        std::optional<double> offsetSet;
        // Result indices in the order the controller asked to place them.
        std::vector<int> placed;
        int layouts = 0;
        int fieldClears = 0;
        int pressReleases = 0;
        int appChanges = 0;
        int blankPagesForgotten = 0;
    };
    explicit FakeSearchHost(std::shared_ptr<State> state) : state(std::move(state)) {}

    const std::vector<VNAppInfo>& apps() const override { return state->apps; }
    VNSearchShownGrid shownGrid() override { return state->shown; }
    void showGrid(const VNSearchShownGrid& shown) override { state->shown = shown; }
    void forgetTemporaryBlankPage() override { ++state->blankPagesForgotten; }
    void setScrollOffsetX(double offset) override { state->offsetSet = offset; }
    void clearKeyboardSelection() override {}
    void clearSearchField() override { ++state->fieldClears; }
    void releaseSearchPress() override { ++state->pressReleases; }
    void showPagesContainer() override {}
    void removeTilesFromSuperviews() override {}
    void layoutIcons() override { ++state->layouts; }
    void refreshPageIndicator() override {}
    void placeResultTile(const std::shared_ptr<VNAppIconView>&, int index) override { state->placed.push_back(index); }
    void appsDidChange() override { ++state->appChanges; }

    std::shared_ptr<State> state;
};

// A grid model of three tiles on two pages, the second shown, and 100 applications to search.
class SearchHostTest : public testing::Test {
protected:
    // The 100 apps are named "App 100" to "App 199", so "app 1" matches all of them. The page
    // sizes {2, 1} give page starts {0, 2}. The controller is built only after the model holds the
    // grid and shows page 1.
    void SetUp() override {
        platform::Clock::useManual();
        catalogue = std::make_unique<vntest::OverlayTestState>();
        for (int i = 0; i < 100; ++i) {
            const std::string name = "App " + std::to_string(100 + i);
            host->apps.emplace_back(name, name, name, "/Applications/" + name + ".app");
        }
        for (int i = 0; i < 3; ++i) gridTiles.push_back(std::make_shared<VNAppIconView>());
        model->replaceTiles(gridTiles, {2, 1});
        model->applyStoredPage(1);
        search = std::make_unique<VNSearchController>(std::make_unique<FakeSearchHost>(host), model);
    }
    void TearDown() override {
        // The controller goes first, and the clock advance lets timers that are already due run
        // before the overlay state they may use is destroyed.
        search.reset();
        platform::RunLoop::main().advance(0.1);
        catalogue.reset();
    }

    // A home of the test's own: the settings the overlay state writes stay out of the user's.
    vntest::XdgWorld world;
    std::unique_ptr<vntest::OverlayTestState> catalogue;
    std::shared_ptr<FakeSearchHost::State> host = std::make_shared<FakeSearchHost::State>();
    std::shared_ptr<VNGridModel> model = std::make_shared<VNGridModel>();
    VNGridModel::Tiles gridTiles;
    std::unique_ptr<VNSearchController> search;
};

}  // namespace

TEST_F(SearchHostTest, AQueryPutsTheModelAndWhatTheHostShowsAsideAndAnEmptyOneGivesThemBack) {
    // Starting the search forgets the temporary blank page once and scrolls to offset 0.
    search->searchTextDidChange("app 1");  // every application: three pages
    ASSERT_TRUE(search->isSearchActive());
    EXPECT_TRUE(search->hasBackup());
    EXPECT_EQ(host->blankPagesForgotten, 1);
    EXPECT_EQ(host->offsetSet, 0);
    EXPECT_EQ(model->pageBreakStarts(), (std::vector<int>{0, 35, 70}));
    EXPECT_EQ(model->currentPage(), 0);
    // Tiles for the first page and the one a drag brings in; the rest come as paging nears them.
    EXPECT_EQ(model->tileCount(), 70);
    // Asking through page 1 also makes page 2, so indices 70 to 99 are added. Only those new tiles
    // are placed, never the first 70 again.
    search->showResultTilesThrough(1);
    EXPECT_EQ(model->tileCount(), 100);
    EXPECT_EQ(host->placed.front(), 70);
    EXPECT_EQ(host->placed.back(), 99);

    // The host's own state changes meanwhile; leaving gives back what it showed when the search began.
    host->shown = {0, false, false};
    // The changed app list is only noted here; it reaches the host as one appsDidChange when the
    // search ends.
    search->noteAppsChangedDuringSearch();
    search->searchTextDidChange("  ");
    EXPECT_FALSE(search->isSearchActive());
    EXPECT_FALSE(search->hasBackup());
    EXPECT_EQ(model->contentViews(), gridTiles);
    EXPECT_EQ(model->pageBreakStarts(), (std::vector<int>{0, 2}));
    EXPECT_EQ(model->currentPage(), 1);
    EXPECT_EQ(host->shown.scrollOffsetX, -1440);
    EXPECT_TRUE(host->shown.temporaryBlankPageCreated);
    EXPECT_TRUE(host->shown.didInitializeFolderContent);
    EXPECT_EQ(host->fieldClears, 1);
    EXPECT_EQ(host->pressReleases, 1);
    EXPECT_EQ(host->appChanges, 1);

    // Leaving again does nothing; no result tile is made once the search is over.
    search->exitSearch();
    search->showResultTilesThrough(2);
    EXPECT_EQ(host->fieldClears, 1);
    EXPECT_EQ(host->appChanges, 1);
    EXPECT_EQ(model->tileCount(), 3);
}
