// The icons of a show: every bundle's icon file read and decoded, in a tree whose icons are sound
// beside a tree of the same size where every tenth icon is a bomb (a PNG in the 1024-pixel element
// declaring 30000 or 4000 pixels a side). The hostile tree must cost no more than 1.5 times the
// clean one; the counters give both and their ratio.
//
// The icon prefetch of start-up over a scanned tree of installed-looking bundles, each naming its
// icon file in Info.plist: every icon fetched the full way (the bundle located and its Info.plist
// read and parsed again) against the way a scanned bundle is fetched (only the icon file the scan
// told is opened). The tree's icon files are stubs that do not decode, so the figures are the cost
// of finding the icons, not of decoding them.

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/support/BundleTree.h"
#include "catalogue/VNAppLoader.h"
#include "catalogue/VNIconCache.h"
#include "platform/services/IconReader.h"
#include "platform/services/Workspace.h"

namespace {

namespace fs = std::filesystem;

std::string readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string bigEndian(uint32_t value) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
    return out;
}

// A sound icon as applications ship it: one 1024-pixel PNG.
std::string soundIcon() {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1024, 1024);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgba(cr, 0.2, 0.4, 0.8, 1);
    cairo_arc(cr, 512, 512, 400, 0, 6.3);
    cairo_fill(cr);
    cairo_destroy(cr);
    std::string png;
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    cairo_surface_destroy(surface);
    const std::string element = "ic10" + bigEndian(static_cast<uint32_t>(png.size() + 8)) + png;
    return "icns" + bigEndian(static_cast<uint32_t>(element.size() + 8)) + element;
}

class IconTree {
public:
    IconTree(int count, bool hostile) {
        char pattern[] = "/tmp/vennic-bench-icons-XXXXXX";
        folder_ = ::mkdtemp(pattern);
        const fs::path corpus = fs::path(VENNIC_SOURCE_DIR) / "tests/fuzz/corpus/fuzz_icon";
        const std::string sound = soundIcon();
        const std::string bombs[] = {readWhole(corpus / "ic10-png-30000.icns"), readWhole(corpus / "ic10-png-4000.icns")};
        for (int i = 0; i < count; ++i) {
            const bool bomb = hostile && i % 10 == 0;
            const std::string path = (fs::path(folder_) / ("icon-" + std::to_string(i) + ".icns")).string();
            std::ofstream(path, std::ios::binary) << (bomb ? bombs[(i / 10) % 2] : sound);
            files_.push_back(path);
        }
    }
    ~IconTree() { fs::remove_all(folder_); }
    const std::vector<std::string>& files() const { return files_; }

private:
    std::string folder_;
    std::vector<std::string> files_;
};

double readAll(const IconTree& tree) {
    const auto start = std::chrono::steady_clock::now();
    int read = 0;
    for (const auto& file : tree.files()) read += platform::readIcnsFile(file) ? 1 : 0;
    benchmark::DoNotOptimize(read);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_IconBombsAgainstACleanTree(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const IconTree clean(count, false), hostile(count, true);
    double cleanMs = 0, hostileMs = 0;
    for (auto _ : state) {
        cleanMs += readAll(clean);
        hostileMs += readAll(hostile);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["clean_ms"] = cleanMs / runs;
    state.counters["hostile_ms"] = hostileMs / runs;
    state.counters["hostile_over_clean"] = hostileMs / cleanMs;
    if (hostileMs > 1.5 * cleanMs) state.SkipWithError("the hostile tree costs more than 1.5 times the clean one");
}

// Milliseconds from the prefetch's start to its last fetched icon, in a fresh cache.
double prefetchAll(const VNAppLoader& loader, bool withScannedIcons) {
    auto fetched = std::make_shared<std::atomic<std::size_t>>(0);
    auto cache = VNIconCache::create(
        [fetched](const std::string& path) {
            auto icon = platform::Workspace::shared().iconForFile(path);
            ++*fetched;
            return icon;
        },
        [fetched](const std::string& iconFile) {
            auto icon = platform::Workspace::shared().iconFromIconFile(iconFile);
            ++*fetched;
            return icon;
        });
    std::vector<std::string> paths;
    for (const auto& app : loader.apps) paths.push_back(app.path);
    const auto start = std::chrono::steady_clock::now();
    if (withScannedIcons) cache->useIconFiles(loader.iconFiles);
    cache->prefetch(paths);
    while (fetched->load() < paths.size()) std::this_thread::yield();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // The stores behind the last fetches finish before the cache goes.
    cache->cachedIcon(paths.front());
    return ms;
}

void BM_IconPrefetchOfAScan(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const vnbench::BundleTree tree(count, false, vnbench::BundleTree::Shape::nested);
    VNAppLoader loader({tree.applicationsFolder()});
    loader.loadApps();
    double fullMs = 0, scannedMs = 0;
    for (auto _ : state) {
        fullMs += prefetchAll(loader, false);
        scannedMs += prefetchAll(loader, true);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["full_way_ms"] = fullMs / runs;
    state.counters["scanned_ms"] = scannedMs / runs;
    state.counters["scanned_over_full"] = scannedMs / fullMs;
    state.counters["icons_told_by_scan"] = static_cast<double>(loader.iconFiles->size());
}

}  // namespace

BENCHMARK(BM_IconPrefetchOfAScan)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IconBombsAgainstACleanTree)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
