// Seeded random interactions with the overlay in its window on the manual clock, sent as real
// events at screen points through the entry the display backend uses (Application::sendEvent), so
// the window's hit test, the local monitors and the responder chain decide where each lands: drags
// within and across pages with edge switching, drops that make and fill folders, drags out of
// folders, dissolves, presses beside an open folder and on its name, renames typed and committed by
// Return, Tab or a click elsewhere (or left for a dismiss to save), the keyboard (arrows, Return,
// Tab, Escape, type-to-search), searches typed into the field with presses and drags among their
// results, applications installed and removed in the middle of a drag or a flight, and real
// dismisses (Escape, a click on empty space, a launch, a press while the overlay opens) at any
// moment, whose flights, settles and dissolves run after the save. Shows use a landscape, a portrait
// (900 x 1440) and a wide (2560 x 1440) screen.
//
// After every step the arrangement the launcher would save must hold every scanned application
// exactly once and nothing else, and once the overlay is idle the scan must match the applications
// installed on disk; no page may hold more than 35 items; a tile dropped on a page lands on that
// page; settled tiles are where they are drawn and stand in their slots; pages start in order, none
// left empty once the overlay is idle. Every save is read back: it holds the applications
// scanned when it was made, each once, with the names typed into folders, and it is the arrangement
// the overlay ends with once the dismiss's animations have run.
//
// Open folders are paged by wheel, swipe and pointer, their members reordered on every page, moved
// across pages by resting at the folder's edges (past the last page onto a blank one) and dragged out.
//
// VENNIC_GRID_PROPERTY_STEPS and VENNIC_GRID_PROPERTY_SEED run a longer search (scripts/grid-property);
// a failure names its seed and step. VENNIC_GRID_PROPERTY_TRACE prints every step with the state it
// met; VENNIC_GRID_PROPERTY_STATS what the run went through.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include "catalogue/VNLayoutStorage.h"
#include "catalogue/VNLocalizedText.h"
#include "overlay/controllers/VNDragController.h"
#include "overlay/model/VNDragRules.h"
#include "overlay/controllers/VNFolderController.h"
#include "overlay/folder/VNFolderNameTextField.h"
#include "overlay/window/VNOverlayWindow.h"
#include "overlay/window/VNOverlayWindowManager.h"
#include "overlay/views/VNPageIndicatorView.h"
#include "overlay/controllers/VNRebuildGate.h"
#include "overlay/views/VNTopBarView.h"
#include "platform/services/Workspace.h"
#include "platform/ui/Application.h"
#include "platform/ui/EventMonitor.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextField.h"
#include "tests/overlay/OverlayGridFixture.h"
#include "tests/overlay/OverlayTestAPI.h"

namespace {

using platform::Point;

long environmentNumber(const char* name, long fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    return std::strtol(text, nullptr, 10);
}

class VNGridPropertyTest : public vntest::OverlayGridFixture {
protected:
    void SetUp() override {
        OverlayGridFixture::SetUp();
        VNOverlayWindowManager::resetSharedForTesting();
        platform::Workspace::shared().setRecordsOpensForTesting(true);
    }
    void TearDown() override {
        view.reset();
        window.reset();
        VNOverlayWindowManager::resetSharedForTesting();
        platform::EventMonitor::removeAllForTesting();
        OverlayGridFixture::TearDown();
        platform::Screen::resetForTesting();
        platform::Event::resetMouseLocationForTesting();
    }

    std::mt19937 random;
    int nextName = 0;
    std::string lastFile;
    bool dragging = false;
    int presses = 0;
    // What the run went through in open folders, so a change to the steps cannot quietly lose it.
    struct FolderCoverage {
        int pageTurns = 0;
        int blankPages = 0;
        int reordersOnLaterPages = 0;
        int dragsOutOfMultiPageFolders = 0;
        int membersMovedToAnotherPage = 0;
    } covered;
    struct MemberDrag {
        std::weak_ptr<VNFolderIconView> folder;
        std::weak_ptr<VNAppIconView> tile;
        int page = 0;
    };
    std::optional<MemberDrag> memberDrag;
    static std::optional<int> pageOf(const VNFolderIconView& folder, const VNAppIconView* tile) {
        auto index = folder.flatIndexOf(tile);
        if (!index) return std::nullopt;
        return folder.pageAndSlot(*index).page;
    }
    std::weak_ptr<VNFolderIconView> lastOpenFolder;
    int lastOpenPage = 0;
    bool blankPageShown = false;
    std::weak_ptr<VNAppIconView> multiPageMemberDragged;
    void noteFolderCoverage() {
        auto folder = view->expandedFolder();
        if (folder && folder == lastOpenFolder.lock() && folder->expandedCurrentPage() != lastOpenPage) ++covered.pageTurns;
        lastOpenFolder = folder;
        lastOpenPage = folder ? folder->expandedCurrentPage() : 0;
        bool blank = folder && folder->folderTemporaryBlankPageCreated();
        if (blank && !blankPageShown) ++covered.blankPages;
        blankPageShown = blank;
        if (auto tile = multiPageMemberDragged.lock();
            tile && std::find(view->contentViews().begin(), view->contentViews().end(), tile) != view->contentViews().end()) {
            ++covered.dragsOutOfMultiPageFolders;
            multiPageMemberDragged.reset();
        }
        if (!dragging) multiPageMemberDragged.reset();
        if (memberDrag && !dragging) {
            auto folder = memberDrag->folder.lock();
            auto tile = memberDrag->tile.lock();
            auto page = folder && tile ? pageOf(*folder, tile.get()) : std::nullopt;
            if (page && *page != memberDrag->page) ++covered.membersMovedToAnotherPage;
            memberDrag.reset();
        }
    }
    std::vector<std::string> trail;
    bool tracing = std::getenv("VENNIC_GRID_PROPERTY_TRACE") != nullptr;
    long stepNumber = 0;
    void note(const std::string& what) {
        trail.push_back(what);
        if (trail.size() > 25) trail.erase(trail.begin());
        if (tracing) std::cerr << "step " << stepNumber << " t=" << platform::Clock::now() << ": " << what << " | " << describe() << "\n";
    }
    // The state a trace line shows: the dragged tile, the open folder and its pages.
    std::string describe() const {
        std::ostringstream out;
        auto& drag = *VNOverlayViewTestAPI::dragController(*view);
        if (auto tile = drag.draggedTile()) out << "dragging " << tile->layoutAppPath().value_or("a folder") << " ";
        if (VNOverlayViewTestAPI::rebuildGate(*view)->isBusy()) out << "busy ";
        for (std::size_t i = 0; i < view->contentViews().size(); ++i) {
            auto folder = std::dynamic_pointer_cast<VNFolderIconView>(view->contentViews()[i]);
            if (!folder) continue;
            out << "folder@" << i << " state " << static_cast<int>(folder->state) << " [" << folder->pageCountsDescription()
                << "] page " << folder->expandedCurrentPage() << "/" << folder->expandedTotalPages() << "; ";
        }
        out << "tiles " << view->contentViews().size() << " page " << view->currentPage() << " starts [";
        for (std::size_t p = 0; p < view->pageBreakStarts().size(); ++p) out << (p ? " " : "") << view->pageBreakStarts()[p];
        out << "]";
        for (const auto& child : view->subviews()) {
            if (auto floating = std::dynamic_pointer_cast<VNIconView>(child)) {
                out << " overlay holds " << floating->layoutAppPath().value_or("a folder");
            }
        }
        return out.str();
    }
    std::vector<::testing::AssertionResult> settledChecks;

    int below(int n) { return n <= 0 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(random); }
    double between(double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); }
    bool chance(double p) { return between(0, 1) < p; }

    // ---- the overlay's window
    std::shared_ptr<VNOverlayWindow> window;
    int shows = 0;
    std::map<std::string, int> screensShown;
    int dismisses = 0;
    int launches = 0;
    int renamesCommitted = 0;
    int searches = 0;
    int besideFolderClicks = 0;

    static VNOverlayWindowManager& manager() { return VNOverlayWindowManager::shared(); }
    bool closing() const { return !window || window->isClosing; }
    double width() const { return view->bounds().width(); }
    double height() const { return view->bounds().height(); }

    // One screen: landscape, portrait or wide, with the pointer at its centre.
    void useScreen(int which) {
        static const platform::Rect frames[] = {{0, 0, 1440, 900}, {0, 0, 900, 1440}, {0, 0, 2560, 1440}};
        const platform::Rect frame = frames[which % 3];
        platform::Screen::setScreens({{1, frame, which == 0 ? 2.0 : 1.0}});
        platform::Event::setMouseLocation(frame.center());
    }

    // A show request as the status item makes it; with `settle`, the opening animation ends first.
    void show(bool settle) {
        manager().show();
        loop().runUntilIdle();
        if (settle) loop().advance(VNOverlayWindow::kShowFadeDuration + 0.05);
        window = manager().overlayWindow;
        ASSERT_NE(window, nullptr) << "showing " << manager().isShowing << " screens " << platform::Screen::screens().size();
        view = window->vennicView;
        ASSERT_NE(view, nullptr);
        ++shows;
        ++screensShown[std::to_string(static_cast<int>(width())) + "x" + std::to_string(static_cast<int>(height()))];
        stale = false;
        typedName.reset();
        startsAsBuilt = view->pageBreakStarts();
    }

    // The clock runs on only while the overlay is up: a dismiss is looked at before anything moves.
    void wait(double seconds) {
        if (!closing()) loop().advance(seconds);
    }

    // ---- real events at points of the overlay view, through the window
    void send(platform::EventType type, Point at, int clicks = 1) {
        if (closing()) return;
        platform::Application::shared().sendEvent(
            platform::Event::mouse(type, view->convertPointTo(at, nullptr), window.get(), clicks));
    }
    bool press(Point at) {
        send(platform::EventType::LeftMouseDown, at);
        return !closing() && view->interactionCoordinator()->pressedIcon() != nullptr;
    }
    void moveTo(Point at) { send(platform::EventType::LeftMouseDragged, at); }
    void release(Point at) { send(platform::EventType::LeftMouseUp, at); }
    void click(Point at, int clicks = 1) {
        send(platform::EventType::LeftMouseDown, at, clicks);
        send(platform::EventType::LeftMouseUp, at, clicks);
    }
    void key(uint16_t code, const std::string& characters, uint64_t modifiers = 0, const std::string& plain = "") {
        if (closing()) return;
        platform::Event event = platform::Event::key(platform::EventType::KeyDown, code, characters, modifiers, window.get());
        if (!plain.empty()) event.charactersIgnoringModifiers = plain;
        platform::Application::shared().sendEvent(event);
    }
    void type(const std::string& text) {
        // Letters that go into the name being typed change it: what it ends as is not followed.
        if (auto editor = view && !closing() ? VNOverlayViewTestAPI::folderController(*view)->folderNameEditor() : nullptr;
            typedName && editor && window->firstResponder() == editor->currentEditor()) {
            typedName->known = false;
        }
        for (char c : text) key(0, std::string(1, c));
    }
    void scroll(const platform::Event& event) {
        if (closing()) return;
        platform::Application::shared().sendEvent(event);
    }
    Point inWindow(Point at) const { return view->convertPointTo(at, nullptr); }

    std::string install() {
        std::string path = tree.addApp("Prop " + std::to_string(nextName++));
        apps.push_back(path);
        return path;
    }
    void uninstall() {
        if (apps.size() <= 2) return;
        int index = below(static_cast<int>(apps.size()));
        std::filesystem::remove_all(apps[index]);
        apps.erase(apps.begin() + index);
    }
    // The catalogue's report of a change: one that comes while a folder is open is dropped, so the
    // grid may miss the change until the next report or show.
    bool stale = false;
    // The page starts the last show built from the file.
    std::vector<int> startsAsBuilt;
    void reportChange() {
        stale = view->isFolderModeVisible();
        view->appsDidChange();
    }

    // Tiles that a press can reach now: members of the open folder, else tiles of the page shown.
    std::vector<std::shared_ptr<platform::View>> pressable() const {
        std::vector<std::shared_ptr<platform::View>> tiles;
        if (auto folder = view->expandedFolder()) {
            // What a press would hit, also while the folder is closing.
            for (const auto& member : folder->currentExpandedPageApps()) {
                if (view->iconView(centre(*member)) == member) tiles.push_back(member);
            }
            return tiles;
        }
        auto range = VNOverlayViewTestAPI::gridModel(*view)->pageRange(view->currentPage());
        for (int i = range.begin; i < range.end && i < static_cast<int>(view->contentViews().size()); ++i) {
            const auto& tile = view->contentViews()[i];
            if (tile->superview() == view->pagesContainer().get() && !tile->isHidden()) tiles.push_back(tile);
        }
        return tiles;
    }

    Point randomPoint() { return {between(0, width()), between(60, height() - 140)}; }

    // ---- a name typed into the open folder's editor and not yet committed
    struct TypedName {
        std::weak_ptr<VNFolderIconView> folder;
        std::string text;
        bool known = true;
    };
    std::optional<TypedName> typedName;
    std::vector<::testing::AssertionResult> eventChecks;
    void expectName(const VNFolderIconView& folder, const std::string& typed, const char* how) {
        const std::string expected = VNFolderRules::committedFolderName(typed, untitledFolderName());
        if (folder.folderName != expected)
            eventChecks.push_back(::testing::AssertionFailure() << "the name typed \"" << typed << "\" and committed by "
                                                                << how << " is \"" << folder.folderName << "\"");
    }
    // A commit by Return, Tab or a click elsewhere gives the folder the typed name.
    void checkCommitted(const char* how) {
        if (!typedName) return;
        auto folder = typedName->folder.lock();
        if (folder && typedName->known && !VNOverlayViewTestAPI::folderController(*view)->folderNameEditor()) {
            expectName(*folder, typedName->text, how);
            ++renamesCommitted;
        }
        if (!VNOverlayViewTestAPI::folderController(*view)->folderNameEditor()) typedName.reset();
    }

    // Clicks into the open folder's name and types a new one, then commits it one way or another, or
    // leaves it typed.
    void renameStep() {
        auto editor = VNOverlayViewTestAPI::folderController(*view)->folderNameEditor();
        auto folder = VNOverlayViewTestAPI::folderController(*view)->folderNameEditorTarget().lock();
        if (!editor || !folder || editor->alpha() < 0.99) {
            wait(0.3);
            return;
        }
        note("rename");
        Point at = view->convertPointFrom(editor->bounds().center(), editor.get());
        const bool wasEditing = editor->currentEditor() != nullptr;
        const bool twice = chance(0.2);
        click(at, twice ? 2 : 1);
        if (closing() || !editor->currentEditor()) {
            eventChecks.push_back(::testing::AssertionFailure() << "a click on the folder's name does not edit it");
            return;
        }
        if (!VNOverlayViewTestAPI::folderController(*view)->folderNameEditor() || !folder->isExpanded) {
            eventChecks.push_back(::testing::AssertionFailure() << "a click on the folder's name closes the folder");
            return;
        }
        // The first click selects the whole name; in a name being edited, or after a double-click
        // that selects a word, Ctrl+A does. Typing replaces it.
        if (wasEditing || twice) key(0, "", platform::modifier::kControl, "a");
        typedName.reset();
        static const char* names[] = {"Work", "  Games ", " ", "Tools 2", "x"};
        std::string text = names[below(5)];
        if (chance(0.3)) {
            // A few letters more after the name, the caret moved to the end first.
            key(platform::keycode::kRightArrow, "");
            text = editor->currentEditor()->string() + "z";
            type("z");
        } else {
            type(text);
        }
        typedName = TypedName{folder, text};
        switch (below(4)) {
            case 0:
                note("rename: Return");
                key(platform::keycode::kReturn, "\r");
                checkCommitted("Return");
                break;
            case 1:
                note("rename: Tab");
                key(platform::keycode::kTab, "\t");
                checkCommitted("Tab");
                break;
            case 2:
                // Left typed: a dismiss, a close or a later commit applies it.
                note("rename: left typed");
                if (chance(0.5)) dismissStep();
                break;
            default: {
                note("rename: click beside the folder");
                besideFolderStep(*folder);
                break;
            }
        }
        wait(between(0, 0.3));
    }

    // A click beside the open folder's box (also on the clipped-away members of its other pages):
    // it launches nothing, pulls nothing out and closes the folder.
    void besideFolderStep(VNFolderIconView& folder) {
        platform::Rect box = view->convertRectFrom(folder.bounds(), &folder);
        std::vector<Point> beside;
        for (const auto& page : folder.pageGroups()) {
            for (const auto& member : page) {
                Point at = centre(*member);
                if (!box.contains(at) && view->bounds().contains(at)) beside.push_back(at);
            }
        }
        if (box.minX() > 30) beside.push_back({between(0, box.minX() - 5), between(box.minY(), box.maxY())});
        if (box.maxX() < width() - 30) beside.push_back({between(box.maxX() + 5, width()), between(box.minY(), box.maxY())});
        if (box.maxY() < height() - 80) beside.push_back({between(0, width()), between(box.maxY() + 60, height())});
        if (beside.empty()) return;
        Point at = beside[below(static_cast<int>(beside.size()))];
        const size_t launchesBefore = platform::Workspace::shared().openRecordsForTesting().size();
        const int members = folder.memberCount();
        ++besideFolderClicks;
        if (chance(0.3)) {
            // A press there dragged a little: it pulls no hidden member out.
            send(platform::EventType::LeftMouseDown, at);
            moveTo({at.x + 40, at.y});
            release({at.x + 40, at.y});
        } else {
            click(at);
        }
        if (platform::Workspace::shared().openRecordsForTesting().size() != launchesBefore)
            eventChecks.push_back(::testing::AssertionFailure() << "a click beside the open folder launched an application");
        if (folder.memberCount() != members && !closing())
            eventChecks.push_back(::testing::AssertionFailure() << "a press beside the open folder pulled a member out");
        checkCommitted("a click beside the folder");
    }

    // One step of a drag in progress: a move somewhere, resting a while, sometimes at an edge or on
    // another tile, sometimes with the world changing under it.
    void dragStep() {
        if (auto folder = view->expandedFolder(); folder && VNOverlayViewTestAPI::dragController(*view)->draggedFolderMember() && chance(0.7)) {
            folderDragStep(*folder);
            return;
        }
        int kind = below(20);
        if (kind < 8) {
            note("move");
            moveTo(randomPoint());
            wait(between(0, 0.4));
        } else if (kind < 10) {
            note("edge");
            moveTo({chance(0.5) ? 10.0 : width() - 10, between(200, height() - 200)});
            wait(between(0.5, 2.6));
        } else if (kind < 14) {
            auto targets = pressable();
            note("onto tile");
            if (!targets.empty()) moveTo(centre(*targets[below(static_cast<int>(targets.size()))]));
            wait(chance(0.5) ? between(0, 0.3) : between(0.9, 1.5));
        } else if (kind < 16) {
            note("into folder");
            if (auto folder = view->expandedFolder()) moveTo(centre(*folder));
            wait(between(0, 0.5));
        } else if (kind < 17) {
            // Keys while the tile is held: no search starts, the arrows select nothing under it, and
            // Escape dismisses the overlay with the tile in the air.
            note("keys during the drag");
            if (chance(0.15)) {
                note("Escape during the drag");
                key(platform::keycode::kEscape, "\x1b");
            } else {
                type(chance(0.5) ? "p" : "s");
                key(platform::keycode::kLeftArrow + below(4), "");
                if (!closing() && view->isSearchActive())
                    eventChecks.push_back(::testing::AssertionFailure() << "typing during a drag started a search");
            }
        } else {
            worldStep();
        }
    }

    // A member dragged inside its open folder: among the members of the page shown, resting at the
    // box's edges to turn its pages (past the last one to a blank page), now and then out of the box.
    void folderDragStep(VNFolderIconView& folder) {
        platform::Rect box = view->convertRectFrom(folder.bounds(), &folder);
        int kind = below(10);
        if (kind < 4) {
            note("move in folder");
            moveTo({between(box.minX(), box.maxX()), between(box.minY(), box.maxY())});
            wait(between(0, 0.4));
        } else if (kind < 7) {
            auto targets = pressable();
            note("onto member");
            if (!targets.empty()) {
                Point at = centre(*targets[below(static_cast<int>(targets.size()))]);
                // Beside a member's edge, where a reorder target is chosen.
                moveTo({at.x + (chance(0.5) ? -1 : 1) * between(30, 60), at.y});
            }
            wait(between(0.05, 0.5));
        } else if (kind < 9) {
            note("folder edge");
            moveTo({chance(0.5) ? box.minX() + 20 : box.maxX() - 20, box.midY()});
            wait(between(0.5, 2.6));
        } else {
            note("out of folder");
            moveTo(randomPoint());
            wait(between(0, 0.4));
        }
    }

    // Something that happens whether or not a drag runs.
    void worldStep() {
        int which = below(8);
        note("world " + std::to_string(which));
        switch (which) {
            case 0:
                install();
                reportChange();
                break;
            case 1:
                uninstall();
                reportChange();
                break;
            case 2:
                // A wheel notch or a short swipe: pages the open folder, else the grid.
                if (chance(0.5)) {
                    scroll(platform::Event::scroll(0, chance(0.5) ? 1 : -1, inWindow(randomPoint()), window.get()));
                } else {
                    double dx = between(-200, 200);
                    Point at = inWindow(randomPoint());
                    scroll(platform::Event::trackpadScroll(dx, 0, platform::phase::kBegan, 0, at, window.get()));
                    scroll(platform::Event::trackpadScroll(dx, 0, platform::phase::kEnded, 0, at, window.get()));
                }
                wait(between(0, 0.4));
                break;
            default:
                wait(between(0, 0.6));
                break;
        }
    }

    // The keyboard with nothing held: arrows and Return, Tab, Escape, and letters that search.
    void keyboardStep() {
        // Keys in the name being typed move its caret or change it: what it ends as is not followed.
        if (auto editor = VNOverlayViewTestAPI::folderController(*view)->folderNameEditor();
            typedName && editor && window->firstResponder() == editor->currentEditor()) {
            typedName->known = false;
        }
        int kind = below(10);
        if (kind < 4) {
            note("arrows");
            for (int i = below(4) + 1; i > 0; --i) key(platform::keycode::kLeftArrow + below(4), "");
            if (chance(0.15)) {
                // Opens the selected folder or launches the selected application, which dismisses.
                note("Return");
                key(platform::keycode::kReturn, "\r");
                checkCommitted("Return");
            }
        } else if (kind < 5) {
            note("Tab");
            key(platform::keycode::kTab, "\t");
            checkCommitted("Tab");
        } else if (kind < 8) {
            // Type-to-search, unless a folder is open or opening, or the field takes the letters.
            note("type");
            const bool folderShown = view->isFolderModeVisible();
            const bool searching = view->isSearchActive();
            const bool mayStart = !folderShown && !searching;
            type(chance(0.7) ? "p" : "s 1");
            if (!closing() && folderShown && !searching && view->isSearchActive())
                eventChecks.push_back(::testing::AssertionFailure() << "typing under an open folder started a search");
            if (!closing() && mayStart && view->isSearchActive()) ++searches;
        } else if (kind < 9) {
            // Ctrl+A and Backspace in the field clear the search, or edit the name being typed.
            note("clear");
            key(0, "", platform::modifier::kControl, "a");
            key(platform::keycode::kDelete, "\x7f");
        } else {
            // Escape ends a search, else dismisses the overlay.
            if (view->isSearchActive() || chance(0.3)) {
                note("Escape");
                key(platform::keycode::kEscape, "\x1b");
            }
        }
        wait(between(0, 0.3));
    }

    // A click into the search field and a query typed there.
    void searchFieldStep() {
        const auto& field = view->topBarView()->searchField;
        if (field->isHidden() || field->alpha() < 0.99 || view->isFolderModeVisible()) {
            wait(0.2);
            return;
        }
        note("search field");
        click(view->convertPointFrom(field->bounds().center(), field.get()));
        if (closing()) {
            eventChecks.push_back(::testing::AssertionFailure() << "a click into the search field dismissed the overlay");
            return;
        }
        if (!field->currentEditor()) {
            eventChecks.push_back(::testing::AssertionFailure() << "a click into the search field does not edit it");
            return;
        }
        static const char* queries[] = {"p", "prop", "s", "1", "zzz"};
        type(queries[below(5)]);
        if (view->isSearchActive()) ++searches;
        wait(between(0, 0.3));
    }

    void step() {
        if (dragging) {
            // A press let go before it moved is a click; most presses here become drags first.
            const bool moved = view->interactionCoordinator()->isDragging() || view->isSearchActive();
            if (chance(0.2) && (moved || chance(0.2))) {
                note("release");
                releaseDrag();
            } else {
                dragStep();
            }
            return;
        }
        int kind = below(20);
        if (kind < 9) {
            auto tiles = pressable();
            if (tiles.empty()) {
                worldStep();
                return;
            }
            Point from = centre(*tiles[below(static_cast<int>(tiles.size()))]);
            if (!press(from)) return;
            note(view->isSearchActive() ? "press result" : view->expandedFolder() ? "press member" : "press tile");
            ++presses;
            if (auto folder = view->expandedFolder()) {
                auto tile = std::dynamic_pointer_cast<VNAppIconView>(view->interactionCoordinator()->pressedIcon());
                if (folder->pageGroups().size() > 1) multiPageMemberDragged = tile;
                if (auto page = tile ? pageOf(*folder, tile.get()) : std::nullopt) memberDrag = MemberDrag{folder, tile, *page};
            }
            moveTo({from.x + 8, from.y});
            dragging = true;
        } else if (kind < 12) {
            // A click: opens a folder, closes the open one, or launches (which dismisses).
            auto tiles = pressable();
            if (auto folder = view->expandedFolder(); folder && chance(0.6)) {
                note("click beside the folder");
                besideFolderStep(*folder);
            } else if (!tiles.empty()) {
                std::vector<std::shared_ptr<VNFolderIconView>> folders;
                for (const auto& tile : tiles)
                    if (auto folder = std::dynamic_pointer_cast<VNFolderIconView>(tile)) folders.push_back(folder);
                // Mostly a folder: a click on an application launches it, which ends the overlay.
                std::shared_ptr<platform::View> target;
                if (!folders.empty() && !chance(0.05)) target = folders[below(static_cast<int>(folders.size()))];
                else if (chance(0.1)) target = tiles[below(static_cast<int>(tiles.size()))];
                if (target) {
                    note(std::dynamic_pointer_cast<VNFolderIconView>(target) ? "click folder" : "click tile");
                    click(centre(*target));
                }
            }
            wait(between(0, 0.4));
        } else if (kind < 13) {
            if (auto folder = view->expandedFolder()) {
                renameStep();
            } else {
                searchFieldStep();
            }
        } else if (kind < 14) {
            if (auto folder = view->expandedFolder()) {
                // The open folder's pages dragged by the pointer from the margin beside its tiles.
                note("drag folder pages");
                platform::Rect box = view->convertRectFrom(folder->bounds(), folder.get());
                Point from{box.minX() + 10, box.midY()};
                send(platform::EventType::LeftMouseDown, from);
                Point to{from.x + between(-300, 300), from.y};
                moveTo(to);
                release(to);
            } else if (view->totalPages() > 1 && !view->normalPageIndicator()->isHidden() && chance(0.5)) {
                note("page dot");
                const auto& dots = view->normalPageIndicator()->dotViews;
                if (!dots.empty()) {
                    const auto& dot = dots[below(static_cast<int>(dots.size()))];
                    click(view->convertPointFrom(dot->bounds().center(), dot.get()));
                }
            } else {
                // A page drag over the empty band under the tiles.
                note("drag pages");
                Point from{between(100, width() - 100), between(62, 68)};
                send(platform::EventType::LeftMouseDown, from);
                Point to{from.x + between(-400, 400), from.y};
                moveTo({(from.x + to.x) / 2, from.y});
                moveTo(to);
                release(to);
            }
            wait(between(0, 0.4));
        } else if (kind < 17) {
            keyboardStep();
        } else if (kind < 18) {
            if (chance(0.5)) dismissStep();
        } else {
            worldStep();
        }
    }

    // The page a tile let go on the page shown lands on: that page, numbered as it is once the drop
    // has removed the empty pages before it, among them the page the tile leaves when it was alone
    // there. Nothing for a drag that is not a drag in the grid.
    std::optional<int> aimedPage(const std::shared_ptr<VNAppIconView>& held) const {
        const bool gridDrag = held && view->interactionCoordinator()->isDragging() && !view->isSearchActive() &&
                              !view->expandedFolder() && !VNOverlayViewTestAPI::dragController(*view)->draggedFolderMember();
        const int from = held ? indexOf(*held->layoutAppPath()) : -1;
        if (!gridDrag || from < 0) return std::nullopt;
        const auto& model = *VNOverlayViewTestAPI::gridModel(*view);
        int gone = 0;
        for (int p = 0; p < view->currentPage(); ++p) gone += model.pageRange(p).empty();
        const int source = model.pageOf(from);
        if (source < view->currentPage() && model.pageRange(source).size() == 1) ++gone;
        return view->currentPage() - gone;
    }

    // A drop: released at a point of its own, not always where the last move went.
    void releaseDrag() {
        auto held = std::dynamic_pointer_cast<VNAppIconView>(view->interactionCoordinator()->pressedIcon());
        const std::optional<int> aimed = aimedPage(held);
        Point at = chance(0.5) ? randomPoint() : Point{between(0, width()), between(0, height())};
        if (auto folder = view->expandedFolder(); folder && VNOverlayViewTestAPI::dragController(*view)->draggedFolderMember() && chance(0.4)) {
            // A member let go beside its folder's box after moving inside it.
            platform::Rect box = view->convertRectFrom(folder->bounds(), folder.get());
            at = {box.minX() > 40 ? between(0, box.minX() - 20) : between(box.maxX() + 20, width()), box.midY()};
        }
        release(at);
        dragging = false;
        // Every tile dropped in the grid lands on the page it was let go on, which stays shown,
        // unless it joined a folder.
        if (const int index = aimed && !closing() ? indexOf(*held->layoutAppPath()) : -1; index >= 0) {
            const int page = VNOverlayViewTestAPI::gridModel(*view)->pageOf(index);
            if (page != *aimed || view->currentPage() != *aimed)
                eventChecks.push_back(::testing::AssertionFailure() << *held->layoutAppPath() << " dropped on page " << *aimed
                                                                    << " lands on page " << page << " with page "
                                                                    << view->currentPage() << " shown");
        }
        if (chance(0.4) && !closing()) {
            // A search typed while the drop flies home.
            note("type during the flight");
            type("p");
        }
        if (chance(0.3)) {
            wait(1.0);
            // Once it has flown home too (the page turned by nothing meanwhile).
            if (const int index = aimed && !closing() && !view->isSearchActive() ? indexOf(*held->layoutAppPath()) : -1;
                index >= 0 && !VNOverlayViewTestAPI::rebuildGate(*view)->isBusy() &&
                (VNOverlayViewTestAPI::gridModel(*view)->pageOf(index) != *aimed || view->currentPage() != *aimed)) {
                settledChecks.push_back(::testing::AssertionFailure() << *held->layoutAppPath() << " dropped on page " << *aimed
                                                                      << " ends on page " << VNOverlayViewTestAPI::gridModel(*view)->pageOf(index)
                                                                      << " with page " << view->currentPage() << " shown");
            }
            if (!closing()) settledChecks.push_back(viewTreeSettled());
            if (!closing()) settledChecks.push_back(tilesAtTheirSlots());
        } else {
            wait(between(0, 0.5));
        }
    }

    // A dismiss as a person makes one: Escape, a click on empty space, or a press while it opens.
    void dismissStep() {
        switch (below(3)) {
            case 0:
                note("dismiss: Escape");
                key(platform::keycode::kEscape, "\x1b");
                break;
            case 1:
                if (!view->expandedFolder() && !view->isSearchActive()) {
                    note("dismiss: click on empty space");
                    click({between(20, width() - 20), between(62, 68)});
                }
                break;
            default:
                note("dismiss: Escape, Escape");
                key(platform::keycode::kEscape, "\x1b");
                key(platform::keycode::kEscape, "\x1b");
                break;
        }
    }

    static void addPaths(const VNStoredPages& pages, std::multiset<std::string>& into) {
        for (const auto& path : flatPaths(pages)) into.insert(path);
    }

    // Once a drop has settled, every tile is where it is drawn: grid tiles in the pages, members in
    // their folder, nothing left floating on the overlay.
    ::testing::AssertionResult viewTreeSettled() const {
        if (VNOverlayViewTestAPI::rebuildGate(*view)->isBusy()) return ::testing::AssertionSuccess();
        for (const auto& tile : view->contentViews()) {
            if (tile->superview() != view->pagesContainer().get())
                return ::testing::AssertionFailure() << tile->layoutAppPath().value_or("a folder") << " is not in the pages";
            auto folder = std::dynamic_pointer_cast<VNFolderIconView>(tile);
            if (!folder) continue;
            const platform::View* home = nullptr;
            if (folder->state == VNFolderIconView::State::collapsed) home = folder.get();
            if (folder->state == VNFolderIconView::State::expanded) home = folder->expandedPagesContainer.get();
            if (!home) continue;
            for (std::size_t p = 0; p < folder->pageGroups().size(); ++p) {
                for (std::size_t i = 0; i < folder->pageGroups()[p].size(); ++i) {
                    const auto& member = folder->pageGroups()[p][i];
                    // The open folder shows all its members, the closed one the first nine of page 0.
                    bool shown = home != folder.get() || (p == 0 && i < VNFolderIconView::kVisiblePreviewCount);
                    if (shown && member->isHidden())
                        return ::testing::AssertionFailure() << member->layoutAppPath().value_or("?")
                                                             << " is hidden in its folder (state "
                                                             << static_cast<int>(folder->state) << ")";
                }
            }
            for (const auto& page : folder->pageGroups())
                for (const auto& member : page)
                    if (member->superview() != home)
                        return ::testing::AssertionFailure()
                               << member->layoutAppPath().value_or("?") << " is not in its folder (state "
                               << static_cast<int>(folder->state) << ", in "
                               << (member->superview() == folder.get() ? "the folder"
                                   : member->superview() == folder->expandedPagesContainer.get() ? "its pages"
                                   : member->superview() == view.get() ? "the overlay"
                                   : member->superview() ? "elsewhere" : "nothing")
                               << ")";
        }
        for (const auto& child : view->subviews()) {
            if (auto floating = std::dynamic_pointer_cast<VNIconView>(child)) {
                bool inGrid = std::find(view->contentViews().begin(), view->contentViews().end(), floating) !=
                              view->contentViews().end();
                return ::testing::AssertionFailure() << floating->layoutAppPath().value_or("a folder")
                                                     << " is left floating on the overlay" << (inGrid ? " (in the grid)" : "")
                                                     << (view->expandedFolder() ? " with a folder open" : "");
            }
        }
        return ::testing::AssertionSuccess();
    }

    // Once every animation has run, each tile of the grid stands in its slot (the tile held by a
    // drag excepted) when its page shows: the pages container is asked for all its pages at once.
    ::testing::AssertionResult tilesAtTheirSlots() const {
        if (VNOverlayViewTestAPI::rebuildGate(*view)->isBusy() || view->isSearchActive() || view->isFolderModeVisible())
            return ::testing::AssertionSuccess();
        view->pagesContainer()->subviewsInRect()(view->pagesContainer()->bounds());
        const auto& tiles = view->contentViews();
        for (const auto& tile : tiles) {
            auto folder = std::dynamic_pointer_cast<VNFolderIconView>(tile);
            if (folder && folder->state != VNFolderIconView::State::collapsed) return ::testing::AssertionSuccess();
        }
        auto held = VNOverlayViewTestAPI::dragController(*view)->draggedTile();
        for (std::size_t i = 0; i < tiles.size(); ++i) {
            const auto& tile = tiles[i];
            if (tile == held || tile->superview() != view->pagesContainer().get()) continue;
            const bool isFolder = std::dynamic_pointer_cast<VNFolderIconView>(tile) != nullptr;
            const platform::Rect slot = view->slotFrame(static_cast<int>(i), isFolder);
            const platform::Rect at = tile->frame();
            if (std::abs(at.minX() - slot.minX()) > 0.5 || std::abs(at.minY() - slot.minY()) > 0.5)
                return ::testing::AssertionFailure()
                       << tile->layoutAppPath().value_or("a folder") << " at index " << i << " stands at (" << at.minX()
                       << ", " << at.minY() << "), its slot is at (" << slot.minX() << ", " << slot.minY() << ")";
        }
        return ::testing::AssertionSuccess();
    }

    // The applications installed on disk now, as the catalogue names them.
    std::set<std::string> installedOnDisk() const {
        std::set<std::string> installed;
        for (const auto& entry : std::filesystem::directory_iterator(tree.systemRoot() / "Applications")) {
            if (entry.path().extension() == ".app") installed.insert(entry.path().string());
        }
        return installed;
    }
    static std::set<std::string> pathsOf(const std::vector<VNAppInfo>& scanned) {
        std::set<std::string> paths;
        for (const auto& app : scanned) paths.insert(app.path);
        return paths;
    }
    // Nothing held, flying, dissolving or searched, no folder open, no report missed: the overlay
    // shows what is installed.
    bool idle() const {
        return !stale && !dragging && !VNOverlayViewTestAPI::rebuildGate(*view)->isBusy() && !view->isSearchActive() &&
               !view->isFolderModeVisible() && !VNOverlayViewTestAPI::appsChangeWaitsForFolder(*view) && !view->interactionCoordinator()->pressedIcon();
    }

    ::testing::AssertionResult invariantsHold() {
        for (auto& result : eventChecks) {
            if (!result) {
                auto failed = result;
                eventChecks.clear();
                return failed;
            }
        }
        eventChecks.clear();
        if (!settledChecks.empty()) {
            auto result = settledChecks.back();
            settledChecks.clear();
            if (!result) return result;
        }
        // Search results are no arrangement: it is looked at again when the search ends.
        if (view->isSearchActive()) return fileHolds();
        std::set<std::string> scanned = pathsOf(view->allAppsCache());

        VNStoredPages shown = VNOverlayViewTestAPI::gridModel(*view)->storedPages();
        std::multiset<std::string> held;
        addPaths(shown, held);
        for (const auto& path : held) {
            if (held.count(path) != 1) return ::testing::AssertionFailure() << path << " is held twice";
            if (!scanned.count(path)) return ::testing::AssertionFailure() << path << " is held but not scanned";
        }
        for (const auto& path : scanned) {
            if (!held.count(path)) return ::testing::AssertionFailure() << path << " is lost";
        }
        if (idle() && scanned != installedOnDisk()) {
            for (const auto& path : installedOnDisk())
                if (!scanned.count(path)) return ::testing::AssertionFailure() << path << " is installed but not shown";
            return ::testing::AssertionFailure() << "an application that is gone is still shown";
        }
        const auto& starts = view->pageBreakStarts();
        if (starts.empty() || starts.front() != 0) return ::testing::AssertionFailure() << "the first page does not start at 0";
        for (std::size_t p = 1; p < starts.size(); ++p) {
            // A page is left empty only while a drag or its flight may still come back to it, or
            // as a show built it: a stored page whose applications went while a folder was open
            // (the report dropped) or the overlay was hidden stays empty until the next
            // normalisation.
            if (starts[p] < starts[p - 1] || (starts[p] == starts[p - 1] && idle() && starts != startsAsBuilt))
                return ::testing::AssertionFailure() << "page " << p << " starts at " << starts[p] << " after a page starting at "
                                                     << starts[p - 1];
        }
        for (std::size_t p = 0; p < view->pageBreakStarts().size(); ++p) {
            if (VNOverlayViewTestAPI::gridModel(*view)->pageRange(static_cast<int>(p)).size() > 35)
                return ::testing::AssertionFailure() << "page " << p << " holds more than 35";
        }
        for (const auto& tile : view->contentViews()) {
            if (auto folder = std::dynamic_pointer_cast<VNFolderIconView>(tile)) {
                for (const auto& page : folder->pageGroups()) {
                    if (page.size() > 35) return ::testing::AssertionFailure() << "a folder page holds more than 35";
                }
            }
        }
        return fileHolds();
    }

    // The layout file read back: it decodes, holds nothing twice, no page over 35, and reconciles
    // with what is installed to each installed application once.
    ::testing::AssertionResult fileHolds() {
        std::string file = tree.readLayout();
        if (file == lastFile) return ::testing::AssertionSuccess();
        lastFile = file;
        const std::set<std::string> installed = installedOnDisk();
        auto decoded = VNStoredLayoutCoding::decode(file, "Untitled");
        if (!decoded.layout) return ::testing::AssertionFailure() << "the file does not decode";
        std::multiset<std::string> stored;
        addPaths(decoded.layout->pages, stored);
        for (const auto& path : stored) {
            if (stored.count(path) != 1) return ::testing::AssertionFailure() << path << " is stored twice";
        }
        for (const auto& page : decoded.layout->pages) {
            if (page.size() > 35) return ::testing::AssertionFailure() << "a stored page holds more than 35";
        }
        std::vector<VNAppInfo> onDisk;
        for (const auto& app : view->allAppsCache())
            if (installed.count(app.path)) onDisk.push_back(app);
        VNStoredLayout reconciled =
            VNLayoutStorage::shared().reconcile(decoded.layout->pages, decoded.layout->currentPage, onDisk);
        std::multiset<std::string> again;
        addPaths(reconciled.pages, again);
        for (const auto& app : onDisk) {
            if (again.count(app.path) != 1) return ::testing::AssertionFailure() << app.path << " does not reconcile once";
        }
        return ::testing::AssertionSuccess();
    }

    static std::string describePages(const VNStoredPages& pages) {
        std::ostringstream out;
        for (const auto& page : pages) {
            out << "[";
            for (const auto& item : page) {
                if (item.isApp()) {
                    out << std::filesystem::path(item.path).stem().string() << " ";
                } else {
                    out << "(" << item.name << ":";
                    for (std::size_t g = 0; g < item.pageGroups.size(); ++g) {
                        if (g) out << " |";
                        for (const auto& path : item.pageGroups[g]) out << " " << std::filesystem::path(path).stem().string();
                    }
                    out << ") ";
                }
            }
            out << "] ";
        }
        return out.str();
    }

    // After a dismiss: the save holds what was scanned, each once, with the name typed into the open
    // folder; once the flights, settles and dissolves the dismiss left running are done, it is what
    // the overlay holds (unless a change held back by the drag joined since).
    ::testing::AssertionResult dismissSaved() {
        ++dismisses;
        if (!platform::Workspace::shared().openRecordsForTesting().empty()) {
            launches += static_cast<int>(platform::Workspace::shared().openRecordsForTesting().size());
            platform::Workspace::shared().resetForTesting();
            platform::Workspace::shared().setRecordsOpensForTesting(true);
        }
        const bool saved = !view->isSearchActive();
        // A tile still held when the overlay goes is never dropped: its hover may still act on the
        // grid the window lets go of, which nothing saves.
        const bool held = view->interactionCoordinator()->pressedIcon() != nullptr;
        const std::set<std::string> scannedAtSave = pathsOf(view->allAppsCache());
        std::optional<VNStoredLayout> file;
        if (saved) {
            auto decoded = VNStoredLayoutCoding::decode(tree.readLayout(), "Untitled");
            if (!decoded.layout) return ::testing::AssertionFailure() << "the file saved by the dismiss does not decode";
            file = decoded.layout;
            std::multiset<std::string> stored;
            addPaths(file->pages, stored);
            for (const auto& path : scannedAtSave) {
                if (stored.count(path) != 1)
                    return ::testing::AssertionFailure() << path << " is saved " << stored.count(path) << " times by the dismiss";
            }
            for (const auto& path : stored) {
                if (!scannedAtSave.count(path)) return ::testing::AssertionFailure() << path << " is saved but not shown";
            }
            if (auto folder = typedName && typedName->known ? typedName->folder.lock() : nullptr) {
                const std::string expected = VNFolderRules::committedFolderName(typedName->text, untitledFolderName());
                bool found = false;
                for (const auto& page : file->pages)
                    for (const auto& item : page) found = found || (item.isFolder() && item.name == expected);
                if (!found)
                    return ::testing::AssertionFailure() << "the name typed \"" << typedName->text
                                                         << "\" is not saved by the dismiss: " << describePages(file->pages);
            }
        }
        typedName.reset();
        dragging = false;
        loop().advance(between(1.0, 1.5));
        if (manager().overlayWindow == window)
            return ::testing::AssertionFailure() << "the dismissed window is still the manager's";
        if (file && !held && pathsOf(view->allAppsCache()) == scannedAtSave) {
            // The file holds no empty page: a blank page still there from a drop at an edge of the
            // grid, or one a held tile left, is no part of the arrangement.
            // A folder left with one member or none dissolves when its closing ends, which may be
            // after the save: such a folder counts as its member. One left with none goes without
            // the page starts moving, so the first item of every later page moves to the page
            // before it.
            auto trimmed = [](const VNStoredPages& pages) {
                std::vector<std::size_t> starts;
                std::size_t stored = 0;
                std::vector<VNStoredItem> items;
                for (const auto& page : pages) {
                    starts.push_back(stored);
                    stored += page.size();
                    for (auto item : page) {
                        std::erase_if(item.pageGroups, [](const auto& group) { return group.empty(); });
                        std::vector<std::string> members;
                        for (const auto& group : item.pageGroups) members.insert(members.end(), group.begin(), group.end());
                        if (item.isFolder() && members.size() <= 1) {
                            if (!members.empty()) items.push_back(VNStoredItem::app(members.front()));
                        } else {
                            items.push_back(std::move(item));
                        }
                    }
                }
                VNStoredPages cut;
                for (std::size_t p = 0; p < starts.size(); ++p) {
                    const std::size_t begin = std::min(starts[p], items.size());
                    const std::size_t end = p + 1 < starts.size() ? std::min(starts[p + 1], items.size()) : items.size();
                    cut.emplace_back(items.begin() + begin, items.begin() + std::max(begin, end));
                }
                std::erase_if(cut, [](const auto& page) { return page.empty(); });
                return cut;
            };
            const VNStoredPages after = trimmed(VNOverlayViewTestAPI::gridModel(*view)->storedPages());
            if (after != trimmed(file->pages))
                return ::testing::AssertionFailure() << "the dismiss saved " << describePages(file->pages)
                                                     << "\nbut the overlay ends with " << describePages(after);
        }
        return fileHolds();
    }

    // `fullPages`: the grid fills its pages exactly, so the first tile added to it overfills one.
    void run(unsigned seed, long steps, bool fullPages = false) {
        random.seed(seed);
        // A folder of two pages (its first one full), a small one, one of a single member, the rest
        // in the grid.
        const int many = 36 + static_cast<int>(seed % 6);
        const int loose = fullPages ? 35 - 3 + 35 : 30 + static_cast<int>(seed % 20);
        auto first = addApps(many + 4 + loose, std::string("S").append(std::to_string(seed)).append(" "));
        std::vector<vntest::LayoutItem> page;
        page.push_back(vntest::FolderItem{"Tools", {{first[0], first[1], first[2]}}});
        page.push_back(vntest::FolderItem{"One", {{first[3]}}});
        page.push_back(vntest::FolderItem{
            "Many", {{first.begin() + 4, first.begin() + 39}, {first.begin() + 39, first.begin() + 4 + many}}});
        page.insert(page.end(), first.begin() + 4 + many, first.end());
        std::vector<std::vector<vntest::LayoutItem>> pages;
        for (std::size_t at = 0; at < page.size(); at += 35) {
            pages.emplace_back(page.begin() + at, page.begin() + std::min(at + 35, page.size()));
        }
        writeLayout(pages);
        useScreen(static_cast<int>(seed % 3));
        show(true);
        if (HasFatalFailure()) return;
        for (long i = 0; i < steps; ++i) {
            stepNumber = i;
            step();
            noteFolderCoverage();
            auto result = invariantsHold();
            if (result && closing()) {
                note("dismissed");
                result = dismissSaved();
                if (!result) {
                    std::string steps;
                    for (const auto& entry : trail) steps += entry + "; ";
                    FAIL() << result.message() << "\nseed " << seed << " step " << i << "\nlast steps: " << steps;
                }
                view.reset();
                window.reset();
                lastOpenFolder.reset();
                multiPageMemberDragged.reset();
                memberDrag.reset();
                // The next show, now and then on another screen, now and then pressed while it opens.
                if (chance(0.3)) useScreen(below(3));
                loop().advance(between(0, 0.5));
                show(!chance(0.05));
                if (HasFatalFailure()) return;
            }
            if (!result) {
                std::string steps;
                for (const auto& entry : trail) steps += entry + "; ";
                FAIL() << result.message() << "\nseed " << seed << " step " << i << "\nlast steps: " << steps;
            }
        }
        if (dragging) release(randomPoint());
        loop().advance(2);
        {
            std::istringstream lines(reorderLines.str());
            for (std::string line; std::getline(lines, line);) {
                auto at = line.find(" movedPage=");
                if (at != std::string::npos && line.compare(at + 11, 2, "0 ") != 0) ++covered.reordersOnLaterPages;
            }
        }
        if (std::getenv("VENNIC_GRID_PROPERTY_STATS")) {
            int folders = 0;
            for (const auto& tile : view->contentViews()) folders += std::dynamic_pointer_cast<VNFolderIconView>(tile) != nullptr;
            const std::string lines = reorderLines.str();
            std::cout << "tiles " << view->contentViews().size() << " folders " << folders << " pages " << view->totalPages()
                      << " presses " << presses << " reorder lines " << std::count(lines.begin(), lines.end(), '\n')
                      << " folder page turns " << covered.pageTurns << " blank folder pages " << covered.blankPages
                      << " folder reorders past page 0 " << covered.reordersOnLaterPages
                      << " drags out of multi-page folders " << covered.dragsOutOfMultiPageFolders
                      << " members moved to another folder page " << covered.membersMovedToAnotherPage << "\n"
                      << "shows " << shows << " dismisses " << dismisses << " launches " << launches
                      << " renames committed " << renamesCommitted << " searches " << searches
                      << " clicks beside a folder " << besideFolderClicks << " screens";
            for (const auto& [size, count] : screensShown) std::cout << " " << size << ":" << count;
            std::cout << "\n";
        }
        if (!closing()) {
            ASSERT_TRUE(invariantsHold()) << "seed " << seed << " at the end";
        }
    }

    // The default run must have gone through the open folders' paging, their blank page, a member
    // dragged out of a folder of two pages and one moved to another page of its folder, and through
    // renames, searches, dismisses and every screen.
    void expectCoverage() const {
        EXPECT_GT(covered.pageTurns, 0);
        EXPECT_GT(covered.blankPages, 0);
        EXPECT_GT(covered.dragsOutOfMultiPageFolders, 0);
        EXPECT_GT(covered.membersMovedToAnotherPage + covered.reordersOnLaterPages, 0);
        EXPECT_GT(renamesCommitted, 0);
        EXPECT_GT(searches, 0);
        EXPECT_GT(dismisses, 0);
        EXPECT_GT(besideFolderClicks, 0);
    }
};

// The default runs are kept short enough for the sanitizer build; scripts/grid-property runs long ones.
constexpr long kDefaultSteps = 1000;

TEST_F(VNGridPropertyTest, NoApplicationIsEverLostOrDuplicated) {
    const long steps = environmentNumber("VENNIC_GRID_PROPERTY_STEPS", kDefaultSteps);
    const long seed = environmentNumber("VENNIC_GRID_PROPERTY_SEED", 1);
    run(static_cast<unsigned>(seed), steps);
}

TEST_F(VNGridPropertyTest, NoApplicationIsEverLostOrDuplicatedWithASecondSeed) {
    const long steps = environmentNumber("VENNIC_GRID_PROPERTY_STEPS", kDefaultSteps);
    run(20261215, steps);
    if (steps == kDefaultSteps) expectCoverage();
}

TEST_F(VNGridPropertyTest, NoApplicationIsEverLostOrDuplicatedWithFullPages) {
    run(7, environmentNumber("VENNIC_GRID_PROPERTY_STEPS", kDefaultSteps), true);
}

}  // namespace
