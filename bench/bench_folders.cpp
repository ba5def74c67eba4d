// Drags and folders. One drag update at 1,000 applications (the pointer moved, the reorder target
// found, the tiles shifted with their animations started) has a budget of 0.5 ms; its baseline is a
// move that finds no target. A move, with or without a target, costs what the page shown holds:
// the same at 5,000 applications as at 1,000. A frame of a folder's opening animation at 1440 x 900 has a budget of
// 8 ms; its baseline is a frame of the settled grid, measured in the same run.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>

#include "bench/support/BenchWorld.h"
#include "bench/support/OverlayHome.h"
#include "bench/support/Pictures.h"
#include "catalogue/VNAppLoader.h"
#include "catalogue/VNLayoutStorage.h"
#include "overlay/views/VNAppIconView.h"
#include "overlay/controllers/VNDragController.h"
#include "overlay/folder/VNFolderIconView.h"
#include "overlay/views/VNOverlayView.h"
#include "overlay/window/VNOverlayWindow.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Screen.h"
#include "tests/overlay/OverlayTestAPI.h"

namespace {

using namespace platform;

constexpr Rect kScreen{0, 0, 1440, 900};
constexpr int kFolderMembers = 20;
constexpr int kPaintApps = 50;

// A home of its own and an Applications folder of `count` generated bundles; the folder's reorder
// lines go nowhere.
class Home : public vnbench::OverlayHome {
public:
    explicit Home(int count) : OverlayHome(count, "folders") { VNFolderIconView::setReorderDebugStreamForTesting(nullptr); }
};

Point centreInView(const VNOverlayView& view, const View& tile) {
    return view.convertPointFrom(tile.bounds().center(), &tile);
}

// The point just before slot `index`, where the dragged tile's centre makes that slot a target
// without covering half of the tile there.
Point beforeSlot(VNOverlayView& view, int index) {
    Rect slot = view.slotFrame(index, false);
    return view.convertPointFrom({slot.minX() - 6, slot.midY()}, view.pagesContainer().get());
}

template <int Apps>
struct DragWorld {
    Home home{Apps};
    std::shared_ptr<VNOverlayView> view;
    std::shared_ptr<VNIconView> dragged;

    DragWorld() {
        view = VNOverlayView::create(kScreen);
        RunLoop::main().runUntilIdle();
        dragged = view->contentViews().at(3);
        view->beginIconDrag(dragged, centreInView(*view, *dragged));
    }
};

template <int Apps>
DragWorld<Apps>& dragWorld() {
    return vnbench::sharedWorld<DragWorld<Apps>>();
}

template <int Apps>
void BM_DragMoveWithoutTarget(benchmark::State& state) {
    DragWorld<Apps>& w = dragWorld<Apps>();
    Point over = centreInView(*w.view, *w.view->contentViews().at(12));
    int i = 0;
    for (auto _ : state) {
        w.view->updateIconDrag(w.dragged, {over.x + (i++ % 2), over.y});
    }
    state.counters["tiles"] = static_cast<double>(w.view->contentViews().size());
}
BENCHMARK_TEMPLATE(BM_DragMoveWithoutTarget, 1000)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_DragMoveWithoutTarget, 5000)->Unit(benchmark::kMicrosecond);

// A move along the row that lines a reorder step up at every move; with `takesStep` the step is
// taken too, the tiles shifting with their animations started.
template <int Apps, bool takesStep>
void dragAlongTheRow(benchmark::State& state) {
    DragWorld<Apps>& w = dragWorld<Apps>();
    int i = 0;
    for (auto _ : state) {
        w.view->updateIconDrag(w.dragged, beforeSlot(*w.view, i++ % 2 ? 10 : 20));
        if (takesStep) VNOverlayViewTestAPI::dragController(*w.view)->performPendingReorder();
    }
    state.counters["tiles"] = static_cast<double>(w.view->contentViews().size());
}

template <int Apps>
void BM_DragMoveToReorderTarget(benchmark::State& state) {
    dragAlongTheRow<Apps, false>(state);
}
BENCHMARK_TEMPLATE(BM_DragMoveToReorderTarget, 1000)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_DragMoveToReorderTarget, 5000)->Unit(benchmark::kMicrosecond);

template <int Apps>
void BM_DragUpdateWithReorder(benchmark::State& state) {
    dragAlongTheRow<Apps, true>(state);
}
BENCHMARK_TEMPLATE(BM_DragUpdateWithReorder, 1000)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_DragUpdateWithReorder, 5000)->Unit(benchmark::kMicrosecond);

// The real overlay window with a folder of 20 members among 30 applications, icons in every tile.
struct FolderWorld {
    Home home{kPaintApps};
    std::shared_ptr<VNOverlayWindow> window;
    std::shared_ptr<VNFolderIconView> folder;

    FolderWorld() {
        writeLayoutWithFolder();
        window = VNOverlayWindow::create(Screen::primaryScreen());
        if (!window) return;
        window->show(true);
        RunLoop::main().advance(1.0);
        auto& view = *window->vennicView;
        folder = std::dynamic_pointer_cast<VNFolderIconView>(view.contentViews().at(0));
        int i = 0;
        auto paint = [&i](VNAppIconView& tile) { tile.iconDelegate()->setImage(vnbench::makeIcon(i++)); };
        for (const auto& tile : view.contentViews()) {
            if (auto app = std::dynamic_pointer_cast<VNAppIconView>(tile)) paint(*app);
        }
        if (folder) {
            for (const auto& page : folder->pageGroups())
                for (const auto& member : page) paint(*member);
        }
    }
    ~FolderWorld() {
        if (window) window->closeImmediately();
        window.reset();
        RunLoop::main().advance(1.0);
    }

    // The first build writes the first-use layout; its first 20 applications then go into a folder.
    static void writeLayoutWithFolder() {
        std::vector<std::string> paths;
        {
            auto view = VNOverlayView::create(kScreen);
            for (const auto& tile : view->contentViews()) {
                if (auto path = tile->layoutAppPath()) paths.push_back(*path);
            }
        }
        std::string json = R"({"pages":[[{"type":"folder","name":"Workshop","pageGroups":[[)";
        for (int i = 0; i < kFolderMembers && i < static_cast<int>(paths.size()); ++i) {
            json += (i ? ",\"" : "\"") + paths[i] + "\"";
        }
        json += "]]}";
        for (std::size_t i = kFolderMembers; i < paths.size(); ++i) {
            json += R"(,{"type":"app","path":")" + paths[i] + R"("})";
        }
        json += R"(]],"currentPage":0})";
        platform::waitForBackgroundWrites();
        std::ofstream(VNLayoutStorage::shared().layoutFileURL()) << json;
        VNLayoutStorage::shared().memoryLayout.reset();
    }
};

FolderWorld& folderWorld() { return vnbench::sharedWorld<FolderWorld>(); }

// The window with its folder, or nothing (and the benchmark skipped) when it could not be made.
FolderWorld* readyWorld(benchmark::State& state) {
    FolderWorld& w = folderWorld();
    if (!w.window || !w.folder) {
        state.SkipWithError("no overlay window with a folder");
        return nullptr;
    }
    return &w;
}

void BM_PaintSettledGrid(benchmark::State& state) {
    if (FolderWorld* w = readyWorld(state)) vnbench::paintFrames(state, *w->window);
}
BENCHMARK(BM_PaintSettledGrid)->Unit(benchmark::kMillisecond);

// A frame halfway through the folder's 0.22 s opening: the box grows, its members fly to their
// slots and the other tiles fade out.
void BM_PaintFolderOpeningFrame(benchmark::State& state) {
    FolderWorld* w = readyWorld(state);
    if (!w) return;
    vnbench::paintFrames(state, *w->window, [w] {
        if (w->folder->isExpanded) {
            w->folder->toggleExpanded();
            RunLoop::main().advance(0.3);
        }
        w->folder->toggleExpanded();
        RunLoop::main().advance(0.11);
    });
}
BENCHMARK(BM_PaintFolderOpeningFrame)->Unit(benchmark::kMillisecond);

}  // namespace

VNBENCH_MAIN()
