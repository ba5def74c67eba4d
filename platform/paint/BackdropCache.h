#pragma once

#include <cairo.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Image.h"

namespace platform {

class View;

// Blurred backdrops of visual-effect views. A full-screen blur is by far the dearest thing in a
// frame, and what lies under the overlay's blur (the wallpaper) does not change while the window
// is shown, so each effect view keeps its blur until what it blurs changes: another image, size,
// place or fade of the views below it. Entries go with their view.
//
// A blur of nothing but pictures that name their pixels (Image::sourceIdentity) is also kept by
// what it shows, past its view: the next overlay window over the same desktop picture takes it
// instead of blurring again. A few such blurs are kept, the most recently used.
class BackdropCache {
public:
    static constexpr size_t kSharedCapacity = 4;

    BackdropCache() = default;
    ~BackdropCache();
    BackdropCache(const BackdropCache&) = delete;
    BackdropCache& operator=(const BackdropCache&) = delete;

    // The blur stored for `view` under `key`; null when there is none or the key differs.
    cairo_surface_t* find(const View& view, const std::string& key);
    // Takes ownership of `surface`. `images` are kept alive with the entry so that an image address
    // inside `key` can never be reused by another image while the entry exists.
    // A non-empty `sharedKey` names what the blur shows (see above), and keeps it for other views.
    void store(const std::shared_ptr<View>& view, std::string key, std::vector<ImageRef> images,
               cairo_surface_t* surface, const std::string& sharedKey = {});
    // The blur kept under `sharedKey`, made `view`'s own under `key` (with its composed picture,
    // when there is one); null when none is kept. Nothing is computed, nothing counted.
    cairo_surface_t* adoptShared(const std::shared_ptr<View>& view, const std::string& key,
                                 std::vector<ImageRef> images, const std::string& sharedKey);
    // The blur already scaled to the view's pixels with its tint laid over, for frames drawn without
    // any scaling or rotation: then a frame only copies it. Null until stored for the current key.
    cairo_surface_t* composed(const View& view, const std::string& key);
    // Takes ownership; ignored (and destroyed) when `view` has no entry under `key`.
    void storeComposed(const View& view, const std::string& key, cairo_surface_t* surface);
    void clear();

    size_t size() const { return entries_.size(); }
    size_t sharedSize() const { return shared_.size(); }
    // How many blurs were computed since the cache was made: what tests and benchmarks watch.
    size_t computedCount() const { return computed_; }

private:
    struct Entry {
        std::weak_ptr<View> view;
        const View* address = nullptr;
        std::string key;
        std::vector<ImageRef> images;
        cairo_surface_t* surface = nullptr;
        cairo_surface_t* composed = nullptr;
        std::string sharedKey;
    };
    // Holds its own references to the surfaces, which views' entries share.
    struct Shared {
        std::string key;
        cairo_surface_t* surface = nullptr;
        cairo_surface_t* composed = nullptr;
    };

    static void release(Entry& entry);
    static void release(Shared& shared);
    Entry& entryFor(const std::shared_ptr<View>& view);
    void keepShared(const std::string& key, cairo_surface_t* surface, cairo_surface_t* composed);

    void dropExpired();

    std::vector<Entry> entries_;
    std::vector<Shared> shared_;  // most recently used first
    size_t computed_ = 0;
};

}  // namespace platform
