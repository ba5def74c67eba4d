#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>

#include "bench/support/FrameCosts.h"
#include "bench/support/OverlayHome.h"

class VNOverlayWindow;

namespace vnbench {

// The shown overlay over a grid of `applications` (a folder of eight first, then the others), one
// size at a time: a benchmark of another size ends the last one's home and window first.
struct GridScene {
    static constexpr int kFolderMembers = 8;

    explicit GridScene(int applications);
    ~GridScene();

    int applications;
    OverlayHome home;
    std::shared_ptr<VNOverlayWindow> window;
};

// The scene of `state.range(0)` applications, made when the size changes; null (and the state
// skipped) when no overlay could be shown.
GridScene* gridScene(benchmark::State& state);
// Ends the scene, so that its home goes before the program's static objects do.
void endGridScene();

// Runs `animate` on the scene once per iteration and paints the frames it makes; manual time is the
// dearest frame of the iteration. Reports the median, the 90th percentile and the dearest frame of
// all, each also in the growth table under `name`.
void measureAnimation(benchmark::State& state, const std::string& name,
                      const std::function<void(GridScene&)>& animate,
                      const std::function<void(GridScene&, int frame)>& beforeFrame = {}, int maxFrames = 240);

}  // namespace vnbench
