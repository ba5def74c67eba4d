/*
 * Keeps each effect view's blurred backdrop in a list of entries matched by the view's address,
 * with a weak pointer telling whether that view still lives, beside a short most-recently-used
 * list of blurs kept by content key. Every entry and every shared record owns its own cairo
 * reference to each surface it holds, so release destroys exactly those and the same surface may
 * sit in both lists. store and adoptShared both go through entryFor, which empties any old entry
 * of the same view before it is overwritten. find drops dead entries first, so a new view at a
 * dead view's address never sees its blur. storeComposed only attaches to an entry already made
 * under the same key.
 */
#include "platform/paint/BackdropCache.h"

#include <cstddef>

namespace platform {

namespace {

// Adds a reference for a second owner; null stays null.
cairo_surface_t* retained(cairo_surface_t* surface) { return surface ? cairo_surface_reference(surface) : nullptr; }

}  // namespace

BackdropCache::~BackdropCache() { clear(); }

// Nulling the pointers keeps a later release or overwrite of the same record from destroying them
// twice.
void BackdropCache::release(Entry& entry) {
    if (entry.surface) cairo_surface_destroy(entry.surface);
    if (entry.composed) cairo_surface_destroy(entry.composed);
    entry.surface = nullptr;
    entry.composed = nullptr;
}

void BackdropCache::release(Shared& shared) {
    if (shared.surface) cairo_surface_destroy(shared.surface);
    if (shared.composed) cairo_surface_destroy(shared.composed);
    shared.surface = nullptr;
    shared.composed = nullptr;
}

void BackdropCache::clear() {
    for (auto& entry : entries_) release(entry);
    entries_.clear();
    for (auto& shared : shared_) release(shared);
    shared_.clear();
}

// The first live entry at this address decides: a different key gives null instead of searching
// further.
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
            if (!entry.sharedKey.empty()) {
                for (auto& shared : shared_) {
                    // Only while the shared record still holds this entry's blur; once keepShared
                    // has replaced it, the composed picture would belong to another blur.
                    if (shared.key == entry.sharedKey && shared.surface == entry.surface) {
                        if (shared.composed) cairo_surface_destroy(shared.composed);
                        // The shared record takes its own reference; the entry keeps the one
                        // handed in.
                        shared.composed = retained(surface);
                    }
                }
            }
            return;
        }
    }
    // Ownership was taken, so a picture with no matching entry is destroyed here.
    if (surface) cairo_surface_destroy(surface);
}

void BackdropCache::dropExpired() {
    // The index is not advanced after an erase, since the next entry has moved into slot i.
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

// Returns the view's existing entry emptied of its surfaces, or a new default one; the reference
// holds only until entries_ grows again.
BackdropCache::Entry& BackdropCache::entryFor(const std::shared_ptr<View>& view) {
    for (auto& entry : entries_) {
        if (entry.address == view.get()) {
            release(entry);
            return entry;
        }
    }
    entries_.emplace_back();
    return entries_.back();
}

// Moves or adds `key` to the front. With four records kept and a new key, the last one is released
// so four remain.
void BackdropCache::keepShared(const std::string& key, cairo_surface_t* surface, cairo_surface_t* composed) {
    for (size_t i = 0; i < shared_.size(); ++i) {
        if (shared_[i].key == key) {
            release(shared_[i]);
            shared_.erase(shared_.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    if (shared_.size() >= kSharedCapacity) {
        release(shared_.back());
        shared_.pop_back();
    }
    shared_.insert(shared_.begin(), Shared{key, retained(surface), retained(composed)});
}

void BackdropCache::store(const std::shared_ptr<View>& view, std::string key, std::vector<ImageRef> images,
                          cairo_surface_t* surface, const std::string& sharedKey) {
    // The surface is owned from the call on, so it is destroyed even when nothing is stored.
    if (!view || !surface) {
        if (surface) cairo_surface_destroy(surface);
        return;
    }
    ++computed_;
    // The entry takes over the caller's reference; composed stays null until storeComposed.
    entryFor(view) = Entry{view, view.get(), std::move(key), std::move(images), surface, nullptr, sharedKey};
    if (!sharedKey.empty()) keepShared(sharedKey, surface, nullptr);
}

cairo_surface_t* BackdropCache::adoptShared(const std::shared_ptr<View>& view, const std::string& key,
                                            std::vector<ImageRef> images, const std::string& sharedKey) {
    if (!view || sharedKey.empty()) return nullptr;
    for (size_t i = 0; i < shared_.size(); ++i) {
        if (shared_[i].key != sharedKey) continue;
        // Copied before the erase and moved to the front as most recently used; the record keeps
        // its references and the entry gets new ones. The returned surface stays owned by the
        // cache.
        Shared found = shared_[i];
        shared_.erase(shared_.begin() + static_cast<std::ptrdiff_t>(i));
        shared_.insert(shared_.begin(), found);
        entryFor(view) = Entry{view,          view.get(), key, std::move(images), retained(found.surface),
                               retained(found.composed), sharedKey};
        return found.surface;
    }
    return nullptr;
}

}  // namespace platform
