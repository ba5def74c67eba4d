/*
 * Test helpers for overlay grid tests: they turn pages of app paths and folders into layout file
 * text, write it through the app tree fixture, build a real overlay view and drive presses through
 * its interaction coordinator, then read the stored layout back to check it. A test adds apps,
 * writes a layout, then calls makeView. SetUp puts the clock on manual time and sends folder
 * reorder debug lines into reorderLines. TearDown drops the view before the loop is advanced and
 * reset, and the members are destroyed in reverse order of declaration.
 */
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "catalogue/VNStoredLayout.h"
#include "overlay/views/VNAppIconView.h"
#include "overlay/folder/VNFolderIconView.h"
#include "overlay/controllers/VNInteractionCoordinator.h"
#include "overlay/views/VNOverlayView.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Event.h"
#include "tests/overlay/OverlayTestState.h"
#include "tests/support/AppTreeFixture.h"

namespace vntest {

// A stored folder for a layout written by a test.
struct FolderItem {
    std::string name;
    // Each inner vector is one page of the folder's member paths.
    std::vector<std::vector<std::string>> groups;
};
using LayoutItem = std::variant<std::string, FolderItem>;

// The layout file's text for pages of items.
inline std::string layoutItemJson(const LayoutItem& item) {
    if (auto* path = std::get_if<std::string>(&item)) {
        return R"({"type":"app","path":")" + *path + R"("})";
    }
    // Anything not a path is a folder, so std::get cannot throw here.
    const auto& folder = std::get<FolderItem>(item);
    // For example, a folder "F" with groups {{"a","b"},{"c"}} gives
    // {"type":"folder","name":"F","pageGroups":[["a","b"],["c"]]}.
    std::string json = R"({"type":"folder","name":")" + folder.name + R"(","pageGroups":[)";
    for (std::size_t g = 0; g < folder.groups.size(); ++g) {
        // A comma goes before every group but the first; the same rule applies to members below
        // and to pages in layoutJson.
        json += g ? ",[" : "[";
        for (std::size_t i = 0; i < folder.groups[g].size(); ++i) {
            json += (i ? ",\"" : "\"") + folder.groups[g][i] + "\"";
        }
        json += "]";
    }
    return json + "]}";
}

// Every application path the layout names, in order, with folder members in place.
inline std::vector<std::string> storedPaths(const VNStoredPages& pages) {
    std::vector<std::string> paths;
    for (const auto& page : pages) {
        for (const auto& item : page) {
            if (item.isApp()) {
                paths.push_back(item.path);
            } else {
                // A folder contributes its members page by page, where the folder stands among the
                // items.
                for (const auto& group : item.pageGroups) paths.insert(paths.end(), group.begin(), group.end());
            }
        }
    }
    return paths;
}

// For example, one page holding the app "a" with currentPage 0 gives
// {"pages":[[{"type":"app","path":"a"}]],"currentPage":0}.
inline std::string layoutJson(const std::vector<std::vector<LayoutItem>>& pages, int currentPage = 0) {
    std::string json = R"({"pages":[)";
    for (std::size_t p = 0; p < pages.size(); ++p) {
        json += p ? ",[" : "[";
        for (std::size_t i = 0; i < pages[p].size(); ++i) {
            if (i) json += ",";
            json += layoutItemJson(pages[p][i]);
        }
        json += "]";
    }
    return json + R"(],"currentPage":)" + std::to_string(currentPage) + "}";
}

// A real overlay view of 1440 x 900 on the manual clock, with no window: presses go to its press
// tracking in view coordinates, exactly where a window would hand them.
class OverlayGridFixture : public ::testing::Test {
protected:
    static constexpr double kWidth = 1440;
    static constexpr double kHeight = 900;

    void SetUp() override {
        platform::Clock::useManual();
        loop().resetForTesting();
        // reorderLines lets tests read what folders print while reordering.
        VNFolderIconView::setReorderDebugStreamForTesting(&reorderLines);
    }
    void TearDown() override {
        // The view goes first, so the loop's step after it runs with no view alive.
        view.reset();
        loop().advance(1);
        loop().resetForTesting();
        // The stream is pointed back at std::cout because reorderLines is destroyed along with the
        // fixture.
        VNFolderIconView::setReorderDebugStreamForTesting(&std::cout);
    }

    static platform::RunLoop& loop() { return platform::RunLoop::main(); }

    std::vector<std::string> addApps(int count, const std::string& prefix = "App ") {
        // Paths are also kept in `apps` in the order they were added, across calls.
        auto made = tree.addApps(count, prefix);
        apps.insert(apps.end(), made.begin(), made.end());
        return made;
    }

    void writeLayout(const std::vector<std::vector<LayoutItem>>& pages, int currentPage = 0) {
        tree.writeLayout(layoutJson(pages, currentPage));
    }

    std::shared_ptr<VNOverlayView> makeView() {
        view = VNOverlayView::create({0, 0, kWidth, kHeight});
        return view;
    }

    // ---- presses, in view coordinates
    platform::Event mouse(platform::EventType type, platform::Point at) const {
        return platform::Event::mouse(type, at, nullptr);
    }
    // True when the coordinator took the press.
    bool press(platform::Point at) { return view->interactionCoordinator()->beginPress(mouse(platform::EventType::LeftMouseDown, at)); }
    void moveTo(platform::Point at) { view->interactionCoordinator()->handleDrag(mouse(platform::EventType::LeftMouseDragged, at)); }
    void release(platform::Point at) { view->interactionCoordinator()->handleRelease(mouse(platform::EventType::LeftMouseUp, at)); }

    // The centre of a view in the overlay's coordinates.
    platform::Point centre(const platform::View& tile) const {
        return view->convertPointFrom(tile.bounds().center(), &tile);
    }

    // Presses on `tile`, starts a drag and moves its centre to `to`.
    void pickUp(const platform::View& tile, platform::Point to) {
        platform::Point from = centre(tile);
        // ASSERT_TRUE returns from pickUp on failure, so no drag moves follow an unaccepted press.
        ASSERT_TRUE(press(from));
        // A short first move starts the drag before the jump to `to`.
        moveTo({from.x + 10, from.y});
        moveTo(to);
    }

    std::shared_ptr<VNAppIconView> appTile(const std::string& path) const {
        for (const auto& tile : view->contentViews()) {
            auto app = std::dynamic_pointer_cast<VNAppIconView>(tile);
            // Tiles that are not app tiles, or that have no app, are skipped; nullptr when no tile
            // matches.
            if (app && app->app && app->app->path == path) return app;
        }
        return nullptr;
    }
    std::shared_ptr<VNFolderIconView> folderAt(int index) const {
        // at() throws for an index past the content views; the result is null when that view is
        // not a folder.
        return std::dynamic_pointer_cast<VNFolderIconView>(view->contentViews().at(index));
    }
    std::shared_ptr<VNAppIconView> member(const VNFolderIconView& folder, const std::string& path) const {
        for (const auto& page : folder.pageGroups())
            for (const auto& tile : page)
                if (tile->app && tile->app->path == path) return tile;
        return nullptr;
    }
    int indexOf(const std::string& path) const {
        for (std::size_t i = 0; i < view->contentViews().size(); ++i) {
            if (view->contentViews()[i]->layoutAppPath() == path) return static_cast<int>(i);
        }
        // -1 when no content view has that layout path.
        return -1;
    }
    platform::Point slotCentre(int index) const {
        // A slot's frame is in the pages container's coordinates, so it is converted into the
        // overlay's.
        return view->convertPointFrom(view->slotFrame(index, false).center(), view->pagesContainer().get());
    }

    VNStoredLayout storedLayout() const {
        auto decoded = VNStoredLayoutCoding::decode(tree.readLayout(), "Untitled");
        // On a failed decode the test is marked failed with the file's text, and an empty layout
        // is returned so the test can go on.
        EXPECT_TRUE(decoded.layout.has_value()) << tree.readLayout();
        return decoded.layout.value_or(VNStoredLayout{});
    }

    // Every application path the layout names, in order, with folder members in place.
    static std::vector<std::string> flatPaths(const VNStoredPages& pages) { return storedPaths(pages); }

    AppTreeFixture tree;
    OverlayTestState catalogue;
    std::ostringstream reorderLines;
    std::vector<std::string> apps;
    std::shared_ptr<VNOverlayView> view;
};

}  // namespace vntest
