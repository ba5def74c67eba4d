// Search: loading the transliteration's reading table, the share of common Chinese application names
// it reads right (against ICU's character-by-character "Han-Latin" in the same run), and one search
// over a kept index of 1,000 and 5,000 applications, and keystrokes with their result tiles at 100,
// 1,000 and 5,000.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unicode/translit.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/OverlayHome.h"
#include "overlay/views/VNOverlayView.h"
#include "overlay/controllers/VNSearchController.h"
#include "overlay/model/VNSearchIndex.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/foundation/Transliteration.h"
#include "tests/overlay/OverlayTestAPI.h"

namespace {

std::vector<std::pair<std::string, std::string>> readNames() {
    std::vector<std::pair<std::string, std::string>> names;
    std::ifstream list(std::string(VENNIC_SOURCE_DIR) + "/tests/data/chinese-app-names.tsv");
    std::string line;
    while (std::getline(list, line)) {
        if (line.empty() || line[0] == '#') continue;
        const auto tab = line.find('\t');
        if (tab != std::string::npos) names.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    }
    return names;
}

long residentKilobytes() {
    std::ifstream status("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    status >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void reportAccuracy() {
    const auto names = readNames();
    const long before = residentKilobytes();
    const auto start = std::chrono::steady_clock::now();
    const platform::Transliterator& words = platform::Transliterator::shared();
    words.toLatin("音乐");
    const double loadMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    int right = 0;
    for (const auto& [name, reading] : names) right += words.toLatin(name) == reading ? 1 : 0;
    const long after = residentKilobytes();

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> perCharacter(
        icu::Transliterator::createInstance("Han-Latin; Latin-ASCII", UTRANS_FORWARD, status));
    int baseline = 0;
    for (const auto& [name, reading] : names) {
        icu::UnicodeString text = icu::UnicodeString::fromUTF8(name);
        if (perCharacter) perCharacter->transliterate(text);
        std::string latin;
        text.toUTF8String(latin);
        baseline += latin == reading ? 1 : 0;
    }
    const double total = static_cast<double>(names.size());
    std::printf("transliteration: %d of %zu common application names read right (%.1f%%); "
                "ICU per character: %d (%.1f%%)\n",
                right, names.size(), 100.0 * right / total, baseline, 100.0 * baseline / total);
    std::printf("transliteration: reading table loaded in %.2f ms, %ld KB resident after reading the list\n", loadMs,
                after - before);
}

std::vector<VNAppInfo> makeApps(int count) {
    const char* chinese[] = {"音乐", "银行", "地图", "计算器", "日历", "微信", "文本编辑器", "终端", "相机", "天气"};
    const char* latin[] = {"Notes", "Mail", "Terminal", "Editor", "Calendar", "Music", "Maps", "Photos"};
    std::vector<VNAppInfo> apps;
    apps.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        const std::string path = "/Applications/App " + n + ".app";
        if (i % 3 == 0) {
            const std::string name = std::string(chinese[i % 10]) + n;
            apps.emplace_back(name, std::string(latin[i % 8]) + " " + n, name, path);
        } else {
            const std::string name = std::string(latin[i % 8]) + " Pro " + n;
            apps.emplace_back(name, name, name, path);
        }
    }
    return apps;
}

// One keystroke's search: the query changes, the application list does not.
void BM_SearchKeptIndex(benchmark::State& state) {
    const auto apps = makeApps(static_cast<int>(state.range(0)));
    VNSearchCatalogue catalogue;
    catalogue.prepare(apps);
    const char* queries[] = {"e", "ed", "edi", "yy", "yinyue", "12", "音乐", "pro 4"};
    std::size_t i = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        const auto results = catalogue.search(queries[i++ % 8], apps);
        found += results.size();
        benchmark::DoNotOptimize(results.data());
    }
    state.counters["results"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SearchKeptIndex)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

// The baseline: the whole search built afresh, as if nothing were kept.
void BM_SearchFresh(benchmark::State& state) {
    const auto apps = makeApps(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(vnSearchApps("ed", apps).size());
}
BENCHMARK(BM_SearchFresh)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// One keystroke as the user sees it: the search, the result tiles and their layout, in an overlay
// view of 1440 x 900 whose application list stays the same between keys. Every English name
// ends in "App", so "app" is a query that matches every application; the counters give each
// keystroke's median, 95th percentile and dearest cost, and those of the query matching all.
void BM_SearchKeystrokeWithTiles(benchmark::State& state) {
    // The view's build saves a layout and its settings: into a home of its own, not the user's.
    vnbench::OverlayHome home(0, "search");
    platform::Clock::useManual();
    auto view = VNOverlayView::create({0, 0, 1440, 900});
    std::vector<VNAppInfo> apps;
    for (const auto& app : makeApps(static_cast<int>(state.range(0))))
        apps.emplace_back(app.name, app.englishName + " App", app.pinyinSourceName, app.path);
    VNOverlayViewTestAPI::setAllAppsCache(*view, std::move(apps));
    VNOverlayViewTestAPI::searchController(*view)->prepareIndex(view->allAppsCache());
    const char* queries[] = {"e", "ed", "edi", "yy", "yinyue", "12", "音乐", "pro 4", "app"};
    constexpr std::size_t kQueries = sizeof queries / sizeof queries[0];
    std::size_t i = 0;
    std::size_t shown = 0;
    std::vector<double> all;
    std::vector<double> matchingAll;
    for (auto _ : state) {
        const std::size_t query = i++ % kQueries;
        const auto start = std::chrono::steady_clock::now();
        view->searchTextDidChange(queries[query]);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        all.push_back(ms);
        if (query == kQueries - 1) matchingAll.push_back(ms);
        shown += view->contentViews().size();
    }
    state.counters["tiles"] = static_cast<double>(shown) / static_cast<double>(state.iterations());
    state.counters["p50_ms"] = percentile(all, 0.5);
    state.counters["p95_ms"] = percentile(all, 0.95);
    state.counters["max_ms"] = percentile(all, 1);
    state.counters["all_p95_ms"] = percentile(matchingAll, 0.95);
    state.counters["all_max_ms"] = percentile(matchingAll, 1);
    view->exitSearch();
    view.reset();
    platform::RunLoop::main().advance(1);
}
BENCHMARK(BM_SearchKeystrokeWithTiles)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    reportAccuracy();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
