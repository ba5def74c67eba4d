// The icons of a show: every bundle's icon file read and decoded, in a tree whose icons are sound
// beside a tree of the same size where every tenth icon is a bomb (a PNG in the 1024-pixel element
// declaring 30000 or 4000 pixels a side). The hostile tree must cost no more than 1.5 times the
// clean one; the counters give both and their ratio.

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/services/IconReader.h"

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

}  // namespace

BENCHMARK(BM_IconBombsAgainstACleanTree)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
