#include "platform/paint/BackdropCache.h"

#include <cstddef>

namespace platform {

BackdropCache::~BackdropCache() { clear(); }

void BackdropCache::release(Entry& entry) {
    if (entry.surface) cairo_surface_destroy(entry.surface);
    if (entry.composed) cairo_surface_destroy(entry.composed);
    entry.surface = nullptr;
    entry.composed = nullptr;
}

void BackdropCache::clear() {
    for (auto& entry : entries_) release(entry);
    entries_.clear();
}

cairo_surface_t* BackdropCache::composed(const View& view, const std::string& key) {
    for (auto& entry : entries_) {
        if (entry.address == &view && !entry.view.expired()) return entry.key == key ? entry.composed : nullptr;
    }
    return nullptr;
}

void BackdropCache::storeComposed(const View& view, const std::string& key, cairo_surface_t* surface) {
    for (auto& entry : entries_) {
        if (entry.address == &view && !entry.view.expired() && entry.key == key) {
            if (entry.composed) cairo_surface_destroy(entry.composed);
            entry.composed = surface;
            return;
        }
    }
    if (surface) cairo_surface_destroy(surface);
}

void BackdropCache::dropExpired() {
    for (size_t i = 0; i < entries_.size();) {
        if (entries_[i].view.expired()) {
            release(entries_[i]);
            entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

cairo_surface_t* BackdropCache::find(const View& view, const std::string& key) {
    dropExpired();
    for (auto& entry : entries_) {
        if (entry.address == &view) return entry.key == key ? entry.surface : nullptr;
    }
    return nullptr;
}

void BackdropCache::store(const std::shared_ptr<View>& view, std::string key, std::vector<ImageRef> images,
                          cairo_surface_t* surface) {
    if (!view || !surface) {
        if (surface) cairo_surface_destroy(surface);
        return;
    }
    ++computed_;
    for (auto& entry : entries_) {
        if (entry.address == view.get()) {
            release(entry);
            entry = Entry{view, view.get(), std::move(key), std::move(images), surface, nullptr};
            return;
        }
    }
    entries_.push_back(Entry{view, view.get(), std::move(key), std::move(images), surface, nullptr});
}

}  // namespace platform
