/*
 * Tests VNFolderController, which puts the grid into folder mode when a folder opens and takes it
 * out when the folder closes. It runs against a fake host that counts what folder mode asks of it.
 * The fixture builds one page holding a folder named Tools and three app tiles, under a surface
 * view with a top bar, and steps a manual clock through the main run loop so fades finish. Opening
 * must clear the keyboard selection, refresh the page indicator, put a name editor on the surface,
 * and fade out the other tiles and the bar. Closing must commit the edited name, save unless a
 * search is active, tell the host, and bring everything back.
 */
#include "overlay/controllers/VNFolderController.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "overlay/views/VNAppIconView.h"
#include "overlay/folder/VNFolderIconView.h"
#include "overlay/folder/VNFolderNameTextField.h"
#include "overlay/model/VNGridModel.h"
#include "overlay/views/VNTopBarView.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"

namespace {

using platform::Rect;

// The overlay as folder mode sees it: a plain view holding the pages and a top bar, and a record of
// what folder mode asked for.
struct FakeFolderModeHost final : VNFolderModeHost {
    // Held through a shared pointer so the fixture can keep reading the views and counts after the
    // host itself is moved into the controller as a unique_ptr.
    struct State {
        std::shared_ptr<platform::View> surface = std::make_shared<platform::View>(Rect{0, 0, 1440, 900});
        std::shared_ptr<platform::View> pages = std::make_shared<platform::View>(Rect{0, 0, 1440, 900});
        std::shared_ptr<VNTopBarView> topBar = std::make_shared<VNTopBarView>();
        bool searching = false;
        int indicatorRefreshes = 0;
        int selectionClears = 0;
        int saves = 0;
        int folderModeEnds = 0;
    };
    explicit FakeFolderModeHost(std::shared_ptr<State> state) : state(std::move(state)) {}

    platform::View* surface() const override { return state->surface.get(); }
    std::shared_ptr<platform::View> pagesContainer() const override { return state->pages; }
    VNTopBarView* topBar() const override { return state->topBar.get(); }
    // These tests give folder mode no dragged tile and no list of on-screen tiles, yet the other
    // apps still fade.
    std::shared_ptr<VNIconView> draggedTile() const override { return nullptr; }
    std::optional<std::vector<std::shared_ptr<platform::View>>> pageTilesOnScreen() const override {
        return std::nullopt;
    }
    bool isSearchActive() const override { return state->searching; }
    void refreshPageIndicator() override { ++state->indicatorRefreshes; }
    void clearKeyboardSelection() override { ++state->selectionClears; }
    void saveFromViews() override { ++state->saves; }
    void folderModeEnded() override { ++state->folderModeEnds; }

    std::shared_ptr<State> state;
};

// A folder and three applications on the grid's one page.
class FolderModeHostTest : public testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useManual();
        // The pages view and the top bar sit on the surface, so the editor and the fades act on a
        // hierarchy shaped like the overlay's.
        host->surface->addSubview(host->pages);
        host->surface->addSubview(host->topBar);
        folder = VNFolderIconView::create({100, 100, 80, 80});
        folder->setFolderName("Tools");
        VNGridModel::Tiles tiles{folder};
        for (int i = 0; i < 3; ++i) {
            auto app = std::make_shared<VNAppIconView>(Rect{300.0 + 150 * i, 100, 80, 80});
            others.push_back(app);
            tiles.push_back(app);
        }
        for (const auto& tile : tiles) host->pages->addSubview(tile);
        model->replaceTiles(tiles, {4});
        model->applyStoredPage(0);
        folderMode = std::make_shared<VNFolderController>(std::make_unique<FakeFolderModeHost>(host), model);
    }
    void TearDown() override {
        // The controller is destroyed first, then a second of run loop lets any fade it started
        // run to its end.
        folderMode.reset();
        loop().advance(1);
    }
    static platform::RunLoop& loop() { return platform::RunLoop::main(); }
    // Waits a tenth of a second past the fade so every alpha and hidden flag has reached its final
    // value.
    void settle() { loop().advance(VNFolderController::kFadeDuration + 0.1); }

    std::shared_ptr<FakeFolderModeHost::State> host = std::make_shared<FakeFolderModeHost::State>();
    std::shared_ptr<VNGridModel> model = std::make_shared<VNGridModel>();
    std::shared_ptr<VNFolderIconView> folder;
    std::vector<std::shared_ptr<VNAppIconView>> others;
    std::shared_ptr<VNFolderController> folderMode;
};

}  // namespace

TEST_F(FolderModeHostTest, OpeningFadesTheOtherTilesAndTheBarAndClosingCommitsTheNameAndSaves) {
    folderMode->applyFolderExpanded(folder, true);
    EXPECT_TRUE(folderMode->isFolderModeVisible());
    EXPECT_EQ(host->selectionClears, 1);
    EXPECT_GE(host->indicatorRefreshes, 1);
    auto editor = folderMode->folderNameEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->superview(), host->surface.get());
    EXPECT_EQ(folderMode->folderNameEditorTarget().lock(), folder);
    EXPECT_EQ(editor->stringValue(), "Tools");
    // After the fade, the other tiles must be fully transparent and hidden, while the folder
    // itself stays shown.
    settle();
    for (const auto& app : others) {
        EXPECT_DOUBLE_EQ(app->alpha(), 0);
        EXPECT_TRUE(app->isHidden());
    }
    EXPECT_FALSE(folder->isHidden());
    EXPECT_TRUE(host->topBar->isHidden());

    editor->setStringValue("Kit");
    // Closing commits whatever the editor holds, so the folder takes the name Kit without any
    // other call.
    folderMode->applyFolderExpanded(folder, false);
    EXPECT_FALSE(folderMode->isFolderModeVisible());
    EXPECT_EQ(folder->folderName, "Kit");
    EXPECT_EQ(folderMode->folderNameEditor(), nullptr);
    EXPECT_EQ(host->saves, 1);
    EXPECT_EQ(host->folderModeEnds, 1);
    EXPECT_FALSE(host->topBar->isHidden());
    settle();
    for (const auto& app : others) {
        EXPECT_DOUBLE_EQ(app->alpha(), 1);
        EXPECT_FALSE(app->isHidden());
    }
    EXPECT_DOUBLE_EQ(host->topBar->alpha(), 1);
    // By the end of the fade-back, the editor has also left the surface.
    EXPECT_EQ(editor->superview(), nullptr);

    // A folder closed during a search saves nothing: the grid shows results then.
    host->searching = true;
    folderMode->applyFolderExpanded(folder, true);
    folderMode->applyFolderExpanded(folder, false);
    // Saves stay at one while folderModeEnds still rises, so the host hears of the close even when
    // nothing is written.
    EXPECT_EQ(host->saves, 1);
    EXPECT_EQ(host->folderModeEnds, 2);
}

TEST_F(FolderModeHostTest, AFolderClosedWithinTheFadeLeavesTheGridAndTheBarShown) {
    folderMode->applyFolderExpanded(folder, true);
    // Closes halfway through the opening fade.
    loop().advance(VNFolderController::kFadeDuration / 2);
    folderMode->applyFolderExpanded(folder, false);
    // The close must undo the half-done fade: once settled, the bar and every tile are shown at
    // full alpha.
    settle();
    EXPECT_FALSE(host->topBar->isHidden());
    EXPECT_DOUBLE_EQ(host->topBar->alpha(), 1);
    for (const auto& app : others) {
        EXPECT_FALSE(app->isHidden());
        EXPECT_DOUBLE_EQ(app->alpha(), 1);
    }
}
