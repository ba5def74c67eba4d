#include "catalogue/VNIconCache.h"

#include "platform/runloop/RunLoop.h"
#include "platform/services/Workspace.h"

using platform::ImageRef;
using platform::RunLoop;

VNIconCache& VNIconCache::shared() {
    // Leaked on purpose: tiles may still ask for icons while static objects are torn down at exit.
    static std::shared_ptr<VNIconCache>* instance = new std::shared_ptr<VNIconCache>(create());
    return **instance;
}

std::shared_ptr<VNIconCache> VNIconCache::create(IconProvider provider, IconFileReader fileReader) {
    return std::shared_ptr<VNIconCache>(new VNIconCache(std::move(provider), std::move(fileReader)));
}

VNIconCache::VNIconCache(IconProvider provider, IconFileReader fileReader)
    : queue(std::make_shared<platform::ConcurrentQueue>(kQueueLabel)),
      provider_(std::move(provider)),
      fileReader_(std::move(fileReader)) {
    if (!provider_) {
        provider_ = [](const std::string& path) { return platform::Workspace::shared().iconForFile(path); };
    }
    if (!fileReader_) {
        fileReader_ = [](const std::string& iconFile) { return platform::Workspace::shared().iconFromIconFile(iconFile); };
    }
}

ImageRef VNIconCache::Fetcher::operator()(const std::string& path) const {
    if (iconFiles) {
        if (auto it = iconFiles->find(path); it != iconFiles->end()) return fileReader(it->second);
    }
    return provider(path);
}

void VNIconCache::useIconFiles(std::shared_ptr<const IconFiles> iconFiles) {
    std::weak_ptr<VNIconCache> weakSelf = weak_from_this();
    queue->asyncBarrier([weakSelf, iconFiles = std::move(iconFiles)]() mutable {
        if (auto self = weakSelf.lock()) {
            self->noteAccess();
            self->iconFiles_ = std::move(iconFiles);
        }
    });
}

void VNIconCache::noteAccess() const {
    if (!queue->isCurrent()) {
        ++offQueueAccesses_;
    }
}

ImageRef VNIconCache::cachedIcon(const std::string& path) {
    ImageRef icon;
    queue->sync([&] {
        noteAccess();
        auto it = cache.find(path);
        if (it != cache.end()) {
            icon = it->second;
        }
    });
    return icon;
}

void VNIconCache::loadIcon(const std::string& path, Completion completion) {
    // The block holds the queue strongly and the cache weakly: a cache that goes away still answers.
    std::weak_ptr<VNIconCache> weakSelf = weak_from_this();
    auto queueRef = queue;
    queue->async([weakSelf, queueRef, path, completion = std::move(completion)]() mutable {
        ImageRef hit;
        bool found = false;
        Fetcher fetch;
        {
            auto self = weakSelf.lock();
            if (!self) {
                RunLoop::main().post([completion = std::move(completion)] {
                    if (completion) completion(nullptr);
                });
                return;
            }
            self->noteAccess();
            auto it = self->cache.find(path);
            if (it != self->cache.end()) {
                hit = it->second;
                found = true;
            }
            fetch = self->fetcher();
            // Released here, on the queue, before the main thread is involved.
        }
        if (found) {
            RunLoop::main().post([completion = std::move(completion), hit] {
                if (completion) completion(hit);
            });
            return;
        }
        // A miss is fetched here, off the main thread: a grid of thousands of tiles made before the
        // icons were read would otherwise hold up the frames after its first one. The store is
        // submitted before the answer, so a read in the completion sees it.
        ImageRef icon = fetch(path);
        queueRef->asyncBarrier([weakSelf, path, icon] {
            if (auto store = weakSelf.lock()) {
                store->noteAccess();
                store->cache.insert_or_assign(path, icon);
            }
        });
        RunLoop::main().post([completion = std::move(completion), icon] {
            if (completion) completion(icon);
        });
    });
}

void VNIconCache::prefetch(std::vector<std::string> paths) {
    auto shared = std::make_shared<const std::vector<std::string>>(std::move(paths));
    prefetchFrom(weak_from_this(), queue, std::move(shared), 0);
}

void VNIconCache::prefetchFrom(std::weak_ptr<VNIconCache> weakSelf, std::shared_ptr<platform::ConcurrentQueue> queueRef,
                               std::shared_ptr<const std::vector<std::string>> paths, std::size_t start) {
    if (start >= paths->size()) return;
    // A few icons at a time: the chunk's store is a barrier, which waits for the chunk to end, and
    // a read on the main thread waits only for the barriers before it, so it never waits for more
    // than one short store.
    queueRef->async([weakSelf, queueRef, paths, start] {
        std::vector<std::pair<std::string, ImageRef>> fetched;
        Fetcher fetch;
        {
            auto self = weakSelf.lock();
            if (!self) return;
            self->noteAccess();
            fetch = self->fetcher();
            const std::size_t end = std::min(paths->size(), start + kPrefetchChunk);
            for (std::size_t i = start; i < end; ++i) {
                if (!self->cache.contains((*paths)[i])) fetched.emplace_back((*paths)[i], nullptr);
            }
        }
        for (auto& [path, icon] : fetched) icon = fetch(path);
        queueRef->asyncBarrier([weakSelf, fetched = std::move(fetched)] {
            auto store = weakSelf.lock();
            if (!store) return;
            store->noteAccess();
            // An icon fetched meanwhile for a tile stays.
            for (const auto& [path, icon] : fetched) store->cache.try_emplace(path, icon);
        });
        prefetchFrom(weakSelf, queueRef, paths, start + kPrefetchChunk);
    });
}
