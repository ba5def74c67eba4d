#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/base/Image.h"
#include "platform/runloop/ConcurrentQueue.h"

// Application icons by bundle path, kept for the life of the process with no limit and no eviction.
// The dictionary is touched only on `queue`: reads as ordinary blocks (which may overlap), stores as
// barrier blocks (which run alone). Icons are fetched from the workspace on the queue's threads, for
// a tile's miss as for a prefetch, and every answer is delivered on the main thread. A bundle whose
// icon file the last scan told (useIconFiles) has only that file read; any other path is given to
// the workspace whole.
class VNIconCache : public std::enable_shared_from_this<VNIconCache> {
public:
    using Completion = std::function<void(platform::ImageRef)>;
    using IconProvider = std::function<platform::ImageRef(const std::string& path)>;
    // Reads an icon file already known; an empty path stands for the generic icon.
    using IconFileReader = std::function<platform::ImageRef(const std::string& iconFile)>;
    // Bundle path to icon file (VNAppLoader::iconFiles).
    using IconFiles = std::unordered_map<std::string, std::string>;

    static constexpr const char* kQueueLabel = "com.vennic.iconcache";

    // Created on first use, once, and never destroyed.
    static VNIconCache& shared();
    // A separate cache; tests use it to watch fetches and the cache's own death.
    static std::shared_ptr<VNIconCache> create(IconProvider provider = nullptr, IconFileReader fileReader = nullptr);

    // The icon files of the last scan, in place of the earlier ones: fetches submitted after this
    // call read them for the bundles they name. Returns at once.
    void useIconFiles(std::shared_ptr<const IconFiles> iconFiles);

    // The cached icon or none; waits for the read on `queue` (only behind a running store).
    platform::ImageRef cachedIcon(const std::string& path);
    // Returns at once; `completion` runs exactly once on the main thread, with the cached icon, or the
    // workspace's icon after a miss, or none when the cache is gone before the lookup ran.
    void loadIcon(const std::string& path, Completion completion);

    // Fetches, off the main thread and a few at a time, the icons of `paths` not cached yet and
    // caches them, so that tiles made later find them; returns at once. Nothing is reported.
    void prefetch(std::vector<std::string> paths);

    // Test hook: how often the dictionary was touched outside `queue` (always 0).
    int offQueueAccessCountForTesting() const { return offQueueAccesses_.load(); }
    platform::ConcurrentQueue& queueForTesting() { return *queue; }

    VNIconCache(const VNIconCache&) = delete;
    VNIconCache& operator=(const VNIconCache&) = delete;

private:
    VNIconCache(IconProvider provider, IconFileReader fileReader);

    // What a fetch off the main thread needs, taken on `queue`.
    struct Fetcher {
        IconProvider provider;
        IconFileReader fileReader;
        std::shared_ptr<const IconFiles> iconFiles;
        platform::ImageRef operator()(const std::string& path) const;
    };
    Fetcher fetcher() const { return {provider_, fileReader_, iconFiles_}; }

    void noteAccess() const;
    static void prefetchFrom(std::weak_ptr<VNIconCache> weakSelf, std::shared_ptr<platform::ConcurrentQueue> queueRef,
                             std::shared_ptr<const std::vector<std::string>> paths, std::size_t start);

    static constexpr std::size_t kPrefetchChunk = 16;

    std::unordered_map<std::string, platform::ImageRef> cache;
    // Shared with the blocks in flight: a lookup that outlives the cache still reaches its queue.
    std::shared_ptr<platform::ConcurrentQueue> queue;
    IconProvider provider_;
    IconFileReader fileReader_;
    // Replaced only by barrier blocks, like `cache`.
    std::shared_ptr<const IconFiles> iconFiles_;
    mutable std::atomic<int> offQueueAccesses_{0};
};
