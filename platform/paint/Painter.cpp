#include "platform/paint/Painter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/paint/Blur.h"
#include "platform/paint/ControlDrawing.h"
#include "platform/paint/GraphicsContext.h"
#include "platform/paint/TextDrawing.h"
#include "platform/paint/ViewDrawing.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Layer.h"
#include "platform/ui/View.h"
#include "platform/ui/VisualEffectView.h"
#include "platform/ui/Window.h"

namespace platform {

namespace {

// Where a layer's contents image goes inside its bounds, by the layer's contents gravity.
Rect contentsRect(const Layer& layer, const Image& image, const Rect& bounds) {
    const Size size = image.size();
    if (layer.contentsGravity() == ContentsGravity::Resize || !(size.width > 0) || !(size.height > 0)) {
        return bounds;
    }
    const double scale = std::min(bounds.width() / size.width, bounds.height() / size.height);
    const Size fitted{size.width * scale, size.height * scale};
    return {{bounds.minX() + (bounds.width() - fitted.width) / 2, bounds.minY() + (bounds.height() - fitted.height) / 2},
            fitted};
}

// A transform whose determinant is this small squeezes the layer to nothing; cairo would also put
// the whole context into an error state on it, so such a layer is simply not drawn.
constexpr double kSmallestDeterminant = 1e-9;
// Shadows: the blur's deviation is half the shadow radius, and the shape is drawn with enough room
// around it (three deviations) for the blur to fade out.
constexpr double kShadowSigmaPerRadius = 0.5;
constexpr double kShadowMarginPerSigma = 3.0;
constexpr size_t kMaximumShadowShapes = 64;
// The frosted backdrop: a blur of this deviation in points, computed on a copy this many times
// smaller than the view, which looks the same once the blur has taken the detail out.
constexpr double kBackdropBlurSigma = 20;
constexpr int kBackdropDownscale = 4;

// The tint laid over the blur: the dark materials that the launcher's full-screen views use, the
// light ones of ordinary windows.
Color materialTint(VisualEffectView::Material material) {
    using Material = VisualEffectView::Material;
    switch (material) {
        case Material::Popover:
        case Material::Menu:
        case Material::FullScreenUI: return Color::white(0.1, 0.3);
        case Material::HUDWindow:
        case Material::ToolTip: return Color::white(0.08, 0.6);
        default: return Color::white(0.94, 0.7);
    }
}

// Cairo's own limit on an image surface's side.
constexpr double kLargestSurfaceSide = 32767;

bool finite(double v) { return std::isfinite(v); }

// Pixels needed for `points` at `scale`; 0 when that is nothing, not a number, or more than a
// surface can hold.
int pixelSide(double points, double scale) {
    const double pixels = std::ceil(points * scale);
    return std::isfinite(pixels) && pixels > 0 && pixels <= kLargestSurfaceSide ? static_cast<int>(pixels) : 0;
}
bool finite(const Rect& r) {
    return finite(r.origin.x) && finite(r.origin.y) && finite(r.size.width) && finite(r.size.height);
}
bool usable(const Transform& t) {
    const double det = t.a * t.d - t.b * t.c;
    return finite(t.a) && finite(t.b) && finite(t.c) && finite(t.d) && finite(t.tx) && finite(t.ty) &&
           std::fabs(det) > kSmallestDeterminant;
}

// Maps the layer's bounds coordinates into its superlayer's (or its view's superview's).
Transform layerToParent(const LayerState& shown) {
    const Size size = shown.bounds.size;
    return Transform::translation(-shown.anchorPoint.x * size.width - shown.bounds.origin.x,
                                  -shown.anchorPoint.y * size.height - shown.bounds.origin.y)
        .concat(shown.transform)
        .concat(Transform::translation(shown.position.x, shown.position.y));
}

void applyTransform(cairo_t* cr, const Transform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(cr, &m);
}

bool hasShadow(const LayerState& shown) {
    return shown.shadowOpacity > 0 && shown.shadowColor.alpha > 0 && finite(shown.shadowRadius) &&
           finite(shown.shadowOffset.width) && finite(shown.shadowOffset.height);
}

Rect shadowRect(const LayerState& shown) {
    const double margin = shown.shadowRadius * kShadowSigmaPerRadius * kShadowMarginPerSigma;
    return shown.bounds.offsetBy(shown.shadowOffset.width, shown.shadowOffset.height).insetBy(-margin, -margin);
}

// The views below a visual-effect view that covers all of its superview show only through its
// blur, which has them already; painting them as well would be wasted.
size_t firstUncoveredSubview(const std::vector<ViewRef>& subviews, const Rect& bounds) {
    for (size_t i = subviews.size(); i-- > 0;) {
        const auto* effect = dynamic_cast<const VisualEffectView*>(subviews[i].get());
        if (!effect || effect->isHidden() || effect->presentationAlpha() < 1) continue;
        if (effect->layer() && !effect->layer()->presentation().transform.isIdentity()) continue;
        if (effect->presentationFrame().contains(bounds)) return i;
    }
    return 0;
}

template <typename Ref, typename ZOf>
std::vector<Ref> byZPosition(const std::vector<Ref>& items, ZOf z) {
    std::vector<Ref> ordered = items;
    if (std::any_of(ordered.begin(), ordered.end(), [&](const Ref& r) { return z(r) != 0; })) {
        std::stable_sort(ordered.begin(), ordered.end(), [&](const Ref& l, const Ref& r) { return z(l) < z(r); });
    }
    return ordered;
}

double viewZ(const ViewRef& v) { return v && v->layer() ? v->layer()->zPosition() : 0; }

// Where a view that names the subviews it shows reaches: anywhere, as far as its ancestors can tell;
// each of its subviews is checked on its own.
constexpr double kUnboundedExtent = 1e7;
double layerZ(const LayerRef& l) { return l ? l->zPosition() : 0; }

// Where and how big a view is drawn now, in its superview: a layer-backed view is drawn from its
// layer's presentation, a plain view from its own animations.
struct Placement {
    Transform toParent;
    Rect bounds;
};

std::optional<Placement> placementOf(View& view) {
    if (const LayerRef& layer = view.layer()) {
        const LayerState shown = layer->presentation();
        const Transform t = layerToParent(shown);
        if (!usable(t) || !finite(shown.bounds)) return std::nullopt;
        return Placement{t, shown.bounds};
    }
    const Rect frame = view.presentationFrame();
    if (!finite(frame)) return std::nullopt;
    const Point origin = view.bounds().origin;
    return Placement{Transform::translation(frame.origin.x - origin.x, frame.origin.y - origin.y),
                     Rect{origin, frame.size}};
}

}  // namespace

struct Painter::Context {
    cairo_t* cr;
    double scale;
};

Painter::Painter() { textdrawing::installTextMeasurer(); }

Painter::~Painter() {
    for (auto& [key, surface] : shadows_) cairo_surface_destroy(surface);
}

SurfacePtr Painter::renderWindow(Window& window, double scale) {
    const Rect frame = window.frame();
    if (!(scale > 0) || !finite(frame)) return nullptr;
    const int width = pixelSide(frame.width(), scale);
    const int height = pixelSide(frame.height(), scale);
    if (width <= 0 || height <= 0) return nullptr;
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    cairo_t* cr = cairo_create(surface.get());
    paintWindow(cr, window, scale);
    cairo_destroy(cr);
    cairo_surface_flush(surface.get());
    return surface;
}

void Painter::paintWindow(cairo_t* cr, Window& window, double scale) {
    const Rect frame = window.frame();
    if (!(scale > 0) || !finite(frame)) return;
    const double alpha = std::clamp(window.presentationAlpha(), 0.0, 1.0);
    if (!(alpha > 0)) return;  // a window at alpha 0 shows nothing
    cairo_save(cr);
    if (alpha < 1) cairo_push_group(cr);
    paintWindowOpaquely(cr, window, scale);
    if (alpha < 1) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, alpha);
    }
    cairo_restore(cr);
}

void Painter::paintWindowOnDisplay(cairo_t* cr, Window& window, double scale, bool overDesktop,
                                   cairo_surface_t* desktop) {
    const Rect frame = window.frame();
    const double alpha = std::clamp(window.presentationAlpha(), 0.0, 1.0);
    // What lies below, at `amount`: the desktop picture (opaque, as the server's pictures are), or
    // black where there is none.
    const auto paintDesktop = [&](double amount) {
        if (desktop) {
            cairo_set_source_surface(cr, desktop, 0, 0);
        } else {
            cairo_set_source_rgb(cr, 0, 0, 0);
        }
        cairo_paint_with_alpha(cr, amount);
    };
    cairo_save(cr);
    if (window.isOpaque() && alpha > 0 && alpha < 1 && scale > 0 && finite(frame)) {
        // An opaque window's own picture is opaque, so fading it is a mix of it with what lies
        // below: drawn whole (over everything the buffer held), then the desktop over it at the
        // rest of the alpha (or, over nothing, cut down to its alpha). Same pixels as drawing it
        // apart and laying it over, without a second full-size picture every frame of a fade.
        paintWindowOpaquely(cr, window, scale);
        if (overDesktop) {
            paintDesktop(1 - alpha);
        } else {
            cairo_set_operator(cr, CAIRO_OPERATOR_DEST_IN);
            cairo_set_source_rgba(cr, 0, 0, 0, 1);
            cairo_paint_with_alpha(cr, alpha);
        }
    } else {
        // The desktop, or else nothing, replaces what the buffer held.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        if (overDesktop) {
            paintDesktop(1);
        } else {
            cairo_set_source_rgba(cr, 0, 0, 0, 0);
            cairo_paint(cr);
        }
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        paintWindow(cr, window, scale);
    }
    cairo_restore(cr);
}

void Painter::paintWindowOpaquely(cairo_t* cr, Window& window, double scale) {
    const Rect frame = window.frame();
    const Color background = window.backgroundColor();
    if (window.isOpaque() && background.alpha < 1) {
        // An opaque window has no see-through pixels: what it leaves clear (an overlay without a
        // wallpaper) shows as black on a display, and so it does in the picture.
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
    }
    if (background.alpha > 0) {
        GraphicsContext::setSourceColor(cr, background);
        cairo_paint(cr);
    }
    if (const ViewRef& content = window.contentView()) paintRoot(cr, *content, frame.size, scale);
}

void Painter::paintRoot(cairo_t* cr, View& root, Size canvas, double scale) {
    // The subviews of a view that names those it shows are laid out as they come to be drawn: a
    // grid's tiles on pages off screen wait until their page shows.
    root.layoutSubtreeIfNeededAboveIndexedSubviews();
    visualBoundsMemo_.clear();
    cairo_save(cr);
    cairo_scale(cr, scale, scale);
    // The one flip between the toolkit's upward y and the bitmap's downward rows.
    cairo_translate(cr, 0, canvas.height);
    cairo_scale(cr, 1, -1);
    Context ctx{cr, scale};
    paintView(ctx, root);
    cairo_restore(cr);
    visualBoundsMemo_.clear();
}

bool Painter::windowAnimates(const Window& window) {
    return window.hasAnimations() || (window.contentView() && window.contentView()->subtreeAnimates());
}

bool Painter::writePNG(cairo_surface_t* surface, const std::string& path) {
    if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return false;
    // Written beside the target and renamed over it, so a reader never sees half a file.
    const std::string partial = path + ".partial";
    if (cairo_surface_write_to_png(surface, partial.c_str()) != CAIRO_STATUS_SUCCESS) {
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        return false;
    }
    std::error_code error;
    std::filesystem::rename(partial, path, error);
    if (error) {
        std::filesystem::remove(partial, error);
        return false;
    }
    return true;
}

Rect Painter::visualBounds(View& view) {
    if (auto memo = visualBoundsMemo_.find(&view); memo != visualBoundsMemo_.end()) return memo->second;
    Rect extent;
    if (auto placement = placementOf(view)) {
        extent = placement->bounds;
        const LayerRef& layer = view.layer();
        const bool clips = view.clipsToBounds() || (layer && layer->masksToBounds());
        if (layer) {
            const LayerState shown = layer->presentation();
            if (hasShadow(shown)) extent = extent.unionWith(shadowRect(shown));
        }
        if (!clips && view.subviewsInRect()) {
            extent = extent.unionWith(Rect{-kUnboundedExtent, -kUnboundedExtent, 2 * kUnboundedExtent, 2 * kUnboundedExtent});
        } else if (!clips) {
            if (layer) {
                for (const LayerRef& sub : layer->sublayers()) {
                    if (!sub || sub->isHidden()) continue;
                    const LayerState shown = sub->presentation();
                    const Transform t = layerToParent(shown);
                    if (usable(t)) extent = extent.unionWith(t.apply(shown.bounds));
                }
            }
            for (const ViewRef& sub : view.subviews()) {
                if (!sub || sub->isHidden()) continue;
                auto subPlacement = placementOf(*sub);
                if (!subPlacement) continue;
                extent = extent.unionWith(subPlacement->toParent.apply(visualBounds(*sub)));
            }
        }
    }
    visualBoundsMemo_[&view] = extent;
    return extent;
}

std::vector<ViewRef> Painter::subviewsToPaint(Context& ctx, View& view) {
    if (!view.subviewsInRect()) return byZPosition(view.subviews(), viewZ);
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_clip_extents(ctx.cr, &x1, &y1, &x2, &y2);
    const Rect clip{std::min(x1, x2), std::min(y1, y2), std::fabs(x2 - x1), std::fabs(y2 - y1)};
    auto shown = view.subviewsInRect()(clip);
    if (!shown) return byZPosition(view.subviews(), viewZ);
    std::vector<ViewRef> ordered;
    ordered.reserve(shown->size());
    for (ViewRef& sub : *shown) {
        if (sub && sub->superview() == &view) ordered.push_back(std::move(sub));
    }
    std::sort(ordered.begin(), ordered.end(), [](const ViewRef& l, const ViewRef& r) {
        const double lz = viewZ(l), rz = viewZ(r);
        return lz != rz ? lz < rz : l->siblingOrder() < r->siblingOrder();
    });
    ordered.erase(std::unique(ordered.begin(), ordered.end()), ordered.end());
    return ordered;
}

bool Painter::mayBeVisible(Context& ctx, View& view) {
    const Rect extent = visualBounds(view);
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_clip_extents(ctx.cr, &x1, &y1, &x2, &y2);
    // The clip's box in this view's coordinates; with the flip, y1 and y2 may come either way round.
    const double lowY = std::min(y1, y2);
    const double highY = std::max(y1, y2);
    return extent.maxX() > std::min(x1, x2) && extent.minX() < std::max(x1, x2) && extent.maxY() > lowY &&
           extent.minY() < highY;
}

void Painter::paintView(Context& ctx, View& view) {
    if (view.isHidden()) return;
    const LayerRef& layer = view.layer();
    if (layer && layer->isHidden()) return;
    const double alpha = std::clamp(view.presentationAlpha(), 0.0, 1.0);
    if (!(alpha > 0)) return;
    const auto placement = placementOf(view);
    if (!placement) return;

    cairo_t* cr = ctx.cr;
    cairo_save(cr);
    applyTransform(cr, placement->toParent);
    if (!mayBeVisible(ctx, view)) {
        cairo_restore(cr);
        return;
    }
    const Rect bounds = placement->bounds;
    const bool group = alpha < 1;
    if (group) {
        // A fading view fades as one picture; the group is kept to what the view can cover.
        const Rect extent = visualBounds(view);
        cairo_rectangle(cr, extent.minX(), extent.minY(), extent.width(), extent.height());
        cairo_clip(cr);
        cairo_push_group(cr);
    }

    LayerState shown;
    if (layer) {
        shown = layer->presentation();
        paintLayerBackground(ctx, *layer, shown);
    }
    const bool clips = view.clipsToBounds() || (layer && layer->masksToBounds());
    if (clips) {
        cairo_save(cr);
        GraphicsContext::addRoundedRectPath(cr, bounds, layer ? shown.cornerRadius : 0);
        cairo_clip(cr);
    }
    if (layer) paintLayerContent(ctx, *layer, shown);
    ViewDrawing drawing(*this, cr, ctx.scale);
    view.drawContent(drawing, bounds);
    const std::vector<ViewRef> subviews = subviewsToPaint(ctx, view);
    if (view.subviewsInRect()) {
        for (const ViewRef& sub : subviews) {
            if (sub) sub->layoutSubtreeIfNeeded();
        }
    }
    for (size_t i = firstUncoveredSubview(subviews, bounds); i < subviews.size(); ++i) {
        if (subviews[i]) paintView(ctx, *subviews[i]);
    }
    if (clips) cairo_restore(cr);
    if (layer) paintLayerBorder(ctx, shown);

    if (group) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, alpha);
    }
    cairo_restore(cr);
}

void Painter::paintLayerTree(Context& ctx, Layer& layer) {
    if (layer.isHidden()) return;
    const LayerState shown = layer.presentation();
    const double opacity = std::clamp(shown.opacity, 0.0, 1.0);
    if (!(opacity > 0)) return;
    const Transform t = layerToParent(shown);
    if (!usable(t) || !finite(shown.bounds)) return;

    cairo_t* cr = ctx.cr;
    cairo_save(cr);
    applyTransform(cr, t);
    const bool group = opacity < 1;
    if (group) cairo_push_group(cr);
    paintLayerBackground(ctx, layer, shown);
    if (layer.masksToBounds()) {
        cairo_save(cr);
        GraphicsContext::addRoundedRectPath(cr, shown.bounds, shown.cornerRadius);
        cairo_clip(cr);
    }
    paintLayerContent(ctx, layer, shown);
    if (layer.masksToBounds()) cairo_restore(cr);
    paintLayerBorder(ctx, shown);
    if (group) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, opacity);
    }
    cairo_restore(cr);
}

void Painter::paintLayerBackground(Context& ctx, Layer& layer, const LayerState& shown) {
    const bool hasContent = shown.backgroundColor.alpha > 0 || layer.contents() || layer.delegate();
    if (hasShadow(shown) && hasContent) paintShadow(ctx, shown, shown.bounds);
    if (shown.backgroundColor.alpha > 0) {
        GraphicsContext::setSourceColor(ctx.cr, shown.backgroundColor);
        GraphicsContext::addRoundedRectPath(ctx.cr, shown.bounds, shown.cornerRadius);
        cairo_fill(ctx.cr);
    }
}

void Painter::paintLayerContent(Context& ctx, Layer& layer, const LayerState& shown) {
    cairo_t* cr = ctx.cr;
    GraphicsContext gc(cr, &images_);
    if (const ImageRef& contents = layer.contents()) {
        gc.drawImage(contents, contentsRect(layer, *contents, shown.bounds));
    } else if (auto delegate = layer.delegate()) {
        // A delegate draws into the layer's backing store, which is exactly its model bounds; while
        // the bounds animate, that store is stretched over what is on screen now, so a tile's icon
        // shrinks with its layer instead of jumping to the end size.
        cairo_save(cr);
        gc.clipToRect(shown.bounds);
        const Rect model = layer.bounds();
        if (model != shown.bounds && model.size.width > 0 && model.size.height > 0 && finite(model) &&
            shown.bounds.size.width > 0 && shown.bounds.size.height > 0) {
            cairo_translate(cr, shown.bounds.minX(), shown.bounds.minY());
            cairo_scale(cr, shown.bounds.width() / model.width(), shown.bounds.height() / model.height());
            cairo_translate(cr, -model.minX(), -model.minY());
        }
        delegate->drawLayer(layer, gc);
        cairo_restore(cr);
    }
    layer.clearNeedsDisplay();
    for (const LayerRef& sub : byZPosition(layer.sublayers(), layerZ)) {
        if (sub) paintLayerTree(ctx, *sub);
    }
}

void Painter::paintLayerBorder(Context& ctx, const LayerState& shown) {
    if (!(shown.borderWidth > 0) || !(shown.borderColor.alpha > 0)) return;
    // The border lies inside the bounds, as the toolkit draws it.
    const double half = shown.borderWidth / 2;
    GraphicsContext gc(ctx.cr, nullptr);
    gc.strokeRoundedRect(shown.bounds.insetBy(half, half), std::max(shown.cornerRadius - half, 0.0),
                         shown.borderWidth, shown.borderColor);
}

void Painter::paintShadow(Context& ctx, const LayerState& shown, const Rect& shape) {
    const double sigma = std::max(shown.shadowRadius, 0.0) * kShadowSigmaPerRadius;
    const double margin = sigma * kShadowMarginPerSigma;
    const Rect r = shape.standardized();
    if (r.isEmpty()) return;
    const double opacity = std::clamp(shown.shadowOpacity, 0.0, 1.0);
    const Color& colour = shown.shadowColor;
    char key[200];
    std::snprintf(key, sizeof key, "%.2f|%.2f|%.2f|%.2f|%.2f|%.3f|%.3f|%.3f|%.3f", r.width(), r.height(),
                  shown.cornerRadius, sigma, ctx.scale, colour.red, colour.green, colour.blue, colour.alpha * opacity);
    // The shadow's picture, coloured: drawn as a source, not as a mask under a solid colour, so that
    // a transformed canvas (a scaling opening) composites it with the pixel library's fast path.
    cairo_surface_t* shadow = nullptr;
    if (auto found = shadows_.find(key); found != shadows_.end()) {
        shadow = found->second;
    } else {
        const int width = pixelSide(r.width() + 2 * margin, ctx.scale);
        const int height = pixelSide(r.height() + 2 * margin, ctx.scale);
        if (width <= 0 || height <= 0) return;
        shadow = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        cairo_t* scr = cairo_create(shadow);
        cairo_scale(scr, ctx.scale, ctx.scale);
        cairo_set_source_rgba(scr, 0, 0, 0, 1);
        GraphicsContext::addRoundedRectPath(scr, Rect{margin, margin, r.width(), r.height()}, shown.cornerRadius);
        cairo_fill(scr);
        cairo_destroy(scr);
        blurImageSurface(shadow, sigma * ctx.scale);
        scr = cairo_create(shadow);
        cairo_set_operator(scr, CAIRO_OPERATOR_IN);
        GraphicsContext::setSourceColor(scr, colour, opacity);
        cairo_paint(scr);
        cairo_destroy(scr);
        if (shadows_.size() >= kMaximumShadowShapes) {
            for (auto& [k, s] : shadows_) cairo_surface_destroy(s);
            shadows_.clear();
        }
        shadows_[key] = shadow;
    }
    cairo_t* cr = ctx.cr;
    cairo_save(cr);
    cairo_translate(cr, r.minX() + shown.shadowOffset.width - margin, r.minY() + shown.shadowOffset.height - margin);
    cairo_scale(cr, 1 / ctx.scale, 1 / ctx.scale);
    // The shape is symmetric, so the y flip of this space does not matter for the picture. It is a
    // blur, with nothing sharp to resample: the nearest pixel serves as well as a filter would, and
    // is what a moving, scaling canvas can afford.
    cairo_set_source_surface(cr, shadow, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_FAST);
    cairo_paint(cr);
    cairo_restore(cr);
}

void Painter::paintTemplateImage(const ViewDrawing& drawing, const ImageRef& image, const Rect& rect, Color tint) {
    const double scale = drawing.scale();
    cairo_surface_t* mask = images_.scaledSurface(image, pixelSide(rect.width(), scale), pixelSide(rect.height(), scale));
    if (!mask) return;
    cairo_t* cr = drawing.cairo();
    cairo_save(cr);
    cairo_translate(cr, rect.minX(), rect.maxY());
    cairo_scale(cr, rect.width() / cairo_image_surface_get_width(mask), -rect.height() / cairo_image_surface_get_height(mask));
    GraphicsContext::setSourceColor(cr, tint);
    cairo_mask_surface(cr, mask, 0, 0);
    cairo_restore(cr);
}

void Painter::paintBackdrop(const ViewDrawing& drawing, VisualEffectView& effectView, const Rect& bounds) {
    Context ctx{drawing.cairo(), drawing.scale()};
    View* parent = effectView.superview();
    if (!parent || bounds.isEmpty()) return;
    const Rect frame = effectView.presentationFrame();
    const int width = pixelSide(bounds.width(), ctx.scale);
    const int height = pixelSide(bounds.height(), ctx.scale);
    if (width <= 0 || height <= 0) return;

    // What the blur depends on: the effect view's size and place, and the views below it.
    std::string key;
    std::vector<ImageRef> images;
    char numbers[192];
    std::snprintf(numbers, sizeof numbers, "%d|%d|%.3f|%.3f|%.3f|", width, height, frame.origin.x, frame.origin.y,
                  ctx.scale);
    key += numbers;
    // When all below are plain image views of pictures that name their pixels, the blur is also
    // known by what it shows, and outlives this view (the next window over the same desktop).
    std::string sharedKey = numbers;
    std::vector<ViewRef> below;
    for (const ViewRef& sibling : parent->subviews()) {
        if (sibling.get() == &effectView) break;
        if (!sibling || sibling->isHiddenOrHasHiddenAncestor()) continue;
        below.push_back(sibling);
        const Rect f = sibling->presentationFrame();
        std::snprintf(numbers, sizeof numbers, "%p|%.3f|%.3f|%.3f|%.3f|%.4f|", static_cast<const void*>(sibling.get()),
                      f.origin.x, f.origin.y, f.size.width, f.size.height, sibling->presentationAlpha());
        key += numbers;
        ImageRef image;
        auto* imageView = dynamic_cast<ImageView*>(sibling.get());
        if (imageView) image = imageView->image();
        if (!image && sibling->layer()) image = sibling->layer()->contents();
        if (image) {
            std::snprintf(numbers, sizeof numbers, "i%p|", static_cast<const void*>(image.get()));
            key += numbers;
            images.push_back(image);
        }
        const bool plainPicture = imageView && image && !image->sourceIdentity().empty() && !image->isTemplate() &&
                                  sibling->subviews().empty() && !sibling->layer();
        if (!plainPicture) {
            sharedKey.clear();
        } else if (!sharedKey.empty()) {
            std::snprintf(numbers, sizeof numbers, "%.3f|%.3f|%.3f|%.3f|%.4f|%d|%d|%.3f|%.3f|", f.origin.x,
                          f.origin.y, f.size.width, f.size.height, sibling->presentationAlpha(),
                          static_cast<int>(imageView->imageScaling()), static_cast<int>(imageView->imageAlignment()),
                          image->size().width, image->size().height);
            sharedKey += numbers;
            sharedKey += image->sourceIdentity();
            sharedKey += '|';
        }
    }

    const Color tint = materialTint(effectView.material());
    std::snprintf(numbers, sizeof numbers, "m%d|", static_cast<int>(effectView.material()));
    key += numbers;
    if (below.empty()) sharedKey.clear();
    if (!sharedKey.empty()) sharedKey += numbers;

    cairo_surface_t* blurred = backdrops_.find(effectView, key);
    if (!blurred && !sharedKey.empty()) {
        if (auto owner = effectView.weak_from_this().lock()) {
            blurred = backdrops_.adoptShared(owner, key, images, sharedKey);
        }
    }
    if (!blurred) {
        const int smallWidth = (width + kBackdropDownscale - 1) / kBackdropDownscale;
        const int smallHeight = (height + kBackdropDownscale - 1) / kBackdropDownscale;
        blurred = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, smallWidth, smallHeight);
        if (cairo_surface_status(blurred) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(blurred);
            return;
        }
        cairo_t* small = cairo_create(blurred);
        cairo_scale(small, smallWidth / bounds.width(), smallHeight / bounds.height());
        cairo_translate(small, 0, bounds.height());
        cairo_scale(small, 1, -1);
        cairo_translate(small, -frame.origin.x, -frame.origin.y);
        Context smallCtx{small, ctx.scale * smallWidth / width};
        for (const ViewRef& sibling : below) paintView(smallCtx, *sibling);
        cairo_destroy(small);
        blurImageSurface(blurred, kBackdropBlurSigma * smallCtx.scale);
        if (auto owner = effectView.weak_from_this().lock()) {
            backdrops_.store(owner, key, std::move(images), blurred, sharedKey);
        } else {
            drawBlurred(ctx.cr, blurred, bounds);
            GraphicsContext(ctx.cr, nullptr).fillRect(bounds, tint);
            cairo_surface_destroy(blurred);
            return;
        }
    }

    // Drawn upright at the painter's own scale, every frame of a show copies one finished picture.
    cairo_t* cr = ctx.cr;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    constexpr double kTolerance = 1e-9;
    const bool upright = std::fabs(m.xy) < kTolerance && std::fabs(m.yx) < kTolerance &&
                         std::fabs(m.xx - ctx.scale) < kTolerance && std::fabs(m.yy + ctx.scale) < kTolerance;
    if (!upright) {
        drawBlurred(cr, blurred, bounds);
        GraphicsContext(cr, nullptr).fillRect(bounds, tint);
        return;
    }
    cairo_surface_t* composed = backdrops_.composed(effectView, key);
    if (!composed) {
        composed = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        cairo_t* ccr = cairo_create(composed);
        cairo_scale(ccr, ctx.scale, ctx.scale);
        cairo_translate(ccr, 0, bounds.height());
        cairo_scale(ccr, 1, -1);
        const Rect local{0, 0, bounds.width(), bounds.height()};
        drawBlurred(ccr, blurred, local);
        GraphicsContext(ccr, nullptr).fillRect(local, tint);
        cairo_destroy(ccr);
        backdrops_.storeComposed(effectView, key, composed);
        composed = backdrops_.composed(effectView, key);
        if (!composed) return;
    }
    double x = bounds.minX();
    double y = bounds.maxY();
    cairo_user_to_device(cr, &x, &y);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    x = std::round(x);
    y = std::round(y);
    cairo_set_source_surface(cr, composed, x, y);
    cairo_rectangle(cr, x, y, width, height);
    cairo_fill(cr);
    cairo_restore(cr);
}

void Painter::drawBlurred(cairo_t* cr, cairo_surface_t* blurred, const Rect& bounds) {
    const int smallWidth = cairo_image_surface_get_width(blurred);
    const int smallHeight = cairo_image_surface_get_height(blurred);
    cairo_save(cr);
    cairo_rectangle(cr, bounds.minX(), bounds.minY(), bounds.width(), bounds.height());
    cairo_clip(cr);
    cairo_translate(cr, bounds.minX(), bounds.maxY());
    cairo_scale(cr, bounds.width() / smallWidth, -bounds.height() / smallHeight);
    cairo_set_source_surface(cr, blurred, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_restore(cr);
}

}  // namespace platform
