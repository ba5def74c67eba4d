// Reconciliation and saving of a 1000-item arrangement, the work every overlay build does on the main
// thread before the first frame. The raw baseline writes the same bytes the same safe way (temporary
// file, fsync, rename, folder fsync) with no layout logic, so the ratio shows what the rules cost on top
// of the disk.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/BenchWorld.h"
#include "bench/support/BundleTree.h"
#include "catalogue/VNLayoutStorage.h"
#include "platform/foundation/AtomicFile.h"

namespace {

// 1000 stored items: 20 folders of 10 members and 980 application tiles, in pages of 35, plus five
// applications the stored layout does not know yet.
constexpr int kItemCount = 1000;
constexpr int kFolderCount = 20;
constexpr int kMembersPerFolder = 10;
constexpr int kNewApps = 5;
constexpr int kBundleCount = kItemCount - kFolderCount + kFolderCount * kMembersPerFolder + kNewApps;

struct World {
    vnbench::BundleTree tree{kBundleCount};
    std::string dataHome;
    std::vector<VNAppInfo> apps;
    VNStoredPages stored;

    World() {
        dataHome = vnbench::makeTemporaryFolder("data");
        setenv("XDG_DATA_HOME", dataHome.c_str(), 1);

        std::vector<std::string> paths;
        for (const auto& entry : std::filesystem::directory_iterator(tree.applicationsFolder()))
            paths.push_back(entry.path().string());
        std::sort(paths.begin(), paths.end());
        for (const auto& path : paths) {
            const std::string name = std::filesystem::path(path).stem();
            apps.emplace_back(name, name, name, path);
        }

        std::vector<VNStoredItem> items;
        std::size_t next = 0;
        for (int f = 0; f < kFolderCount; ++f) {
            std::vector<std::string> members;
            for (int m = 0; m < kMembersPerFolder; ++m) members.push_back(apps[next++].path);
            items.push_back(VNStoredItem::folder({members}, "Folder " + std::to_string(f)));
        }
        while (items.size() < std::size_t(kItemCount)) items.push_back(VNStoredItem::app(apps[next++].path));
        stored = VNLayoutStorage::chunkIntoPages(items);
    }
    ~World() {
        std::error_code ignored;
        platform::waitForBackgroundWrites();
        std::filesystem::remove_all(dataHome, ignored);
    }
};

World& world() { return vnbench::sharedWorld<World>(); }

void BM_Reconcile1000(benchmark::State& state) {
    auto& w = world();
    VNLayoutStorage storage;
    for (auto _ : state) benchmark::DoNotOptimize(storage.reconcile(w.stored, 0, w.apps));
}

void BM_Save1000(benchmark::State& state) {
    auto& w = world();
    VNLayoutStorage storage;
    const auto layout = storage.reconcile(w.stored, 0, w.apps);
    // What the caller waits for: the bytes are built here, the disk is the writer's.
    for (auto _ : state) storage.save(layout.pages, layout.currentPage);
    platform::waitForBackgroundWrites();
}

void BM_SaveOnDisk1000(benchmark::State& state) {
    auto& w = world();
    VNLayoutStorage storage;
    const auto layout = storage.reconcile(w.stored, 0, w.apps);
    for (auto _ : state) {
        storage.save(layout.pages, layout.currentPage);
        platform::waitForBackgroundWrites();
    }
}

void BM_ReconcileAndSave1000(benchmark::State& state) {
    auto& w = world();
    VNLayoutStorage storage;
    for (auto _ : state) {
        const auto layout = storage.reconcile(w.stored, 0, w.apps);
        storage.save(layout.pages, layout.currentPage);
    }
    platform::waitForBackgroundWrites();
}

void BM_Encode1000(benchmark::State& state) {
    auto& w = world();
    VNLayoutStorage storage;
    const auto layout = storage.reconcile(w.stored, 0, w.apps);
    for (auto _ : state) benchmark::DoNotOptimize(VNStoredLayoutCoding::encode(layout));
}

void BM_RawAtomicWriteBaseline(benchmark::State& state) {
    auto& w = world();
    VNLayoutStorage storage;
    const auto layout = storage.reconcile(w.stored, 0, w.apps);
    const std::string bytes = *VNStoredLayoutCoding::encode(layout);
    const std::string folder = w.dataHome + "/raw";
    std::filesystem::create_directories(folder);
    const std::string target = folder + "/layout.json", temporary = folder + "/.tmp";
    for (auto _ : state) {
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        benchmark::DoNotOptimize(::write(fd, bytes.data(), bytes.size()));
        ::fsync(fd);
        ::close(fd);
        ::rename(temporary.c_str(), target.c_str());
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::fsync(dir);
        ::close(dir);
    }
    state.counters["bytes"] = double(bytes.size());
}

}  // namespace

BENCHMARK(BM_RawAtomicWriteBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reconcile1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Encode1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Save1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveOnDisk1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReconcileAndSave1000)->Unit(benchmark::kMicrosecond);

VNBENCH_MAIN()
