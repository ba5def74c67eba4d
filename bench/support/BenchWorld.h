#pragma once

#include <functional>
#include <memory>
#include <string>

namespace vnbench {

// A new, empty folder of the program's own in $TMPDIR (else /tmp), named vennic-bench-<name>-XXXXXX.
// Throws when none can be made. The caller removes it.
std::string makeTemporaryFolder(const std::string& name);

namespace detail {
// Remembers how to end one shared world; runBenchmarks() ends them, the newest first.
void registerWorldEnd(std::function<void()> end);
}  // namespace detail

// The setup the benchmarks of one program share, made at its first use and ended (with what it
// made on disk) before runBenchmarks() returns, while the rest of the program is still alive.
template <typename World>
World& sharedWorld() {
    static std::unique_ptr<World> world;
    if (!world) {
        world = std::make_unique<World>();
        detail::registerWorldEnd([] { world.reset(); });
    }
    return *world;
}

// Runs the benchmarks named on the command line as Google Benchmark's own main does, then ends
// every shared world. The process's exit status.
int runBenchmarks(int argc, char** argv);

}  // namespace vnbench

// In place of BENCHMARK_MAIN() in a program with shared worlds.
#define VNBENCH_MAIN() \
    int main(int argc, char** argv) { return vnbench::runBenchmarks(argc, argv); }
