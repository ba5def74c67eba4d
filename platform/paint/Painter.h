#pragma once

#include <cairo.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/base/Geometry.h"
#include "platform/paint/BackdropCache.h"
#include "platform/paint/SurfaceCache.h"
#include "platform/paint/TextLayoutCache.h"
#include "platform/ui/Layer.h"

namespace platform {

class Layer;
class View;
class ViewDrawing;
class VisualEffectView;
class Window;

// Owned cairo surface.
struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// Paints a window's view and layer tree with cairo, the way the display shows it now: presentation
// values at the clock's current time, hidden views left out, layers with their colours, corners,
// borders, shadows, opacity, transforms, images and delegate drawing, and what each view draws of its
// own (View::drawContent: controls with their text, pictures, frosted backdrops).
//
// The toolkit's y grows upwards and a bitmap's rows run downwards; the painter flips once, at the
// root, and flips back locally only where text and images are put down. The caches (text layouts,
// resampled images, blurred backdrops) live as long as the painter, so one painter should serve
// all frames of a window. Main thread only.
class Painter {
public:
    Painter();
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    // The window's content as it is on screen now, `scale` pixels per point, premultiplied ARGB32.
    // The window's background colour fills it first, over black for an opaque window, and the
    // window's alpha applies to everything. Null for a window without a size.
    SurfacePtr renderWindow(Window& window, double scale = 1);
    // The same, painted over what `cr` holds (its user space the bitmap's: pixels, y downwards),
    // as a display lays a window over what lies under it.
    void paintWindow(cairo_t* cr, Window& window, double scale = 1);
    // A display's frame of the window into a buffer that holds nothing worth keeping: without
    // `overDesktop`, the window alone (clear where it shows nothing), as a compositor takes it;
    // with it, the window over `desktop` (a picture of what lies under the window, opaque), or over
    // black when that is null, as a display without a compositor shows it.
    void paintWindowOnDisplay(cairo_t* cr, Window& window, double scale, bool overDesktop, cairo_surface_t* desktop);

    // Paints `root` (its frame placed at the canvas's lower left, as a content view is) onto `cr`,
    // whose user space is the bitmap's: pixels, y downwards. `canvas` is the size in points.
    void paintRoot(cairo_t* cr, View& root, Size canvas, double scale = 1);

    // Whether anything of the window is still animating (its own alpha or frame, or a view or
    // layer of its tree), so a display keeps drawing frames.
    static bool windowAnimates(const Window& window);

    // Writes `surface` as a PNG; false (and nothing half written under `path`) when it fails.
    static bool writePNG(cairo_surface_t* surface, const std::string& path);

    // Forgets cached blurs, so the next frame computes them again (a window being shown anew).
    void forgetBackdrops() { backdrops_.clear(); }

    TextLayoutCache& textLayouts() { return text_; }
    SurfaceCache& images() { return images_; }
    BackdropCache& backdrops() { return backdrops_; }

private:
    friend class ViewDrawing;
    struct Context;

    // The window's background and content at full alpha.
    void paintWindowOpaquely(cairo_t* cr, Window& window, double scale);
    void paintView(Context& ctx, View& view);
    void paintLayerTree(Context& ctx, Layer& layer);
    // The layer's own look below its content (shadow, background) and above it (border).
    void paintLayerBackground(Context& ctx, Layer& layer, const LayerState& shown);
    void paintLayerContent(Context& ctx, Layer& layer, const LayerState& shown);
    void paintLayerBorder(Context& ctx, const LayerState& shown);
    void paintShadow(Context& ctx, const LayerState& shown, const Rect& shape);
    // A template image's shape filled with `tint`.
    void paintTemplateImage(const ViewDrawing& drawing, const ImageRef& image, const Rect& rect, Color tint);
    // The blurred picture of the views below a visual-effect view, cached per view (see BackdropCache).
    void paintBackdrop(const ViewDrawing& drawing, VisualEffectView& effectView, const Rect& bounds);
    static void drawBlurred(cairo_t* cr, cairo_surface_t* blurred, const Rect& bounds);

    // The subviews of `view` to draw, back to front; only those that may show in the current clip
    // when the view can say which those are.
    std::vector<std::shared_ptr<View>> subviewsToPaint(Context& ctx, View& view);
    // Whether anything of `view`'s subtree could fall inside the current clip.
    bool mayBeVisible(Context& ctx, View& view);
    Rect visualBounds(View& view);

    TextLayoutCache text_;
    SurfaceCache images_;
    BackdropCache backdrops_;
    // Blurred rounded-rect shapes for shadows, keyed by size, radius and blur.
    std::unordered_map<std::string, cairo_surface_t*> shadows_;
    std::unordered_map<const View*, Rect> visualBoundsMemo_;
};

}  // namespace platform
