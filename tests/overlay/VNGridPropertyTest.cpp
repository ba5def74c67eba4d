// Seeded random interactions with a real overlay view on the manual clock: drags within and across
// pages with edge switching, drops that make and fill folders, drags out of folders, dissolves,
// renames, applications installed and removed in the middle of a drag or a flight, dismisses and
// re-shows at any moment. After every step the arrangement the launcher would save must hold every
// scanned application exactly once and nothing else, no page may hold more than 35 items, and the
// file on disk must decode and reconcile to the same applications.
//
// VENNIC_GRID_PROPERTY_STEPS and VENNIC_GRID_PROPERTY_SEED run a longer search (scripts/grid-property);
// a failure names its seed and step.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "catalogue/VNLayoutStorage.h"
#include "overlay/VNDragController.h"
#include "overlay/VNFolderController.h"
#include "overlay/VNFolderNameTextField.h"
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
    std::vector<std::string> trail;
    void note(const std::string& what) {
        trail.push_back(what);
        if (trail.size() > 25) trail.erase(trail.begin());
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
            for (const auto& member : folder->currentExpandedPageApps()) {
                if (member->superview() == folder->expandedPagesContainer.get()) tiles.push_back(member);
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
            auto folder = view->expandedFolder();
            if (folder && chance(0.5)) {
                // Held inside the open folder at one of its edges: it turns its own pages.
                note("folder edge");
                platform::Rect box = view->convertRectFrom(folder->bounds(), folder.get());
                moveTo({chance(0.5) ? box.minX() + 20 : box.maxX() - 20, box.midY()});
                loop().advance(between(0.5, 2.6));
            } else {
                note("into folder");
                if (folder) moveTo(centre(*folder));
                loop().advance(between(0, 0.5));
            }
        } else {
            worldStep();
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
            moveTo({from.x + 8, from.y});
            dragging = true;
        } else if (kind < 7) {
            // A click: opens a folder, closes the open one, or launches nothing (no launch in tests).
            auto tiles = pressable();
            if (auto folder = view->expandedFolder(); folder && chance(0.5)) {
                note("close folder");
                folder->toggleExpanded();
            } else if (!tiles.empty()) {
                auto folderTile = std::dynamic_pointer_cast<VNFolderIconView>(tiles[below(static_cast<int>(tiles.size()))]);
                if (folderTile) {
                    note("open folder");
                    folderTile->toggleExpanded();
                }
            }
            loop().advance(between(0, 0.4));
        } else if (kind < 8) {
            int pages = view->totalPages;
            if (!view->expandedFolder() && pages > 1) view->scrollToPage(below(pages));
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
        if (view->dragController->isBusy()) return ::testing::AssertionSuccess();
        for (const auto& tile : view->contentViews) {
            if (tile->superview() != view->pagesContainer.get())
                return ::testing::AssertionFailure() << tile->layoutAppPath().value_or("a folder") << " is not in the pages";
            auto folder = std::dynamic_pointer_cast<VNFolderIconView>(tile);
            if (!folder) continue;
            const platform::View* home = nullptr;
            if (folder->state == VNFolderIconView::State::collapsed) home = folder.get();
            if (folder->state == VNFolderIconView::State::expanded) home = folder->expandedPagesContainer.get();
            if (!home) continue;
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
        auto first = addApps(30 + static_cast<int>(seed % 20), "S" + std::to_string(seed) + " ");
        std::vector<vntest::LayoutItem> page;
        page.push_back(vntest::FolderItem{"Tools", {{first[0], first[1], first[2]}}});
        page.push_back(vntest::FolderItem{"One", {{first[3]}}});
        page.insert(page.end(), first.begin() + 4, first.end());
        std::vector<std::vector<vntest::LayoutItem>> pages;
        for (std::size_t at = 0; at < page.size(); at += 35) {
            pages.emplace_back(page.begin() + at, page.begin() + std::min(at + 35, page.size()));
        }
        writeLayout(pages);
        makeView();
        for (long i = 0; i < steps; ++i) {
            step();
            auto result = invariantsHold();
            if (!result) {
                std::string steps;
                for (const auto& entry : trail) steps += entry + "; ";
                FAIL() << result.message() << "\nseed " << seed << " step " << i << "\nlast steps: " << steps;
            }
        }
        if (dragging) release(randomPoint());
        loop().advance(2);
        if (std::getenv("VENNIC_GRID_PROPERTY_STATS")) {
            int folders = 0;
            for (const auto& tile : view->contentViews) folders += std::dynamic_pointer_cast<VNFolderIconView>(tile) != nullptr;
            const std::string lines = reorderLines.str();
            std::cout << "tiles " << view->contentViews.size() << " folders " << folders << " pages " << view->totalPages
                      << " presses " << presses << " reorder lines " << std::count(lines.begin(), lines.end(), '\n') << "\n";
        }
        ASSERT_TRUE(invariantsHold()) << "seed " << seed << " at the end";
    }
};

TEST_F(VNGridPropertyTest, NoApplicationIsEverLostOrDuplicated) {
    const long steps = environmentNumber("VENNIC_GRID_PROPERTY_STEPS", 1200);
    const long seed = environmentNumber("VENNIC_GRID_PROPERTY_SEED", 1);
    run(static_cast<unsigned>(seed), steps);
}

TEST_F(VNGridPropertyTest, NoApplicationIsEverLostOrDuplicatedWithASecondSeed) {
    run(20261215, environmentNumber("VENNIC_GRID_PROPERTY_STEPS", 1200));
}

}  // namespace
