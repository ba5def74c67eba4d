/*
 * Forwards a view's drawing calls to the painter that made the ViewDrawing: caches and template
 * and backdrop painting come from the painter.
 */
#include "platform/paint/ViewDrawing.h"

#include <cmath>

#include "platform/paint/GraphicsContext.h"
#include "platform/paint/Painter.h"

namespace platform {

TextLayoutCache& ViewDrawing::textLayouts() const { return painter_.textLayouts(); }

SurfaceCache& ViewDrawing::images() const { return painter_.images(); }

void ViewDrawing::drawImage(const ImageRef& image, const Rect& rect) const {
    // A GraphicsContext built per call draws through the painter's image cache.
    GraphicsContext(cr_, &images()).drawImage(image, rect);
}

void ViewDrawing::drawTemplateImage(const ImageRef& image, const Rect& rect, Color tint) const {
    painter_.paintTemplateImage(*this, image, rect, tint);
}

void ViewDrawing::drawBackdrop(VisualEffectView& view, const Rect& bounds) const {
    painter_.paintBackdrop(*this, view, bounds);
}

}  // namespace platform
