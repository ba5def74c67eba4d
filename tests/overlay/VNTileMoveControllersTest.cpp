// The drag and the folder drops on a grid model and a stand-in for the overlay view: no bundles, no
// window, the manual clock. What they ask of the grid shows in the stand-in's record.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "overlay/controllers/VNDragController.h"
#include "overlay/controllers/VNFolderDropController.h"
#include "overlay/controllers/VNRebuildGate.h"
#include "overlay/folder/VNFolderIconView.h"
#include "overlay/model/VNDefine.h"
#include "overlay/model/VNDragRules.h"
#include "overlay/model/VNGridModel.h"
#include "overlay/views/VNAppIconView.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"

namespace {

using platform::Point;
using platform::Rect;

// The screen rectangle used for the surface, the pages container and every geometry calculation,
// so each slot frame below is measured on a 1440 x 900 screen.
constexpr Rect kScreen{0, 0, 1440, 900};

// The overlay as the two controllers see it: a plain view holding the pages, the model's tiles in
// their slots, and a record of what was asked for.
struct StandInGrid {
    // Both views span the screen; SetUp puts `pages` inside `surface`, and during a drag the held
    // tile is moved onto `surface`, so a tile's superview shows whether it is floating or in the
    // grid.
    std::shared_ptr<platform::View> surface = std::make_shared<platform::View>(kScreen);
    std::shared_ptr<platform::View> pages = std::make_shared<platform::View>(kScreen);
    std::shared_ptr<VNGridModel> model = std::make_shared<VNGridModel>();
    // `saves` counts calls to saveUnlessSearching, `foldersAttached` counts attachFolderCallbacks
    // calls, and `folderModesEnded` keeps each folder pointer passed to endFolderModeAtOnce, in
    // call order.
    int saves = 0;
    int foldersAttached = 0;
    std::vector<const VNFolderIconView*> folderModesEnded;

    // Refreshes the shared layout metrics for the screen size before building the geometry, so the
    // icon side and slot frames always come from metrics computed for this screen.
    VNGridGeometry geometry() const {
        VNGridGeometry::updateLayoutMetrics(VNLayoutMetrics::shared(), kScreen.size);
        return {kScreen.size, VNLayoutMetrics::shared().normalIconSide};
    }
    // The frame of slot `index` as the geometry places it under the model's current page breaks,
    // so a slot's frame follows any page split or blank page the drag makes.
    Rect slot(int index) const { return geometry().slotFrame(model->pageBreakStarts(), index, false); }
    // Selects the page in the model and slides the pages container left by whole screen widths;
    // page 1, for example, puts the container's origin at x = -1440.
    void showPage(int page) {
        model->setCurrentPage(page);
        pages->setFrame(geometry().pagesContainerFrame(-page * kScreen.width(), model->totalPages()));
    }
};

// Implements the host calls shared by both controller interfaces by forwarding them to one
// StandInGrid, so the drag and the drop controller read and change the same model and leave one
// shared record.
template <typename Host>
class StandInHostOf : public Host {
public:
    explicit StandInHostOf(std::shared_ptr<StandInGrid> grid) : grid_(std::move(grid)) {}

    std::shared_ptr<platform::View> surface() const override { return grid_->surface; }
    std::shared_ptr<platform::View> pagesContainer() const override { return grid_->pages; }
    // The first expanded folder in tile order, or null when no folder tile has isExpanded set.
    std::shared_ptr<VNFolderIconView> expandedFolder() const override {
        auto open = expandedFolders();
        return open.empty() ? nullptr : open.front();
    }
    // Walks the model's tiles in order and keeps those that cast to a folder view and are
    // expanded; application tiles fail the cast and are skipped.
    std::vector<std::shared_ptr<VNFolderIconView>> expandedFolders() const override {
        std::vector<std::shared_ptr<VNFolderIconView>> open;
        for (const auto& tile : grid_->model->contentViews()) {
            auto folder = std::dynamic_pointer_cast<VNFolderIconView>(tile);
            if (folder && folder->isExpanded) open.push_back(folder);
        }
        return open;
    }
    VNGridGeometry geometry() const override { return grid_->geometry(); }
    void normalizePageBreaks() override { grid_->model->normalizePageBreaks(); }
    void splitOverfullPages() override { grid_->model->splitOverfullPages(); }
    void saveUnlessSearching() override { ++grid_->saves; }

protected:
    std::shared_ptr<StandInGrid> grid_;
};

class StandInDragHost final : public StandInHostOf<VNDragHost> {
public:
    using StandInHostOf::StandInHostOf;
    void scrollToPage(int page) override { grid_->showPage(page); }
    // Puts every tile back into the pages container if it is not already there, then into its
    // slot; this is how a dropped tile leaves the surface and lands in its new slot.
    void layoutIcons() override {
        for (int i = 0; i < grid_->model->tileCount(); ++i) {
            const auto& tile = grid_->model->contentViews()[i];
            if (tile->superview() != grid_->pages.get()) grid_->pages->addSubview(tile);
            tile->setFrame(grid_->slot(i));
        }
    }
};

// The drop host only records what it is asked to do; attaching callbacks and ending folder mode
// have no other effect here.
class StandInDropHost final : public StandInHostOf<VNFolderDropHost> {
public:
    using StandInHostOf::StandInHostOf;
    void attachFolderCallbacks(const std::shared_ptr<VNFolderIconView>&) override { ++grid_->foldersAttached; }
    void endFolderModeAtOnce(const VNFolderIconView* folder) override { grid_->folderModesEnded.push_back(folder); }
};

// `count` application tiles on one page, each in its slot, and both controllers wired as the view
// wires them.
class VNTileMoveControllersTest : public testing::Test {
protected:
    // The manual clock makes timers fire only when the tests advance the run loop.
    void SetUp() override {
        platform::Clock::useManual();
        grid->surface->addSubview(grid->pages);
        // The gate asks this predicate whether a drag is running; it holds the controller weakly,
        // so it never keeps the controller alive, and once the controller is gone it reports no
        // drag.
        gate->setDragInProgress([weak = std::weak_ptr<VNDragController>(drag)] {
            auto controller = weak.lock();
            return controller && controller->isDragging();
        });
        // Hands the drop controller to the drag controller, so drag updates can reach the folder
        // hover logic.
        drag->setFolderDrop(drop);
    }
    // Drops both controllers first, then runs the loop two seconds so any timers they scheduled
    // come due now instead of in the next test.
    void TearDown() override {
        drag.reset();
        drop.reset();
        loop().advance(2);
    }
    static platform::RunLoop& loop() { return platform::RunLoop::main(); }

    // Each tile is placed in its slot and added to the pages container by hand, because no layout
    // pass has run yet.
    void addTiles(int count) {
        VNGridModel::Tiles tiles;
        for (int i = 0; i < count; ++i) tiles.push_back(VNAppIconView::create());
        grid->model->replaceTiles(tiles, {count});
        grid->model->applyStoredPage(0);
        for (int i = 0; i < count; ++i) {
            tiles[i]->setFrame(grid->slot(i));
            grid->pages->addSubview(tiles[i]);
        }
    }
    std::shared_ptr<VNIconView> tile(int index) const { return grid->model->contentViews()[index]; }
    Point centreOf(int index) const { return {grid->slot(index).midX(), grid->slot(index).midY()}; }
    // A point where the held tile's centre rests in the left edge band of slot `index`, covering
    // less than half of the tile there.
    Point beforeSlot(int index) const { return {grid->slot(index).minX() - 4, grid->slot(index).midY()}; }
    // Lifts the tile at `index` and carries it to `to`.
    void pickUp(int index, Point to) {
        // Starts the drag from the tile's own centre, then sends one update that carries it to
        // `to`.
        drag->beginIconDrag(tile(index), centreOf(index));
        drag->updateIconDrag(tile(index), to);
    }

    // Members are initialised in declaration order, and this order is required: `drag` needs
    // `grid` and `gate`, and `drop` needs all three plus `drag`.
    std::shared_ptr<StandInGrid> grid = std::make_shared<StandInGrid>();
    std::shared_ptr<VNRebuildGate> gate = std::make_shared<VNRebuildGate>();
    std::shared_ptr<VNDragController> drag =
        std::make_shared<VNDragController>(std::make_unique<StandInDragHost>(grid), grid->model, gate);
    std::shared_ptr<VNFolderDropController> drop = std::make_shared<VNFolderDropController>(
        std::make_unique<StandInDropHost>(grid), grid->model, gate, drag);
};

// Tile 2 rests before slot 6. Once it is taken out, the tile that was at 6 moves to 5, so the held
// tile settles at index 5. The rebuild is queued because a drag is running, and it runs only after
// the drop animation finishes.
TEST_F(VNTileMoveControllersTest, ARebuildWaitsForTheDragAndTheSettlingAndTheStepWaitsForTheRest) {
    addTiles(10);
    auto held = tile(2);
    pickUp(2, beforeSlot(6));
    EXPECT_EQ(held->superview(), grid->surface.get()) << "the held tile floats above the pages";
    int rebuilds = 0;
    EXPECT_TRUE(gate->deferWhileBusy("rebuild", [&] { ++rebuilds; }));

    // Just short of the reorder delay, the model must still be unchanged.
    loop().advance(VNDragRules::kReorderDelay - 0.05);
    EXPECT_EQ(grid->model->indexOf(held.get()), 2) << "not yet: the tile has to rest";
    loop().advance(0.1);
    EXPECT_EQ(grid->model->indexOf(held.get()), 5);
    // Reordering during a drag does not save; saving happens only once the drop is complete.
    EXPECT_EQ(grid->saves, 0);

    drag->endIconDrag(held, beforeSlot(6));
    EXPECT_FALSE(drag->isDragging());
    // Half the settle time after the drop, the drag has ended, but the gate still holds the queued
    // rebuild.
    loop().advance(VNDragController::kSettleDuration / 2);
    EXPECT_EQ(rebuilds, 0) << "the tile is still settling";
    loop().advance(VNDragController::kSettleDuration);
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(held->superview(), grid->pages.get());
    EXPECT_EQ(held->frame(), grid->slot(5));
    EXPECT_GE(grid->saves, 1);
    EXPECT_FALSE(gate->isBusy());
}

// Holding a tile at the right edge of the last page adds one temporary blank page and turns to it.
// Further time at the edge adds nothing more, and a drop back on page 0 removes the blank page
// again.
TEST_F(VNTileMoveControllersTest, PastTheLastPageTheDragAddsOneBlankPageAndTakesItAwayWhenTheTileGoesBack) {
    addTiles(10);
    // x = 1430 lies 10 points inside the right screen edge, within the edge band that turns the
    // page.
    pickUp(4, {kScreen.maxX() - 10, 450});
    loop().advance(VNDragRules::kEdgeSwitchInterval + 0.05);
    EXPECT_EQ(grid->model->totalPages(), 2);
    EXPECT_EQ(grid->model->currentPage(), 1);
    EXPECT_TRUE(drag->temporaryBlankPageCreated());
    loop().advance(3 * VNDragRules::kEdgeSwitchInterval);
    EXPECT_EQ(grid->model->totalPages(), 2) << "one blank page per drag";

    // Back at the left edge the grid turns to page 0, where the tile is let go.
    drag->updateIconDrag(tile(4), {10, 450});
    // Turning back needs the edge interval plus the cooldown that follows the previous page
    // switch.
    loop().advance(VNDragRules::kEdgeSwitchInterval + VNDragRules::kEdgeSwitchCooldown + 0.05);
    ASSERT_EQ(grid->model->currentPage(), 0);
    drag->updateIconDrag(tile(4), beforeSlot(7));
    drag->endIconDrag(tile(4), beforeSlot(7));
    // One second gives the drop time to settle, so the blank page has been cleaned up before the
    // checks.
    loop().advance(1);
    EXPECT_EQ(grid->model->totalPages(), 1);
    EXPECT_FALSE(drag->temporaryBlankPageCreated());
    EXPECT_EQ(grid->model->tileCount(), 10);
}

// Resting one tile on another sets the hover target at once, shows the halo after kHighlightDelay,
// and after the pulse turns the target into a folder. The held tile stays in the model until the
// drop, so the count stays at 6 until then.
TEST_F(VNTileMoveControllersTest, RestingOnATileHighlightsItThenOpensANewFolderHoldingIt) {
    addTiles(6);
    auto held = std::dynamic_pointer_cast<VNAppIconView>(tile(0));
    auto target = tile(3);
    // The held tile's centre on the target's: it covers the whole tile.
    drag->beginIconDrag(held, centreOf(0));
    drag->updateIconDrag(held, centreOf(3));
    // Just before the highlight delay ends, the hover target is already set, but there is no halo
    // yet.
    loop().advance(VNFolderDropController::kHighlightDelay - 0.05);
    EXPECT_EQ(drop->hoverTarget(), target);
    EXPECT_EQ(drop->hoverHighlight(), nullptr) << "not yet";
    loop().advance(0.1);
    ASSERT_NE(drop->hoverHighlight(), nullptr);
    const Rect halo = drop->hoverHighlight()->frame();
    EXPECT_NEAR(halo.midX(), grid->slot(3).midX(), 0.01);
    // The halo sits on the surface, above the pages, centred on the target's slot.
    EXPECT_EQ(drop->hoverHighlight()->superview(), grid->surface.get());

    // Moving off the tile ends the hover and takes the halo away.
    drag->updateIconDrag(held, {grid->slot(5).maxX() + 200, 700});
    EXPECT_EQ(drop->hoverHighlight(), nullptr);
    EXPECT_EQ(drop->hoverTarget(), nullptr);

    // Back on it and held: the highlight, the pulse, then a folder holding the target, open for the drop.
    drag->updateIconDrag(held, centreOf(3));
    // The full hover sequence: the highlight delay, the pulse delay and the pulse itself, plus a
    // margin.
    loop().advance(VNFolderDropController::kHighlightDelay + VNFolderDropController::kPulseDelay +
                   VNFolderDropController::kPulseDuration + 0.1);
    auto folder = std::dynamic_pointer_cast<VNFolderIconView>(grid->model->contentViews()[3]);
    ASSERT_NE(folder, nullptr);
    EXPECT_TRUE(folder->containsApp(static_cast<const VNAppIconView*>(target.get())));
    EXPECT_EQ(grid->foldersAttached, 1);
    EXPECT_EQ(drop->dragTarget(), folder);
    // The folder took the target's place at index 3, so the tile count is still 6 while the drag
    // goes on.
    EXPECT_EQ(grid->model->tileCount(), 6);
    drag->endIconDrag(held, centreOf(3));
    loop().advance(1);
    EXPECT_TRUE(folder->containsApp(held.get()));
    // On release the held tile joins the folder and leaves the grid: 6 tiles become 5.
    EXPECT_EQ(grid->model->tileCount(), 5);
}

// An open folder left with one member is dissolved: folder mode ends at once, the gate stays busy
// until the close has run, and the member takes the folder's slot and index.
TEST_F(VNTileMoveControllersTest, AnOpenFolderLeftWithOneMemberEndsFolderModeAtOnceAndTheMemberTakesItsSlot) {
    addTiles(4);
    auto folder = VNFolderIconView::create(grid->slot(1));
    auto member = VNAppIconView::create();
    folder->appendApp(member);
    // The folder replaces tile 1 in the model and is added to the pages container by hand, since
    // no layout runs here.
    grid->model->replaceTile(1, folder);
    grid->pages->addSubview(folder);
    // Both flags are set the way an open folder has them.
    folder->isExpanded = true;
    folder->state = VNFolderIconView::State::expanded;

    ASSERT_TRUE(drop->dissolveFolderIfNeeded(folder));
    EXPECT_EQ(grid->folderModesEnded, std::vector<const VNFolderIconView*>{folder.get()});
    EXPECT_TRUE(gate->isBusy()) << "rebuilds wait while the folder closes";
    loop().advance(1);
    EXPECT_FALSE(gate->isBusy());
    EXPECT_EQ(grid->model->contentViews()[1], member);
    EXPECT_EQ(member->superview(), grid->pages.get());
    EXPECT_EQ(member->frame(), grid->slot(1));
    EXPECT_EQ(folder->superview(), nullptr);
    EXPECT_GE(grid->saves, 1);
}

}  // namespace
