// What a person does to the overlay, sent as real events at screen points through the entry the
// display backend uses (Application::sendEvent): the window's hit test, the local monitors and the
// responder chain decide where each press lands, as they do on a live display.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "catalogue/VNStoredLayout.h"
#include "overlay/controllers/VNDragController.h"
#include "overlay/controllers/VNFolderController.h"
#include "overlay/folder/VNFolderIconView.h"
#include "overlay/folder/VNFolderNameTextField.h"
#include "overlay/model/VNDefine.h"
#include "overlay/views/VNLookMaker.h"
#include "overlay/views/VNOverlayView.h"
#include "overlay/window/VNOverlayWindow.h"
#include "overlay/views/VNPageIndicatorView.h"
#include "overlay/views/VNTopBarView.h"
#include "platform/services/Workspace.h"
#include "platform/ui/Application.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/TextField.h"
#include "tests/overlay/OverlayGridFixture.h"
#include "tests/overlay/OverlayTestAPI.h"
#include "tests/overlay/OverlayWindowFixture.h"

using platform::Event;
using platform::EventType;
using platform::Point;

namespace {

class VNOverlayThroughWindowTest : public vntest::OverlayWindowFixture {
protected:
    void SetUp() override {
        OverlayWindowFixture::SetUp();
        platform::Pasteboard::resetForTesting();
        platform::Workspace::shared().setRecordsOpensForTesting(true);
    }
    void TearDown() override {
        platform::Pasteboard::resetForTesting();
        OverlayWindowFixture::TearDown();
    }

    // Opens the overlay as a show request does; with `settle`, lets the opening animation end.
    VNOverlayView& open(bool settle = true) {
        manager().show();
        loop().runUntilIdle();
        if (settle) loop().advance(VNOverlayWindow::kShowFadeDuration);
        window = manager().overlayWindow;
        EXPECT_NE(window, nullptr);
        return *window->vennicView;
    }

    // ---- the pointer and the keyboard, at window points
    void send(EventType type, Point at, int clicks = 1, uint64_t modifiers = 0) {
        platform::Application::shared().sendEvent(Event::mouse(type, at, window.get(), clicks, modifiers));
    }
    void click(Point at, int clicks = 1) {
        send(EventType::LeftMouseDown, at, clicks);
        send(EventType::LeftMouseUp, at, clicks);
        loop().runUntilIdle();
    }
    void drag(Point from, Point to, int clicks = 1) {
        send(EventType::LeftMouseDown, from, clicks);
        for (int step = 1; step <= 4; ++step) {
            const double f = step / 4.0;
            send(EventType::LeftMouseDragged, {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f}, clicks);
        }
        send(EventType::LeftMouseUp, to, clicks);
        loop().runUntilIdle();
    }
    void type(const std::string& text) {
        for (char c : text) {
            platform::Application::shared().sendEvent(
                Event::key(EventType::KeyDown, 0, std::string(1, c), 0, window.get()));
        }
    }
    void key(uint16_t code, const std::string& characters = "", uint64_t modifiers = 0, const std::string& plain = "") {
        Event event = Event::key(EventType::KeyDown, code, characters, modifiers, window.get());
        if (!plain.empty()) event.charactersIgnoringModifiers = plain;
        platform::Application::shared().sendEvent(event);
    }
    void ctrl(const char* letter) { key(0, "", platform::modifier::kControl, letter); }

    Point centreInWindow(const platform::View& view) const { return view.convertPointTo(view.bounds().center(), nullptr); }
    // The window point at which a press puts the caret of `field` at `index`, by the field's own measure.
    static Point pointForIndex(const platform::TextField& field, size_t index) {
        const std::string& text = field.currentEditor() ? field.currentEditor()->string() : field.stringValue();
        double first = -1;
        double last = -1;
        for (double x = 0; x <= field.bounds().width(); x += 0.25) {
            if (field.characterIndexAt(text, {x, field.bounds().height() / 2}) == index) {
                if (first < 0) first = x;
                last = x;
            }
        }
        EXPECT_GE(first, 0) << "no point puts the caret at " << index;
        return field.convertPointTo({(first + last) / 2, field.bounds().height() / 2}, nullptr);
    }
    static std::pair<size_t, size_t> selection(const platform::TextField& field) {
        const platform::FieldEditor* editor = field.currentEditor();
        return editor ? std::make_pair(editor->selectionStart(), editor->selectionLength())
                      : std::make_pair(std::string::npos, std::string::npos);
    }
    static std::string bundleName(const VNIconView& tile) {
        const auto path = tile.layoutAppPath();
        return path ? std::filesystem::path(*path).stem().string() : std::string();
    }
    static bool launchedNothing() { return platform::Workspace::shared().openRecordsForTesting().empty(); }

    std::shared_ptr<VNFolderIconView> folderNamed(VNOverlayView& grid, const std::string& name) const {
        for (const auto& tile : grid.contentViews()) {
            auto folder = std::dynamic_pointer_cast<VNFolderIconView>(tile);
            if (folder && folder->folderName == name) return folder;
        }
        return nullptr;
    }
    // Clicks the folder's tile and lets it open, with its name editor faded in.
    void openFolder(const std::shared_ptr<VNFolderIconView>& folder) {
        ASSERT_NE(folder, nullptr);
        click(centreInWindow(*folder));
        loop().advance(VNFolderIconView::kToggleDuration + 0.1);
        loop().runUntilIdle();
        ASSERT_TRUE(folder->isExpanded);
    }

    // A window point in the pages' coordinates of `grid`.
    static Point inPages(const VNOverlayView& grid, Point at) { return grid.pagesContainer()->convertPointTo(at, nullptr); }
    static int indexOfTile(const VNOverlayView& grid, const platform::View* tile) {
        for (std::size_t i = 0; i < grid.contentViews().size(); ++i)
            if (grid.contentViews()[i].get() == tile) return static_cast<int>(i);
        return -1;
    }
    // Every tile of the grid but `held` stands in its slot.
    static ::testing::AssertionResult tilesInTheirSlots(VNOverlayView& grid, const platform::View* held = nullptr) {
        for (std::size_t i = 0; i < grid.contentViews().size(); ++i) {
            const auto& tile = grid.contentViews()[i];
            if (tile.get() == held) continue;
            const bool isFolder = std::dynamic_pointer_cast<VNFolderIconView>(tile) != nullptr;
            if (tile->frame() != grid.slotFrame(static_cast<int>(i), isFolder))
                return ::testing::AssertionFailure() << bundleName(*tile) << " at index " << i << " is not in its slot";
        }
        return ::testing::AssertionSuccess();
    }
    // The saved arrangement holds each of `apps` once and nothing else.
    ::testing::AssertionResult savedOnce(const VNOverlayView& grid) const {
        std::vector<std::string> apps;
        for (const auto& app : grid.allAppsCache()) apps.push_back(app.path);
        const auto saved = VNStoredLayoutCoding::decode(tree.readLayout(), "Untitled");
        if (!saved.layout) return ::testing::AssertionFailure() << "the saved file does not decode";
        std::vector<std::string> held = vntest::storedPaths(saved.layout->pages);
        std::sort(held.begin(), held.end());
        std::sort(apps.begin(), apps.end());
        if (held != apps) return ::testing::AssertionFailure() << "saved " << held.size() << " of " << apps.size();
        return ::testing::AssertionSuccess();
    }

    // Presses `tile`, moves it past the drag threshold and holds it at the left or right edge of
    // the screen, where the pages turn once a second.
    void holdAtEdge(const VNOverlayView& grid, const platform::View& tile, bool right) {
        const Point from = centreInWindow(tile);
        send(EventType::LeftMouseDown, from);
        send(EventType::LeftMouseDragged, {from.x + 10, from.y});
        const double x = right ? grid.bounds().width() - 10 : 10;
        send(EventType::LeftMouseDragged, grid.convertPointTo({x, grid.bounds().height() / 2}, nullptr));
    }

    std::shared_ptr<VNOverlayWindow> window;
};

TEST_F(VNOverlayThroughWindowTest, AClickIntoTheSearchFieldThenTypingSearches) {
    VNOverlayView& grid = open();
    const auto& field = *grid.topBarView()->searchField;
    click(centreInWindow(field));
    EXPECT_FALSE(window->isClosing) << "the click into the field does not close the overlay";
    ASSERT_NE(field.currentEditor(), nullptr);
    EXPECT_EQ(window->firstResponder(), field.currentEditor());

    type("bra");
    EXPECT_TRUE(grid.isSearchActive());
    ASSERT_EQ(grid.contentViews().size(), 1u);
    EXPECT_EQ(bundleName(*grid.contentViews().front()), "Bravo");

    // A second click in the typed text places the caret there; the search stays.
    click(pointForIndex(field, 1));
    EXPECT_EQ(selection(field), std::make_pair(size_t{1}, size_t{0}));
    type("a");
    EXPECT_EQ(field.currentEditor()->string(), "bara");
    EXPECT_FALSE(window->isClosing);

    // Ctrl+A then Backspace empties the field, which ends the search.
    ctrl("a");
    key(platform::keycode::kDelete, "\x7f");
    EXPECT_EQ(field.currentEditor()->string(), "");
    EXPECT_FALSE(grid.isSearchActive());

    // Ctrl+V pastes the clipboard's text, which searches like typing.
    platform::Pasteboard::clipboard().setString("charl");
    ctrl("v");
    EXPECT_TRUE(grid.isSearchActive());
    ASSERT_EQ(grid.contentViews().size(), 1u);
    EXPECT_EQ(bundleName(*grid.contentViews().front()), "Charlie");
    EXPECT_TRUE(launchedNothing());
}

TEST_F(VNOverlayThroughWindowTest, AFolderIsRenamedByClickingItsName) {
    const auto members = tree.addApps(2, "Tool ");
    tree.writeLayout(vntest::layoutJson({{vntest::FolderItem{"Design Tools", {members}}}}));
    VNOverlayView& grid = open();
    auto folder = folderNamed(grid, "Design Tools");
    openFolder(folder);
    auto editor = VNOverlayViewTestAPI::folderController(grid)->folderNameEditor();
    ASSERT_NE(editor, nullptr);

    // The first click selects the whole name.
    click(centreInWindow(*editor));
    EXPECT_TRUE(folder->isExpanded) << "a click on the name does not close the folder";
    EXPECT_EQ(selection(*editor), std::make_pair(size_t{0}, size_t{12}));

    // A double-click selects a word; a drag selects what it passes over; typing replaces it.
    click(pointForIndex(*editor, 9), 2);
    EXPECT_EQ(selection(*editor), std::make_pair(size_t{7}, size_t{5}));
    drag(pointForIndex(*editor, 0), pointForIndex(*editor, 6));
    EXPECT_EQ(selection(*editor), std::make_pair(size_t{0}, size_t{6}));
    type("Team");
    key(platform::keycode::kReturn, "\r");
    EXPECT_EQ(folder->folderName, "Team Tools");
    EXPECT_TRUE(folder->isExpanded);
    EXPECT_FALSE(window->isClosing);

    // Closing the folder writes the name.
    click(centreInWindow(*grid.topBarView()));
    loop().advance(1);
    EXPECT_FALSE(folder->isExpanded);
    EXPECT_NE(tree.readLayout().find("\"Team Tools\""), std::string::npos);
    EXPECT_TRUE(launchedNothing());
}

TEST_F(VNOverlayThroughWindowTest, KeysPressedWhileAFolderOpensOpenNoOtherFolderAndItsNameIsEditedByAClick) {
    const auto first = tree.addApps(2, "Tool ");
    const auto second = tree.addApps(2, "Game ");
    tree.writeLayout(vntest::layoutJson({{vntest::FolderItem{"Tools", {first}}, vntest::FolderItem{"Games", {second}}}}));
    VNOverlayView& grid = open();
    auto tools = folderNamed(grid, "Tools");
    auto games = folderNamed(grid, "Games");
    ASSERT_NE(games, nullptr);

    // Clicked open, and before it has grown, Right selects and Return opens what is selected.
    click(centreInWindow(*tools));
    loop().advance(VNFolderIconView::kToggleDuration / 4);
    ASSERT_TRUE(grid.isFolderModeVisible());
    ASSERT_FALSE(tools->isExpanded);
    key(platform::keycode::kRightArrow);
    key(platform::keycode::kRightArrow);
    key(platform::keycode::kReturn, "\r");
    loop().runUntilIdle();
    loop().advance(VNFolderIconView::kToggleDuration / 4);
    EXPECT_EQ(games->state, VNFolderIconView::State::collapsed) << "a second folder opens over the first";
    EXPECT_EQ(VNOverlayViewTestAPI::folderController(grid)->folderNameEditorTarget().lock().get(), tools.get());

    auto editor = VNOverlayViewTestAPI::folderController(grid)->folderNameEditor();
    ASSERT_NE(editor, nullptr);
    click(centreInWindow(*editor));
    EXPECT_NE(editor->currentEditor(), nullptr) << "a click on the name does not edit it";
    type("Work");
    key(platform::keycode::kReturn, "\r");
    loop().advance(1);
    EXPECT_TRUE(tools->isExpanded);
    EXPECT_EQ(tools->folderName, "Work");
    EXPECT_EQ(games->folderName, "Games");
    EXPECT_EQ(grid.expandedFolder().get(), tools.get());
    EXPECT_TRUE(launchedNothing());
}

TEST_F(VNOverlayThroughWindowTest, AClickBesideAnOpenFolderOfTwoPagesLaunchesNothingAndClosesIt) {
    const auto members = tree.addApps(40, "App ");
    const std::vector<std::string> first(members.begin(), members.begin() + 35);
    const std::vector<std::string> second(members.begin() + 35, members.end());
    tree.writeLayout(vntest::layoutJson({{vntest::FolderItem{"Big", {first, second}}}}));
    VNOverlayView& grid = open();
    auto folder = folderNamed(grid, "Big");
    openFolder(folder);
    ASSERT_EQ(folder->pageGroups().size(), 2u);

    // The first member of the second page lies to the right of the box, clipped away.
    const auto hidden = folder->pageGroups()[1].front();
    const Point beside = centreInWindow(*hidden);
    ASSERT_FALSE(folder->bounds().contains(folder->convertPointFrom(beside, nullptr)));
    drag(beside, {beside.x + 40, beside.y});
    EXPECT_TRUE(folder->containsApp(hidden.get())) << "a drag beside the box pulls nothing out";
    EXPECT_TRUE(launchedNothing());
    loop().advance(1);
    if (folder->isExpanded) {
        click(beside);
        loop().advance(1);
    }
    EXPECT_FALSE(folder->isExpanded) << "a click beside the folder closes it";
    EXPECT_TRUE(launchedNothing());
    EXPECT_FALSE(window->isClosing);
    EXPECT_EQ(folder->pageGroups()[0].size() + folder->pageGroups()[1].size(), 40u);
}

TEST_F(VNOverlayThroughWindowTest, AFolderOpensAndClosesFadingTheTilesOnScreenWhileThoseOfFarPagesChangeAtOnce) {
    // A folder first, then four pages of applications: page 3 is far from the page on screen.
    const auto members = tree.addApps(4, "Member ");
    const auto others = tree.addApps(4 * kPageCapacity, "App ");
    std::vector<std::vector<vntest::LayoutItem>> pages(5);
    pages[0].push_back(vntest::FolderItem{"Tools", {members}});
    for (size_t i = 0; i < others.size(); ++i) pages[(i + 1) / kPageCapacity].push_back(others[i]);
    tree.writeLayout(vntest::layoutJson(pages));
    VNOverlayView& grid = open();
    auto folder = folderNamed(grid, "Tools");
    ASSERT_NE(folder, nullptr);
    ASSERT_GE(grid.totalPages(), 4);
    const auto near = grid.contentViews()[1];
    const auto far = grid.contentViews()[3 * kPageCapacity + 1];

    click(centreInWindow(*folder));
    loop().advance(VNFolderController::kFadeDuration / 2);
    EXPECT_GT(near->presentationAlpha(), 0) << "a tile on screen fades";
    EXPECT_LT(near->presentationAlpha(), 1);
    EXPECT_FALSE(near->isHidden());
    EXPECT_TRUE(far->isHidden()) << "a tile of a far page is put away at once";
    EXPECT_EQ(far->presentationAlpha(), 0);
    EXPECT_TRUE(far->layer()->animationKeys().empty());
    loop().advance(1);
    ASSERT_TRUE(folder->isExpanded);
    EXPECT_TRUE(near->isHidden());
    EXPECT_TRUE(far->isHidden());

    // A click beside the open folder closes it; the far page is back at once.
    click(grid.convertPointTo({grid.bounds().width() / 2, 70}, nullptr));
    loop().advance(VNFolderController::kFadeDuration / 2);
    EXPECT_FALSE(near->isHidden());
    EXPECT_LT(near->presentationAlpha(), 1) << "a tile on screen fades back in";
    EXPECT_FALSE(far->isHidden());
    EXPECT_EQ(far->presentationAlpha(), 1);
    EXPECT_TRUE(far->layer()->animationKeys().empty());
    loop().advance(1);
    EXPECT_FALSE(folder->isExpanded);
    EXPECT_EQ(near->presentationAlpha(), 1);
    EXPECT_TRUE(launchedNothing());
}

TEST_F(VNOverlayThroughWindowTest, APressWhileTheOverlayOpensClosesIt) {
    VNOverlayView& grid = open(false);
    ASSERT_TRUE(window->isShowAnimationInProgress);
    click(centreInWindow(*grid.contentViews().front()));
    EXPECT_TRUE(window->isClosing);
    EXPECT_TRUE(launchedNothing());
}

// How many application tiles of `page` (folder members included) have their look, and how many
// have none.
std::pair<int, int> looksOnPage(const VNOverlayView& grid, int page) {
    std::pair<int, int> count;
    auto tally = [&count](const VNAppIconView& tile) { ++(tile.hasLook() ? count.first : count.second); };
    for (const auto& tile : VNOverlayViewTestAPI::gridModel(grid)->tilesOfPages(page, page)) {
        if (auto* app = dynamic_cast<const VNAppIconView*>(tile.get())) tally(*app);
        if (auto* folder = dynamic_cast<const VNFolderIconView*>(tile.get()))
            for (const auto& members : folder->pageGroups())
                for (const auto& member : members) tally(*member);
    }
    return count;
}

// A show makes every tile of every page, but the looks (icon, name label) only of the page shown and
// of the page beside it; those of the far pages follow once the opening is under way, and come at
// once for a tile that is read first. A search typed at once finds a tile of the last page.
TEST_F(VNOverlayThroughWindowTest, TheFarPagesOfAShowGetTheirTilesLooksAfterItsFirstFrame) {
    tree.addApps(5 * 35 - 3, "App ");
    VNOverlayView& grid = open(false);
    ASSERT_EQ(grid.totalPages(), 5);
    ASSERT_EQ(grid.contentViews().size(), 175u);
    EXPECT_TRUE(savedOnce(grid)) << "every tile is in the grid's list from the build on";
    EXPECT_EQ(looksOnPage(grid, 0), std::make_pair(35, 0));
    EXPECT_EQ(looksOnPage(grid, 1), std::make_pair(35, 0));
    for (int page = 2; page < 5; ++page) EXPECT_EQ(looksOnPage(grid, page).first, 0) << "page " << page;

    const auto last = std::static_pointer_cast<VNAppIconView>(grid.contentViews().back());
    const std::string lastName = bundleName(*last);
    type(lastName);
    ASSERT_TRUE(grid.isSearchActive());
    ASSERT_EQ(grid.contentViews().size(), 1u);
    EXPECT_EQ(std::static_pointer_cast<VNAppIconView>(grid.contentViews().front())->textlabel()->stringValue(), lastName);
    key(platform::keycode::kEscape, "\x1b");
    ASSERT_FALSE(grid.isSearchActive());
    ASSERT_EQ(grid.contentViews().size(), 175u);
    EXPECT_FALSE(last->hasLook());
    EXPECT_EQ(last->textlabel()->stringValue(), lastName) << "read, the look is made";
    EXPECT_TRUE(last->hasLook());

    // Nothing draws this window: the looks come after the opening's time, a slice of at least one
    // tile every slice spacing, however slow the machine.
    loop().advance(kOverlayShowDuration + 175 * VNLookMaker::kSliceSpacing);
    loop().runUntilIdle();
    for (int page = 0; page < 5; ++page) EXPECT_EQ(looksOnPage(grid, page).second, 0) << "page " << page;
    const auto far = std::static_pointer_cast<VNAppIconView>(grid.contentViews()[3 * 35]);
    EXPECT_EQ(far->textlabel()->stringValue(), bundleName(*far));

    // A far page's tiles go to their slots as the page comes into reach: the dot of page 3.
    click(centreInWindow(*grid.normalPageIndicator()->dotViews[3]));
    loop().advance(0.5);
    ASSERT_EQ(grid.currentPage(), 3);
    EXPECT_EQ(far->frame(), grid.slotFrame(3 * 35, false));
    EXPECT_EQ(far->textlabel()->frame(), VNAppIconView::labelFrame(far->bounds().width()));
    EXPECT_EQ(far->imageLayer()->frame(), far->bounds());
    click(centreInWindow(*far));
    loop().runUntilIdle();
    const auto& opens = platform::Workspace::shared().openRecordsForTesting();
    ASSERT_EQ(opens.size(), 1u) << "the tile takes the click at its slot";
    EXPECT_EQ(opens.front().target, far->app->path);
}

TEST_F(VNOverlayThroughWindowTest, PagesTurnByADotClickAndByAMouseDrag) {
    tree.addApps(40, "App ");
    VNOverlayView& grid = open();
    ASSERT_EQ(grid.totalPages(), 2);
    ASSERT_EQ(grid.normalPageIndicator()->dotViews.size(), 2u);
    click(centreInWindow(*grid.normalPageIndicator()->dotViews[1]));
    loop().advance(0.5);
    EXPECT_EQ(grid.currentPage(), 1);
    EXPECT_DOUBLE_EQ(grid.scrollOffsetX(), -grid.bounds().width());
    EXPECT_FALSE(window->isClosing);

    // A drag to the right over empty space below the tiles goes back to page 0.
    const Point empty = grid.convertPointTo({grid.bounds().width() / 2, 70}, nullptr);
    drag(empty, {empty.x + 200, empty.y});
    loop().advance(0.5);
    EXPECT_EQ(grid.currentPage(), 0);
    EXPECT_DOUBLE_EQ(grid.scrollOffsetX(), 0);
    EXPECT_FALSE(window->isClosing) << "a page drag is no click on empty space";
    EXPECT_TRUE(launchedNothing());
}

}  // namespace

namespace {

// A member held at the right edge of its folder while the folder closes turns no page there: the
// closed folder keeps its one page, and opens again with one page.
TEST_F(VNOverlayThroughWindowTest, AFolderClosingUnderAMemberHeldAtItsEdgeGainsNoBlankPage) {
    const auto members = tree.addApps(3, "Tool ");
    tree.writeLayout(vntest::layoutJson({{vntest::FolderItem{"Tools", {members}}}}));
    VNOverlayView& grid = open();
    auto folder = folderNamed(grid, "Tools");
    openFolder(folder);
    const Point beside = folder->convertPointTo({-40, folder->bounds().height() / 2}, nullptr);
    // While it closes, the folder's bounds are those of its tile: its right edge is near.
    const auto edgeOfClosing = [&] {
        return folder->convertPointTo({folder->bounds().width() - 5, folder->bounds().height() / 2}, nullptr);
    };

    // A click beside the box starts the close; a member pressed while it closes goes to the edge.
    click(beside);
    ASSERT_EQ(folder->state, VNFolderIconView::State::collapsing);
    const auto member = folder->pageGroups()[0][0];
    const Point from = centreInWindow(*member);
    send(EventType::LeftMouseDown, from);
    const Point edge = edgeOfClosing();
    send(EventType::LeftMouseDragged, edge);
    ASSERT_EQ(VNOverlayViewTestAPI::dragController(grid)->draggedFolderMember(), member) << "the member is dragged in its folder";
    loop().advance(0.3);
    send(EventType::LeftMouseUp, edge);
    loop().advance(2);
    EXPECT_EQ(folder->pageGroups().size(), 1u) << folder->pageCountsDescription();
    openFolder(folder);
    EXPECT_EQ(folder->expandedTotalPages(), 1);
    EXPECT_TRUE(launchedNothing());
}

// The only member of a folder dragged out of it: the folder dissolves while the tile rests on a
// place of the grid, the tiles after the folder close the gap, and the tile, carried on to the next
// page and dropped there, lands there; nothing else moves with it.
TEST_F(VNOverlayThroughWindowTest, ATileDraggedOutOfAFolderOfOneIsDroppedWhereItIsCarriedAfterTheFolderDissolves) {
    const auto a = tree.addApps(41, "App ");
    std::vector<vntest::LayoutItem> first{a[1], vntest::FolderItem{"One", {{a[0]}}}};
    first.insert(first.end(), a.begin() + 2, a.begin() + 35);
    tree.writeLayout(vntest::layoutJson({first, {a.begin() + 35, a.end()}}));
    VNOverlayView& grid = open();
    auto folder = folderNamed(grid, "One");
    openFolder(folder);
    const auto held = folder->pageGroups()[0][0];
    const Point from = centreInWindow(*held);
    send(EventType::LeftMouseDown, from);
    send(EventType::LeftMouseDragged, {from.x + 10, from.y});
    send(EventType::LeftMouseDragged, grid.convertPointTo({grid.bounds().width() / 2, 40}, nullptr));
    // Rested just inside the left edge of the eighth tile until it moves there, then while the
    // folder it left dissolves.
    const platform::Rect slot = grid.slotFrame(8, false);
    send(EventType::LeftMouseDragged, inPages(grid, {slot.minX() + 4, slot.midY()}));
    loop().advance(0.2);
    loop().advance(0.3);
    ASSERT_EQ(indexOfTile(grid, folder.get()), -1) << "the folder has dissolved";
    loop().advance(0.5);
    EXPECT_TRUE(tilesInTheirSlots(grid, held.get())) << "the tiles after the folder close its gap";

    const Point edge = grid.convertPointTo({grid.bounds().width() - 10, grid.bounds().height() / 2}, nullptr);
    send(EventType::LeftMouseDragged, edge);
    loop().advance(1.1);
    ASSERT_EQ(grid.currentPage(), 1);
    send(EventType::LeftMouseUp, edge);
    loop().advance(1);
    EXPECT_EQ(VNOverlayViewTestAPI::gridModel(grid)->pageOf(indexOfTile(grid, held.get())), 1) << "the tile lands on the page it was dropped on";
    EXPECT_EQ(VNOverlayViewTestAPI::gridModel(grid)->pageRange(0).size(), 34) << "page 0 keeps the other tiles";
    EXPECT_TRUE(tilesInTheirSlots(grid));
    key(platform::keycode::kEscape, "\x1b");
    EXPECT_TRUE(savedOnce(grid));
    EXPECT_TRUE(launchedNothing());
}

// A member let go beside its folder of two starts the folder's dissolve; the other member, pressed
// while the folder closes and held until the dissolve has put it in the folder's place, is still
// dragged: dropped, it flies to its slot of the grid.
TEST_F(VNOverlayThroughWindowTest, TheLastMemberHeldWhileItsFolderDissolvesIsDroppedIntoItsSlot) {
    const auto a = tree.addApps(6, "App ");
    tree.writeLayout(vntest::layoutJson({{a[2], vntest::FolderItem{"Pair", {{a[0], a[1]}}}, a[3], a[4], a[5]}}));
    VNOverlayView& grid = open();
    auto folder = folderNamed(grid, "Pair");
    openFolder(folder);
    const auto first = folder->pageGroups()[0][0];
    const auto last = folder->pageGroups()[0][1];
    const platform::Rect box = grid.convertRectFrom(folder->bounds(), folder.get());
    Point from = centreInWindow(*first);
    send(EventType::LeftMouseDown, from);
    send(EventType::LeftMouseDragged, {from.x + 10, from.y});
    const Point beside = grid.convertPointTo({box.minX() - 40, box.midY()}, nullptr);
    send(EventType::LeftMouseDragged, beside);
    send(EventType::LeftMouseUp, beside);
    ASSERT_EQ(folder->state, VNFolderIconView::State::collapsing);

    from = centreInWindow(*last);
    send(EventType::LeftMouseDown, from);
    send(EventType::LeftMouseDragged, {from.x + 10, from.y});
    loop().advance(0.5);
    ASSERT_EQ(indexOfTile(grid, folder.get()), -1) << "the folder has dissolved";
    const Point to = grid.convertPointTo({grid.bounds().width() / 2, 40}, nullptr);
    send(EventType::LeftMouseDragged, to);
    const platform::Rect carried = grid.convertRectFrom(last->bounds(), last.get());
    EXPECT_NEAR(carried.midX(), grid.convertPointFrom(to, nullptr).x, carried.width()) << "the tile follows the pointer";
    send(EventType::LeftMouseUp, to);
    loop().advance(1);
    EXPECT_EQ(last->superview(), grid.pagesContainer().get());
    EXPECT_TRUE(tilesInTheirSlots(grid));
    key(platform::keycode::kEscape, "\x1b");
    EXPECT_TRUE(savedOnce(grid));
}

// A tile carried back from the last page to an empty page in the middle and dropped there lands
// on that page, not on the one before it.
TEST_F(VNOverlayThroughWindowTest, ATileDroppedOnAnEmptyMiddlePageLandsThere) {
    const auto a = tree.addApps(5, "App ");
    tree.writeLayout(vntest::layoutJson({{a[0], a[1], a[2]}, {}, {a[3], a[4]}}, 2));
    VNOverlayView& grid = open();
    ASSERT_EQ(grid.currentPage(), 2);
    const auto carried = grid.contentViews()[3];
    holdAtEdge(grid, *carried, false);
    loop().advance(1.0);
    ASSERT_EQ(grid.currentPage(), 1);
    const Point middle = grid.convertPointTo(grid.bounds().center(), nullptr);
    send(EventType::LeftMouseDragged, middle);
    send(EventType::LeftMouseUp, middle);
    loop().advance(0.5);
    EXPECT_EQ(VNOverlayViewTestAPI::gridModel(grid)->pageOf(indexOfTile(grid, carried.get())), 1);
    EXPECT_EQ(VNOverlayViewTestAPI::gridModel(grid)->pageRange(0).size(), 3);
    key(platform::keycode::kEscape, "\x1b");
    const auto saved = VNStoredLayoutCoding::decode(tree.readLayout(), "Untitled");
    ASSERT_TRUE(saved.layout.has_value());
    ASSERT_EQ(saved.layout->pages.size(), 3u);
    EXPECT_EQ(vntest::storedPaths({saved.layout->pages[1]}), (std::vector<std::string>{a[3]}));
}

// The lone tile of a page carried to the next page and let go there takes its page with it: the
// page it lands on takes the number of the page it left, and stays on screen with it.
TEST_F(VNOverlayThroughWindowTest, ALoneTileDroppedOnTheNextPageStaysOnScreenWithIt) {
    const auto a = tree.addApps(10, "App ");
    tree.writeLayout(vntest::layoutJson({{a[0], a[1], a[2], a[3], a[4]}, {a[5]}, {a[6], a[7], a[8]}, {a[9]}}, 1));
    VNOverlayView& grid = open();
    ASSERT_EQ(grid.currentPage(), 1);
    const auto lone = grid.contentViews()[5];
    holdAtEdge(grid, *lone, true);
    loop().advance(1.0);
    // Let go beside the tiles of page 2, where no reorder target is.
    const Point beside = grid.convertPointTo(grid.bounds().center(), nullptr);
    send(EventType::LeftMouseDragged, beside);
    loop().advance(0.5);
    ASSERT_EQ(grid.currentPage(), 2);
    send(EventType::LeftMouseUp, beside);
    loop().advance(1);
    EXPECT_EQ(grid.pageBreakStarts(), (std::vector<int>{0, 5, 9}));
    EXPECT_EQ(grid.currentPage(), 1) << "the page let go on is shown";
    std::vector<std::string> shown;
    for (int i = VNOverlayViewTestAPI::gridModel(grid)->pageRange(grid.currentPage()).begin; i < VNOverlayViewTestAPI::gridModel(grid)->pageRange(grid.currentPage()).end; ++i)
        shown.push_back(bundleName(*grid.contentViews()[i]));
    EXPECT_EQ(shown, (std::vector<std::string>{"App 006", "App 007", "App 008", "App 005"}));
    EXPECT_EQ(grid.pagesContainer()->frame().minX(), -grid.bounds().width());
    EXPECT_TRUE(tilesInTheirSlots(grid));
    EXPECT_EQ(grid.normalPageIndicator()->currentPage, 1);
}

// The lone tile of a middle page carried onto the page before it and moved there leaves its page
// empty while it is held. Escape then closes the overlay with the tile in the air: the save holds
// no empty page, so the next show has none either.
TEST_F(VNOverlayThroughWindowTest, ADismissWhileTheLoneTileOfAPageIsHeldElsewhereSavesNoEmptyPage) {
    const auto a = tree.addApps(8, "App ");
    tree.writeLayout(vntest::layoutJson({{a[0], a[1], a[2], a[3], a[4]}, {a[5]}, {a[6], a[7]}}, 1));
    VNOverlayView& grid = open();
    ASSERT_EQ(grid.currentPage(), 1);
    const auto lone = grid.contentViews()[5];
    holdAtEdge(grid, *lone, false);
    loop().advance(1.0);
    send(EventType::LeftMouseDragged, grid.convertPointTo(grid.bounds().center(), nullptr));
    loop().advance(0.5);
    ASSERT_EQ(grid.currentPage(), 0);
    const platform::Rect slot = grid.slotFrame(4, false);
    send(EventType::LeftMouseDragged, inPages(grid, {slot.minX() + 5, slot.midY()}));
    loop().advance(0.3);
    ASSERT_EQ(indexOfTile(grid, lone.get()), 4) << "the held tile moves before the last tile of page 0";
    ASSERT_EQ(VNOverlayViewTestAPI::gridModel(grid)->pageRange(1).size(), 0) << "its page is left empty while it is held";
    key(platform::keycode::kEscape, "\x1b");
    ASSERT_TRUE(window->isClosing);
    const auto saved = VNStoredLayoutCoding::decode(tree.readLayout(), "Untitled");
    ASSERT_TRUE(saved.layout.has_value());
    ASSERT_EQ(saved.layout->pages.size(), 2u);
    EXPECT_EQ(vntest::storedPaths({saved.layout->pages[0]}),
              (std::vector<std::string>{a[0], a[1], a[2], a[3], a[5], a[4]}));
    EXPECT_EQ(saved.layout->currentPage, 0);
    EXPECT_TRUE(savedOnce(grid));
    window.reset();
    loop().advance(1);

    VNOverlayView& next = open();
    EXPECT_EQ(next.pageBreakStarts(), (std::vector<int>{0, 6}));
    EXPECT_EQ(next.totalPages(), 2);
}

// A member of a folder on a full page carried out of the folder's box leaves it for the end of the
// grid: no page ever holds 36, during the drag or after the drop.
TEST_F(VNOverlayThroughWindowTest, AMemberCarriedOutOfAFolderOnAFullPageOverfillsNoPage) {
    // With the three applications every test starts with, joining at the end, the page is full.
    const auto a = tree.addApps(34, "App ");
    std::vector<vntest::LayoutItem> page{vntest::FolderItem{"Tools", {{a[0], a[1], a[2]}}}};
    page.insert(page.end(), a.begin() + 3, a.end());
    tree.writeLayout(vntest::layoutJson({page}));
    VNOverlayView& grid = open();
    ASSERT_EQ(grid.totalPages(), 1);
    ASSERT_EQ(VNOverlayViewTestAPI::gridModel(grid)->pageRange(0).size(), 35);
    auto folder = folderNamed(grid, "Tools");
    openFolder(folder);
    const Point from = centreInWindow(*folder->pageGroups()[0][0]);
    const platform::Rect box = grid.convertRectFrom(folder->bounds(), folder.get());
    const Point beside = grid.convertPointTo({box.minX() - 40, box.midY()}, nullptr);
    const auto noPageOverfull = [&] {
        for (int p = 0; p < grid.totalPages(); ++p) EXPECT_LE(VNOverlayViewTestAPI::gridModel(grid)->pageRange(p).size(), 35) << "page " << p;
    };
    send(EventType::LeftMouseDown, from);
    send(EventType::LeftMouseDragged, {from.x + 10, from.y});
    send(EventType::LeftMouseDragged, beside);
    noPageOverfull();
    send(EventType::LeftMouseUp, beside);
    loop().advance(1);
    noPageOverfull();
    key(platform::keycode::kEscape, "\x1b");
    const auto saved = VNStoredLayoutCoding::decode(tree.readLayout(), "Untitled");
    ASSERT_TRUE(saved.layout.has_value());
    for (const auto& stored : saved.layout->pages) EXPECT_LE(stored.size(), 35u);
    EXPECT_TRUE(savedOnce(grid));
}

// A tile let go on a folder's edge just after resting there, before the reorder asked for there
// moves it: it joins the folder, and nothing else of the grid moves afterwards, not even after a
// dismiss in the middle of its flight has saved the grid.
TEST_F(VNOverlayThroughWindowTest, ATileDroppedIntoAFolderAsAReorderIsDueMovesNoOtherTile) {
    const auto a = tree.addApps(8, "App ");
    tree.writeLayout(vntest::layoutJson({{a[0], a[1], a[2], vntest::FolderItem{"Pair", {{a[3], a[4]}}}, a[5], a[6], a[7]}}));
    VNOverlayView& grid = open();
    const auto kept = window->vennicView;  // the closed window lets its view go
    auto folder = folderNamed(grid, "Pair");
    ASSERT_EQ(indexOfTile(grid, folder.get()), 3);
    const auto carried = grid.contentViews()[0];
    const Point from = centreInWindow(*carried);
    const platform::Rect slot = grid.slotFrame(3, true);
    const Point edge = inPages(grid, {slot.minX() + 4, slot.midY()});
    send(EventType::LeftMouseDown, from);
    send(EventType::LeftMouseDragged, {from.x + 10, from.y});
    send(EventType::LeftMouseDragged, edge);
    loop().advance(0.05);
    send(EventType::LeftMouseUp, edge);
    ASSERT_TRUE(folder->containsApp(dynamic_cast<const VNAppIconView*>(carried.get()))) << "the tile joins the folder";
    std::vector<std::string> order;
    for (const auto& tile : grid.contentViews()) order.push_back(bundleName(*tile));
    key(platform::keycode::kEscape, "\x1b");
    ASSERT_TRUE(window->isClosing);
    const auto saved = VNStoredLayoutCoding::decode(tree.readLayout(), "Untitled");
    loop().advance(1);
    std::vector<std::string> after;
    for (const auto& tile : grid.contentViews()) after.push_back(bundleName(*tile));
    EXPECT_EQ(after, order) << "a tile moved after the drop";
    ASSERT_TRUE(saved.layout.has_value());
    EXPECT_EQ(saved.layout->pages, VNOverlayViewTestAPI::gridModel(grid)->storedPages()) << "the grid changed after the save";
}

// A tile held on a folder until it opens and let go while it opens joins it; the folder, closed by
// a click beside it before the tile's flight has ended, closes into its slot of the grid without
// the tile, not into the one it had before.
TEST_F(VNOverlayThroughWindowTest, AFolderClosedWhileATileFliesIntoItEndsInItsSlot) {
    const auto a = tree.addApps(6, "App ");
    tree.writeLayout(vntest::layoutJson({{a[0], a[1], a[2], vntest::FolderItem{"Pair", {{a[3], a[4]}}}, a[5]}}));
    VNOverlayView& grid = open();
    auto folder = folderNamed(grid, "Pair");
    const auto carried = grid.contentViews()[0];
    const Point from = centreInWindow(*carried);
    send(EventType::LeftMouseDown, from);
    send(EventType::LeftMouseDragged, {from.x + 10, from.y});
    send(EventType::LeftMouseDragged, centreInWindow(*folder));
    for (int i = 0; i < 40 && folder->state != VNFolderIconView::State::expanding; ++i) loop().advance(0.05);
    ASSERT_EQ(folder->state, VNFolderIconView::State::expanding) << "the hover opens the folder";
    send(EventType::LeftMouseUp, centreInWindow(*folder));
    ASSERT_EQ(indexOfTile(grid, folder.get()), 2);
    loop().advance(VNFolderIconView::kToggleDuration + 0.02);
    ASSERT_TRUE(folder->isExpanded);
    const platform::Rect box = grid.convertRectFrom(folder->bounds(), folder.get());
    click(grid.convertPointTo({box.minX() - 40, box.midY()}, nullptr));
    loop().advance(1);
    EXPECT_EQ(folder->state, VNFolderIconView::State::collapsed);
    EXPECT_EQ(folder->frame(), grid.slotFrame(2, true));
    EXPECT_TRUE(tilesInTheirSlots(grid));
    EXPECT_TRUE(launchedNothing());
}

// The lone tile of the last page carried onto a new page: a dismiss while it flies there saves no
// empty page in between.
TEST_F(VNOverlayThroughWindowTest, ADismissDuringTheFlightOfALoneTileToANewPageSavesNoEmptyPage) {
    tree.addApps(33, "App ");
    VNOverlayView& grid = open();
    ASSERT_EQ(grid.totalPages(), 2);
    click(centreInWindow(*grid.normalPageIndicator()->dotViews[1]));
    loop().advance(0.5);
    ASSERT_EQ(grid.currentPage(), 1);
    const auto lone = grid.contentViews().back();
    const Point from = centreInWindow(*lone);
    const Point edge = grid.convertPointTo({grid.bounds().width() - 10, grid.bounds().height() / 2}, nullptr);
    send(EventType::LeftMouseDown, from);
    send(EventType::LeftMouseDragged, {from.x + 10, from.y});
    send(EventType::LeftMouseDragged, edge);
    loop().advance(1.1);
    ASSERT_EQ(grid.currentPage(), 2) << "the edge turns to a blank page";
    const Point onNewPage = grid.convertPointTo({grid.bounds().width() / 2, grid.bounds().height() / 2}, nullptr);
    send(EventType::LeftMouseDragged, onNewPage);
    loop().advance(0.3);
    send(EventType::LeftMouseUp, onNewPage);
    key(platform::keycode::kEscape, "\x1b");
    ASSERT_TRUE(window->isClosing);
    const auto saved = VNStoredLayoutCoding::decode(tree.readLayout(), "Untitled");
    ASSERT_TRUE(saved.layout.has_value());
    ASSERT_EQ(saved.layout->pages.size(), 2u);
    EXPECT_EQ(saved.layout->pages[0].size(), 35u);
    EXPECT_EQ(saved.layout->pages[1].size(), 1u);
}

}  // namespace

namespace {

// Escape while a tile is dragged closes the overlay; the grid it held goes with the window, and the
// next overlay takes the next press whole.
TEST_F(VNOverlayThroughWindowTest, AnOverlayClosedDuringADragLetsItsGridGo) {
    const auto members = tree.addApps(2, "Tool ");
    tree.writeLayout(vntest::layoutJson({{vntest::FolderItem{"Tools", {members}}}}));
    VNOverlayView& grid = open();
    std::weak_ptr<VNOverlayView> first = window->vennicView;
    const Point from = centreInWindow(*grid.contentViews().back());
    send(EventType::LeftMouseDown, from);
    send(EventType::LeftMouseDragged, {from.x + 40, from.y});
    send(EventType::LeftMouseDragged, {from.x + 80, from.y + 30});
    ASSERT_NE(VNOverlayViewTestAPI::dragController(grid)->draggedTile(), nullptr);
    key(platform::keycode::kEscape, "\x1b");
    ASSERT_TRUE(window->isClosing);
    window.reset();
    loop().advance(1);
    EXPECT_TRUE(first.expired()) << "the closed overlay's grid is still alive";

    VNOverlayView& next = open();
    auto folder = folderNamed(next, "Tools");
    openFolder(folder);
    EXPECT_TRUE(launchedNothing());
}

}  // namespace
