#include "overlay/controllers/VNDragController.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "overlay/controllers/VNFolderDropController.h"
#include "tests/overlay/OverlayGridFixture.h"
#include "tests/overlay/OverlayTestAPI.h"

namespace {

using platform::Point;

class VNDragControllerTest : public vntest::OverlayGridFixture {
protected:
    // A point on the left edge band of the tile at `index`, where a dragged centre makes it a target.
    Point beforeSlot(int index) const {
        Point c = slotCentre(index);
        // The pointer leads the centre by the 10 points of the first move; the centre stays just short of
        // covering half of that tile, so it rests there without a hover.
        return {c.x - view->slotFrame(index, false).width() / 2 + 4, c.y};
    }
    std::vector<std::string> order() const {
        std::vector<std::string> paths;
        for (const auto& tile : view->contentViews()) paths.push_back(tile->layoutAppPath().value_or("<folder>"));
        return paths;
    }
};

TEST_F(VNDragControllerTest, RestingBeforeATileMovesTheDraggedTileThereAndTheDropSaves) {
    auto a = addApps(10);
    writeLayout({{a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]}});
    makeView();
    auto two = appTile(a[2]);
    pickUp(*two, beforeSlot(6));
    loop().advance(0.1);
    EXPECT_EQ(indexOf(a[2]), 2);  // not yet: the tile has to rest 0.15 s
    loop().advance(0.1);
    EXPECT_EQ(order(), (std::vector<std::string>{a[0], a[1], a[3], a[4], a[5], a[2], a[6], a[7], a[8], a[9]}));
    release(beforeSlot(6));
    loop().advance(0.3);
    EXPECT_EQ(two->superview(), view->pagesContainer().get());
    EXPECT_EQ(two->frame(), view->slotFrame(5, false));
    EXPECT_EQ(flatPaths(storedLayout().pages), order());
}

// A reorder step slides only the tiles it moves and those of the pages on screen; the tiles of the
// other pages it moves are put in their slots at once, so every page turned to shows them there.
TEST_F(VNDragControllerTest, AStepAcrossPagesLeavesEveryTileInItsSlotForTheNextPageTurn) {
    auto a = addApps(160);
    std::vector<std::vector<vntest::LayoutItem>> pages;
    for (int start = 0; start < 160; start += 35) pages.emplace_back(a.begin() + start, a.begin() + std::min(start + 35, 160));
    writeLayout(pages);
    makeView();
    auto held = appTile(a[3]);
    auto misplaced = [&] {
        std::vector<int> indices;
        for (std::size_t i = 0; i < view->contentViews().size(); ++i) {
            const auto& tile = view->contentViews()[i];
            if (tile != held && tile->frame() != view->slotFrame(static_cast<int>(i), false)) {
                indices.push_back(static_cast<int>(i));
            }
        }
        return indices;
    };
    pickUp(*held, {1420, 450});
    loop().advance(1.0);
    ASSERT_EQ(view->currentPage(), 1);
    // Put first on page 1: page 0 keeps one tile fewer and every later page starts a tile earlier.
    moveTo(beforeSlot(35));
    loop().advance(0.2);
    ASSERT_EQ(indexOf(a[3]), 34) << "the step was not taken";
    ASSERT_EQ(view->pageBreakStarts(), (std::vector<int>{0, 34, 69, 104, 139}));
    EXPECT_EQ(misplaced(), std::vector<int>{});
    for (int page = 2; page <= 4; ++page) {
        moveTo({1420, 450});
        loop().advance(1.0);
        ASSERT_EQ(view->currentPage(), page);
        EXPECT_EQ(misplaced(), std::vector<int>{}) << "page " << page;
    }
    moveTo(beforeSlot(145));
    loop().advance(0.2);
    ASSERT_EQ(indexOf(a[3]), 144);
    release(beforeSlot(145));
    loop().advance(0.5);
    EXPECT_EQ(misplaced(), std::vector<int>{});
    EXPECT_EQ(held->frame(), view->slotFrame(144, false));
}

TEST_F(VNDragControllerTest, ADropOnAnEmptyMiddlePageLandsOnThatPage) {
    auto a = addApps(5);
    writeLayout({{a[0], a[1], a[2]}, {}, {a[3], a[4]}}, 2);
    makeView();
    ASSERT_EQ(view->pageBreakStarts(), (std::vector<int>{0, 3, 3}));
    ASSERT_EQ(view->currentPage(), 2);
    auto d = appTile(a[3]);
    pickUp(*d, {20, 450});  // held at the left edge: the grid pages back once a second
    loop().advance(1.0);
    EXPECT_EQ(view->currentPage(), 1);
    moveTo({700, 450});
    release({700, 450});
    loop().advance(0.5);
    VNStoredLayout stored = storedLayout();
    ASSERT_EQ(stored.pages.size(), 3u);
    EXPECT_EQ(flatPaths({stored.pages[1]}), (std::vector<std::string>{a[3]}));
    EXPECT_EQ(flatPaths({stored.pages[0]}), (std::vector<std::string>{a[0], a[1], a[2]}));
}

TEST_F(VNDragControllerTest, EdgeSwitchingAddsOneBlankPageAndATileDroppedThereKeepsIt) {
    auto a = addApps(80);
    std::vector<vntest::LayoutItem> p0(a.begin(), a.begin() + 35), p1(a.begin() + 35, a.begin() + 70),
        p2(a.begin() + 70, a.end());
    writeLayout({p0, p1, p2}, 1);
    makeView();
    auto tile = appTile(a[40]);
    pickUp(*tile, {1420, 450});
    loop().advance(1.0);
    EXPECT_EQ(view->currentPage(), 2);
    loop().advance(1.0);
    EXPECT_EQ(view->currentPage(), 3);
    EXPECT_EQ(view->totalPages(), 4);
    loop().advance(2.0);
    EXPECT_EQ(view->totalPages(), 4);  // one blank page per drag
    moveTo({700, 450});
    release({700, 450});
    loop().advance(0.5);
    EXPECT_EQ(view->pageBreakStarts(), (std::vector<int>{0, 35, 69, 79}));
    EXPECT_EQ(view->contentViews().back(), tile);
    EXPECT_EQ(storedLayout().pages.size(), 4u);
}

TEST_F(VNDragControllerTest, AnApplicationInstalledDuringADragJoinsAfterTheDrop) {
    auto a = addApps(6);
    writeLayout({{a[0], a[1], a[2], a[3], a[4], a[5]}});
    makeView();
    auto moved = appTile(a[1]);
    pickUp(*moved, beforeSlot(4));
    loop().advance(0.2);
    ASSERT_EQ(indexOf(a[1]), 3) << VNDragControllerTestAPI::reorderCandidate(*VNOverlayViewTestAPI::dragController(*view)).value_or(-1) << " hover "
                                << (VNOverlayViewTestAPI::folderDropController(*view)->hoverTarget() != nullptr);
    std::string added = tree.addApp("Zulu");
    view->appsDidChange();  // the watcher's report arrives in the middle of the drag
    EXPECT_EQ(view->contentViews().size(), 6u);
    release(beforeSlot(4));
    loop().advance(0.5);
    EXPECT_EQ(order(), (std::vector<std::string>{a[0], a[2], a[3], a[1], a[4], a[5], added}));
    for (const auto& tile : view->contentViews()) EXPECT_EQ(tile->superview(), view->pagesContainer().get());
}

TEST_F(VNDragControllerTest, AnApplicationChangeHeldBackByADragWaitsForAFolderLeftOpen) {
    auto a = addApps(4);
    writeLayout({{vntest::FolderItem{"Folder", {{a[0]}}}, a[1], a[2], a[3]}});
    makeView();
    auto folder = folderAt(0);
    pickUp(*appTile(a[3]), {120, 120});
    std::string added = tree.addApp("Zulu");
    view->appsDidChange();  // held back by the drag
    // The folder opens while the tile is still held (a hover, or a click of another hand).
    folder->toggleExpanded();
    loop().advance(0.3);
    ASSERT_TRUE(view->isFolderModeVisible());
    release({120, 120});
    loop().advance(0.5);
    EXPECT_EQ(appTile(added), nullptr) << "no rebuild under the open folder";
    folder->toggleExpanded();
    loop().advance(0.5);
    EXPECT_NE(appTile(added), nullptr) << "the change held back is applied once the folder closed";
}

TEST_F(VNDragControllerTest, ATileIsFoundByIdentityWhenADissolveShiftsTheGridUnderItsDrag) {
    // Page 0: A1, the folder One holding A0, A2 ... A34; page 1: six more.
    auto a = addApps(41);
    std::vector<vntest::LayoutItem> first{a[1], vntest::FolderItem{"One", {{a[0]}}}};
    first.insert(first.end(), a.begin() + 2, a.begin() + 35);
    writeLayout({first, {a.begin() + 35, a.end()}});
    makeView();
    auto folder = folderAt(1);
    folder->toggleExpanded();
    loop().advance(0.3);
    ASSERT_TRUE(folder->isExpanded);

    // A0 leaves One, which dissolves; the tile rests on a reorder target meanwhile.
    auto member = this->member(*folder, a[0]);
    ASSERT_NE(member, nullptr);
    pickUp(*member, {kWidth / 2, 40});
    moveTo(beforeSlot(8));
    loop().advance(0.2);
    loop().advance(0.3);
    EXPECT_EQ(indexOf("<folder>"), -1);
    // Held at the right edge until page 1 shows, then dropped there.
    moveTo({kWidth - 10, kHeight / 2});
    loop().advance(1.1);
    ASSERT_EQ(view->currentPage(), 1);
    release({kWidth - 10, kHeight / 2});
    loop().advance(1);

    std::vector<std::string> held = flatPaths(storedLayout().pages);
    std::sort(held.begin(), held.end());
    std::vector<std::string> expected = a;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(held, expected) << "every application is held exactly once";
}

TEST_F(VNDragControllerTest, AMemberReleasedOutsideTheFolderNeverOverfillsTheLastPage) {
    auto a = addApps(37);
    std::vector<vntest::LayoutItem> page{vntest::FolderItem{"Tools", {{a[0], a[1], a[2]}}}};
    page.insert(page.end(), a.begin() + 3, a.end());
    writeLayout({page});  // one full page: the folder and 34 applications
    makeView();
    auto folder = folderAt(0);
    folder->toggleExpanded();
    loop().advance(0.3);
    auto x = member(*folder, a[0]);
    view->interactionCoordinator()->promoteIcon(x);
    view->beginIconDrag(x, centre(*x));
    // Released with the tile outside the box, without a move that took it out first.
    x->setFrameOrigin({10, 10});
    view->endIconDrag(x, {60, 60});
    loop().advance(0.5);
    for (const auto& stored : storedLayout().pages) EXPECT_LE(stored.size(), 35u);
    EXPECT_EQ(view->pageBreakStarts(), (std::vector<int>{0, 35}));
    EXPECT_EQ(view->contentViews().back(), x);
}

TEST_F(VNDragControllerTest, AMemberDraggedOutOfAFolderOnAFullPageSavesNoPageOfThirtySix) {
    auto a = addApps(37);
    std::vector<vntest::LayoutItem> page{vntest::FolderItem{"Tools", {{a[0], a[1], a[2]}}}};
    page.insert(page.end(), a.begin() + 3, a.end());
    writeLayout({page});
    makeView();
    auto folder = folderAt(0);
    folder->toggleExpanded();
    loop().advance(0.3);
    auto x = member(*folder, a[0]);
    pickUp(*x, {60, 60});
    EXPECT_EQ(view->contentViews().back(), x);
    view->saveFromViews();  // a dismiss in the middle of the drag
    for (const auto& stored : storedLayout().pages) EXPECT_LE(stored.size(), 35u);
    release({60, 60});
}

TEST_F(VNDragControllerTest, AMemberDroppedInItsFolderLandsThereWhenARefreshWasWaiting) {
    auto a = addApps(4);
    writeLayout({{vntest::FolderItem{"Tools", {{a[0], a[1], a[2]}}}, a[3]}});
    makeView();
    auto folder = folderAt(0);
    folder->toggleExpanded();
    loop().advance(0.3);
    Point from = centre(*member(*folder, a[1]));
    folder.reset();  // only the grid holds the folder, so a refresh lets it go
    ASSERT_TRUE(press(from));
    moveTo({from.x + 10, from.y});
    view->reloadContent();  // a re-show while the member is held waits for the drag
    release({from.x + 10, from.y});
    loop().advance(1.0);
    for (const auto& child : view->subviews()) {
        EXPECT_EQ(std::dynamic_pointer_cast<VNIconView>(child), nullptr) << "a tile is left on the overlay";
    }
    EXPECT_EQ(flatPaths(storedLayout().pages).size(), 4u);
}

TEST_F(VNDragControllerTest, AFolderClosedWhileAMemberFliesHomeShowsThatMemberInItsPreview) {
    auto a = addApps(3);
    writeLayout({{vntest::FolderItem{"Tools", {{a[0], a[1], a[2]}}}}});
    makeView();
    auto folder = folderAt(0);
    folder->toggleExpanded();
    loop().advance(0.3);
    auto x = member(*folder, a[1]);
    Point from = centre(*x);
    ASSERT_TRUE(press(from));
    moveTo({from.x + 10, from.y});
    release({from.x + 10, from.y});
    folder->toggleExpanded();  // closed before the 0.2 s flight into the slot has ended
    loop().advance(1.0);
    ASSERT_FALSE(folder->isExpanded);
    EXPECT_EQ(x->superview(), folder.get());
    EXPECT_FALSE(x->isHidden());
    EXPECT_EQ(x->alpha(), 1);
    EXPECT_EQ(x->frame().size.width, VNLayoutMetrics::shared().normalIconSide / 6);
}

}  // namespace
