#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/VNIconCache.h"
#include "platform/base/Image.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"

using platform::Image;
using platform::ImageRef;
using platform::RunLoop;

namespace {

// Real threads answer on the queue, so the loop is driven with a bounded wait for them.
constexpr double kQueueWait = 2.0;

class VNIconCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useManual();
        RunLoop::main().resetForTesting();
        cache = VNIconCache::create([this](const std::string& path) {
            if (RunLoop::isMainThread()) ++fetchesOnMain;
            while (!fetchesMayEnd) std::this_thread::yield();
            {
                std::lock_guard lock(fetchesMutex);
                fetches.push_back(path);
            }
            return std::make_shared<const Image>(Image::filled(1, 1, platform::Color::black()));
        });
    }

    // Loads `path` and waits for its completion; checks that it arrived on the main thread.
    ImageRef load(const std::string& path) {
        bool done = false;
        ImageRef result;
        cache->loadIcon(path, [&](ImageRef icon) {
            completedOnMain = completedOnMain && RunLoop::isMainThread();
            result = icon;
            done = true;
        });
        EXPECT_FALSE(done) << "loadIcon returns before its completion runs";
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return done; }, kQueueWait));
        return result;
    }

    std::shared_ptr<VNIconCache> cache;
    // Written by the queue's threads; read once the loads or the prefetch are done.
    std::mutex fetchesMutex;
    std::vector<std::string> fetches;
    std::atomic<int> fetchesOnMain{0};
    // While false, every fetch waits, as a slow disk would keep it.
    std::atomic<bool> fetchesMayEnd{true};
    bool completedOnMain = true;
};

TEST_F(VNIconCacheTest, MissFetchesOffTheMainThreadThenLaterRequestsAreAnsweredFromTheCache) {
    EXPECT_EQ(cache->cachedIcon("/Applications/Mail.app"), nullptr);
    ImageRef first = load("/Applications/Mail.app");
    ASSERT_TRUE(first);
    EXPECT_EQ(fetches.size(), 1u);

    // The barrier store was submitted before this read, so the read sees it.
    EXPECT_EQ(cache->cachedIcon("/Applications/Mail.app"), first);
    EXPECT_EQ(load("/Applications/Mail.app"), first);
    EXPECT_EQ(fetches.size(), 1u) << "a hit never reaches the workspace";

    EXPECT_EQ(fetchesOnMain.load(), 0) << "the workspace is asked on the queue's threads";
    EXPECT_TRUE(completedOnMain) << "completions run on the main thread, hits included";
    EXPECT_EQ(cache->offQueueAccessCountForTesting(), 0) << "the dictionary is only touched on its queue";
}

TEST_F(VNIconCacheTest, PrefetchReadsOffTheMainThreadWhatIsNotCachedYet) {
    const ImageRef mail = load("/Mail.app");
    std::vector<std::string> paths = {"/Mail.app"};
    for (int i = 0; i < 40; ++i) paths.push_back("/App " + std::to_string(i) + ".app");
    cache->prefetch(paths);
    // Prefetched a chunk at a time: the main thread's reads meanwhile wait for no more than a store.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return cache->cachedIcon(paths.back()) != nullptr; }, kQueueWait));
    for (const auto& path : paths) EXPECT_NE(cache->cachedIcon(path), nullptr) << path;
    EXPECT_EQ(cache->cachedIcon("/Mail.app"), mail) << "an icon cached already is neither fetched again nor replaced";
    EXPECT_EQ(fetches.size(), paths.size());
    EXPECT_EQ(fetchesOnMain.load(), 0);
    EXPECT_EQ(load("/App 7.app"), cache->cachedIcon("/App 7.app"));
    EXPECT_EQ(fetches.size(), paths.size()) << "a tile finds the prefetched icon";
    EXPECT_EQ(cache->offQueueAccessCountForTesting(), 0);
}

TEST_F(VNIconCacheTest, OverlappingMissesBothFetchAndOneOfTheirIconsStays) {
    std::vector<ImageRef> results;
    fetchesMayEnd = false;
    cache->loadIcon("/A.app", [&](ImageRef i) { results.push_back(i); });
    cache->loadIcon("/A.app", [&](ImageRef i) { results.push_back(i); });
    // The second lookup was asked for before the first fetch ended: both miss, both fetch.
    fetchesMayEnd = true;
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return results.size() == 2; }, kQueueWait));
    EXPECT_EQ(fetches.size(), 2u);
    ASSERT_TRUE(results[0] && results[1]);
    // Each fetch stores what it fetched: one of the two icons stays, whichever store ran last.
    const ImageRef kept = cache->cachedIcon("/A.app");
    EXPECT_TRUE(kept == results[0] || kept == results[1]);
}

TEST_F(VNIconCacheTest, CompletionStillRunsOnceWithNoImageWhenTheCacheIsGone) {
    int calls = 0;
    ImageRef result = std::make_shared<const Image>();
    std::weak_ptr<VNIconCache> weak = cache;
    // Hold the queue's workers behind a barrier so the lookup runs only after the cache is released.
    std::atomic<bool> release{false};
    cache->queueForTesting().asyncBarrier([&] {
        while (!release) {
        }
    });
    cache->loadIcon("/Gone.app", [&](ImageRef icon) {
        ++calls;
        result = icon;
    });
    // A barrier behind the lookup runs once it has finished, so whatever the lookup posted is on the
    // loop by then.
    std::atomic<bool> drained{false};
    cache->queueForTesting().asyncBarrier([&] { drained = true; });
    cache.reset();
    EXPECT_TRUE(weak.expired());
    release = true;
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return calls > 0; }, kQueueWait));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return drained.load(); }, kQueueWait));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(result, nullptr);
    EXPECT_TRUE(fetches.empty());
}

TEST(VNIconCacheShared, SharedInstanceUsesTheWorkspaceAndAlwaysGivesAnImage) {
    platform::Clock::useManual();
    VNIconCache& shared = VNIconCache::shared();
    EXPECT_EQ(&shared, &VNIconCache::shared());
    bool done = false;
    ImageRef icon;
    shared.loadIcon("/no/such/App.app", [&](ImageRef i) {
        icon = i;
        done = true;
    });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return done; }, kQueueWait));
    ASSERT_TRUE(icon) << "a path that does not exist still gets the workspace's generic icon";
    EXPECT_EQ(shared.cachedIcon("/no/such/App.app"), icon);
}

}  // namespace
