/*
 * Draws a few named line symbols with cairo into an ARGB32 surface, then copies the pixels into an
 * RGBA Image. The surface has two pixels per point, and the strokes are drawn in a 16-unit box
 * scaled to fill it. Cairo's native-endian words are then reordered into RGBA bytes. An unknown
 * name or a side of zero or less returns null before any surface is made.
 */
#include "platform/paint/SymbolImage.h"

#include <cairo.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace platform {

namespace {

constexpr int kPixelsPerPoint = 2;

// An arc of a circle ending in an arrow head that points along the arc.
void arcWithHead(cairo_t* cr, double cx, double cy, double r, double from, double to) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, r, from, to);
    cairo_stroke(cr);
    const double ex = cx + r * std::cos(to);
    const double ey = cy + r * std::sin(to);
    // The tangent at the end, in the direction of travel.
    const double tx = -std::sin(to);
    const double ty = std::cos(to);
    // Each barb reaches back along the tangent by `head` and sideways along the radius by 0.6 *
    // head. With r = 5.5, head is 3.025 and the sideways offset is 1.815.
    const double head = r * 0.55;
    const double nx = std::cos(to);
    const double ny = std::sin(to);
    cairo_move_to(cr, ex - tx * head + nx * head * 0.6, ey - ty * head + ny * head * 0.6);
    cairo_line_to(cr, ex, ey);
    cairo_line_to(cr, ex - tx * head - nx * head * 0.6, ey - ty * head - ny * head * 0.6);
    cairo_stroke(cr);
}

}  // namespace

ImageRef drawnSymbolImage(const std::string& name, double side, Color color) {
    const bool known = name == "chevron.right" || name == "arrow.clockwise" || name == "arrow.triangle.2.circlepath";
    if (!known || side <= 0) return nullptr;
    // Rounded up to whole pixels: a side of 8.25 points gives 16.5, so 17 pixels.
    const int pixels = static_cast<int>(std::ceil(side * kPixelsPerPoint));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels, pixels);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_t* cr = cairo_create(surface);
    // Drawn in a 16 x 16 box, y downwards.
    cairo_scale(cr, pixels / 16.0, pixels / 16.0);
    cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
    cairo_set_line_width(cr, 1.8);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    if (name == "chevron.right") {
        cairo_move_to(cr, 5.5, 2.5);
        cairo_line_to(cr, 11, 8);
        cairo_line_to(cr, 5.5, 13.5);
        cairo_stroke(cr);
    } else if (name == "arrow.clockwise") {
        // The arc runs from -0.35π to 1.45π, which is 1.8π: almost a full turn, with a 0.2π gap
        // where the head sits.
        arcWithHead(cr, 8, 8.5, 5.5, -M_PI * 0.35, M_PI * 1.45);
    } else {
        // Two arcs of 0.8π each on opposite halves of the circle, each ending in its own head.
        arcWithHead(cr, 8, 8, 5.5, M_PI * 1.1, M_PI * 1.9);
        arcWithHead(cr, 8, 8, 5.5, M_PI * 0.1, M_PI * 0.9);
    }
    cairo_destroy(cr);
    // Flushed so that cairo's drawing is in the pixel data before it is read directly.
    cairo_surface_flush(surface);

    // Cairo's ARGB32 is premultiplied, native-endian 32-bit; Image wants premultiplied RGBA bytes.
    std::vector<uint8_t> rgba(static_cast<size_t>(pixels) * pixels * 4);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < pixels; ++y) {
        for (int x = 0; x < pixels; ++x) {
            uint32_t argb;
            // memcpy reads each pixel's word without casting the byte pointer. Rows are stepped by
            // cairo's stride.
            std::memcpy(&argb, data + y * stride + x * 4, 4);
            uint8_t* out = &rgba[(static_cast<size_t>(y) * pixels + x) * 4];
            out[0] = (argb >> 16) & 0xff;
            out[1] = (argb >> 8) & 0xff;
            out[2] = argb & 0xff;
            out[3] = (argb >> 24) & 0xff;
        }
    }
    cairo_surface_destroy(surface);
    // The pixel size is twice the point size `side`, so the image is treated as drawn at two
    // pixels per point.
    auto image = std::make_shared<Image>(pixels, pixels, std::move(rgba), Size{side, side});
    image->setAccessibilityDescription(name);
    return image;
}

}  // namespace platform
