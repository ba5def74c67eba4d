#pragma once

#include <cairo.h>

#include <cstddef>
#include <map>
#include <memory>
#include <tuple>

#include "platform/base/Image.h"

namespace platform {

// Cairo surfaces made from shared images, kept while the image lives. An icon of 1024 pixels drawn
// into a tile of 100 is resampled once, not on every paint.
class SurfaceCache {
public:
    static constexpr size_t kMaximumEntries = 512;

    SurfaceCache() = default;
    ~SurfaceCache();
    SurfaceCache(const SurfaceCache&) = delete;
    SurfaceCache& operator=(const SurfaceCache&) = delete;

    // The image's pixels as a premultiplied ARGB32 surface; nullptr for an empty image. Owned by the cache.
    cairo_surface_t* surface(const ImageRef& image);

    // The image resampled to exactly `pixelWidth` x `pixelHeight` with a good filter; the full-size
    // surface when those are the image's own pixel sizes. Owned by the cache.
    cairo_surface_t* scaledSurface(const ImageRef& image, int pixelWidth, int pixelHeight);

    // Converts pixels without caching; the caller destroys the surface.
    static cairo_surface_t* makeSurface(const Image& image);

    void clear();
    size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::weak_ptr<const Image> image;
        cairo_surface_t* surface = nullptr;
    };
    using Key = std::tuple<const Image*, int, int>;

    cairo_surface_t* find(const Key& key, const ImageRef& image);
    void store(const Key& key, const ImageRef& image, cairo_surface_t* surface);
    void dropExpired();

    std::map<Key, Entry> entries_;
};

}  // namespace platform
