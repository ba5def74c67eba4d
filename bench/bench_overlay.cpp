// The overlay's first content build, the work between a show request and the first frame: scan the
// application folders, read the layout file, reconcile it, save it, make the tiles and lay them out.
// The grid part alone (tiles and layout) is measured too, with the looks of the pages off screen
// that come after the first frame apart, and the bare scan serves as the baseline the
// whole build is compared with, since reading the bundles is the one cost the build cannot avoid.
//
// Warm figures: the layout file exists and the file-system and icon caches are filled by the first
// iteration, as on every show after the first.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "bench/support/BenchWorld.h"
#include "bench/support/BundleTree.h"
#include "catalogue/VNAppLoader.h"
#include "catalogue/VNLayoutStorage.h"
#include "overlay/views/VNLookMaker.h"
#include "overlay/views/VNOverlayView.h"
#include "overlay/model/VNPageModel.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "tests/overlay/OverlayTestAPI.h"

namespace {

constexpr platform::Rect kScreen{0, 0, 1440, 900};

// One system root whose Applications folder is a link to a bundle tree of the size being measured,
// so the one shared catalogue scans whichever tree a benchmark asks for.
class World {
public:
    World() {
        base_ = vnbench::makeTemporaryFolder("overlay");
        std::filesystem::create_directories(base_ + "/root");
        std::filesystem::create_directories(base_ + "/home");
        std::filesystem::create_directories(base_ + "/data");
        std::filesystem::create_directories(base_ + "/config");
        ::setenv("VENNIC_SYSTEM_ROOT", (base_ + "/root").c_str(), 1);
        ::setenv("HOME", (base_ + "/home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (base_ + "/data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (base_ + "/config").c_str(), 1);
        platform::Clock::useManual();
    }
    ~World() {
        std::error_code ignored;
        platform::waitForBackgroundWrites();
        std::filesystem::remove_all(base_, ignored);
    }

    // Points the Applications folder at a tree of `count` bundles and starts from no layout file, so
    // the first build of the size writes the first-use layout that the measured builds then read.
    void use(int count) {
        auto& tree = trees_[count];
        if (!tree) {
            tree = std::make_unique<vnbench::BundleTree>(count);
        }
        const std::string link = base_ + "/root/Applications";
        std::error_code ignored;
        std::filesystem::remove(link, ignored);
        std::filesystem::create_directory_symlink(tree->applicationsFolder(), link);
        platform::waitForBackgroundWrites();
        std::filesystem::remove(VNLayoutStorage::shared().layoutFileURL(), ignored);
        VNLayoutStorage::shared().memoryLayout.reset();
        auto first = VNOverlayView::create(kScreen);
        settle();
    }

    // Icon loads and other completions queued by a build run outside the measured time.
    static void settle() { platform::RunLoop::main().runUntilIdle(); }

private:
    std::string base_;
    std::map<int, std::unique_ptr<vnbench::BundleTree>> trees_;
};

World& world() { return vnbench::sharedWorld<World>(); }

void BM_ScanOnly(benchmark::State& state) {
    world().use(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        VNAppLoader::shared().loadApps();
        benchmark::DoNotOptimize(VNAppLoader::shared().apps.data());
    }
}

void BM_FirstContentBuild(benchmark::State& state) {
    world().use(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto view = VNOverlayView::create(kScreen);
        benchmark::DoNotOptimize(view.get());
        state.PauseTiming();
        World::settle();
        view.reset();
        state.ResumeTiming();
    }
    state.counters["tiles"] = static_cast<double>(VNAppLoader::shared().apps.size());
}

// The tiles of `stored`, without their looks, in place of the view's tiles, laid out.
void replaceWithTilesWithoutLooks(VNOverlayView& view, const VNStoredLayout& stored, const std::vector<VNAppInfo>& apps) {
    const auto& grid = VNOverlayViewTestAPI::gridModel(view);
    view.removeTilesFromSuperviews();
    VNBuiltViews built = VNArrangement::makeViews(stored.pages, apps, VNAppIconView::Look::later);
    grid->replaceTiles(std::move(built.views), built.pageSizes);
    grid->applyStoredPage(view.currentPage());
    VNOverlayViewTestAPI::setDidInitializeFolderContent(view, false);
    view.layoutIcons();
}

// The grid's tiles as a build makes them before its first frame: every tile, laid out, with the
// looks (icon layer, name label and its text, the icon asked of the cache) of the page shown and of
// the pages on either side only. The tiles of the iteration before are released in the timed part,
// as a re-show releases those it replaces.
void BM_GridTilesAndLayout(benchmark::State& state) {
    world().use(static_cast<int>(state.range(0)));
    auto view = VNOverlayView::create(kScreen);
    World::settle();
    const VNStoredLayout stored = *VNLayoutStorage::shared().memoryLayout;
    const std::vector<VNAppInfo> apps = view->allAppsCache();
    const auto& grid = VNOverlayViewTestAPI::gridModel(*view);
    for (auto _ : state) {
        replaceWithTilesWithoutLooks(*view, stored, apps);
        VNLookMaker::makeLooks(grid->tilesOfPages(view->currentPage() - 1, view->currentPage() + 1));
        benchmark::DoNotOptimize(view->contentViews().data());
    }
    World::settle();
}

// The looks of every other page, which the turns after the first frame make.
void BM_GridLooksAfterFirstFrame(benchmark::State& state) {
    world().use(static_cast<int>(state.range(0)));
    auto view = VNOverlayView::create(kScreen);
    World::settle();
    const VNStoredLayout stored = *VNLayoutStorage::shared().memoryLayout;
    const std::vector<VNAppInfo> apps = view->allAppsCache();
    for (auto _ : state) {
        state.PauseTiming();
        replaceWithTilesWithoutLooks(*view, stored, apps);
        std::vector<std::shared_ptr<platform::View>> tiles(view->contentViews().begin(), view->contentViews().end());
        state.ResumeTiming();
        VNLookMaker::makeLooks(tiles);
    }
    World::settle();
}

BENCHMARK(BM_ScanOnly)->Arg(200)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstContentBuild)->Arg(200)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridTilesAndLayout)->Arg(200)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridLooksAfterFirstFrame)->Arg(200)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

VNBENCH_MAIN()
