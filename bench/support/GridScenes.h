#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>

#include "bench/support/FrameCosts.h"
#include "bench/support/OverlayHome.h"

class VNOverlayWindow;

namespace vnbench {

// The shown overlay over a grid of `applications` in a home named `name` (a folder of
// `folderMembers` first, then the others). One scene at a time in a program: a benchmark that asks
// for another ends the last one's home and window first, so that no window of a home that is gone
// saves its layout into the next or animates beside its window.
struct GridScene {
    static constexpr int kFolderMembers = 8;

    explicit GridScene(int applications, const std::string& name = "grid", int folderMembers = kFolderMembers);
    ~GridScene();

    int applications;
    std::string name;
    int folderMembers;
    OverlayHome home;
    std::shared_ptr<VNOverlayWindow> window;
};

// The scene of those applications, home and folder, made when the last one differs.
GridScene& scene(int applications, const std::string& name, int folderMembers);
// The grid scene of `state.range(0)` applications with its folder; null (and the state skipped)
// when no overlay could be shown.
GridScene* gridScene(benchmark::State& state);
// Ends the scene, so that its home goes before the program's static objects do.
void endGridScene();

// What one measured animation does to the scene: `prepare` sets it up, outside the measure (a new
// window, a folder closed again); `start` is what the person does, the main loop's work of the
// first frame; `beforeFrame(i)` runs before each of the first `drivenFrames` frames and counts in
// its work (a drag's moves). The animation lasts those frames (all `maxFrames` with `beforeFrame`
// and no `drivenFrames`), then until nothing animates any more (at most `maxFrames`).
struct AnimationSteps {
    std::function<void(GridScene&)> prepare = {};
    std::function<void(GridScene&)> start = {};
    std::function<void(GridScene&, int frame)> beforeFrame = {};
    int drivenFrames = 0;
};

// Paints the frames of `steps` once per iteration; manual time is the dearest paint of the
// iteration. Reports the median, the 90th percentile and the dearest paint of all, and the median
// and dearest frame (the main loop's work for the frame and its paint), each also in the growth
// table under `name`; and the dearest of each frame's median over the iterations, of the paint and
// of the frame, which one iteration's stall does not decide.
void measureAnimation(benchmark::State& state, const std::string& name, const AnimationSteps& steps,
                      int maxFrames = 240);

}  // namespace vnbench
