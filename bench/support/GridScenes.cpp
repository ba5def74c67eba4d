/*
 * Holds one GridScene at a time in a function-local static and measures animations on its overlay
 * window. scene() rebuilds the scene whenever the application count, name or folder size asked for
 * differs. gridScene() takes the count from the benchmark's first range argument and skips the
 * benchmark when no window appeared. measureAnimation() runs one unmeasured round first. Each
 * iteration then runs the steps and paints frames, adds the main loop's work to each frame's
 * paint, and publishes percentiles as counters and in the shared growth table.
 */
#include "bench/support/GridScenes.h"

#include <chrono>
#include <utility>

#include "overlay/window/VNOverlayWindow.h"
#include "platform/paint/Painter.h"
#include "platform/runloop/RunLoop.h"

namespace vnbench {

namespace {

// Shared by scene(), gridScene() and endGridScene(); it is empty until the first request and after
// endGridScene().
std::unique_ptr<GridScene>& sharedScene() {
    static std::unique_ptr<GridScene> scene;
    return scene;
}

}  // namespace

// Members initialise in declaration order, so the home has set up its environment before
// showOverlay() makes the window.
GridScene::GridScene(int applications, const std::string& name, int folderMembers)
    : applications(applications),
      name(name),
      folderMembers(folderMembers),
      home(applications, name, folderMembers),
      window(OverlayHome::showOverlay()) {}

// The home member is destroyed only after this body, so the window is closed and the run loop
// advanced before the home's folder is removed.
GridScene::~GridScene() {
    if (window) window->closeImmediately();
    window.reset();
    platform::RunLoop::main().advance(1.0);
}

GridScene& scene(int applications, const std::string& name, int folderMembers) {
    auto& scene = sharedScene();
    if (!scene || scene->applications != applications || scene->name != name || scene->folderMembers != folderMembers) {
        // The old scene goes before the new one is built, so its window closes and its folder is
        // removed before the new home points the environment at its own folder.
        scene.reset();
        scene = std::make_unique<GridScene>(applications, name, folderMembers);
    }
    return *scene;
}

GridScene* gridScene(benchmark::State& state) {
    GridScene& grid = scene(static_cast<int>(state.range(0)), "grid", GridScene::kFolderMembers);
    if (!grid.window) {
        state.SkipWithError("no overlay window");
        return nullptr;
    }
    return &grid;
}

void endGridScene() { sharedScene().reset(); }

void measureAnimation(benchmark::State& state, const std::string& name, const AnimationSteps& steps, int maxFrames) {
    GridScene* scene = gridScene(state);
    if (!scene) return;
    platform::Painter painter;
    Samples paint;
    Samples frames;
    FramesByIndex paintByFrame;
    FramesByIndex workByFrame;
    std::function<void(int)> eachFrame;
    if (steps.beforeFrame) eachFrame = [&](int frame) { steps.beforeFrame(*scene, frame); };
    auto run = [&] {
        if (steps.prepare) steps.prepare(*scene);
        const auto before = std::chrono::steady_clock::now();
        if (steps.start) steps.start(*scene);
        // Only start is timed here, in milliseconds; prepare stays outside the measure.
        const double started = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count();
        Samples work;
        Samples costs = paintAnimationFrames(painter, *scene->window, eachFrame, maxFrames, &work, steps.drivenFrames);
        // The first frame's work includes start: start at 2.0 ms and frame work at 3.0 ms give 5.0
        // ms.
        if (!work.empty()) work.values.front() += started;
        // Each frame's work then gains that frame's paint, so work of 1.5 ms and paint of 4.0 ms
        // make a 5.5 ms frame.
        for (size_t i = 0; i < costs.values.size(); ++i) work.values[i] += costs.values[i];
        return std::pair{costs, work};
    };
    // A first round outside the measure fills the painter's caches, as earlier frames of a show do.
    run();
    for (auto _ : state) {
        auto [costs, work] = run();
        // Converts milliseconds to seconds: a dearest paint of 12 ms sets 0.012 s.
        state.SetIterationTime(costs.dearest() / 1e3);
        paint.add(costs);
        frames.add(work);
        paintByFrame.add(costs);
        workByFrame.add(work);
    }
    state.counters["median_ms"] = paint.percentile(0.5);
    state.counters["p90_ms"] = paint.percentile(0.9);
    state.counters["dearest_ms"] = paint.dearest();
    state.counters["frame_median_ms"] = frames.percentile(0.5);
    state.counters["frame_dearest_ms"] = frames.dearest();
    state.counters["dearest_median_ms"] = paintByFrame.dearestMedian();
    state.counters["frame_dearest_median_ms"] = workByFrame.dearestMedian();
    // Divides the paint samples of all iterations by the iteration count: 600 samples over 5
    // iterations give 120 frames.
    state.counters["frames"] = static_cast<double>(paint.values.size()) / static_cast<double>(state.iterations());
    GrowthTable& table = GrowthTable::shared();
    table.record(name + " paint median", scene->applications, paint.percentile(0.5));
    table.record(name + " paint p90", scene->applications, paint.percentile(0.9));
    table.record(name + " paint dearest", scene->applications, paint.dearest());
    table.record(name + " paint dearest of frame medians", scene->applications, paintByFrame.dearestMedian());
    table.record(name + " frame median", scene->applications, frames.percentile(0.5));
    table.record(name + " frame dearest", scene->applications, frames.dearest());
    table.record(name + " frame dearest of frame medians", scene->applications, workByFrame.dearestMedian());
}

}  // namespace vnbench
