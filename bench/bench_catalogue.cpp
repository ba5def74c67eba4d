#include "bench/support/BundleTree.h"
#include "bench/support/DesktopEntryTree.h"
#include "bench/support/RawWalk.h"
#include "catalogue/VNAppLoader.h"
#include "catalogue/VNDesktopApps.h"
#include "platform/foundation/FileWatcher.h"
#include "platform/services/DesktopEntry.h"
#include "platform/services/IconTheme.h"
#include "platform/services/Workspace.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kRawRounds = 3;

using Shape = vnbench::BundleTree::Shape;

// Trees are generated once per size and shape and kept for the whole run.
const vnbench::BundleTree& treeOf(int count, Shape shape = Shape::flat) {
    static std::map<std::pair<int, Shape>, std::unique_ptr<vnbench::BundleTree>> trees;
    auto& tree = trees[{count, shape}];
    if (!tree) tree = std::make_unique<vnbench::BundleTree>(count, false, shape);
    return *tree;
}

double secondsOf(auto&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double threadSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The processor time of `work` on this thread: on a busy machine the wall clock also counts the
// time other programs had the processor, which differs between two runs of the same work.
double cpuSecondsOf(auto&& work) {
    const double start = threadSeconds();
    work();
    return threadSeconds() - start;
}

// Each iteration times one loadApps() and, right after it, the raw walk of the same tree, so
// both see the same cache state; the counter is the ratio of their totals. The second argument
// picks the tree: 1 nested like an installed system, 0 flat.
void BM_LoadAppsAgainstRawWalk(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    const auto& tree = treeOf(count, state.range(1) != 0 ? Shape::nested : Shape::flat);
    VNAppLoader loader({tree.applicationsFolder()});
    double loaderSeconds = 0;
    double rawSeconds = 0;
    double loaderCpu = 0;
    double rawCpu = 0;
    for (auto _ : state) {
        const double cpuStart = threadSeconds();
        loaderSeconds += secondsOf([&] { loader.loadApps(); });
        loaderCpu += threadSeconds() - cpuStart;
        state.PauseTiming();
        // The raw walk is short, so several rounds give it a steadier figure.
        double raw = 0;
        double cpu = 0;
        for (int i = 0; i < kRawRounds; ++i) {
            cpu += cpuSecondsOf(
                [&] { raw += secondsOf([&] { benchmark::DoNotOptimize(vnbench::rawWalk(tree.applicationsFolder())); }); });
        }
        rawSeconds += raw / kRawRounds;
        rawCpu += cpu / kRawRounds;
        state.ResumeTiming();
        if (loader.apps.size() != static_cast<size_t>(count)) state.SkipWithError("wrong number of apps");
    }
    state.counters["apps"] = static_cast<double>(loader.apps.size());
    state.counters["loader_ms"] = benchmark::Counter(loaderSeconds * 1e3 / static_cast<double>(state.iterations()));
    state.counters["raw_ms"] = benchmark::Counter(rawSeconds * 1e3 / static_cast<double>(state.iterations()));
    state.counters["ratio"] = rawSeconds > 0 ? loaderSeconds / rawSeconds : 0;
    state.counters["cpu_ratio"] = rawCpu > 0 ? loaderCpu / rawCpu : 0;
}

// The same good tree with and without the hostile entries, each timed right after the other so both
// see the same cache state; "ratio" is hostile over clean and should stay close to 1.
void BM_LoadAppsWithHostileEntries(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    const auto& clean = treeOf(count);
    static const vnbench::BundleTree hostile(count, /*hostile=*/true);
    VNAppLoader cleanLoader({clean.applicationsFolder()});
    VNAppLoader hostileLoader({hostile.applicationsFolder()});
    double cleanSeconds = 0;
    double hostileSeconds = 0;
    for (auto _ : state) {
        hostileSeconds += secondsOf([&] { hostileLoader.loadApps(); });
        state.PauseTiming();
        cleanSeconds += secondsOf([&] { cleanLoader.loadApps(); });
        state.ResumeTiming();
        if (hostileLoader.apps.size() != static_cast<size_t>(count + hostile.listedHostileBundles()))
            state.SkipWithError("wrong number of apps");
    }
    state.counters["hostile_ms"] = benchmark::Counter(hostileSeconds * 1e3 / static_cast<double>(state.iterations()));
    state.counters["clean_ms"] = benchmark::Counter(cleanSeconds * 1e3 / static_cast<double>(state.iterations()));
    state.counters["ratio"] = cleanSeconds > 0 ? hostileSeconds / cleanSeconds : 0;
}

// The rescan of the desktop entries at a show: every entry read and filtered through GIO, mapped
// onto the catalogue's entries, and its icon looked up in the theme (the theme's index is built by
// the first round and reused, as in the running launcher); timed against the bare walk that reads
// the same files right after it. "ratio" is scan over walk.
void BM_DesktopEntriesAgainstRawWalk(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    const vnbench::DesktopEntryTree tree(count);
    platform::IconTheme theme;
    double scanSeconds = 0;
    double rawSeconds = 0;
    std::size_t found = 0;
    const auto scan = [&] {
        const auto locales = VNDesktopApps::locales();
        std::vector<VNAppInfo> apps;
        found = 0;
        for (auto& entry : platform::scanDesktopEntries(locales)) {
            if (theme.lookup(entry.icon, platform::Workspace::kDesktopIconPixelSize)) ++found;
            apps.push_back(VNDesktopApps::appInfo(std::move(entry)));
        }
        benchmark::DoNotOptimize(apps);
        return apps.size();
    };
    scan();
    std::size_t listed = 0;
    for (auto _ : state) {
        scanSeconds += secondsOf([&] { listed = scan(); });
        state.PauseTiming();
        double raw = 0;
        for (int i = 0; i < kRawRounds; ++i) raw += secondsOf([&] { benchmark::DoNotOptimize(vnbench::rawEntryWalk(tree.applicationsFolder())); });
        rawSeconds += raw / kRawRounds;
        state.ResumeTiming();
        if (listed != static_cast<size_t>(count) || found != listed) state.SkipWithError("wrong number of apps or icons");
    }
    state.counters["apps"] = static_cast<double>(listed);
    state.counters["scan_ms"] = benchmark::Counter(scanSeconds * 1e3 / static_cast<double>(state.iterations()));
    state.counters["raw_ms"] = benchmark::Counter(rawSeconds * 1e3 / static_cast<double>(state.iterations()));
    state.counters["ratio"] = rawSeconds > 0 ? scanSeconds / rawSeconds : 0;
}

// A show replaces the watchers of the application folders: the new view's are made while the old
// view's still exist, then the old ones go. Each iteration makes `folders` watchers and then removes
// the set before, both on this thread; "add_us" and "remove_us" are the time of each step, and
// "longest_remove_us" the longest removal of the run. With
// `other` the new set watches other folders than the old one (every removal ends a kernel watch),
// without it the same folders.
void BM_ReplaceFolderWatchers(benchmark::State& state) {
    const auto folders = static_cast<int>(state.range(0));
    const bool other = state.range(1) != 0;
    char pattern[] = "/tmp/vennic-bench-watch-XXXXXX";
    const std::filesystem::path base = ::mkdtemp(pattern);
    for (int i = 0; i < 2 * folders; ++i) std::filesystem::create_directory(base / std::to_string(i));
    std::vector<std::unique_ptr<platform::FileWatcher>> current;
    double addSeconds = 0;
    double removeSeconds = 0;
    double longestRemoval = 0;
    int round = 0;
    for (auto _ : state) {
        const int first = other && (round++ % 2) != 0 ? folders : 0;
        std::vector<std::unique_ptr<platform::FileWatcher>> next;
        addSeconds += secondsOf([&] {
            for (int i = 0; i < folders; ++i)
                next.push_back(platform::FileWatcher::watchFolder((base / std::to_string(first + i)).string(),
                                                                  [](const platform::FileWatcher::Event&) {}));
        });
        const double removal = secondsOf([&] { current.clear(); });
        removeSeconds += removal;
        longestRemoval = std::max(longestRemoval, removal);
        current = std::move(next);
        for (const auto& watcher : current)
            if (!watcher) state.SkipWithError("a folder could not be watched");
    }
    current.clear();
    std::filesystem::remove_all(base);
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["add_us"] = benchmark::Counter(addSeconds * 1e6 / iterations);
    state.counters["remove_us"] = benchmark::Counter(removeSeconds * 1e6 / iterations);
    state.counters["longest_remove_us"] = benchmark::Counter(longestRemoval * 1e6);
}

}  // namespace

BENCHMARK(BM_DesktopEntriesAgainstRawWalk)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAppsWithHostileEntries)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAppsAgainstRawWalk)
    ->ArgNames({"apps", "nested"})
    ->Args({100, 1})
    ->Args({1000, 1})
    ->Args({5000, 1})
    ->Args({1000, 0})
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // The names are read as a desktop in English asks for them: the user's language first.
    ::unsetenv("LANGUAGE");
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::setenv("LANG", "en_US.UTF-8", 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
BENCHMARK(BM_ReplaceFolderWatchers)->ArgNames({"folders", "other"})->Args({12, 0})->Args({12, 1})->Unit(benchmark::kMicrosecond);
