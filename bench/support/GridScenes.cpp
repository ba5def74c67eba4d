#include "bench/support/GridScenes.h"

#include "overlay/VNOverlayWindow.h"
#include "platform/paint/Painter.h"
#include "platform/runloop/RunLoop.h"

namespace vnbench {

namespace {

std::unique_ptr<GridScene>& sharedScene() {
    static std::unique_ptr<GridScene> scene;
    return scene;
}

}  // namespace

GridScene::GridScene(int applications)
    : applications(applications), home(applications, "grid", kFolderMembers), window(OverlayHome::showOverlay()) {}

GridScene::~GridScene() {
    if (window) window->closeImmediately();
    window.reset();
    platform::RunLoop::main().advance(1.0);
}

GridScene* gridScene(benchmark::State& state) {
    const int applications = static_cast<int>(state.range(0));
    auto& scene = sharedScene();
    if (!scene || scene->applications != applications) {
        scene.reset();
        scene = std::make_unique<GridScene>(applications);
    }
    if (!scene->window) {
        state.SkipWithError("no overlay window");
        return nullptr;
    }
    return scene.get();
}

void endGridScene() { sharedScene().reset(); }

void measureAnimation(benchmark::State& state, const std::string& name,
                      const std::function<void(GridScene&)>& animate,
                      const std::function<void(GridScene&, int frame)>& beforeFrame, int maxFrames) {
    GridScene* scene = gridScene(state);
    if (!scene) return;
    platform::Painter painter;
    Samples all;
    std::function<void(int)> eachFrame;
    if (beforeFrame) eachFrame = [&](int frame) { beforeFrame(*scene, frame); };
    // A first round outside the measure fills the painter's caches, as earlier frames of a show do.
    animate(*scene);
    paintAnimationFrames(painter, *scene->window, eachFrame, maxFrames);
    for (auto _ : state) {
        animate(*scene);
        const Samples costs = paintAnimationFrames(painter, *scene->window, eachFrame, maxFrames);
        state.SetIterationTime(costs.dearest() / 1e3);
        all.add(costs);
    }
    state.counters["median_ms"] = all.percentile(0.5);
    state.counters["p90_ms"] = all.percentile(0.9);
    state.counters["dearest_ms"] = all.dearest();
    state.counters["frames"] = static_cast<double>(all.values.size()) / static_cast<double>(state.iterations());
    GrowthTable::shared().record(name + " median", scene->applications, all.percentile(0.5));
    GrowthTable::shared().record(name + " p90", scene->applications, all.percentile(0.9));
    GrowthTable::shared().record(name + " dearest", scene->applications, all.dearest());
}

}  // namespace vnbench
