/*
 * Sets up a disposable home for an overlay benchmark and shows the overlay in it. The constructor
 * makes a temporary folder and points the system root, HOME and the XDG folders into it. It then
 * resets the shared loader, layout storage and defaults so they are rebuilt against that folder.
 * It also writes a generated wallpaper and, with folder members, a layout holding one folder.
 * showOverlay() replaces the icons and names of the window's tiles with generated ones, and the
 * destructor waits for background writes before deleting the folder.
 */
#include "bench/support/OverlayHome.h"

#include <cairo.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "bench/support/BenchWorld.h"
#include "bench/support/Pictures.h"
#include "catalogue/VNAppLoader.h"
#include "catalogue/VNLayoutStorage.h"
#include "overlay/views/VNAppIconView.h"
#include "overlay/views/VNOverlayView.h"
#include "overlay/window/VNOverlayWindow.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/paint/Painter.h"
#include "platform/paint/SurfaceCache.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/services/Workspace.h"
#include "platform/ui/Screen.h"

namespace vnbench {

namespace {

const char* const kNames[] = {"Calculator", "Calendar", "System Settings", "A Rather Long Application Name Indeed",
                              "系统设置", "Terminal", "Text Editor", "Music", "地图", "Photo Library"};

}  // namespace

OverlayHome::OverlayHome(int apps, const std::string& name, int folderMembers) : tree_(apps) {
    platform::Clock::useManual();
    base_ = makeTemporaryFolder(name);
    // The loader's default search paths are formed under this root, which is the parent of the
    // generated applications folder.
    setenv("VENNIC_SYSTEM_ROOT", std::filesystem::path(tree_.applicationsFolder()).parent_path().c_str(), 1);
    setenv("HOME", base_.c_str(), 1);
    setenv("XDG_DATA_HOME", (base_ + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (base_ + "/config").c_str(), 1);
    // Reset only after the environment is set, so the next shared() call builds a loader from the
    // new paths.
    VNAppLoader::resetSharedForTesting();
    VNLayoutStorage::resetSharedForTesting();
    // The settings of this home, not of the one before, which is gone: a write there would make its
    // folder again.
    platform::UserDefaults::resetStandardForTesting();

    const std::string wallpaper = base_ + "/wallpaper.png";
    // The surface is owned here and destroyed once it has been written.
    cairo_surface_t* surface = platform::SurfaceCache::makeSurface(*makeWallpaper());
    platform::Painter::writePNG(surface, wallpaper);
    cairo_surface_destroy(surface);
    platform::Workspace::shared().setDesktopImageURLForTesting("file://" + wallpaper);
    platform::UserDefaults::standard().set(VNOverlayView::kLaunchGuideShownKey, true);
    if (folderMembers > 0) {
        // The folder alone is stored; the other applications join the grid after it.
        std::string members;
        // Builds the quoted, comma-separated paths of the first min(folderMembers, apps) bundles:
        // 8 members with 5 apps list App 0 to App 4.
        for (int i = 0; i < std::min(folderMembers, apps); ++i) {
            members += std::string(i ? "," : "") + "\"" + tree_.applicationsFolder() + "/App " + std::to_string(i) + ".app\"";
        }
        const std::filesystem::path layout = base_ + "/data/Vennic/layout.json";
        platform::waitForBackgroundWrites();
        std::filesystem::create_directories(layout.parent_path());
        // Writes one page holding a single folder named Studio with one page group of members.
        std::ofstream(layout) << R"({"pages":[[{"type":"folder","name":"Studio","pageGroups":[[)" << members
                              << R"(]]}]],"currentPage":0})";
    }
}

OverlayHome::~OverlayHome() {
    std::error_code ignored;
    platform::waitForBackgroundWrites();
    // Errors go to the ignored code, so a partly removed folder never makes the destructor throw.
    std::filesystem::remove_all(base_, ignored);
}

std::shared_ptr<VNOverlayWindow> OverlayHome::showOverlay() {
    auto window = VNOverlayWindow::create(platform::Screen::primaryScreen());
    if (!window) return nullptr;
    window->show(true);
    platform::RunLoop::main().advance(1.0);
    // Distinct over two pages; a grid of thousands shares them, as the memory of one machine must.
    static const auto icons = [] {
        std::array<platform::ImageRef, 2 * kPageCapacity> made;
        for (size_t i = 0; i < made.size(); ++i) made[i] = makeIcon(static_cast<int>(i));
        return made;
    }();
    int i = 0;
    for (const auto& view : window->vennicView->contentViews()) {
        // Only icon tiles advance i, so other content views never shift the icon or name a tile
        // gets.
        if (auto tile = std::dynamic_pointer_cast<VNAppIconView>(view)) {
            tile->iconDelegate()->setImage(icons[i % std::size(icons)]);
            tile->textlabel()->setStringValue(kNames[i % std::size(kNames)]);
            ++i;
        }
    }
    return window;
}

}  // namespace vnbench
