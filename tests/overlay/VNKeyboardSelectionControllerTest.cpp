/*
 * Checks keyboard selection and type-to-search on the overlay grid. Arrow keys move a halo over
 * the tiles of the page shown, seven to a row, clamped at the ends and never leaving the page.
 * Return or keypad Enter launch the selected app or open the selected folder, and typed text
 * starts a search in the top bar's field. One fixture places the overlay view in a borderless
 * window so first responders and the field editor behave as on screen; a rule test checks
 * arrowTarget alone; a fake host drives the controller with each gating answer set by hand.
 * Further cases cover stale indices after app changes, the halo's place among the container's
 * subviews, and the states in which keys and typing must leave the grid alone.
 */
#include "overlay/controllers/VNKeyboardSelectionController.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "overlay/views/VNAppIconView.h"
#include "overlay/controllers/VNDragController.h"
#include "overlay/controllers/VNFolderController.h"
#include "overlay/model/VNGridModel.h"
#include "overlay/controllers/VNPagingController.h"
#include "platform/runloop/Clock.h"
#include "platform/services/Workspace.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "tests/overlay/OverlayGridFixture.h"
#include "tests/overlay/OverlayTestAPI.h"

namespace {

using platform::Event;
using platform::EventType;
using platform::Point;
using platform::Rect;
using vntest::FolderItem;
namespace keycode = platform::keycode;
namespace modifier = platform::modifier;

// The overlay view as the content of a window of its own, so that first responders and the search
// field's editor behave as on screen; keys are sent through the window like the display sends them.
class KeyboardSelectionTest : public vntest::OverlayGridFixture {
protected:
    // The window is closed and released before the base fixture tears down its own state.
    void TearDown() override {
        if (window) window->close();
        window.reset();
        OverlayGridFixture::TearDown();
    }

    // Builds the view, makes it the content view and first responder of a borderless window of the
    // fixture's size, and drains the loop so the first layout has run before any key arrives.
    void show() {
        makeView();
        window = std::make_shared<platform::Window>(Rect{0, 0, kWidth, kHeight}, platform::windowstyle::kBorderless);
        window->setContentView(view);
        window->makeFirstResponder(view.get());
        loop().runUntilIdle();
    }

    // A key pressed straight on the overlay view, wherever the focus is.
    void key(uint16_t code, const std::string& characters = {}, uint64_t modifiers = 0) {
        view->keyDown(Event::key(EventType::KeyDown, code, characters, modifiers, window.get()));
    }
    // A key sent to the window's first responder.
    void type(uint16_t code, const std::string& characters, uint64_t modifiers = 0) {
        window->sendEvent(Event::key(EventType::KeyDown, code, characters, modifiers, window.get()));
    }
    // Sends the text with key code 0, so what gets typed comes from the characters alone.
    void letter(const std::string& characters, uint64_t modifiers = 0) { key(0, characters, modifiers); }

    // A hidden halo, or one with no superview, both count as not shown.
    bool haloShown() const { return !view->selectionView()->isHidden() && view->selectionView()->superview(); }

    // What the halo must cover for `tile`: the tile and its name, 10 points more on every side.
    Rect expectedHalo(const VNAppIconView& tile, const platform::View& container) const {
        return container.convertRectFrom(tile.bounds().unionWith(tile.textlabel()->frame()).insetBy(-10, -10), &tile);
    }

    // The field counts as edited only when it has a field editor and that editor is the window's
    // first responder; an editor alone is not enough.
    bool isFieldBeingEdited() const {
        return view->topBarView()->searchField->currentEditor() != nullptr &&
               window->firstResponder() == view->topBarView()->searchField->currentEditor();
    }

    std::shared_ptr<platform::Window> window;
};

}  // namespace

// With nothing selected, Right or Down pick the first tile and Left or Up the last. Down from 5 of
// 12 would be 12, past the end, so it stays at 5; from 4 it goes to 11. Up from 3 would be -4 and
// stays; from 10 it gives 3. Right from 11 and Left from 0 stay put, while 6 and 7 step across a
// row end. With one tile, any key resolves to 0.
TEST(KeyboardSelectionRules, ArrowsMoveInRowsOfSevenWithoutWrappingOrLeavingThePage) {
    struct Case {
        std::optional<int> selected;
        uint16_t key;
        int count;
        int expected;
    };
    const Case cases[] = {
        {std::nullopt, keycode::kRightArrow, 12, 0}, {std::nullopt, keycode::kDownArrow, 12, 0},
        {std::nullopt, keycode::kLeftArrow, 12, 11}, {std::nullopt, keycode::kUpArrow, 12, 11},
        {5, keycode::kDownArrow, 12, 5},             {4, keycode::kDownArrow, 12, 11},
        {3, keycode::kUpArrow, 12, 3},               {10, keycode::kUpArrow, 12, 3},
        {11, keycode::kRightArrow, 12, 11},          {0, keycode::kLeftArrow, 12, 0},
        {6, keycode::kRightArrow, 12, 7},            {7, keycode::kLeftArrow, 12, 6},
        {0, keycode::kRightArrow, 1, 0},             {std::nullopt, keycode::kUpArrow, 1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VNKeyboardSelectionController::arrowTarget(c.selected, c.key, c.count), c.expected)
            << c.selected.value_or(-1) << " key " << c.key << " of " << c.count;
    }
}

// With 45 apps, the second page holds the last ten, so page 0 shows 35. The halo is checked for
// frame and for its place below every tile.
TEST_F(KeyboardSelectionTest, ArrowsSelectOnThePageShownAndTheHaloLiesBelowTheTiles) {
    addApps(45);
    show();
    key(keycode::kRightArrow);
    ASSERT_EQ(view->selectionIndex(), 0);
    EXPECT_TRUE(view->selectionContextFolder().expired());
    ASSERT_TRUE(haloShown());
    // The halo lives in the pages container, the same container as the tiles, so its frame is
    // compared in that container's coordinates.
    EXPECT_EQ(view->selectionView()->superview(), view->pagesContainer().get());
    auto first = std::static_pointer_cast<VNAppIconView>(view->contentViews()[0]);
    EXPECT_EQ(view->selectionView()->frame(), expectedHalo(*first, *view->pagesContainer()));
    // Below every tile of the container.
    const auto& subviews = view->pagesContainer()->subviews();
    // Walks up from the bottom to the halo; any icon view met before it would be drawn under the
    // halo.
    for (std::size_t i = 0; i < subviews.size(); ++i) {
        if (subviews[i] == view->selectionView()) break;
        EXPECT_EQ(dynamic_cast<VNIconView*>(subviews[i].get()), nullptr) << "tile " << i << " lies below the halo";
    }

    // Down from 0 goes to 7, in the next row of seven, and Right then goes to 8.
    key(keycode::kDownArrow);
    key(keycode::kRightArrow);
    EXPECT_EQ(view->selectionIndex(), 8);
    EXPECT_EQ(view->selectionView()->frame(),
              expectedHalo(*std::static_pointer_cast<VNAppIconView>(view->contentViews()[8]), *view->pagesContainer()));

    // A page change clears the selection; the next arrow works on the new page's ten tiles.
    view->scrollToPage(1);
    // Lets the page scroll finish before checking that the selection was cleared.
    loop().advance(0.4);
    EXPECT_FALSE(view->selectionIndex().has_value());
    EXPECT_FALSE(haloShown());
    key(keycode::kLeftArrow);
    // Left as a first press on page 1 selects its last tile, page index 9, which is content view
    // 44 = 35 + 9; indices count from the start of the page shown.
    EXPECT_EQ(view->selectionIndex(), 9);
    EXPECT_EQ(view->selectionView()->frame(),
              expectedHalo(*std::static_pointer_cast<VNAppIconView>(view->contentViews()[44]), *view->pagesContainer()));
    // Right from the last tile stays there: no move to another page.
    key(keycode::kRightArrow);
    EXPECT_EQ(view->selectionIndex(), 9);
    EXPECT_EQ(view->currentPage(), 1);
}

// The layout has a folder of a[0] and a[1] at index 0, then a[2] and a[3]. Right twice gives index
// 1, which is a[2], so Enter launches a[2]; Return on the folder opens it.
TEST_F(KeyboardSelectionTest, ReturnAndEnterLaunchTheSelectedApplicationAndOpenTheSelectedFolder) {
    auto a = addApps(4);
    writeLayout({{FolderItem{"Games", {{a[0], a[1]}}}, a[2], a[3]}});
    show();
    platform::Workspace::shared().setRecordsOpensForTesting(true);

    // Return with nothing selected does nothing, but is the grid's.
    key(keycode::kReturn);
    EXPECT_TRUE(platform::Workspace::shared().openRecordsForTesting().empty());

    key(keycode::kRightArrow);
    key(keycode::kRightArrow);
    key(keycode::kKeypadEnter);
    ASSERT_EQ(platform::Workspace::shared().openRecordsForTesting().size(), 1u);
    EXPECT_EQ(platform::Workspace::shared().openRecordsForTesting()[0].target, a[2]);

    // From index 1, Left goes to 0, and the second Left is clamped at 0.
    key(keycode::kLeftArrow);
    key(keycode::kLeftArrow);
    ASSERT_EQ(view->selectionIndex(), 0);
    key(keycode::kReturn);
    // Lets the folder's opening animation finish.
    loop().advance(0.3);
    auto folder = folderAt(0);
    ASSERT_TRUE(folder->isExpanded);
    EXPECT_TRUE(view->isFolderModeVisible());
    // Opening the folder cleared the grid's selection.
    EXPECT_FALSE(view->selectionIndex().has_value());

    // Inside the open folder the arrows move over its visible page, the halo inside its pages.
    key(keycode::kLeftArrow);
    // Left as a first press inside the folder selects its last member, index 1, which is a[1].
    EXPECT_EQ(view->selectionIndex(), 1);
    EXPECT_EQ(view->selectionContextFolder().lock(), folder);
    EXPECT_EQ(view->selectionView()->superview(), folder->expandedPagesContainer.get());
    EXPECT_EQ(view->selectionView()->frame(), expectedHalo(*member(*folder, a[1]), *folder->expandedPagesContainer));
    key(keycode::kReturn);
    ASSERT_EQ(platform::Workspace::shared().openRecordsForTesting().size(), 2u);
    EXPECT_EQ(platform::Workspace::shared().openRecordsForTesting()[1].target, a[1]);
}

// A grid selection (no context folder) still standing while a folder is open counts as stale:
// Return launches nothing, and Right starts afresh at 0 in the folder's context.
TEST_F(KeyboardSelectionTest, ASelectionOfAnotherContextSelectsAfreshAndReturnIgnoresIt) {
    auto a = addApps(4);
    writeLayout({{FolderItem{"Games", {{a[0], a[1]}}}, a[2], a[3]}});
    show();
    platform::Workspace::shared().setRecordsOpensForTesting(true);
    auto folder = folderAt(0);
    folder->toggleExpanded();
    loop().advance(0.3);
    // A grid selection left standing while the folder is open (its clearing missed).
    VNKeyboardSelectionTestAPI::setSelectionIndex(*VNOverlayViewTestAPI::keyboardSelectionController(*view), 1);
    VNKeyboardSelectionTestAPI::setSelectionContextFolder(*VNOverlayViewTestAPI::keyboardSelectionController(*view), nullptr);
    key(keycode::kReturn);
    EXPECT_TRUE(platform::Workspace::shared().openRecordsForTesting().empty());
    key(keycode::kRightArrow);
    EXPECT_EQ(view->selectionIndex(), 0);
    EXPECT_EQ(view->selectionContextFolder().lock(), folder);
}

// Left on 12 apps selects 11. Removing apps 8 to 11 leaves 8 tiles, so index 11 is past the end
// and the layout pass clears it. Left then gives 7, and Up from 7 gives 0. Removing app 3 leaves 7
// tiles, and index 0 stays.
TEST_F(KeyboardSelectionTest, AnIndexLeftPastTheTilesAfterAnApplicationChangeIsNoSelection) {
    auto paths = addApps(12);
    show();
    platform::Workspace::shared().setRecordsOpensForTesting(true);
    key(keycode::kLeftArrow);
    ASSERT_EQ(view->selectionIndex(), 11);
    for (int i = 8; i < 12; ++i) std::filesystem::remove_all(paths[i]);
    view->appsDidChange();
    ASSERT_EQ(view->contentViews().size(), 8u);
    ASSERT_EQ(view->currentPage(), 0);
    // The layout pass let go of the index past the end, and of the halo over the empty slot with it.
    EXPECT_FALSE(view->selectionIndex().has_value());
    EXPECT_FALSE(haloShown());
    key(keycode::kLeftArrow);
    EXPECT_EQ(view->selectionIndex(), 7);
    key(keycode::kUpArrow);
    ASSERT_EQ(view->selectionIndex(), 0);
    // A selection still inside the page stays where it is.
    std::filesystem::remove_all(paths[3]);
    view->appsDidChange();
    ASSERT_EQ(view->contentViews().size(), 7u);
    EXPECT_EQ(view->selectionIndex(), 0);
    EXPECT_TRUE(haloShown());

    // An index left past the end by other means selects nothing either.
    VNKeyboardSelectionTestAPI::setSelectionIndex(*VNOverlayViewTestAPI::keyboardSelectionController(*view), 11);
    key(keycode::kReturn);
    EXPECT_TRUE(platform::Workspace::shared().openRecordsForTesting().empty());
    // With 7 tiles left, the last one is index 6.
    key(keycode::kLeftArrow);  // as a first press: the last tile
    EXPECT_EQ(view->selectionIndex(), 6);
    EXPECT_EQ(view->selectionView()->frame(),
              expectedHalo(*std::static_pointer_cast<VNAppIconView>(view->contentViews()[6]), *view->pagesContainer()));

    // A negative index is no selection either: Right then acts as a first press and picks 0.
    VNKeyboardSelectionTestAPI::setSelectionIndex(*VNOverlayViewTestAPI::keyboardSelectionController(*view), -3);
    key(keycode::kRightArrow);
    EXPECT_EQ(view->selectionIndex(), 0);
}

// handleSelectionKey returns false, passing the key on, while a search is active or the field is
// being edited. During page drags and tile drags the arrows select nothing.
TEST_F(KeyboardSelectionTest, KeysLeaveTheGridAloneWhileSearchingEditingOrDragging) {
    auto a = addApps(12);
    show();
    view->searchTextDidChange("nothing like it");
    ASSERT_TRUE(view->isSearchActive());
    EXPECT_FALSE(view->handleSelectionKey(Event::key(EventType::KeyDown, keycode::kRightArrow, "")));
    view->exitSearch();

    // A text being edited keeps its keys: Return goes to the field, the arrows move its caret.
    window->makeFirstResponder(view->topBarView()->searchField.get());
    ASSERT_TRUE(isFieldBeingEdited());
    EXPECT_FALSE(view->handleSelectionKey(Event::key(EventType::KeyDown, keycode::kReturn, "\r")));
    EXPECT_FALSE(view->handleSelectionKey(Event::key(EventType::KeyDown, keycode::kRightArrow, "")));
    window->makeFirstResponder(view.get());

    // A mouse page drag from x 700 to 680 stays in progress until snapPageDrag.
    VNOverlayViewTestAPI::pagingController(*view)->preparePageDrag({700, 100});
    ASSERT_TRUE(VNOverlayViewTestAPI::pagingController(*view)->dragPages({680, 100}));
    key(keycode::kRightArrow);
    EXPECT_FALSE(view->selectionIndex().has_value());
    VNOverlayViewTestAPI::pagingController(*view)->snapPageDrag();
    loop().advance(0.4);
    // A trackpad scroll in the began phase starts a page drag; the ended phase below finishes it.
    view->scrollWheel(Event::trackpadScroll(-10, 0, platform::phase::kBegan, platform::phase::kNone, {700, 450}));
    ASSERT_TRUE(VNOverlayViewTestAPI::pagingController(*view)->isTrackpadDraggingPage());
    key(keycode::kRightArrow);
    EXPECT_FALSE(view->selectionIndex().has_value());
    view->scrollWheel(Event::trackpadScroll(0, 0, platform::phase::kEnded, platform::phase::kNone, {700, 450}));
    loop().advance(0.4);

    pickUp(*appTile(a[0]), {400, 400});
    ASSERT_TRUE(view->isTileDragInProgress());
    key(keycode::kRightArrow);
    EXPECT_FALSE(view->selectionIndex().has_value());
    release({400, 400});
    // Once the drop has settled, arrows select again, starting at 0.
    loop().advance(0.5);
    key(keycode::kRightArrow);
    EXPECT_EQ(view->selectionIndex(), 0);
}

// With no tiles on the page, arrows and Return are taken but select nothing; Tab is passed on.
TEST_F(KeyboardSelectionTest, AnEmptyPageTakesTheArrowsAndSelectsNothing) {
    show();
    ASSERT_TRUE(view->currentPageItems().empty());
    EXPECT_TRUE(view->handleSelectionKey(Event::key(EventType::KeyDown, keycode::kRightArrow, "")));
    EXPECT_TRUE(view->handleSelectionKey(Event::key(EventType::KeyDown, keycode::kReturn, "\r")));
    EXPECT_FALSE(view->selectionIndex().has_value());
    EXPECT_FALSE(haloShown());
    // Other keys are not the selection's.
    EXPECT_FALSE(view->handleSelectionKey(Event::key(EventType::KeyDown, keycode::kTab, "\t")));
}

// ---- typing

TEST_F(KeyboardSelectionTest, TypingALetterFocusesTheSearchFieldWithItAndSearches) {
    // The first letter, sent through the window, focuses the search field with that letter already
    // in it and starts the search; the next key goes to the field editor. Of the three names, only
    // Bravo is left for "br".
    tree.addApp("Alpha");
    tree.addApp("Bravo");
    tree.addApp("Charlie");
    show();
    type(0, "b");
    EXPECT_TRUE(isFieldBeingEdited());
    EXPECT_EQ(view->topBarView()->currentSearchText(), "b");
    ASSERT_TRUE(view->isSearchActive());
    // The next key goes to the field itself, after the first.
    type(15, "r");
    EXPECT_EQ(view->topBarView()->currentSearchText(), "br");
    ASSERT_EQ(view->contentViews().size(), 1u);
    EXPECT_EQ(std::static_pointer_cast<VNAppIconView>(view->contentViews()[0])->app->name, "Bravo");

    // Back on the grid (a click in it takes the focus), a key goes after the query, not over it.
    window->makeFirstResponder(view.get());
    ASSERT_EQ(view->topBarView()->searchField->stringValue(), "br");
    // The letter goes through the view's keyDown and is appended to the query "br".
    letter("a");
    EXPECT_EQ(view->topBarView()->currentSearchText(), "bra");
    EXPECT_EQ(view->contentViews().size(), 1u);
}

// Only text a person would type starts a search: a shifted letter does. Command, Control, Option
// and Function chords, Delete, empty text and the control-character inputs listed do not, and none
// of them selects a tile.
TEST_F(KeyboardSelectionTest, ShiftTypesTheCapitalAndShortcutsAndControlKeysTypeNothing) {
    addApps(3);
    show();
    struct Case {
        uint16_t code;
        std::string characters;
        uint64_t modifiers;
        bool typed;
    };
    const Case cases[] = {
        {0, "A", modifier::kShift, true},
        {0, "a", modifier::kCommand, false},
        {0, "\x01", modifier::kControl, false},
        {0, "\xc3\xa5", modifier::kOption, false},
        {122, "\xef\x9c\x84", modifier::kFunction, false},  // F1
        {keycode::kDelete, "\x7f", 0, false},
        {0, "", 0, false},
        {0, "\x1b\x08", 0, false},
        {0, "\xc2\x85", 0, false},  // a C1 control
    };
    for (const auto& c : cases) {
        // Each case starts with no search, an empty field and the grid as first responder.
        view->exitSearch();
        view->topBarView()->searchField->setStringValue("");
        window->makeFirstResponder(view.get());
        key(c.code, c.characters, c.modifiers);
        EXPECT_EQ(view->isSearchActive(), c.typed) << c.characters;
        EXPECT_EQ(isFieldBeingEdited(), c.typed) << c.characters;
        EXPECT_EQ(view->topBarView()->currentSearchText(), c.typed ? c.characters : "") << c.characters;
        EXPECT_FALSE(view->selectionIndex().has_value());
    }
}

// Tab moves the focus to the field without typing or searching. Tab again brings it back to the
// grid, and Shift-Tab from the grid reaches the field too.
TEST_F(KeyboardSelectionTest, TabTypesNothingAndMovesTheFocusBetweenTheGridAndTheSearchField) {
    addApps(3);
    show();
    type(keycode::kTab, "\t");
    EXPECT_TRUE(isFieldBeingEdited());
    EXPECT_FALSE(view->isSearchActive());
    EXPECT_EQ(view->topBarView()->currentSearchText(), "");
    EXPECT_FALSE(view->selectionIndex().has_value());
    // Back to the grid, where the arrows select again.
    type(keycode::kTab, "\t");
    EXPECT_EQ(window->firstResponder(), view.get());
    type(keycode::kRightArrow, "");
    EXPECT_EQ(view->selectionIndex(), 0);
    type(keycode::kTab, "\t", modifier::kShift);
    EXPECT_TRUE(isFieldBeingEdited());
    // The selection at 0 survives the move of the focus to the field.
    EXPECT_EQ(view->selectionIndex(), 0);
}

// Malformed, very long or separator-only text still starts a search that shows at most the two
// apps on one page, and a normal search works afterwards.
TEST_F(KeyboardSelectionTest, AnyTypedTextGivesAResultOrNoneAndNeverBreaksTheSearch) {
    tree.addApp("Alpha");
    tree.addApp("Bravo Note");
    show();
    const std::string inputs[] = {
        "\x01" "a",                  // a control character before a letter
        "\xff\xfe" "b",              // invalid UTF-8
        "\xe4\xb8",                  // a cut-off sequence
        std::string(10000, 'n'),     // very long
        "--- ...",                   // separators only
        "\xf0\x9f\x98\x80",          // beyond the basic plane
    };
    for (const auto& characters : inputs) {
        view->exitSearch();
        window->makeFirstResponder(view.get());
        letter(characters);
        EXPECT_TRUE(view->isSearchActive()) << characters.size();
        EXPECT_LE(view->contentViews().size(), 2u);
        EXPECT_EQ(view->totalPages(), 1);
    }
    // The search still finds what it should afterwards.
    view->exitSearch();
    window->makeFirstResponder(view.get());
    letter("b");
    // "b" leaves one of the two apps, and leaving the search brings both back.
    ASSERT_EQ(view->contentViews().size(), 1u);
    view->exitSearch();
    EXPECT_EQ(view->contentViews().size(), 2u);
}

// Typing starts no search while a folder is open, a tile is held or dragged, or pages are dragged
// by mouse or trackpad; once all is still, typing searches again.
TEST_F(KeyboardSelectionTest, NoTypeToSearchUnderAnOpenFolderOrWhileAnythingIsDragged) {
    auto a = addApps(6);
    writeLayout({{FolderItem{"Games", {{a[0], a[1]}}}, a[2], a[3], a[4], a[5]}});
    show();
    // A snapshot of the grid's tiles; a search blocked in any of these states must leave them
    // exactly as they were.
    const auto gridTiles = view->contentViews();
    auto expectNoSearch = [&](const char* when) {
        letter("a");
        EXPECT_FALSE(view->isSearchActive()) << when;
        EXPECT_FALSE(isFieldBeingEdited()) << when;
        EXPECT_EQ(view->topBarView()->currentSearchText(), "") << when;
        EXPECT_EQ(view->contentViews(), gridTiles) << when;
    };

    auto folder = folderAt(0);
    folder->toggleExpanded();
    loop().advance(0.3);
    ASSERT_TRUE(view->isFolderModeVisible());
    expectNoSearch("folder open");
    folder->toggleExpanded();
    loop().advance(0.3);
    ASSERT_FALSE(view->isFolderModeVisible());

    // A tile held, then dragged: the search would take the grid's tiles from under the drag.
    ASSERT_TRUE(press(centre(*appTile(a[2]))));
    expectNoSearch("tile held");
    moveTo({400, 400});
    ASSERT_TRUE(view->isTileDragInProgress());
    expectNoSearch("tile dragged");
    release({400, 400});
    loop().advance(0.5);
    ASSERT_FALSE(view->isTileDragInProgress());
    const auto afterDrop = view->contentViews();

    VNOverlayViewTestAPI::pagingController(*view)->preparePageDrag({700, 100});
    ASSERT_TRUE(VNOverlayViewTestAPI::pagingController(*view)->dragPages({640, 100}));
    // The tiles after the drop must be unchanged while the page drag is in progress.
    letter("a");
    EXPECT_FALSE(view->isSearchActive());
    EXPECT_EQ(view->contentViews(), afterDrop);
    VNOverlayViewTestAPI::pagingController(*view)->snapPageDrag();
    loop().advance(0.4);

    view->scrollWheel(Event::trackpadScroll(-10, 0, platform::phase::kBegan, platform::phase::kNone, {700, 450}));
    ASSERT_TRUE(VNOverlayViewTestAPI::pagingController(*view)->isTrackpadDraggingPage());
    letter("a");
    EXPECT_FALSE(view->isSearchActive());
    view->scrollWheel(Event::trackpadScroll(0, 0, platform::phase::kEnded, platform::phase::kNone, {700, 450}));
    loop().advance(0.4);

    // Once all is still, typing searches again.
    letter("a");
    EXPECT_TRUE(view->isSearchActive());
}

namespace {

// The grid as the keyboard selection sees it, with every answer set by the test.
struct FakeSelectionHost final : VNKeyboardSelectionHost {
    // Kept behind a shared pointer so the test can flip flags after the host has been moved into
    // the controller.
    struct State {
        std::shared_ptr<platform::View> container = std::make_shared<platform::View>();
        bool searching = false;
        bool folderMode = false;
        bool dragging = false;
        bool pressed = false;
        std::vector<std::string> searches;
    };
    explicit FakeSelectionHost(std::shared_ptr<State> state) : state(std::move(state)) {}

    // No folder is ever expanded here, so folderMode alone stands for a folder that is still
    // opening.
    std::shared_ptr<VNFolderIconView> expandedFolder() const override { return nullptr; }
    std::shared_ptr<platform::View> pagesContainer() const override { return state->container; }
    bool isSearchActive() const override { return state->searching; }
    bool isFolderModeVisible() const override { return state->folderMode; }
    bool isDragActive() const override { return state->dragging; }
    bool isTilePressed() const override { return state->pressed; }
    // No window and no top bar, so type-to-search has no field to type into.
    platform::Window* window() const override { return nullptr; }
    VNTopBarView* topBar() const override { return nullptr; }
    // Records each search text passed on, so the test can tell that no search was asked for.
    void searchTextDidChange(const std::string& text) override { state->searches.push_back(text); }

    std::shared_ptr<State> state;
};

// Twelve tiles on page 0 of a grid model, in a container that also holds a view that is no tile.
class KeyboardSelectionHostTest : public testing::Test {
protected:
    // A backdrop view goes into the container before the tiles, so the halo's place between them
    // can be checked. Tiles lie in 100-point columns and 120-point rows, seven to a row: tile 8 is
    // at (100, 120).
    void SetUp() override {
        platform::Clock::useManual();
        backdrop = std::make_shared<platform::View>(Rect{0, 0, 10, 10});
        host->container->addSubview(backdrop);
        VNGridModel::Tiles tiles;
        for (int i = 0; i < 12; ++i) {
            auto tile = std::make_shared<VNAppIconView>(Rect{100.0 * (i % 7), 120.0 * (i / 7), 80, 80});
            host->container->addSubview(tile);
            tiles.push_back(tile);
        }
        model->replaceTiles(tiles, {12});
        model->applyStoredPage(0);
        selection = std::make_unique<VNKeyboardSelectionController>(std::make_unique<FakeSelectionHost>(host), model);
    }
    bool press(uint16_t code) { return selection->handleSelectionKey(Event::key(EventType::KeyDown, code, "")); }
    // Returns the number of subviews when the view is not in the container.
    std::size_t indexInContainer(const platform::View* subview) const {
        const auto& subviews = host->container->subviews();
        for (std::size_t i = 0; i < subviews.size(); ++i) {
            if (subviews[i].get() == subview) return i;
        }
        return subviews.size();
    }

    std::shared_ptr<FakeSelectionHost::State> host = std::make_shared<FakeSelectionHost::State>();
    std::shared_ptr<VNGridModel> model = std::make_shared<VNGridModel>();
    std::shared_ptr<platform::View> backdrop;
    std::unique_ptr<VNKeyboardSelectionController> selection;
};

}  // namespace

// Down as a first press selects 0 and inserts the halo just above the backdrop and below every
// tile. Down from 0 then goes to 7.
TEST_F(KeyboardSelectionHostTest, TheHaloGoesIntoTheHostsContainerAboveOtherViewsAndBelowTheTiles) {
    EXPECT_TRUE(selection->selectionView()->isHidden());
    EXPECT_EQ(selection->selectionView()->superview(), nullptr);
    ASSERT_TRUE(press(keycode::kDownArrow));
    EXPECT_EQ(selection->selectionIndex(), 0);
    EXPECT_TRUE(selection->selectionContextFolder().expired());
    EXPECT_FALSE(selection->selectionView()->isHidden());
    ASSERT_EQ(selection->selectionView()->superview(), host->container.get());
    EXPECT_EQ(indexInContainer(selection->selectionView().get()), indexInContainer(backdrop.get()) + 1);
    press(keycode::kDownArrow);
    EXPECT_EQ(selection->selectionIndex(), 7);

    // Tiles that went away leave the index past the page's end: it is no selection any more.
    model->removeFromContent(model->contentViews()[11].get());
    model->removeFromContent(model->contentViews()[10].get());
    model->removeFromContent(model->contentViews()[9].get());
    model->removeFromContent(model->contentViews()[8].get());
    selection->clearSelectionIfStale();
    EXPECT_EQ(selection->selectionIndex(), 7);
    model->removeFromContent(model->contentViews()[7].get());
    selection->clearSelectionIfStale();
    EXPECT_FALSE(selection->selectionIndex().has_value());
    EXPECT_EQ(selection->selectionView()->superview(), nullptr);
    EXPECT_TRUE(selection->selectionView()->isHidden());
}

// Each flag the host reports decides, on its own, whether a Right arrow is taken, whether it
// selects, and whether typing may start a search.
TEST_F(KeyboardSelectionHostTest, WhatTheHostReportsDecidesWhetherKeysAndTypingActOnTheGrid) {
    struct Case {
        const char* name;
        bool FakeSelectionHost::State::*flag;
        bool keysTaken;
        bool keysSelect;
        bool searchMayStart;
    };
    // In folder mode with no folder open yet, one is still opening: the keys select nothing under it.
    const Case cases[] = {
        {"searching", &FakeSelectionHost::State::searching, false, false, true},
        {"folder mode, the folder opening", &FakeSelectionHost::State::folderMode, true, false, false},
        {"dragging", &FakeSelectionHost::State::dragging, false, false, false},
        {"a tile pressed", &FakeSelectionHost::State::pressed, true, true, false},
    };
    EXPECT_TRUE(selection->mayStartSearch());
    for (const Case& c : cases) {
        // Each case starts with no selection and only its own flag set.
        selection->clearSelection();
        (*host).*c.flag = true;
        EXPECT_EQ(press(keycode::kRightArrow), c.keysTaken) << c.name;
        EXPECT_EQ(selection->selectionIndex().has_value(), c.keysSelect) << c.name;
        EXPECT_EQ(selection->mayStartSearch(), c.searchMayStart) << c.name;
        (*host).*c.flag = false;
    }
    // With no window there is no field to type into: the key goes on and searches nothing.
    EXPECT_FALSE(selection->handleTypeToSearch(Event::key(EventType::KeyDown, 0, "a")));
    EXPECT_TRUE(host->searches.empty());

    // Once the grid's model is gone the keys go on up the chain.
    model.reset();
    // With the model gone, arrows are passed on and no search may start.
    selection->clearSelection();
    EXPECT_FALSE(press(keycode::kRightArrow));
    EXPECT_FALSE(selection->mayStartSearch());
}
