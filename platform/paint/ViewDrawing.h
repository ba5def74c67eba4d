#pragma once

#include <cairo.h>

#include "platform/base/Color.h"
#include "platform/base/Geometry.h"
#include "platform/base/Image.h"

namespace platform {

class Painter;
class SurfaceCache;
class TextLayoutCache;
class VisualEffectView;

// What a view draws its own content with (View::drawContent): the painter's cairo context, whose
// user space is the view's bounds (points, y upwards), the pixels per point of the frame, and the
// painter's caches (text layouts, resampled images, blurred backdrops), which live as long as the
// painter, so that a view drawn every frame makes its layouts and pictures once.
class ViewDrawing {
public:
    ViewDrawing(const ViewDrawing&) = delete;
    ViewDrawing& operator=(const ViewDrawing&) = delete;

    cairo_t* cairo() const { return cr_; }
    double scale() const { return scale_; }
    TextLayoutCache& textLayouts() const;
    SurfaceCache& images() const;

    // `image` stretched over `rect`, through the image cache.
    void drawImage(const ImageRef& image, const Rect& rect) const;
    // A template image's shape (its alpha) filled with `tint`.
    void drawTemplateImage(const ImageRef& image, const Rect& rect, Color tint) const;
    // The blurred, tinted picture of the views below `view` among its siblings, over `bounds`.
    void drawBackdrop(VisualEffectView& view, const Rect& bounds) const;

private:
    friend class Painter;
    ViewDrawing(Painter& painter, cairo_t* cr, double scale) : painter_(painter), cr_(cr), scale_(scale) {}

    Painter& painter_;
    cairo_t* cr_;
    double scale_;
};

}  // namespace platform
