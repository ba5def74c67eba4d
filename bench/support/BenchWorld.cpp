/*
 * Keeps one process-wide list of functions that end shared worlds, makes uniquely named temporary
 * folders, and runs the benchmarks. Registration adds to the list, and runBenchmarks calls the
 * functions once Google Benchmark has shut down.
 */
#include "bench/support/BenchWorld.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace vnbench {

namespace {

// A function-local static, so the list exists at the first registration whatever order static
// objects are made in.
std::vector<std::function<void()>>& worldEnds() {
    static std::vector<std::function<void()>> ends;
    return ends;
}

}  // namespace

std::string makeTemporaryFolder(const std::string& name) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vennic-bench-" + name + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
    return pattern;
}

void detail::registerWorldEnd(std::function<void()> end) { worldEnds().push_back(std::move(end)); }

int runBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto& ends = worldEnds();
    // Taking each end off the list before calling it runs the newest first; an end that registers
    // another still has it run.
    while (!ends.empty()) {
        auto end = std::move(ends.back());
        ends.pop_back();
        end();
    }
    return 0;
}

}  // namespace vnbench
