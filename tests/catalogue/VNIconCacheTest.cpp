#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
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
            fetchedOnMain = fetchedOnMain && RunLoop::isMainThread();
            if (!RunLoop::isMainThread()) ++fetchesOffMain;
            fetches.push_back(path);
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
    std::vector<std::string> fetches;
    bool fetchedOnMain = true;
    std::atomic<int> fetchesOffMain{0};
    bool completedOnMain = true;
};

TEST_F(VNIconCacheTest, MissFetchesOnMainThenLaterRequestsAreAnsweredFromTheCache) {
    EXPECT_EQ(cache->cachedIcon("/Applications/Mail.app"), nullptr);
    ImageRef first = load("/Applications/Mail.app");
    ASSERT_TRUE(first);
    EXPECT_EQ(fetches.size(), 1u);

    // The barrier store was submitted before this read, so the read sees it.
    EXPECT_EQ(cache->cachedIcon("/Applications/Mail.app"), first);
    EXPECT_EQ(load("/Applications/Mail.app"), first);
    EXPECT_EQ(fetches.size(), 1u) << "a hit never reaches the workspace";

    EXPECT_TRUE(fetchedOnMain);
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
    EXPECT_EQ(fetchesOffMain.load(), static_cast<int>(paths.size()) - 1);
    EXPECT_EQ(load("/App 7.app"), cache->cachedIcon("/App 7.app"));
    EXPECT_EQ(fetches.size(), paths.size()) << "a tile finds the prefetched icon";
    EXPECT_EQ(cache->offQueueAccessCountForTesting(), 0);
}

TEST_F(VNIconCacheTest, OverlappingMissesBothFetchAndTheLaterStoreWins) {
    std::vector<ImageRef> results;
    cache->loadIcon("/A.app", [&](ImageRef i) { results.push_back(i); });
    cache->loadIcon("/A.app", [&](ImageRef i) { results.push_back(i); });
    // Both lookups run on the queue before either fetch, which waits for the main loop.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return results.size() == 2; }, kQueueWait));
    EXPECT_EQ(fetches.size(), 2u);
    ASSERT_TRUE(results[0] && results[1]);
    EXPECT_EQ(cache->cachedIcon("/A.app"), results[1]);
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
