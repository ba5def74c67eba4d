/*
 * Measures frame costs and gathers figures for printing. Samples holds millisecond values with a
 * nearest-rank percentile, and FramesByIndex takes per-frame medians across repeated runs.
 * paintAnimationFrames paints a window frame by frame while advancing the main run loop.
 * GrowthTable is a shared store, printed by runBenchmarksWithGrowthTable after the benchmarks and
 * clean-up.
 */
#include "bench/support/FrameCosts.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <set>

#include "platform/paint/Painter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Window.h"

namespace vnbench {

namespace {

// One frame at 60 Hz; the main run loop is advanced by this much after every paint.
constexpr double kFrameInterval = 1.0 / 60;

}  // namespace

// Sorts a copy so `values` keeps recording order. Rounding picks the nearest rank: five values at
// 0.95 give 3.8, so index 4.
double Samples::percentile(double fraction) const {
    if (values.empty()) return 0;
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const double at = std::clamp(fraction, 0.0, 1.0) * static_cast<double>(sorted.size() - 1);
    return sorted[static_cast<size_t>(std::lround(at))];
}

// The first run fixes the frame count; later runs of another length are dropped and not counted in
// runs_.
void FramesByIndex::add(const Samples& run) {
    if (runs_ == 0) frames_.resize(run.values.size());
    if (run.values.size() != frames_.size()) return;
    for (size_t i = 0; i < frames_.size(); ++i) frames_[i].add(run.values[i]);
    ++runs_;
}

// Returns 0 when no run was added.
double FramesByIndex::dearestMedian() const {
    double dearest = 0;
    for (const Samples& frame : frames_) dearest = std::max(dearest, frame.percentile(0.5));
    return dearest;
}

Samples paintAnimationFrames(platform::Painter& painter, platform::Window& window,
                             const std::function<void(int frame)>& beforeFrame, int maxFrames, Samples* work,
                             int drivenFrames) {
    if (beforeFrame && drivenFrames <= 0) drivenFrames = maxFrames;
    using Millis = std::chrono::duration<double, std::milli>;
    Samples costs;
    // Run-loop time after one paint is charged to the next frame's work, together with that
    // frame's beforeFrame.
    double loop = 0;  // the main loop's work since the last paint
    const platform::Rect frame = window.frame();
    platform::SurfacePtr buffer(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(frame.width()),
                                                           static_cast<int>(frame.height())));
    for (int i = 0; i < maxFrames; ++i) {
        const auto before = std::chrono::steady_clock::now();
        if (beforeFrame && i < drivenFrames) beforeFrame(i);
        const auto start = std::chrono::steady_clock::now();
        if (work) work->add(loop + Millis(start - before).count());
        cairo_t* cr = cairo_create(buffer.get());
        painter.paintWindowOnDisplay(cr, window, 1, true, nullptr);
        cairo_destroy(cr);
        cairo_surface_flush(buffer.get());
        costs.add(Millis(std::chrono::steady_clock::now() - start).count());
        // Decided before advancing the loop, so the last painted frame is the first where nothing
        // animates and no driven frames remain.
        const bool more = platform::Painter::windowAnimates(window) || i + 1 < drivenFrames;
        const auto ticked = std::chrono::steady_clock::now();
        platform::RunLoop::main().advance(kFrameInterval);
        loop = Millis(std::chrono::steady_clock::now() - ticked).count();
        if (!more) break;
    }
    return costs;
}

GrowthTable& GrowthTable::shared() {
    static GrowthTable table;
    return table;
}

void GrowthTable::record(const std::string& name, int applications, double value) {
    figures_[name][applications] = value;
}

void GrowthTable::print() const {
    if (figures_.empty()) return;
    std::set<int> sizes;
    for (const auto& [name, bySize] : figures_) {
        for (const auto& [size, value] : bySize) sizes.insert(size);
    }
    const int base = *sizes.begin();
    std::printf("\n%-34s", "figure (ms) / applications");
    for (int size : sizes) std::printf(" %9d", size);
    for (int size : sizes) {
        if (size != base) std::printf(" %5d/%-4d", size, base);
    }
    std::printf("\n");
    for (const auto& [name, bySize] : figures_) {
        auto at = [&](int n) {
            auto it = bySize.find(n);
            return it == bySize.end() ? 0.0 : it->second;
        };
        std::printf("%-34s", name.c_str());
        for (int size : sizes) std::printf(" %9.2f", at(size));
        for (int size : sizes) {
            if (size != base) std::printf(" %10.2f", at(base) > 0 ? at(size) / at(base) : 0.0);
        }
        std::printf("\n");
    }
}

// cleanUp runs before printing, so the table appears after everything the benchmarks made has
// ended.
int runBenchmarksWithGrowthTable(int argc, char** argv, const std::function<void()>& cleanUp) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (cleanUp) cleanUp();
    GrowthTable::shared().print();
    return 0;
}

}  // namespace vnbench
