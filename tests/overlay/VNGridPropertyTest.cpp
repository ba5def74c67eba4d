// Seeded random interactions with a real overlay view on the manual clock: drags within and across
// pages with edge switching, drops that make and fill folders, drags out of folders, dissolves,
// renames, applications installed and removed in the middle of a drag or a flight, dismisses and
// re-shows at any moment. After every step the arrangement the launcher would save must hold every
// scanned application exactly once and nothing else, no page may hold more than 35 items, and the
// file on disk must decode and reconcile to the same applications.
//
// Open folders are paged by wheel, swipe and pointer, their members reordered on every page, moved
// across pages by resting at the folder's edges (past the last page onto a blank one) and dragged out.
//
// VENNIC_GRID_PROPERTY_STEPS and VENNIC_GRID_PROPERTY_SEED run a longer search (scripts/grid-property);
// a failure names its seed and step. VENNIC_GRID_PROPERTY_TRACE prints every step with the state it
// met; VENNIC_GRID_PROPERTY_STATS what the run went through.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include "catalogue/VNLayoutStorage.h"
#include "overlay/VNDragController.h"
#include "overlay/VNFolderController.h"
#include "overlay/VNFolderNameTextField.h"
#include "overlay/VNRebuildGate.h"
#include "tests/overlay/OverlayGridFixture.h"

namespace {

using platform::Point;

long environmentNumber(const char* name, long fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    return std::strtol(text, nullptr, 10);
}

class VNGridPropertyTest : public vntest::OverlayGridFixture {
protected:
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
        if (folder && folder == lastOpenFolder.lock() && folder->expandedCurrentPage != lastOpenPage) ++covered.pageTurns;
        lastOpenFolder = folder;
        lastOpenPage = folder ? folder->expandedCurrentPage : 0;
        bool blank = folder && folder->folderTemporaryBlankPageCreated;
        if (blank && !blankPageShown) ++covered.blankPages;
        blankPageShown = blank;
        if (auto tile = multiPageMemberDragged.lock();
            tile && std::find(view->contentViews.begin(), view->contentViews.end(), tile) != view->contentViews.end()) {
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
        auto& drag = *view->dragController;
        if (auto tile = drag.activeDraggedIcon.lock()) out << "dragging " << tile->layoutAppPath().value_or("a folder") << " ";
        if (view->rebuildGate->isBusy()) out << "busy ";
        for (std::size_t i = 0; i < view->contentViews.size(); ++i) {
            auto folder = std::dynamic_pointer_cast<VNFolderIconView>(view->contentViews[i]);
            if (!folder) continue;
            out << "folder@" << i << " state " << static_cast<int>(folder->state) << " [" << folder->pageCountsDescription()
                << "] page " << folder->expandedCurrentPage << "/" << folder->expandedTotalPages << "; ";
        }
        out << "tiles " << view->contentViews.size() << " page " << view->currentPage;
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
        auto range = view->gridModel->pageRange(view->currentPage);
        for (int i = range.begin; i < range.end; ++i) {
            const auto& tile = view->contentViews[i];
            if (tile->superview() == view->pagesContainer.get() && !tile->isHidden()) tiles.push_back(tile);
        }
        return tiles;
    }

    Point randomPoint() { return {between(0, kWidth), between(60, kHeight - 140)}; }

    // One step of a drag in progress: a move somewhere, resting a while, sometimes at an edge or on
    // another tile, sometimes with the world changing under it.
    void dragStep() {
        if (auto folder = view->expandedFolder(); folder && view->dragController->draggingFolderAppIcon.lock() && chance(0.7)) {
            folderDragStep(*folder);
            return;
        }
        int kind = below(10);
        if (kind < 4) {
            note("move");
            moveTo(randomPoint());
            loop().advance(between(0, 0.4));
        } else if (kind < 5) {
            note("edge");
            moveTo({chance(0.5) ? 10.0 : kWidth - 10, between(200, 700)});
            loop().advance(between(0.5, 2.6));
        } else if (kind < 7) {
            auto targets = pressable();
            note("onto tile");
            if (!targets.empty()) moveTo(centre(*targets[below(static_cast<int>(targets.size()))]));
            loop().advance(chance(0.5) ? between(0, 0.3) : between(0.9, 1.5));
        } else if (kind < 8) {
            note("into folder");
            if (auto folder = view->expandedFolder()) moveTo(centre(*folder));
            loop().advance(between(0, 0.5));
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
            loop().advance(between(0, 0.4));
        } else if (kind < 7) {
            auto targets = pressable();
            note("onto member");
            if (!targets.empty()) {
                Point at = centre(*targets[below(static_cast<int>(targets.size()))]);
                // Beside a member's edge, where a reorder target is chosen.
                moveTo({at.x + (chance(0.5) ? -1 : 1) * between(30, 60), at.y});
            }
            loop().advance(between(0.05, 0.5));
        } else if (kind < 9) {
            note("folder edge");
            moveTo({chance(0.5) ? box.minX() + 20 : box.maxX() - 20, box.midY()});
            loop().advance(between(0.5, 2.6));
        } else {
            note("out of folder");
            moveTo(randomPoint());
            loop().advance(between(0, 0.4));
        }
    }

    // Something that happens whether or not a drag runs.
    void worldStep() {
        int which = below(9);
        note("world " + std::to_string(which));
        switch (which) {
            case 0:
                install();
                view->appsDidChange();
                break;
            case 1:
                uninstall();
                view->appsDidChange();
                break;
            case 2: {
                // A dismiss: the window saves and lets the view go; the next show builds a new one.
                view->saveFromViews();
                dragging = false;
                view.reset();
                loop().advance(between(0, 0.5));
                makeView();
                break;
            }
            case 3:
                view->reloadContent();
                break;
            case 4:
                view->searchTextDidChange("p");
                loop().advance(0.1);
                view->exitSearch();
                break;
            case 8:
                // A wheel notch or a short swipe: pages the open folder, else the grid.
                if (chance(0.5)) {
                    view->scrollWheel(platform::Event::scroll(0, chance(0.5) ? 1 : -1, {}));
                } else {
                    double dx = between(-200, 200);
                    view->scrollWheel(platform::Event::trackpadScroll(dx, 0, platform::phase::kBegan, 0, {}));
                    view->scrollWheel(platform::Event::trackpadScroll(dx, 0, platform::phase::kEnded, 0, {}));
                }
                loop().advance(between(0, 0.4));
                break;
            case 5:
                if (auto editor = view->folderController->folderNameEditor) {
                    static const char* names[] = {"  Work ", "   ", "", "Games", "\t"};
                    editor->setStringValue(names[below(5)]);
                }
                break;
            default:
                loop().advance(between(0, 0.6));
                break;
        }
    }

    void step() {
        if (dragging) {
            if (chance(0.2)) {
                note("release");
                release(randomPoint());
                dragging = false;
                if (chance(0.3)) {
                    loop().advance(1.0);
                    settledChecks.push_back(viewTreeSettled());
                } else {
                    loop().advance(between(0, 0.5));
                }
            } else {
                dragStep();
            }
            return;
        }
        int kind = below(10);
        if (kind < 5) {
            auto tiles = pressable();
            if (tiles.empty()) {
                worldStep();
                return;
            }
            Point from = centre(*tiles[below(static_cast<int>(tiles.size()))]);
            if (!press(from)) return;
            note(view->expandedFolder() ? "press member" : "press tile");
            ++presses;
            if (auto folder = view->expandedFolder()) {
                auto tile = std::dynamic_pointer_cast<VNAppIconView>(view->interactionCoordinator->pressedIcon);
                if (folder->pageGroups.size() > 1) multiPageMemberDragged = tile;
                if (auto page = tile ? pageOf(*folder, tile.get()) : std::nullopt) memberDrag = MemberDrag{folder, tile, *page};
            }
            moveTo({from.x + 8, from.y});
            dragging = true;
        } else if (kind < 7) {
            // A click: opens a folder, closes the open one, or launches nothing (no launch in tests).
            auto tiles = pressable();
            if (auto folder = view->expandedFolder(); folder && chance(0.5)) {
                // A click on the grid beside the open box closes it.
                note("close folder");
                Point outside{between(0, kWidth), 20};
                view->mouseDown(mouse(platform::EventType::LeftMouseDown, outside));
                view->mouseUp(mouse(platform::EventType::LeftMouseUp, outside));
            } else if (!tiles.empty()) {
                std::vector<std::shared_ptr<VNFolderIconView>> folders;
                for (const auto& tile : tiles)
                    if (auto folder = std::dynamic_pointer_cast<VNFolderIconView>(tile)) folders.push_back(folder);
                auto folderTile = folders.empty() ? nullptr : folders[below(static_cast<int>(folders.size()))];
                // Pressed and released where it stands, as a user opens it: a tile that has begun to
                // fade under another folder's opening takes no press.
                if (folderTile && press(centre(*folderTile))) {
                    note("open folder");
                    release(centre(*folderTile));
                }
            }
            loop().advance(between(0, 0.4));
        } else if (kind < 8) {
            if (auto folder = view->expandedFolder()) {
                // The open folder's pages dragged by the pointer from the margin beside its tiles.
                note("drag folder pages");
                platform::Rect box = view->convertRectFrom(folder->bounds(), folder.get());
                Point from{box.minX() + 10, box.midY()};
                view->mouseDown(mouse(platform::EventType::LeftMouseDown, from));
                Point to{from.x + between(-300, 300), from.y};
                view->mouseDragged(mouse(platform::EventType::LeftMouseDragged, to));
                view->mouseUp(mouse(platform::EventType::LeftMouseUp, to));
            } else if (view->totalPages > 1) {
                view->scrollToPage(below(view->totalPages));
            }
            loop().advance(between(0, 0.4));
        } else {
            worldStep();
        }
    }

    static void addPaths(const VNStoredPages& pages, std::multiset<std::string>& into) {
        for (const auto& path : flatPaths(pages)) into.insert(path);
    }

    // Once a drop has settled, every tile is where it is drawn: grid tiles in the pages, members in
    // their folder, nothing left floating on the overlay.
    ::testing::AssertionResult viewTreeSettled() const {
        if (view->rebuildGate->isBusy()) return ::testing::AssertionSuccess();
        for (const auto& tile : view->contentViews) {
            if (tile->superview() != view->pagesContainer.get())
                return ::testing::AssertionFailure() << tile->layoutAppPath().value_or("a folder") << " is not in the pages";
            auto folder = std::dynamic_pointer_cast<VNFolderIconView>(tile);
            if (!folder) continue;
            const platform::View* home = nullptr;
            if (folder->state == VNFolderIconView::State::collapsed) home = folder.get();
            if (folder->state == VNFolderIconView::State::expanded) home = folder->expandedPagesContainer.get();
            if (!home) continue;
            for (std::size_t p = 0; p < folder->pageGroups.size(); ++p) {
                for (std::size_t i = 0; i < folder->pageGroups[p].size(); ++i) {
                    const auto& member = folder->pageGroups[p][i];
                    // The open folder shows all its members, the closed one the first nine of page 0.
                    bool shown = home != folder.get() || (p == 0 && i < VNFolderIconView::kVisiblePreviewCount);
                    if (shown && member->isHidden())
                        return ::testing::AssertionFailure() << member->layoutAppPath().value_or("?")
                                                             << " is hidden in its folder (state "
                                                             << static_cast<int>(folder->state) << ")";
                }
            }
            for (const auto& page : folder->pageGroups)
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
                bool inGrid = std::find(view->contentViews.begin(), view->contentViews.end(), floating) !=
                              view->contentViews.end();
                return ::testing::AssertionFailure() << floating->layoutAppPath().value_or("a folder")
                                                     << " is left floating on the overlay" << (inGrid ? " (in the grid)" : "")
                                                     << (view->expandedFolder() ? " with a folder open" : "");
            }
        }
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult invariantsHold() {
        if (!settledChecks.empty()) {
            auto result = settledChecks.back();
            settledChecks.clear();
            if (!result) return result;
        }
        std::set<std::string> scanned;
        for (const auto& app : view->allAppsCache) scanned.insert(app.path);

        VNStoredPages shown = view->gridModel->storedPages();
        std::multiset<std::string> held;
        addPaths(shown, held);
        for (const auto& path : held) {
            if (held.count(path) != 1) return ::testing::AssertionFailure() << path << " is held twice";
            if (!scanned.count(path)) return ::testing::AssertionFailure() << path << " is held but not scanned";
        }
        for (const auto& path : scanned) {
            if (!held.count(path)) return ::testing::AssertionFailure() << path << " is lost";
        }
        for (std::size_t p = 0; p < view->pageBreakStarts.size(); ++p) {
            if (view->gridModel->pageRange(static_cast<int>(p)).size() > 35)
                return ::testing::AssertionFailure() << "page " << p << " holds more than 35";
        }
        for (const auto& tile : view->contentViews) {
            if (auto folder = std::dynamic_pointer_cast<VNFolderIconView>(tile)) {
                for (const auto& page : folder->pageGroups) {
                    if (page.size() > 35) return ::testing::AssertionFailure() << "a folder page holds more than 35";
                }
            }
        }

        std::string file = tree.readLayout();
        if (file != lastFile) {
            lastFile = file;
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
            VNStoredLayout reconciled = VNLayoutStorage::shared().reconcile(
                decoded.layout->pages, decoded.layout->currentPage, view->allAppsCache);
            std::multiset<std::string> again;
            addPaths(reconciled.pages, again);
            for (const auto& path : scanned) {
                if (std::filesystem::exists(path) && again.count(path) != 1)
                    return ::testing::AssertionFailure() << path << " does not reconcile once";
            }
        }
        return ::testing::AssertionSuccess();
    }

    void run(unsigned seed, long steps) {
        random.seed(seed);
        // A folder of two pages (its first one full), a small one, one of a single member, the rest
        // in the grid.
        const int many = 36 + static_cast<int>(seed % 6);
        auto first = addApps(many + 30 + static_cast<int>(seed % 20), std::string("S").append(std::to_string(seed)).append(" "));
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
        makeView();
        for (long i = 0; i < steps; ++i) {
            stepNumber = i;
            step();
            noteFolderCoverage();
            auto result = invariantsHold();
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
            for (const auto& tile : view->contentViews) folders += std::dynamic_pointer_cast<VNFolderIconView>(tile) != nullptr;
            const std::string lines = reorderLines.str();
            std::cout << "tiles " << view->contentViews.size() << " folders " << folders << " pages " << view->totalPages
                      << " presses " << presses << " reorder lines " << std::count(lines.begin(), lines.end(), '\n')
                      << " folder page turns " << covered.pageTurns << " blank folder pages " << covered.blankPages
                      << " folder reorders past page 0 " << covered.reordersOnLaterPages
                      << " drags out of multi-page folders " << covered.dragsOutOfMultiPageFolders
                      << " members moved to another folder page " << covered.membersMovedToAnotherPage << "\n";
        }
        ASSERT_TRUE(invariantsHold()) << "seed " << seed << " at the end";
    }

    // The default run must have gone through the open folders' paging, their blank page, a member
    // dragged out of a folder of two pages and one moved to another page of its folder.
    void expectFolderCoverage() const {
        EXPECT_GT(covered.pageTurns, 0);
        EXPECT_GT(covered.blankPages, 0);
        EXPECT_GT(covered.dragsOutOfMultiPageFolders, 0);
        EXPECT_GT(covered.membersMovedToAnotherPage + covered.reordersOnLaterPages, 0);
    }
};

TEST_F(VNGridPropertyTest, NoApplicationIsEverLostOrDuplicated) {
    const long steps = environmentNumber("VENNIC_GRID_PROPERTY_STEPS", 1200);
    const long seed = environmentNumber("VENNIC_GRID_PROPERTY_SEED", 1);
    run(static_cast<unsigned>(seed), steps);
    if (seed == 1 && steps == 1200) expectFolderCoverage();
}

TEST_F(VNGridPropertyTest, NoApplicationIsEverLostOrDuplicatedWithASecondSeed) {
    run(20261215, environmentNumber("VENNIC_GRID_PROPERTY_STEPS", 1200));
}

}  // namespace
