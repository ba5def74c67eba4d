/*
 * Wraps a cairo context with the fill, stroke, clip and image helpers that delegates draw with.
 * drawImage measures the rect in device pixels, halves the image's pixel size while that still
 * leaves more than twice the pixels needed, and reads that size from the SurfaceCache. Without a
 * cache it converts the full image on each call and destroys the surface afterwards. Colour alpha
 * is multiplied and clamped in one place, setSourceColor.
 */
#include "platform/paint/GraphicsContext.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/paint/SurfaceCache.h"

namespace platform {

namespace {

// Cairo's bilinear sampling stays clean down to half size; below that it skips pixels, so a
// smaller copy (halving each time, like mipmap levels) is drawn instead.
constexpr double kLargestCleanDownscale = 2.0;

}  // namespace

void GraphicsContext::setSourceColor(cairo_t* cr, Color color, double alpha) {
    // The product is clamped, so an alpha factor above 1 cannot push past opaque.
    cairo_set_source_rgba(cr, color.red, color.green, color.blue, std::clamp(color.alpha * alpha, 0.0, 1.0));
}

void GraphicsContext::addRoundedRectPath(cairo_t* cr, const Rect& rect, double radius) {
    const Rect r = rect.standardized();
    // Radius 6 on a 10x4 rect becomes 2; 0 or less draws square corners.
    radius = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
    if (radius <= 0) {
        cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height());
        return;
    }
    constexpr double kQuarter = std::numbers::pi / 2;
    // A new sub-path keeps the first arc from joining the current point with a line.
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.maxX() - radius, r.minY() + radius, radius, -kQuarter, 0);
    cairo_arc(cr, r.maxX() - radius, r.maxY() - radius, radius, 0, kQuarter);
    cairo_arc(cr, r.minX() + radius, r.maxY() - radius, radius, kQuarter, 2 * kQuarter);
    cairo_arc(cr, r.minX() + radius, r.minY() + radius, radius, 2 * kQuarter, 3 * kQuarter);
    cairo_close_path(cr);
}

void GraphicsContext::drawImage(const ImageRef& image, const Rect& rect, double alpha) {
    if (!image || image->isEmpty() || rect.isEmpty() || alpha <= 0) return;
    const Rect r = rect.standardized();

    // How many device pixels the rect covers, to pick the copy of the image to sample from.
    double dx = r.width();
    double dy = 0;
    // Measured as transformed vectors, so rotation and scaling in the current matrix count: a
    // 100-point rect at scale 2 covers 200 device pixels.
    cairo_user_to_device_distance(cr_, &dx, &dy);
    double ex = 0;
    double ey = r.height();
    cairo_user_to_device_distance(cr_, &ex, &ey);
    const double targetWidth = std::hypot(dx, dy);
    const double targetHeight = std::hypot(ex, ey);

    int pixelWidth = image->pixelWidth();
    int pixelHeight = image->pixelHeight();
    // A 1024-pixel icon in a 100-pixel rect halves to 512 and 256, then stops at 128 because 128
    // is no longer above 200. Halving also stops before either side drops below 1.
    while (pixelWidth / 2 >= 1 && pixelHeight / 2 >= 1 && pixelWidth > targetWidth * kLargestCleanDownscale &&
           pixelHeight > targetHeight * kLargestCleanDownscale) {
        pixelWidth /= 2;
        pixelHeight /= 2;
    }

    cairo_surface_t* surface = nullptr;
    bool owned = false;
    if (images_) {
        surface = images_->scaledSurface(image, pixelWidth, pixelHeight);
    } else {
        surface = SurfaceCache::makeSurface(*image);
        owned = true;
        // The uncached surface is full size, so the scale below must use the image's own pixels.
        pixelWidth = image->pixelWidth();
        pixelHeight = image->pixelHeight();
    }
    if (!surface) return;

    cairo_save(cr_);
    // Image rows run top to bottom while y grows upwards here: flip within the rect.
    cairo_translate(cr_, r.minX(), r.maxY());
    // Maps the surface's pixels onto the rect, flipped so row 0 lands at the rect's top.
    cairo_scale(cr_, r.width() / pixelWidth, -r.height() / pixelHeight);
    cairo_set_source_surface(cr_, surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_BILINEAR);
    // Padding keeps bilinear edges from fading into transparency, and the clip to the surface's
    // area keeps the padding from painting beyond the rect.
    cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
    cairo_rectangle(cr_, 0, 0, pixelWidth, pixelHeight);
    cairo_clip(cr_);
    if (alpha >= 1) {
        cairo_paint(cr_);
    } else {
        cairo_paint_with_alpha(cr_, alpha);
    }
    cairo_restore(cr_);
    // Only the uncached surface is this call's to destroy; cache surfaces stay with the cache.
    if (owned) cairo_surface_destroy(surface);
}

void GraphicsContext::fillRect(const Rect& rect, Color color) {
    const Rect r = rect.standardized();
    setSourceColor(cr_, color);
    cairo_rectangle(cr_, r.minX(), r.minY(), r.width(), r.height());
    cairo_fill(cr_);
}

void GraphicsContext::fillRoundedRect(const Rect& rect, double radius, Color color) {
    setSourceColor(cr_, color);
    addRoundedRectPath(cr_, rect, radius);
    cairo_fill(cr_);
}

void GraphicsContext::strokeRoundedRect(const Rect& rect, double radius, double lineWidth, Color color) {
    // A zero or negative width draws nothing and leaves the source, line width and path as they
    // were.
    if (lineWidth <= 0) return;
    setSourceColor(cr_, color);
    cairo_set_line_width(cr_, lineWidth);
    addRoundedRectPath(cr_, rect, radius);
    cairo_stroke(cr_);
}

void GraphicsContext::clipToRect(const Rect& rect) {
    const Rect r = rect.standardized();
    cairo_rectangle(cr_, r.minX(), r.minY(), r.width(), r.height());
    cairo_clip(cr_);
}

}  // namespace platform
