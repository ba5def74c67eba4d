/*
 * Exercises the overlay view against a temporary application tree: building the grid from the
 * layout file or from the installed apps, clamping the stored page, splitting tiles across pages,
 * rebuilding on app changes and re-show, folder tiles, and sizing the onboarding guide. Each test
 * gets a fresh fixture and test state, a manual clock, and a view made with makeView. The view
 * reads and writes the fixture's layout file, which storedLayout decodes. TearDown releases the
 * view before pumping the run loop, so late callbacks find no view.
 */
#include "overlay/views/VNOverlayView.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/VNLayoutStorage.h"
#include "catalogue/VNStoredLayout.h"
#include "overlay/controllers/VNFolderController.h"
#include "overlay/folder/VNFolderNameTextField.h"
#include "overlay/views/VNOverlayLaunchGuideView.h"
#include "overlay/controllers/VNPagingController.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/UserDefaults.h"
#include "overlay/model/VNGridGeometry.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "tests/overlay/OverlayTestAPI.h"
#include "tests/overlay/OverlayTestState.h"
#include "tests/support/AppTreeFixture.h"

namespace {

// The view size used by makeView; every geometry constant below is derived from these two numbers.
constexpr double kWidth = 1440;
constexpr double kHeight = 900;

// On a 1440 x 900 view the tile side is set by the height: (900 - 482) / 5 = 83.6. The rows' top is
// the usable top 900 - 118 = 782, the left edge (1440 - (7 * 83.6 + 360)) / 2 = 247.4, and slots are
// 83.6 + 60 apart.
constexpr double kSide = 83.6;
constexpr double kTop = 782;
constexpr double kLeft = 247.4;
// Slot i of a row starts at kLeft + i * kPitch, e.g. slot 2 at 247.4 + 2 * 143.6 = 534.6.
constexpr double kPitch = kSide + 60;

void expectFrame(const platform::Rect& frame, double x, double y, double side) {
    constexpr double kTolerance = 1e-9;
    EXPECT_NEAR(frame.origin.x, x, kTolerance);
    EXPECT_NEAR(frame.origin.y, y, kTolerance);
    EXPECT_NEAR(frame.size.width, side, kTolerance);
    EXPECT_NEAR(frame.size.height, side, kTolerance);
}

// Builds one app item of the layout file's JSON, with the path spliced between the quotes as is.
std::string appItem(const std::string& path) {
    return R"({"type":"app","path":")" + path + R"("})";
}

// Joins the items into a JSON array with commas only between them, so an empty list gives "[]".
std::string page(const std::vector<std::string>& paths) {
    std::string json = "[";
    for (std::size_t i = 0; i < paths.size(); ++i) {
        json += (i ? "," : "") + appItem(paths[i]);
    }
    return json + "]";
}

class OverlayViewTest : public testing::Test {
protected:
    // With the manual clock, timers and animations only move when a test advances or runs the main
    // run loop.
    void SetUp() override { platform::Clock::useManual(); }
    void TearDown() override {
        view.reset();
        // Let icon loads that are still in flight deliver to their (gone) tiles.
        platform::RunLoop::main().advance(0.1);
    }

    // Keeps the view in the member so TearDown can release it; creating the view already builds
    // the grid and writes the layout file, as the first test checks right after this call.
    std::shared_ptr<VNOverlayView> makeView() {
        view = VNOverlayView::create({0, 0, kWidth, kHeight});
        return view;
    }

    // Decodes the file as it is on disk; on failure the raw text is printed and an empty layout is
    // returned so the test can go on to its own checks.
    VNStoredLayout storedLayout() const {
        auto decoded = VNStoredLayoutCoding::decode(fixture.readLayout(), "Untitled");
        EXPECT_TRUE(decoded.layout.has_value()) << fixture.readLayout();
        return decoded.layout.value_or(VNStoredLayout{});
    }

    // Lists the app path of each tile in grid order, with "<folder>" for tiles that have no app
    // path.
    std::vector<std::string> tilePaths() const {
        std::vector<std::string> paths;
        for (const auto& tile : view->contentViews()) {
            paths.push_back(tile->layoutAppPath().value_or("<folder>"));
        }
        return paths;
    }

    vntest::AppTreeFixture fixture;
    vntest::OverlayTestState state;
    std::shared_ptr<VNOverlayView> view;
};

TEST_F(OverlayViewTest, FirstBuildWithoutLayoutFileWritesTheFirstUseLayout) {
    // Apps are added out of name order, so the expected Alpha, Mid, Zeta order shows the first-use
    // layout sorts by name rather than by creation.
    std::string zeta = fixture.addApp("Zeta");
    std::string alpha = fixture.addApp("Alpha");
    std::string mid = fixture.addApp("Mid");
    ASSERT_FALSE(fixture.layoutExists());

    makeView();

    ASSERT_TRUE(fixture.layoutExists());
    VNStoredLayout stored = storedLayout();
    ASSERT_EQ(stored.pages.size(), 1u);
    EXPECT_EQ(stored.pages[0], (std::vector<VNStoredItem>{VNStoredItem::app(alpha), VNStoredItem::app(mid),
                                                            VNStoredItem::app(zeta)}));
    EXPECT_EQ(stored.currentPage, 0);
    EXPECT_EQ(tilePaths(), (std::vector<std::string>{alpha, mid, zeta}));
    EXPECT_EQ(view->pageBreakStarts(), (std::vector<int>{0}));
    EXPECT_EQ(view->totalPages(), 1);
    // With a single page the page indicator stays hidden.
    EXPECT_TRUE(view->normalPageIndicator()->isHidden());

    // Every tile sits in its slot of the top row of page 0, in the pages container.
    ASSERT_EQ(view->contentViews().size(), 3u);
    for (std::size_t i = 0; i < view->contentViews().size(); ++i) {
        SCOPED_TRACE(i);
        const auto& tile = view->contentViews()[i];
        EXPECT_EQ(tile->superview(), view->pagesContainer().get());
        // Tile i sits at x = 247.4 + i * 143.6 and y = 782 - 83.6 = 698.4, the bottom of the first
        // row.
        expectFrame(tile->frame(), kLeft + static_cast<double>(i) * kPitch, kTop - kSide, kSide);
    }
}

TEST_F(OverlayViewTest, NoApplicationsAndNoFileGiveOneEmptyPage) {
    makeView();
    EXPECT_TRUE(view->contentViews().empty());
    EXPECT_EQ(view->pageBreakStarts(), (std::vector<int>{0}));
    EXPECT_EQ(view->totalPages(), 1);
    EXPECT_TRUE(view->normalPageIndicator()->isHidden());
    VNStoredLayout stored = storedLayout();
    // Even with nothing installed the file gets one empty page, not zero pages.
    EXPECT_EQ(stored.pages, (VNStoredPages{{}}));
}

TEST_F(OverlayViewTest, StoredCurrentPageBeyondTheLastIsClamped) {
    // 40 apps stored as 35 + 5 make two pages, so the stored page 7 is clamped to the last index,
    // 1.
    std::vector<std::string> apps = fixture.addApps(40);
    std::vector<std::string> first(apps.begin(), apps.begin() + 35);
    std::vector<std::string> second(apps.begin() + 35, apps.end());
    fixture.writeLayout(R"({"pages":[)" + page(first) + "," + page(second) + R"(],"currentPage":7})");

    makeView();

    EXPECT_EQ(view->pageBreakStarts(), (std::vector<int>{0, 35}));
    EXPECT_EQ(view->totalPages(), 2);
    EXPECT_EQ(view->currentPage(), 1);
    // Page 1 scrolls the container left by one view width, and the container spans 2 * 1440 = 2880
    // points.
    EXPECT_EQ(view->scrollOffsetX(), -kWidth);
    EXPECT_EQ(view->pagesContainer()->frame(), platform::Rect(-kWidth, 0, 2 * kWidth, kHeight));
    EXPECT_FALSE(view->normalPageIndicator()->isHidden());
    // The file keeps the stored value until the next save from the views.
    EXPECT_EQ(storedLayout().currentPage, 7);

    // A re-show clamps again.
    VNOverlayViewTestAPI::gridModel(*view)->setCurrentPage(0);
    VNOverlayViewTestAPI::pagingController(*view)->setScrollOffsetX(0);
    view->reloadContent();
    EXPECT_EQ(view->currentPage(), 1);
    EXPECT_EQ(view->scrollOffsetX(), -kWidth);
}

TEST_F(OverlayViewTest, ItemsWithoutTileDoNotMoveTilesOntoTheWrongPage) {
    std::string a = fixture.addApp("A");
    std::string b = fixture.addApp("B");
    std::string c = fixture.addApp("C");
    // A bundle that exists on disk but lies outside the scanned folders: reconciliation keeps its
    // item, but it makes no tile.
    std::string stray = (fixture.dir().path() / "elsewhere" / "Stray.app").string();
    std::filesystem::create_directories(stray);
    // The stray item sits between A and B on page 0, so counting it would put the second page's
    // break at 3 instead of 2.
    fixture.writeLayout(R"({"pages":[)" + page({a, stray, b}) + "," + page({c}) + R"(],"currentPage":0})");

    makeView();

    EXPECT_EQ(tilePaths(), (std::vector<std::string>{a, b, c}));
    EXPECT_EQ(view->pageBreakStarts(), (std::vector<int>{0, 2}));
    EXPECT_EQ(view->totalPages(), 2);
    // C stays the first tile of the second page, one screen width to the right.
    ASSERT_EQ(view->contentViews().size(), 3u);
    // C's x is one page width plus the left edge: 1440 + 247.4 = 1687.4.
    expectFrame(view->contentViews()[2]->frame(), kWidth + kLeft, kTop - kSide, kSide);

    // Saving the grid as shown keeps C on its own page.
    view->finishScrollToPage(0);
    VNStoredLayout stored = storedLayout();
    ASSERT_EQ(stored.pages.size(), 2u);
    EXPECT_EQ(stored.pages[1], (std::vector<VNStoredItem>{VNStoredItem::app(c)}));
}

TEST_F(OverlayViewTest, AppsDidChangeRebuildsFromTheFileAndKeepsThePageShown) {
    std::vector<std::string> apps = fixture.addApps(40);
    makeView();
    ASSERT_EQ(view->totalPages(), 2);
    view->scrollToPage(1);
    // Half a second of the manual clock lets the scroll to page 1 finish before the page is
    // checked.
    platform::RunLoop::main().advance(0.5);
    ASSERT_EQ(view->currentPage(), 1);

    std::string added = fixture.addApp("Zzz New");
    // The new app is appended to the end of the last page, and the page shown stays 1.
    view->appsDidChange();
    EXPECT_EQ(view->contentViews().size(), 41u);
    EXPECT_EQ(tilePaths().back(), added);
    EXPECT_EQ(view->currentPage(), 1);
    VNStoredLayout stored = storedLayout();
    ASSERT_EQ(stored.pages.size(), 2u);
    EXPECT_EQ(stored.pages[1].back(), VNStoredItem::app(added));

    // A report while a folder is open is dropped, not deferred.
    fixture.addApp("Zzz Later");
    // Folder mode is switched on directly through the controller, without opening any folder tile.
    VNOverlayViewTestAPI::folderController(*view)->setFolderModeVisible(true);
    view->appsDidChange();
    EXPECT_EQ(view->contentViews().size(), 41u);
    VNOverlayViewTestAPI::folderController(*view)->setFolderModeVisible(false);

    // An unreadable file leaves the grid as it is.
    fixture.writeLayout("{ not json");
    view->appsDidChange();
    EXPECT_EQ(view->contentViews().size(), 41u);
    EXPECT_EQ(fixture.readLayout(), "{ not json");
}

TEST_F(OverlayViewTest, ReshowFallsBackToTheLayoutInMemory) {
    std::string a = fixture.addApp("A");
    makeView();
    // Pending saves must land before the file is removed; otherwise a late write would recreate it
    // and hide whether reloadContent wrote it.
    platform::waitForBackgroundWrites();
    std::filesystem::remove(fixture.layoutFile());
    view->reloadContent();
    ASSERT_TRUE(fixture.layoutExists());
    EXPECT_EQ(storedLayout().pages, (VNStoredPages{{VNStoredItem::app(a)}}));
    EXPECT_EQ(tilePaths(), (std::vector<std::string>{a}));
}

TEST_F(OverlayViewTest, TheReShowRefreshClosesAnOpenFolderKeepingItsTypedName) {
    std::string a = fixture.addApp("A");
    std::string b = fixture.addApp("B");
    std::string c = fixture.addApp("C");
    // Folder members are stored as bare path strings grouped into pages, unlike the app items
    // around them.
    fixture.writeLayout(R"({"pages":[[{"type":"folder","name":"Games","pageGroups":[[")" + a + R"(",")" + b +
                        R"("]]},)" + appItem(c) + R"(]],"currentPage":0})");
    makeView();
    auto folder = std::dynamic_pointer_cast<VNFolderIconView>(view->contentViews().at(0));
    ASSERT_TRUE(folder);
    folder->toggleExpanded();
    // 0.3 s lets the opening finish, after which folder mode and the name editor exist.
    platform::RunLoop::main().advance(0.3);
    ASSERT_TRUE(view->isFolderModeVisible());
    ASSERT_TRUE(VNOverlayViewTestAPI::folderController(*view)->folderNameEditor());
    // The name is typed into the editor only; the check on the rebuilt tile shows reloadContent
    // commits it.
    VNOverlayViewTestAPI::folderController(*view)->folderNameEditor()->setStringValue("Renamed");

    view->reloadContent();
    // Folder mode is over at once, with no editor left pointing at the folder that is gone.
    EXPECT_FALSE(view->isFolderModeVisible());
    EXPECT_EQ(VNOverlayViewTestAPI::folderController(*view)->folderNameEditor(), nullptr);
    EXPECT_EQ(view->expandedFolder(), nullptr);
    EXPECT_FALSE(view->topBarView()->isHidden());
    // The typed name was committed before the tiles were made again.
    auto rebuilt = std::dynamic_pointer_cast<VNFolderIconView>(view->contentViews().at(0));
    ASSERT_TRUE(rebuilt);
    EXPECT_NE(rebuilt, folder);
    EXPECT_EQ(rebuilt->folderName, "Renamed");
    EXPECT_FALSE(rebuilt->isExpanded);
    EXPECT_EQ(storedLayout().pages.at(0).at(0).name, "Renamed");
    // The refreshed grid opens its folders again as usual.
    platform::RunLoop::main().advance(0.3);
    rebuilt->toggleExpanded();
    platform::RunLoop::main().advance(0.3);
    EXPECT_TRUE(view->isFolderModeVisible());
    // The editor's weak target now points at the rebuilt tile, not the one discarded by the
    // reload.
    EXPECT_EQ(VNOverlayViewTestAPI::folderController(*view)->folderNameEditorTarget().lock(), rebuilt);
}

TEST_F(OverlayViewTest, FolderItemsMakeFolderTilesEvenWithoutMembers) {
    std::string a = fixture.addApp("A");
    std::string b = fixture.addApp("B");
    std::string stray = (fixture.dir().path() / "elsewhere" / "Stray.app").string();
    std::filesystem::create_directories(stray);
    // Work's first group holds A and a missing path, and only A survives; Empty's only member lies
    // outside the scanned folders, so the folder is kept with one empty group.
    fixture.writeLayout(R"({"pages":[[{"type":"folder","pageGroups":[[")" + a + R"(","/gone/X.app"],[")" + b +
                        R"("]],"name":"Work"},{"type":"folder","pageGroups":[[")" + stray +
                        R"("]],"name":"Empty"}]],"currentPage":0})");

    makeView();

    ASSERT_EQ(view->contentViews().size(), 2u);
    auto work = std::dynamic_pointer_cast<VNFolderIconView>(view->contentViews()[0]);
    auto empty = std::dynamic_pointer_cast<VNFolderIconView>(view->contentViews()[1]);
    ASSERT_TRUE(work && empty);
    EXPECT_EQ(work->folderName, "Work");
    EXPECT_EQ(work->textlabel->stringValue(), "Work");
    ASSERT_EQ(work->pageGroups().size(), 2u);
    EXPECT_EQ(work->pageGroups()[0].size(), 1u);
    EXPECT_EQ(empty->pageGroups().size(), 1u);
    EXPECT_TRUE(empty->pageGroups()[0].empty());

    // The closed folder (side 83.6 * 49 / 60) is centred in its slot and shows its member as a
    // visible miniature.
    constexpr double kFolderSide = kSide * 49 / 60;
    constexpr double kInset = (kSide - kFolderSide) / 2;
    expectFrame(work->frame(), kLeft + kInset, kTop - kSide + kInset, kFolderSide);
    expectFrame(empty->frame(), kLeft + kPitch + kInset, kTop - kSide + kInset, kFolderSide);
    EXPECT_EQ(work->originalFrame, work->frame());
    const auto& member = work->pageGroups()[0][0];
    EXPECT_EQ(member->superview(), work.get());
    EXPECT_EQ(member->frame().origin, work->previewSlotOrigin(0));
    // Miniatures inside a closed folder do not launch on click.
    EXPECT_FALSE(member->canLaunchOnClick);
    EXPECT_EQ(member->alpha(), 1);
    // Members of later pages are hidden.
    EXPECT_TRUE(work->pageGroups()[1][0]->isHidden());
}

TEST_F(OverlayViewTest, BundleMovedIntoAWatchedFolderWhileOpenReloadsTheGrid) {
    // Upper bound, in seconds, for the run loop to see the moved bundle.
    constexpr double kInotifyWait = 5.0;
    std::string alpha = fixture.addApp("Alpha");
    makeView();
    ASSERT_EQ(tilePaths(), (std::vector<std::string>{alpha}));

    // Made aside and moved in whole, as a finished copy arrives.
    vntest::AppTreeFixture::AppOptions aside;
    aside.folder = "Staging";
    std::string staged = fixture.addApp("Bravo", aside);
    const std::string bravo = (fixture.systemRoot() / "Applications" / "Bravo.app").string();
    // The bundle is built under Staging and renamed into the scanned Applications folder in one
    // step.
    std::filesystem::rename(staged, bravo);

    // Pumps the main run loop until a second tile appears or the wait runs out.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return view->contentViews().size() == 2; }, kInotifyWait));
    EXPECT_EQ(tilePaths(), (std::vector<std::string>{alpha, bravo}));
    EXPECT_EQ(view->contentViews()[1]->superview(), view->pagesContainer().get());
    EXPECT_EQ(storedLayout().pages, (VNStoredPages{{VNStoredItem::app(alpha), VNStoredItem::app(bravo)}}));
}

}  // namespace

namespace {

TEST_F(OverlayViewTest, GuideFrameIsCentredWithinItsLimits) {
    struct Case {
        double width, height;
        platform::Rect frame;
    };
    // Width is 70 % and height 58 % of the view, clamped between 620 x 420 and 880 x 560, then
    // centred; at 1001 x 801 the origin (300.3 / 2, 336.42 / 2) = (150.15, 168.21) is rounded down
    // to (150, 168).
    const Case cases[] = {
        {1512, 982, {316, 211, 880, 560}},    // both at their largest
        {800, 600, {90, 90, 620, 420}},       // both at their smallest
        {1000, 800, {150, 168, 700, 464}},    // 70 % and 58 %
        {1001, 801, {150, 168, 700.7, 464.58}},  // the origin is rounded down
    };
    makeView();
    for (const auto& c : cases) {
        // Labels any failure with the view size of the case.
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        view->setFrame({0, 0, c.width, c.height});
        const platform::Rect frame = view->onboardingGuideFrame();
        // Origins are compared exactly because they are rounded to whole points; sizes such as 0.7
        // * 1001 get a tolerance.
        EXPECT_EQ(frame.origin, c.frame.origin);
        EXPECT_NEAR(frame.size.width, c.frame.size.width, 1e-9);
        EXPECT_NEAR(frame.size.height, c.frame.size.height, 1e-9);
    }
}

TEST_F(OverlayViewTest, GuideShowsOncePerUserAboveTheGridAndFollowsTheViewSize) {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // Removing the key makes the guide due whatever earlier runs stored in the defaults.
    defaults.removeObjectForKey(VNOverlayView::kLaunchGuideShownKey);
    makeView();
    ASSERT_EQ(view->onboardingGuideView(), nullptr);

    view->showOnboardingGuideIfNeeded();
    auto guide = view->onboardingGuideView();
    ASSERT_NE(guide, nullptr);
    EXPECT_TRUE(defaults.boolForKey(VNOverlayView::kLaunchGuideShownKey));
    EXPECT_EQ(guide->superview(), view.get());
    // The guide is the last subview, so it is drawn above the grid.
    EXPECT_EQ(view->subviews().back(), guide);
    // At 1440 x 900 the width 1008 is clamped to 880, giving x = 280, and the height is 522,
    // giving y = (900 - 522) / 2 = 189.
    EXPECT_EQ(guide->frame(), platform::Rect(280, 189, 880, 522));

    // A second request while it shows changes nothing; a new size moves it at once.
    view->showOnboardingGuideIfNeeded();
    EXPECT_EQ(view->onboardingGuideView(), guide);
    view->setFrameSize({1000, 800});
    EXPECT_EQ(guide->frame(), view->onboardingGuideFrame());
    EXPECT_EQ(guide->frame().origin, platform::Point(150, 168));

    // Closed, it is gone for good: the key was written when it showed.
    guide->handleDismiss();
    EXPECT_EQ(view->onboardingGuideView(), nullptr);
    EXPECT_EQ(guide->superview(), nullptr);
    view->showOnboardingGuideIfNeeded();
    EXPECT_EQ(view->onboardingGuideView(), nullptr);
}

}  // namespace
