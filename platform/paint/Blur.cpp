/*
 * Blurs a premultiplied image surface in place by running three sliding-window box averages, each
 * first along every row into a scratch buffer and then along every column back into the surface.
 * boxRadii turns the deviation into the three window radii. makeBlurredCopy first paints the
 * source, stretched to fit, into a smaller ARGB32 surface and blurs that with the deviation
 * divided by the same factor.
 */
#include "platform/paint/Blur.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace platform {

namespace {

constexpr int kPasses = 3;
constexpr int kChannels = 4;

// Box sizes for `kPasses` passes whose sum approximates a Gaussian of deviation sigma
// (Kovesi's construction: n boxes of two neighbouring odd widths).
std::vector<int> boxRadii(double sigma) {
    // Worked case: sigma 2 gives an ideal width of about 4.12, so widths 3 and 5; the ideal count
    // 1.5 rounds to 2, giving radii {1, 1, 2}. Sigma 0.3 gives only width 1, so every radius is 0
    // and the blur does nothing.
    const double idealWidth = std::sqrt(12.0 * sigma * sigma / kPasses + 1.0);
    int lower = static_cast<int>(std::floor(idealWidth));
    // Widths must be odd so a window centres on its pixel.
    if (lower % 2 == 0) --lower;
    const int upper = lower + 2;
    const double idealCount =
        (12.0 * sigma * sigma - kPasses * lower * lower - 4.0 * kPasses * lower - 3.0 * kPasses) /
        (-4.0 * lower - 4.0);
    const int lowerCount = static_cast<int>(std::lround(idealCount));
    std::vector<int> radii;
    for (int i = 0; i < kPasses; ++i) radii.push_back(((i < lowerCount ? lower : upper) - 1) / 2);
    return radii;
}

// One sliding-window pass over `count` pixels that lie `step` bytes apart, from `src` into `dst`.
void boxLine(const uint8_t* src, uint8_t* dst, int count, int step, int radius) {
    // Clamped indices repeat the first and last pixel for windows that run past either end.
    const int window = 2 * radius + 1;
    int sum[kChannels] = {0, 0, 0, 0};
    auto at = [&](int i) { return src + static_cast<long>(std::clamp(i, 0, count - 1)) * step; };
    // Fills the window around pixel 0 before sliding.
    for (int i = -radius; i <= radius; ++i) {
        const uint8_t* p = at(i);
        for (int c = 0; c < kChannels; ++c) sum[c] += p[c];
    }
    for (int i = 0; i < count; ++i) {
        uint8_t* out = dst + static_cast<long>(i) * step;
        // Adding half the window rounds to the nearest value instead of down.
        for (int c = 0; c < kChannels; ++c) out[c] = static_cast<uint8_t>((sum[c] + window / 2) / window);
        const uint8_t* incoming = at(i + radius + 1);
        const uint8_t* outgoing = at(i - radius);
        // Slides the window one pixel: the next pixel enters and the oldest leaves, so each output
        // costs the same whatever the radius.
        for (int c = 0; c < kChannels; ++c) sum[c] += incoming[c] - outgoing[c];
    }
}

}  // namespace

void blurImageSurface(cairo_surface_t* surface, double radius) {
    // The negated comparison also turns away a NaN radius.
    if (!surface || !(radius > 0) || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return;
    if (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32 &&
        cairo_image_surface_get_format(surface) != CAIRO_FORMAT_RGB24) {
        return;
    }
    // Cairo needs a flush before its pixel memory is touched directly, and the mark_dirty at the
    // end after.
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    uint8_t* data = cairo_image_surface_get_data(surface);
    if (!data || width <= 0 || height <= 0) return;

    // A blur wider than the image cannot spread it any further.
    radius = std::min(radius, static_cast<double>(std::max(width, height)));
    // Same stride as the surface, so a row or column has the same offsets in both buffers.
    std::vector<uint8_t> scratch(static_cast<size_t>(stride) * height);
    for (int boxRadius : boxRadii(radius)) {
        // Radius 0 would copy the pixels unchanged, so the pass is skipped.
        if (boxRadius <= 0) continue;
        for (int y = 0; y < height; ++y) {
            boxLine(data + static_cast<long>(y) * stride, scratch.data() + static_cast<long>(y) * stride, width,
                    kChannels, boxRadius);
        }
        for (int x = 0; x < width; ++x) {
            // Columns step a whole stride between pixels, reading the row pass's output.
            boxLine(scratch.data() + x * kChannels, data + x * kChannels, height, stride, boxRadius);
        }
    }
    cairo_surface_mark_dirty(surface);
}

cairo_surface_t* makeBlurredCopy(cairo_surface_t* source, int width, int height, double radius, int downscale) {
    if (!source || width <= 0 || height <= 0) return nullptr;
    downscale = std::max(downscale, 1);
    // Rounded up: 1921 pixels at downscale 4 give 481.
    const int smallWidth = (width + downscale - 1) / downscale;
    const int smallHeight = (height + downscale - 1) / downscale;
    cairo_surface_t* small = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, smallWidth, smallHeight);
    if (cairo_surface_status(small) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(small);
        return nullptr;
    }
    // A non-image source has no pixel size to read, so it is taken to be width x height already.
    double sourceWidth = width;
    double sourceHeight = height;
    if (cairo_surface_get_type(source) == CAIRO_SURFACE_TYPE_IMAGE) {
        sourceWidth = cairo_image_surface_get_width(source);
        sourceHeight = cairo_image_surface_get_height(source);
    }
    if (sourceWidth > 0 && sourceHeight > 0) {
        cairo_t* cr = cairo_create(small);
        cairo_scale(cr, smallWidth / sourceWidth, smallHeight / sourceHeight);
        cairo_set_source_surface(cr, source, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        // Padding keeps samples at the border from mixing in transparent pixels beyond the source.
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_paint(cr);
        cairo_destroy(cr);
    }
    // The blur runs in small pixels, so radius 20 at downscale 4 becomes 5. The small surface is
    // returned even when the blur is skipped.
    blurImageSurface(small, radius / downscale);
    return small;
}

}  // namespace platform
