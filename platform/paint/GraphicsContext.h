#pragma once

#include <cairo.h>

#include "platform/base/Color.h"
#include "platform/base/Geometry.h"
#include "platform/base/Image.h"

namespace platform {

class SurfaceCache;

// What a layer delegate draws with. Coordinates are the layer's bounds coordinates, y upwards like
// everywhere else in the toolkit; the painter has already placed, clipped and faded the layer.
// Valid only during the drawLayer call it is handed to.
class GraphicsContext {
public:
    // `images` may be null: images are then converted on every draw.
    GraphicsContext(cairo_t* cr, SurfaceCache* images) : cr_(cr), images_(images) {}

    // The image stretched to fill `rect`, upright. Large downscales read from a cached, reduced copy
    // of the image (a mipmap level), so a 1024-pixel icon in a 100-point tile stays sharp and cheap.
    void drawImage(const ImageRef& image, const Rect& rect, double alpha = 1);
    void fillRect(const Rect& rect, Color color);
    void fillRoundedRect(const Rect& rect, double radius, Color color);
    void strokeRoundedRect(const Rect& rect, double radius, double lineWidth, Color color);
    void clipToRect(const Rect& rect);
    void saveGState() { cairo_save(cr_); }
    void restoreGState() { cairo_restore(cr_); }

    // For drawing the helpers above do not cover; user space is the layer's, y upwards.
    cairo_t* cairo() const { return cr_; }

    // Adds a rounded-rect path (the corner radius clamped to half the shorter side).
    static void addRoundedRectPath(cairo_t* cr, const Rect& rect, double radius);
    static void setSourceColor(cairo_t* cr, Color color, double alpha = 1);

private:
    cairo_t* cr_;
    SurfaceCache* images_;
};

}  // namespace platform
