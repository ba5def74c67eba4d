/*
 * Tests, through the overlay grid fixture, how dropped and dragged app tiles make, join, leave and
 * dissolve folders, and how folder mode fades the grid and edits a folder's name. Each test writes
 * a layout, builds the view, picks up, moves and releases tiles, and steps the main run loop past
 * flights and open or close animations. Results are read from the views and from the stored
 * layout, flattened by storedPageZero, so a save taken during a flight can be compared with one
 * taken after it. floatingTiles catches tiles left lying on the overlay when a flight ends while a
 * folder is still animating.
 */
#include "overlay/controllers/VNFolderDropController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "catalogue/VNLocalizedText.h"
#include "overlay/controllers/VNDragController.h"
#include "overlay/controllers/VNFolderController.h"
#include "overlay/folder/VNFolderNameTextField.h"
#include "tests/overlay/OverlayGridFixture.h"
#include "tests/overlay/OverlayTestAPI.h"

namespace {

using platform::Point;
using vntest::FolderItem;

class VNFolderDropControllerTest : public vntest::OverlayGridFixture {
protected:
    // The stored items of page 0, with folders as "name:member,member".
    std::vector<std::string> storedPageZero() const {
        // Apps give their path alone. Folders give their name, a colon, then every member path of
        // every page, each followed by a comma, so a folder Tools of a and b reads "Tools:a,b,".
        std::vector<std::string> items;
        const VNStoredLayout stored = storedLayout();
        for (const auto& item : stored.pages.at(0)) {
            if (item.isApp()) {
                items.push_back(item.path);
                continue;
            }
            std::string text = item.name + ":";
            for (const auto& group : item.pageGroups)
                for (const auto& path : group) text += path + ",";
            items.push_back(text);
        }
        return items;
    }
    // A tile lifted onto the overlay that no drag holds any more.
    std::string floatingTiles() const {
        std::string names;
        // Only direct subviews of the overlay are listed, each as its app path or as "a folder"
        // followed by a space; tiles held in deeper views never appear.
        for (const auto& child : view->subviews()) {
            if (auto tile = std::dynamic_pointer_cast<VNIconView>(child)) names += tile->layoutAppPath().value_or("a folder") + " ";
        }
        return names;
    }
    void open(VNFolderIconView& folder) {
        folder.toggleExpanded();
        // 0.3 s lets the opening animation end before the expanded check.
        loop().advance(0.3);
        ASSERT_TRUE(folder.isExpanded);
    }
};

TEST_F(VNFolderDropControllerTest, ADropOnATileMakesAFolderOfTheTwoBeforeTheFlightEnds) {
    auto a = addApps(3);
    writeLayout({{a[0], a[1], a[2]}});
    makeView();
    // a[2] is carried to slot 0, where a[0] stands, and dropped there.
    pickUp(*appTile(a[2]), slotCentre(0));
    release(slotCentre(0));
    // A dismiss during the 0.3 s flight saves the folder with both.
    view->saveFromViews();
    const std::string name = untitledFolderName();
    EXPECT_EQ(storedPageZero(), (std::vector<std::string>{name + ":" + a[0] + "," + a[2] + ",", a[1]}));
    loop().advance(0.5);
    auto folder = folderAt(0);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->memberCount(), 2);
    // After the flight both members hang inside the folder view, and the folder fills slot 0's
    // frame.
    EXPECT_EQ(folder->pageGroups()[0][0]->superview(), folder.get());
    EXPECT_EQ(folder->pageGroups()[0][1]->superview(), folder.get());
    EXPECT_EQ(folder->frame(), view->slotFrame(0, true));
    EXPECT_EQ(storedPageZero(), (std::vector<std::string>{name + ":" + a[0] + "," + a[2] + ",", a[1]}));
}

TEST_F(VNFolderDropControllerTest, ADropOnAClosedFolderJoinsItAtOnce) {
    auto a = addApps(4);
    writeLayout({{FolderItem{"Tools", {{a[0], a[1]}}}, a[2], a[3]}});
    makeView();
    auto folder = folderAt(0);
    auto dropped = appTile(a[3]);
    pickUp(*dropped, centre(*folder));
    release(centre(*folder));
    view->saveFromViews();
    // Joining a closed folder is stored before any time passes: a[3] follows the two members, and
    // a[2] is the only other item.
    EXPECT_EQ(storedPageZero(), (std::vector<std::string>{"Tools:" + a[0] + "," + a[1] + "," + a[3] + ",", a[2]}));
    loop().advance(0.5);
    EXPECT_EQ(dropped->superview(), folder.get());
    // Two content views remain: the folder and a[2].
    EXPECT_EQ(view->contentViews().size(), 2u);
}

TEST_F(VNFolderDropControllerTest, HoldingOnATileOpensANewFolderThatTheTileThenJoins) {
    auto a = addApps(3);
    writeLayout({{a[0], a[1], a[2]}});
    makeView();
    auto dragged = appTile(a[2]);
    pickUp(*dragged, slotCentre(0));
    loop().advance(1.3);  // 1.0 s of hover, then the 0.22 s opening
    auto folder = folderAt(0);
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->isExpanded);
    EXPECT_TRUE(view->isFolderModeVisible());
    // Saved at once with the one member it holds.
    const std::string name = untitledFolderName();
    // The new folder is stored at once holding only a[0]; a[2], still dragged, keeps its own item.
    EXPECT_EQ(storedPageZero(), (std::vector<std::string>{name + ":" + a[0] + ",", a[1], a[2]}));
    Point inside = view->convertPointFrom(folder->bounds().center(), folder.get());
    moveTo(inside);
    // Moving over the open folder's centre puts the dragged tile in the folder even before the
    // release.
    EXPECT_TRUE(folder->containsApp(dragged.get()));
    release(inside);
    loop().advance(0.5);
    // After the release, the stored folder holds a[0] and a[2], and a[1] is the only other item.
    EXPECT_EQ(storedPageZero(), (std::vector<std::string>{name + ":" + a[0] + "," + a[2] + ",", a[1]}));
}

TEST_F(VNFolderDropControllerTest, DraggingOneOfTwoOutPutsTheOtherInTheFoldersSlot) {
    auto a = addApps(3);
    writeLayout({{FolderItem{"Pair", {{a[0], a[1]}}}, a[2]}});
    makeView();
    auto folder = folderAt(0);
    open(*folder);
    auto leaving = member(*folder, a[0]);
    // Carried off to {700, 60} and held there for 0.4 s, the member leaves the folder. The folder,
    // left with one member, gives its slot to that member, whose label is shown again.
    pickUp(*leaving, {700, 60});
    loop().advance(0.4);
    EXPECT_EQ(indexOf(a[1]), 0);
    EXPECT_EQ(appTile(a[1])->frame(), view->slotFrame(0, false));
    EXPECT_EQ(appTile(a[1])->textlabel()->alpha(), 1);
    release({700, 60});
    loop().advance(0.5);
    // The released tile goes to the end of the page: a[1], a[2], a[0].
    EXPECT_EQ(storedPageZero(), (std::vector<std::string>{a[1], a[2], a[0]}));
}

TEST_F(VNFolderDropControllerTest, DissolvingAnEmptyFolderClosesTheGap) {
    auto a = addApps(4);
    writeLayout({{a[1], FolderItem{"One", {{a[0]}}}, a[2], a[3]}});
    makeView();
    auto folder = folderAt(1);
    open(*folder);
    pickUp(*member(*folder, a[0]), {700, 60});
    loop().advance(0.4);
    // The folder is gone and the tiles after it have moved up one slot, the drag still running.
    EXPECT_EQ(indexOf(a[2]), 1);
    EXPECT_EQ(appTile(a[2])->frame(), view->slotFrame(1, false));
    EXPECT_EQ(appTile(a[3])->frame(), view->slotFrame(2, false));
    release({700, 60});
}

TEST_F(VNFolderDropControllerTest, ADissolveGivesUpWhenTheFolderHasLeftTheGrid) {
    auto a = addApps(3);
    writeLayout({{FolderItem{"One", {{a[0]}}}, a[1], a[2]}});
    makeView();
    auto folder = folderAt(0);
    open(*folder);
    // Its last member is still inside, so a dissolve is started; the folder then leaves the
    // content before the dissolve runs.
    ASSERT_TRUE(view->dissolveFolderIfNeeded(folder));
    view->removeFromContent(folder.get());
    loop().advance(0.4);
    // Nothing else is taken out in its place.
    ASSERT_EQ(view->contentViews().size(), 2u);
    EXPECT_EQ(indexOf(a[1]), 0);
    EXPECT_EQ(indexOf(a[2]), 1);
}

TEST_F(VNFolderDropControllerTest, OpeningAFolderFadesTheGridAndEditsItsNameAboveIt) {
    auto a = addApps(3);
    writeLayout({{FolderItem{"Games", {{a[0], a[1]}}}, a[2]}});
    makeView();
    auto folder = folderAt(0);
    open(*folder);
    EXPECT_TRUE(view->isFolderModeVisible());
    EXPECT_TRUE(appTile(a[2])->isHidden());
    EXPECT_TRUE(view->topBarView()->isHidden());
    EXPECT_TRUE(view->normalPageIndicator()->isHidden());
    auto editor = VNOverlayViewTestAPI::folderController(*view)->folderNameEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->stringValue(), "Games");
    EXPECT_EQ(editor->alpha(), 1);
    // The folder frame is in pagesContainer coordinates. Converted to the view's, it shows the
    // editor's bottom edge 12 points above the box's top and the editor centred on the box.
    platform::Rect box = view->convertRectFrom(folder->frame(), view->pagesContainer().get());
    EXPECT_DOUBLE_EQ(editor->frame().minY(), box.maxY() + 12);
    EXPECT_DOUBLE_EQ(editor->frame().midX(), box.midX());

    // Toggling again closes the folder; 0.3 s later folder mode is over, and the tiles, bar and
    // editor are back as before.
    folder->toggleExpanded();
    loop().advance(0.3);
    EXPECT_FALSE(view->isFolderModeVisible());
    EXPECT_FALSE(appTile(a[2])->isHidden());
    EXPECT_EQ(appTile(a[2])->alpha(), 1);
    EXPECT_FALSE(view->topBarView()->isHidden());
    EXPECT_EQ(VNOverlayViewTestAPI::folderController(*view)->folderNameEditor(), nullptr);
}

TEST_F(VNFolderDropControllerTest, ARenameKeepsTheTrimmedNameOrFallsBackToTheDefault) {
    auto a = addApps(2);
    const std::string untitled = untitledFolderName();
    // Each pair is what is typed and what must be kept: surrounding spaces are trimmed, all spaces
    // fall back to the untitled name, and a 10000-character name is kept whole.
    for (const auto& [typed, kept] : std::vector<std::pair<std::string, std::string>>{
             {"  Work  ", "Work"}, {"   ", untitled}, {std::string(10000, 'w'), std::string(10000, 'w')}}) {
        // Layout and view are rebuilt for every case so no rename carries over to the next.
        writeLayout({{FolderItem{"Old", {{a[0], a[1]}}}}});
        makeView();
        auto folder = folderAt(0);
        open(*folder);
        VNOverlayViewTestAPI::folderController(*view)->folderNameEditor()->setStringValue(typed);
        folder->toggleExpanded();
        loop().advance(0.3);
        EXPECT_EQ(folder->folderName, kept);
        // The name must match on the folder view and in the stored layout.
        EXPECT_EQ(storedLayout().pages.at(0).at(0).name, kept);
    }
}

TEST_F(VNFolderDropControllerTest, ANameTypedButNotCommittedIsSavedByADismiss) {
    auto a = addApps(2);
    writeLayout({{FolderItem{"Old", {{a[0], a[1]}}}}});
    makeView();
    open(*folderAt(0));
    VNOverlayViewTestAPI::folderController(*view)->folderNameEditor()->setStringValue("New name");
    view->saveFromViews();  // what the window's close does
    // The typed text reaches the stored layout though the folder was never closed.
    EXPECT_EQ(storedLayout().pages.at(0).at(0).name, "New name");
}

TEST_F(VNFolderDropControllerTest, ATileDroppedIntoAFolderThatIsClosingJoinsItsPreview) {
    auto a = addApps(3);
    for (bool closesBeforeTheDrop : {true, false}) {
        SCOPED_TRACE(closesBeforeTheDrop ? "closing while carried over it" : "closing during the flight");
        writeLayout({{FolderItem{"Pair", {{a[0], a[1]}}}, a[2]}});
        makeView();
        auto folder = folderAt(0);
        open(*folder);
        auto dragged = appTile(a[2]);
        // beginIconDrag and endIconDrag are called directly, with the tile's frame set by hand, so
        // the folder can be toggled at an exact moment between them.
        view->beginIconDrag(dragged, centre(*dragged));
        if (closesBeforeTheDrop) folder->toggleExpanded();
        Point inside = view->convertPointFrom(folder->bounds().center(), folder.get());
        double side = dragged->frame().width();
        // Centres the dragged tile on the folder's centre; side is the tile's width.
        dragged->setFrameOrigin({inside.x - side / 2, inside.y - side / 2});
        view->endIconDrag(dragged, inside);
        // In the other case, the close starts 0.1 s into the flight.
        if (!closesBeforeTheDrop) {
            loop().advance(0.1);
            folder->toggleExpanded();
        }
        loop().advance(1.0);
        // In both cases, a second later the folder is shut with the tile inside it and shown.
        ASSERT_EQ(folder->state, VNFolderIconView::State::collapsed);
        ASSERT_TRUE(folder->containsApp(dragged.get()));
        EXPECT_EQ(dragged->superview(), folder.get());
        EXPECT_FALSE(dragged->isHidden());
    }
}

// A flight that ends while its folder is still opening or closing leaves its tile on the overlay for
// the folder to take in when the animation ends; a rebuild waiting for the flight must wait for that
// too, or the tile stays on the overlay with the folder gone.
TEST_F(VNFolderDropControllerTest, ARebuildWaitsForAFolderThatIsOpeningOrClosing) {
    auto a = addApps(4);
    for (int variant = 0; variant < 2; ++variant) {
        writeLayout({{FolderItem{"Pair", {{a[0], a[1]}}}, a[2], a[3]}});
        makeView();
        if (variant == 0) {
            SCOPED_TRACE("a member dropped in its folder, which closes during the flight");
            auto folder = folderAt(0);
            open(*folder);
            auto dragged = member(*folder, a[0]);
            // A member is picked up over its neighbour and dropped at its own centre, and its
            // folder is then closed while it flies.
            pickUp(*dragged, centre(*member(*folder, a[1])));
            release(centre(*dragged));
            folder->toggleExpanded();
        } else {
            SCOPED_TRACE("a new folder opened during the flight that makes it");
            // Dropping a[3] on a[2] makes a new folder at index 1; 0.1 s into the flight, a press
            // and release on it opens it.
            pickUp(*appTile(a[3]), centre(*appTile(a[2])));
            release(centre(*appTile(a[2])));
            loop().advance(0.1);
            auto made = folderAt(1);
            ASSERT_TRUE(made);
            ASSERT_TRUE(press(centre(*made)));
            release(centre(*made));
        }
        // Rebuilding here must neither strand the flying tile on the overlay nor lose an app.
        view->reloadContent();  // shown again while the tile flies
        loop().advance(1.0);
        EXPECT_EQ(floatingTiles(), "") << "variant " << variant;
        // All four apps are still stored once everything has ended.
        EXPECT_EQ(flatPaths(VNOverlayViewTestAPI::gridModel(*view)->storedPages()).size(), 4u) << "variant " << variant;
    }
}

// The search swaps the grid's tiles for its results while the folder is still closing; neither the
// applications scanned meanwhile nor the tile flying into the folder may get out of step with the grid.
TEST_F(VNFolderDropControllerTest, ASearchWhileAFolderClosesKeepsTheGridInStepWithTheApplications) {
    auto a = addApps(4);
    writeLayout({{FolderItem{"Pair", {{a[0], a[1]}}}, a[2], a[3]}});
    makeView();
    auto folder = folderAt(0);
    open(*folder);
    auto dragged = member(*folder, a[0]);
    pickUp(*dragged, centre(*member(*folder, a[1])));
    release(centre(*dragged));
    loop().advance(0.05);
    folder->toggleExpanded();
    // Dropping the test's references leaves the folder and tile held only by the view.
    folder.reset();
    dragged.reset();
    // A fifth app appears while the folder is closing, and the view is told of it.
    std::string added = tree.addApp("Zulu");
    view->appsDidChange();
    auto held = [this] {
        auto paths = flatPaths(VNOverlayViewTestAPI::gridModel(*view)->storedPages());
        std::sort(paths.begin(), paths.end());
        return paths;
    };
    auto scanned = [this] {
        std::vector<std::string> paths;
        for (const auto& app : view->allAppsCache()) paths.push_back(app.path);
        std::sort(paths.begin(), paths.end());
        return paths;
    };
    // The search starts and ends within the close; stored and scanned paths must match right after
    // and once all animations end, five in all.
    view->searchTextDidChange("a");
    loop().advance(0.1);
    view->exitSearch();
    EXPECT_EQ(held(), scanned());
    loop().advance(1.0);
    EXPECT_EQ(floatingTiles(), "");
    EXPECT_EQ(held(), scanned());
    EXPECT_EQ(held().size(), 5u);
}

TEST_F(VNFolderDropControllerTest, AStoredFolderWithoutMembersOpensGrowsAndSaves) {
    auto a = addApps(1);
    // A bundle on disk outside the scanned folders: the folder is kept but makes no member tile.
    std::string stray = (tree.dir().path() / "elsewhere" / "Stray.app").string();
    std::filesystem::create_directories(stray);
    // The folder's only member is the stray bundle, which yields no tile.
    writeLayout({{FolderItem{"Empty", {{stray}}}, a[0]}});
    makeView();
    auto folder = folderAt(0);
    ASSERT_TRUE(folder);
    open(*folder);
    // With no member tile, the folder still opens to its full expanded frame.
    EXPECT_EQ(folder->frame(), folder->expandedFrame());
    folder->toggleExpanded();
    loop().advance(0.3);
    // After closing, the layout still holds both the folder and a[0].
    EXPECT_EQ(storedLayout().pages.at(0).size(), 2u);
}

}  // namespace
