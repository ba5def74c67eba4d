#include "overlay/folder/VNFolderIconView.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "overlay/model/VNDefine.h"
#include "overlay/folder/VNFolderReorderController.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "tests/overlay/OverlayTestAPI.h"

namespace {

using platform::Point;
using platform::Rect;

constexpr double kSide = 112;

// A folder standing in a pages container inside an overlay-sized root view, the way the grid
// holds it.
class VNFolderIconViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useManual();
        platform::RunLoop::main().resetForTesting();
        savedMetrics = VNLayoutMetrics::shared();
        VNLayoutMetrics::shared().normalIconSide = kSide;
        VNFolderIconView::setReorderDebugStreamForTesting(&printed);
        build(1440, 900, 0);
    }
    void TearDown() override {
        platform::RunLoop::main().advance(1);
        VNFolderIconView::setReorderDebugStreamForTesting(&std::cout);
        VNLayoutMetrics::shared() = savedMetrics;
        platform::RunLoop::main().resetForTesting();
    }

    void build(double width, double height, int pageShown) {
        root = std::make_shared<platform::View>(Rect{0, 0, width, height});
        container = std::make_shared<platform::View>(Rect{-pageShown * width, 0, width * 3, height});
        root->addSubview(container);
        double f = kSide * 49 / 60;
        folder = VNFolderIconView::create({100 + (kSide - f) / 2, 500 + (kSide - f) / 2, f, f});
        container->addSubview(folder);
    }

    void addMembers(int count) {
        for (int i = 0; i < count; ++i) {
            auto tile = VNAppIconView::create();
            folder->appendApp(tile);
        }
        folder->refreshCollapsedPreview();
    }

    void settle() { platform::RunLoop::main().advance(0.3); }

    VNLayoutMetrics savedMetrics;
    std::ostringstream printed;
    std::shared_ptr<platform::View> root;
    std::shared_ptr<platform::View> container;
    std::shared_ptr<VNFolderIconView> folder;
};

TEST_F(VNFolderIconViewTest, OpensToABoxOfOneOrFiveRowsCentredOnThePageShown) {
    struct Case {
        int members;
        int additional;
        int pageShown;
        double height;
    };
    for (const Case& c : std::vector<Case>{{1, 0, 0, kSide + 120},
                                           {7, 0, 0, kSide + 120},
                                           {8, 0, 0, 5 * kSide + 280},
                                           {7, 1, 0, 5 * kSide + 280},
                                           {3, 0, 1, kSide + 120}}) {
        SCOPED_TRACE(::testing::Message() << c.members << " members, " << c.additional << " more, page "
                                          << c.pageShown);
        build(1440, 900, c.pageShown);
        addMembers(c.members);
        folder->expandedSizingAdditionalCount = c.additional;
        folder->toggleExpanded();
        settle();
        ASSERT_TRUE(folder->isExpanded);
        Rect box = folder->frame();
        EXPECT_DOUBLE_EQ(box.width(), 7 * kSide + 500);
        EXPECT_DOUBLE_EQ(box.height(), c.height);
        // Centred on the page on screen, wherever the folder's own slot is.
        EXPECT_DOUBLE_EQ(box.midX(), c.pageShown * 1440 + 720);
        EXPECT_DOUBLE_EQ(box.midY(), 450);
    }
}

TEST_F(VNFolderIconViewTest, MembersOfTheOpenFolderStandInItsSevenColumnGrid) {
    addMembers(9);
    folder->toggleExpanded();
    settle();
    ASSERT_EQ(folder->frame().size, platform::Size(1284, 840));
    // The first row stands at y 688, columns 182 apart from x 40; the second row at 536.
    const auto& page = folder->pageGroups()[0];
    EXPECT_EQ(page[0]->frame(), Rect(40, 688, kSide, kSide));
    EXPECT_EQ(page[6]->frame(), Rect(40 + 6 * 182, 688, kSide, kSide));
    EXPECT_EQ(page[7]->frame(), Rect(40, 536, kSide, kSide));
    for (const auto& member : page) {
        EXPECT_EQ(member->superview(), folder->expandedPagesContainer.get());
        EXPECT_TRUE(member->canLaunchOnClick);
    }
    EXPECT_EQ(folder->textlabel->alpha(), 0);
}

TEST_F(VNFolderIconViewTest, AnEmptyFolderStillGrowsToItsOpenBox) {
    // A folder opened by a hover during a drag may be empty; the dragged tile must find it on screen.
    folder->toggleExpanded();
    settle();
    ASSERT_TRUE(folder->isExpanded);
    EXPECT_EQ(folder->frame(), folder->expandedFrame());
    EXPECT_DOUBLE_EQ(folder->frame().width(), 7 * kSide + 500);
    folder->toggleExpanded();
    settle();
    EXPECT_FALSE(folder->isExpanded);
    EXPECT_EQ(folder->frame(), folder->originalFrame);
}

TEST_F(VNFolderIconViewTest, OnANarrowScreenTheOpenBoxAndItsMembersStayVisible) {
    // A portrait screen: the grid's tiles are sized by the width, the full box would not fit.
    const double width = 800;
    build(width, 1280, 0);
    VNLayoutMetrics::shared().normalIconSide = (width - 400) / 7;
    addMembers(7);
    folder->toggleExpanded();
    settle();
    Rect box = folder->frame();
    EXPECT_LE(box.width(), width);
    EXPECT_GE(box.minX(), 0);
    EXPECT_LE(box.maxX(), width);
    for (const auto& member : folder->pageGroups()[0]) {
        Rect shown = root->convertRectFrom(member->frame(), member->superview());
        EXPECT_GE(shown.minX(), box.minX() + 39.9);
        EXPECT_LE(shown.maxX(), box.maxX() - 39.9);
    }
    // Neighbours do not overlap.
    EXPECT_LT(folder->pageGroups()[0][0]->frame().maxX(), folder->pageGroups()[0][1]->frame().minX());
}

TEST_F(VNFolderIconViewTest, ToggleDuringTheAnimationIsIgnored) {
    addMembers(2);
    folder->toggleExpanded();
    platform::RunLoop::main().advance(0.1);
    EXPECT_EQ(folder->state, VNFolderIconView::State::expanding);
    folder->toggleExpanded();
    settle();
    EXPECT_EQ(folder->state, VNFolderIconView::State::expanded);
    EXPECT_TRUE(folder->isExpanded);
}

TEST_F(VNFolderIconViewTest, CollapseCompletionsRunOnceTheFolderHasClosed) {
    addMembers(2);
    int first = 0;
    int second = 0;
    // Asked while opening: the folder opens, closes at once, and only then runs the completion.
    folder->toggleExpanded();
    platform::RunLoop::main().advance(0.1);
    folder->collapse([&first] { ++first; });
    platform::RunLoop::main().advance(0.15);
    EXPECT_EQ(folder->state, VNFolderIconView::State::collapsing);
    EXPECT_EQ(first, 0);
    // A second completion during the same closing replaces the first.
    folder->collapse([&second] { ++second; });
    settle();
    EXPECT_EQ(folder->state, VNFolderIconView::State::collapsed);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    // On a closed folder the completion runs at once.
    folder->collapse([&first] { ++first; });
    EXPECT_EQ(first, 1);
}

TEST_F(VNFolderIconViewTest, PreviewShowsTheFirstNineOfTheFirstPage) {
    addMembers(40);
    ASSERT_EQ(folder->pageGroups().size(), 2u);
    const auto& first = folder->pageGroups()[0];
    for (int i = 0; i < 35; ++i) {
        EXPECT_EQ(first[i]->alpha(), i < 9 ? 1.0 : 0.0) << i;
        EXPECT_FALSE(first[i]->canLaunchOnClick);
    }
    for (const auto& member : folder->pageGroups()[1]) EXPECT_TRUE(member->isHidden());
    // Slot 0 at the top left of the block, 14 points in from the box's edges at S = 112.
    double f = kSide * 49 / 60;
    EXPECT_NEAR(first[0]->frame().minX(), (f - (3 * kSide / 6 + 2 * kSide / 30)) / 2, 1e-9);
    EXPECT_NEAR(first[0]->frame().maxY(), f - (f - (3 * kSide / 6 + 2 * kSide / 30)) / 2, 1e-9);
}

TEST_F(VNFolderIconViewTest, ClosingDropsTheDragsBlankPageAndReturnsToPageZero) {
    addMembers(40);
    folder->toggleExpanded();
    settle();
    folder->setExpandedPage(1);
    VNFolderIconViewTestAPI::addBlankPage(*folder);
    folder->toggleExpanded();
    settle();
    EXPECT_EQ(folder->pageGroups().size(), 2u);
    EXPECT_EQ(folder->expandedCurrentPage(), 0);
    EXPECT_EQ(folder->expandedTotalPages(), 1);
    EXPECT_TRUE(folder->expandedPagesContainer->subviews().empty());
    EXPECT_EQ(folder->textlabel->alpha(), 1);
}

TEST_F(VNFolderIconViewTest, HitsOnTheFolderOrItsMembersGoToTheFolder) {
    addMembers(3);
    Point inside = folder->frame().origin + Point(5, 5);
    EXPECT_EQ(folder->hitTest(inside), folder.get());
    EXPECT_EQ(folder->hitTest({0, 0}), nullptr);
    folder->toggleExpanded();
    settle();
    const auto& member = folder->pageGroups()[0][1];
    Point onMember = folder->convertPointFrom(member->frame().origin + Point(3, 3), member->superview());
    EXPECT_EQ(folder->appIconView(onMember), member);
    member->setAlpha(0.01);
    EXPECT_EQ(folder->appIconView(onMember), nullptr);
}

TEST_F(VNFolderIconViewTest, AddingToAnOpenFolderEndsTheVisiblePage) {
    addMembers(35);
    folder->toggleExpanded();
    settle();
    auto extra = VNAppIconView::create();
    folder->addApp(extra, 0, true);
    // The visible page is full: the new tile is carried to the front of a new page.
    ASSERT_EQ(folder->pageGroups().size(), 2u);
    EXPECT_EQ(folder->pageGroups()[1].front(), extra);
    EXPECT_EQ(folder->expandedTotalPages(), 2);
    EXPECT_FALSE(folder->expandedPageIndicator->isHidden());
    EXPECT_NE(printed.str().find("[VNFolderIconView][ReorderDebug] insertBalanced clamped=35"), std::string::npos);
}

}  // namespace

namespace {

class VNFolderReorderTest : public VNFolderIconViewTest {
protected:
    // Opens a folder of `count` members and lifts member `index` onto the root, as a drag does.
    std::shared_ptr<VNAppIconView> openAndLift(int count, int index) {
        addMembers(count);
        folder->toggleExpanded();
        settle();
        auto tile = folder->pageGroups()[index / 35][index % 35];
        platform::Rect shown = root->convertRectFrom(tile->frame(), tile->superview());
        tile->removeFromSuperview();
        root->addSubview(tile);
        tile->setFrame(shown);
        folder->beginFolderReorder(tile);
        return tile;
    }
    Point slotCentreInFolder(int page, int slot) {
        Rect frame = folder->reorder().slotFrame(page, slot);
        return folder->convertPointFrom(frame.center(), folder->expandedPagesContainer.get());
    }
};

TEST_F(VNFolderReorderTest, RestingNextToATileMovesTheDraggedMemberThere) {
    auto tile = openAndLift(10, 3);
    Point start = slotCentreInFolder(0, 3);
    folder->updateFolderReorderCandidate(start);  // the first sighting never picks a target
    EXPECT_FALSE(folder->reorder().folderReorderCandidateIndex);
    Rect nine = folder->reorder().slotFrame(0, 9);  // tile 9: second row, third column
    Point before = folder->convertPointFrom({nine.minX() - 10, nine.midY()}, folder->expandedPagesContainer.get());
    folder->updateFolderReorderCandidate(before);
    ASSERT_EQ(folder->reorder().folderReorderCandidateIndex, std::optional<int>(9));
    platform::RunLoop::main().advance(0.2);
    // Moved forward, it lands before the target tile: index 8.
    EXPECT_EQ(folder->flatIndexOf(tile.get()), std::optional<int>(8));
    EXPECT_NE(printed.str().find("execute done movedIndex=8 movedPage=0 movedSlot=8"), std::string::npos);
}

TEST_F(VNFolderReorderTest, TheRightEdgeAddsOneBlankPageThatGoesWhenTheDragEndsElsewhere) {
    auto tile = openAndLift(5, 0);
    double right = folder->bounds().width() - 10;
    folder->updateFolderEdgeSwitch(right);
    platform::RunLoop::main().advance(1.0);
    EXPECT_EQ(folder->expandedTotalPages(), 2);
    EXPECT_EQ(folder->expandedCurrentPage(), 1);
    platform::RunLoop::main().advance(0.3);
    folder->updateFolderEdgeSwitch(right);
    platform::RunLoop::main().advance(1.0);
    EXPECT_EQ(folder->expandedTotalPages(), 2);  // one blank page per drag
    folder->setExpandedPage(0);
    platform::RunLoop::main().advance(0.3);
    folder->cancelFolderEdgeSwitch();
    folder->endFolderReorder(tile);
    platform::RunLoop::main().advance(0.3);
    EXPECT_EQ(folder->pageGroups().size(), 1u);
    EXPECT_EQ(folder->expandedTotalPages(), 1);
    EXPECT_EQ(tile->superview(), folder->expandedPagesContainer.get());
}

TEST_F(VNFolderReorderTest, ALateDropFlightLeavesANewerDragAlone) {
    auto first = openAndLift(6, 1);
    folder->endFolderReorder(first);
    platform::RunLoop::main().advance(0.1);
    // A second member is picked up while the first still flies home.
    auto second = folder->pageGroups()[0][4];
    second->removeFromSuperview();
    root->addSubview(second);
    folder->beginFolderReorder(second);
    platform::RunLoop::main().advance(0.3);
    EXPECT_TRUE(folder->isFolderReorderActive());
    EXPECT_EQ(folder->reorder().folderReorderSourceIndex, std::optional<int>(4));
    EXPECT_EQ(second->superview(), root.get());
    EXPECT_EQ(first->superview(), folder->expandedPagesContainer.get());
}

TEST_F(VNFolderReorderTest, ASlideEndsOnThePageShownWhenTheBlankPageWentMeanwhile) {
    auto tile = openAndLift(5, 0);
    folder->updateFolderEdgeSwitch(folder->bounds().width() - 10);
    platform::RunLoop::main().advance(1.0);  // the blank page 1 is shown, sliding
    folder->setExpandedPage(0);
    folder->setExpandedPage(1);
    folder->resetFolderReorderState();  // the drag ends: the empty blank page goes, page 0 is shown
    platform::RunLoop::main().advance(0.3);
    EXPECT_EQ(folder->expandedCurrentPage(), 0);
    EXPECT_DOUBLE_EQ(folder->expandedScrollOffsetX, 0);
}

}  // namespace

namespace {

class VNFolderPagingTest : public VNFolderIconViewTest {
protected:
    void SetUp() override {
        VNFolderIconViewTest::SetUp();
        addMembers(80);
        folder->toggleExpanded();
        settle();
        ASSERT_EQ(folder->expandedTotalPages(), 3);
    }
    // A point of the open box away from its tiles and dots.
    Point empty() const { return {folder->bounds().width() / 2, folder->bounds().height() - 15}; }
    static platform::Event swipe(double dx, uint32_t phase) {
        return platform::Event::trackpadScroll(dx, 0, phase, platform::phase::kNone, {});
    }
};

TEST_F(VNFolderPagingTest, APointerDragOfMoreThanEightyPointsTurnsThePage) {
    for (const auto& [moved, page] : std::vector<std::pair<double, int>>{{-80, 0}, {-81, 1}}) {
        folder->setExpandedPage(0);
        settle();
        ASSERT_TRUE(folder->beginPointerDrag(empty()));
        folder->updatePointerDrag(empty().x + moved);
        EXPECT_DOUBLE_EQ(folder->expandedScrollOffsetX, moved);
        EXPECT_TRUE(folder->endPointerDrag());
        settle();
        EXPECT_EQ(folder->expandedCurrentPage(), page) << moved;
    }
    // Past the first page the pages move a quarter of the way.
    folder->setExpandedPage(0);
    settle();
    ASSERT_TRUE(folder->beginPointerDrag(empty()));
    folder->updatePointerDrag(empty().x + 100);
    EXPECT_DOUBLE_EQ(folder->expandedScrollOffsetX, 25);
    folder->endPointerDrag();
    // A press on a member is not a page drag.
    Point onMember = folder->convertPointFrom(folder->pageGroups()[0][0]->frame().center(), folder->expandedPagesContainer.get());
    EXPECT_FALSE(folder->beginPointerDrag(onMember));
}

TEST_F(VNFolderPagingTest, WheelNotchesTurnOnePageAtMostEveryEighteenHundredths) {
    platform::RunLoop::main().advance(1);
    folder->handleScrollWheel(platform::Event::scroll(0, -1, {}));
    EXPECT_EQ(folder->expandedCurrentPage(), 1);
    platform::RunLoop::main().advance(0.1);
    folder->handleScrollWheel(platform::Event::scroll(0, 1, {}));
    EXPECT_EQ(folder->expandedCurrentPage(), 1);  // too soon
    platform::RunLoop::main().advance(0.1);
    folder->handleScrollWheel(platform::Event::scroll(0, 0.1, {}));
    EXPECT_EQ(folder->expandedCurrentPage(), 1);  // too small
    folder->handleScrollWheel(platform::Event::scroll(0, 1, {}));
    EXPECT_EQ(folder->expandedCurrentPage(), 0);
}

TEST_F(VNFolderPagingTest, ATrackpadSwipeSnapsOnlyAfterItBeganHere) {
    // An end without a beginning (the swipe began before the folder opened) changes nothing.
    folder->setExpandedPage(1);
    settle();
    folder->handleScrollWheel(swipe(0, platform::phase::kEnded));
    settle();
    EXPECT_EQ(folder->expandedCurrentPage(), 1);
    // A swipe to the right of more than 70 points goes back a page.
    folder->handleScrollWheel(swipe(60, platform::phase::kBegan));
    folder->handleScrollWheel(swipe(60, platform::phase::kChanged));
    folder->handleScrollWheel(swipe(0, platform::phase::kEnded));
    settle();
    EXPECT_EQ(folder->expandedCurrentPage(), 0);
}

}  // namespace
