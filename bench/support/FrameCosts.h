#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace platform {
class Painter;
class Window;
}  // namespace platform

namespace vnbench {

// Milliseconds, one value a frame (or a gap between frames).
struct Samples {
    std::vector<double> values;

    void add(double value) { values.push_back(value); }
    void add(const Samples& more) { values.insert(values.end(), more.values.begin(), more.values.end()); }
    bool empty() const { return values.empty(); }
    // The value at `fraction` (0...1) of the sorted values; 0 for none.
    double percentile(double fraction) const;
    double dearest() const { return percentile(1); }
};

// Frame by frame over several runs of one animation (each run the same frames): the dearest frame
// once each frame is taken at its median over the runs, so that one run's stall (the machine's, not
// the frame's) does not stand for the frame. Runs of another length than the first are left out.
class FramesByIndex {
public:
    void add(const Samples& run);
    double dearestMedian() const;

private:
    std::vector<Samples> frames_;
    size_t runs_ = 0;
};

// Paints the frames a live display paints of `window` while something of it animates: one every
// 1/60 s of the manual clock, from now until nothing animates any more (at most `maxFrames`), each
// into one display-sized buffer over black as a display without a compositor does. `beforeFrame(i)`
// runs before each of the first `drivenFrames` frames (a drag moves the pointer there), which are
// painted whether anything animates or not; with `beforeFrame` and no `drivenFrames`, all of
// `maxFrames` are. The cost of painting each frame; with `work`, also what the main loop did for
// each frame before its paint: `beforeFrame` and the timers and animations of the frame interval
// before it (none for the first frame).
Samples paintAnimationFrames(platform::Painter& painter, platform::Window& window,
                             const std::function<void(int frame)>& beforeFrame = {}, int maxFrames = 240,
                             Samples* work = nullptr, int drivenFrames = 0);

// Figures of one run by name and number of applications, printed at its end as a table that sets
// each figure at every size against its value at the smallest, all measured in the same run.
class GrowthTable {
public:
    static GrowthTable& shared();
    void record(const std::string& name, int applications, double value);
    void print() const;

private:
    std::map<std::string, std::map<int, double>> figures_;
};

// A benchmark program's main: runs the benchmarks, then `cleanUp` (which ends what they made), then
// prints the growth table.
int runBenchmarksWithGrowthTable(int argc, char** argv, const std::function<void()>& cleanUp);

}  // namespace vnbench
