/*
 * Converts Image pixels into cairo surfaces and keeps them in a map keyed by image address and
 * target pixel size, with 0, 0 standing for the image's own size. Each entry holds a weak
 * reference to its image. find uses that reference to reject an entry whose address now belongs to
 * another image. store keeps the map at kMaximumEntries or fewer: it first drops entries whose
 * images are gone and, if still full, empties the map. scaledSurface builds on surface(), so
 * resampling starts from the cached full-size surface, and both surfaces end up stored.
 */
#include "platform/paint/SurfaceCache.h"

#include <cstdint>
#include <cstring>

namespace platform {

namespace {
constexpr int kChannels = 4;
}

SurfaceCache::~SurfaceCache() { clear(); }

void SurfaceCache::clear() {
    // The cache owns every surface it stores, so clearing destroys them. Pointers handed out
    // earlier are invalid afterwards.
    for (auto& [key, entry] : entries_) cairo_surface_destroy(entry.surface);
    entries_.clear();
}

cairo_surface_t* SurfaceCache::makeSurface(const Image& image) {
    if (image.isEmpty()) return nullptr;
    const int width = image.pixelWidth();
    const int height = image.pixelHeight();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    // On failure, for example a size too large, cairo returns an error surface rather than null.
    // That surface must still be destroyed.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const uint8_t* source = image.pixels().data();
    for (int y = 0; y < height; ++y) {
        // Cairo rows are addressed by stride, which may exceed width * 4. The source rows are
        // packed tightly, four bytes per pixel.
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = source + (static_cast<size_t>(y) * width + x) * kChannels;
            // Both are premultiplied; cairo stores one native-endian word per pixel.
            row[x] = (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | uint32_t(p[2]);
        }
    }
    // Tells cairo that its pixel data was written directly, so any cached copies of it are
    // dropped.
    cairo_surface_mark_dirty(surface);
    return surface;
}

cairo_surface_t* SurfaceCache::find(const Key& key, const ImageRef& image) {
    auto found = entries_.find(key);
    if (found == entries_.end()) return nullptr;
    // Same address, but another image once the first one is gone: rebuild.
    if (found->second.image.expired() || found->second.image.lock() != image) {
        cairo_surface_destroy(found->second.surface);
        entries_.erase(found);
        return nullptr;
    }
    return found->second.surface;
}

void SurfaceCache::store(const Key& key, const ImageRef& image, cairo_surface_t* surface) {
    // A cache holding 512 entries first loses entries whose images are gone; only if none are gone
    // is the whole cache emptied.
    if (entries_.size() >= kMaximumEntries) dropExpired();
    if (entries_.size() >= kMaximumEntries) clear();
    entries_[key] = Entry{image, surface};
}

void SurfaceCache::dropExpired() {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second.image.expired()) {
            cairo_surface_destroy(it->second.surface);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

cairo_surface_t* SurfaceCache::surface(const ImageRef& image) {
    if (!image || image->isEmpty()) return nullptr;
    // Scaled keys always have positive sizes, so the 0, 0 key of the full-size surface cannot
    // collide with them.
    const Key key{image.get(), 0, 0};
    if (cairo_surface_t* cached = find(key, image)) return cached;
    cairo_surface_t* made = makeSurface(*image);
    if (made) store(key, image, made);
    return made;
}

cairo_surface_t* SurfaceCache::scaledSurface(const ImageRef& image, int pixelWidth, int pixelHeight) {
    if (!image || image->isEmpty() || pixelWidth <= 0 || pixelHeight <= 0) return nullptr;
    // A request for the image's own size shares the full-size entry instead of storing a second
    // copy.
    if (pixelWidth == image->pixelWidth() && pixelHeight == image->pixelHeight()) return surface(image);
    const Key key{image.get(), pixelWidth, pixelHeight};
    if (cairo_surface_t* cached = find(key, image)) return cached;
    cairo_surface_t* full = surface(image);
    if (!full) return nullptr;
    cairo_surface_t* scaled = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth, pixelHeight);
    if (cairo_surface_status(scaled) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(scaled);
        return nullptr;
    }
    cairo_t* cr = cairo_create(scaled);
    // Maps the full image onto the target. A 1024-pixel icon drawn into 100 pixels scales by 100 /
    // 1024, about 0.098 per axis.
    cairo_scale(cr, static_cast<double>(pixelWidth) / image->pixelWidth(),
                static_cast<double>(pixelHeight) / image->pixelHeight());
    cairo_set_source_surface(cr, full, 0, 0);
    // A large downscale needs the box filter of GOOD/BEST; BILINEAR alone would alias.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    // PAD repeats the edge pixels, so the filter's samples beyond the image do not fade the border
    // toward transparent.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_destroy(cr);
    store(key, image, scaled);
    return scaled;
}

}  // namespace platform
