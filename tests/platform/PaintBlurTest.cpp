/*
 * Tests the blur over cairo ARGB32 image surfaces. blurImageSurface blurs a surface in place,
 * while makeBlurredCopy returns a new surface that is smaller and blurred. A hard white-to-black
 * step must become a monotone ramp near mid-grey at the edge. A uniform fill must stay exactly
 * uniform out to its borders. Pixels are read straight from surface memory, and only red is
 * checked because every test colour on the step is grey.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <cstdlib>

#include "platform/paint/Blur.h"

namespace {

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

uint32_t pixel(cairo_surface_t* s, int x, int y) {
    // Flush so that pending cairo drawing reaches the buffer before raw reads. Rows are stride
    // bytes apart, and the stride can exceed width times four.
    cairo_surface_flush(s);
    const auto* row = cairo_image_surface_get_data(s) + static_cast<ptrdiff_t>(y) * cairo_image_surface_get_stride(s);
    return reinterpret_cast<const uint32_t*>(row)[x];
}
// In a native ARGB32 word, red occupies bits 16 to 23.
int red(uint32_t p) { return (p >> 16) & 0xff; }

// Left half white, right half black: the sharpest edge a wallpaper can have.
Surface stepSurface(int width, int height) {
    Surface s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    cairo_t* cr = cairo_create(s.get());
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, 0, 0, width / 2, height);
    cairo_fill(cr);
    cairo_destroy(cr);
    return s;
}

TEST(PaintBlurTest, TurnsAStepIntoASmoothMonotoneRamp) {
    Surface s = stepSurface(200, 20);
    platform::blurImageSurface(s.get(), 8);

    // 256 marks that there is no previous column yet, so the first pixel passes the ≤ check and
    // adds no jump.
    int previous = 256;
    int largestJump = 0;
    for (int x = 0; x < 200; ++x) {
        const int value = red(pixel(s.get(), x, 10));
        EXPECT_LE(value, previous) << "at x = " << x;
        largestJump = std::max(largestJump, previous == 256 ? 0 : previous - value);
        previous = value;
    }
    // A Gaussian of deviation 8 spreads the edge over ~50 pixels; the steepest step is ~255/20.
    EXPECT_LT(largestJump, 20);
    EXPECT_EQ(red(pixel(s.get(), 5, 10)), 255);
    EXPECT_EQ(red(pixel(s.get(), 194, 10)), 0);
    // Column 100 sits exactly on the edge of a 200-wide step, so it should be about half white:
    // 128 ± 20.
    EXPECT_NEAR(red(pixel(s.get(), 100, 10)), 128, 20);
    EXPECT_GT(red(pixel(s.get(), 110, 10)), 10);
    EXPECT_LT(red(pixel(s.get(), 90, 10)), 245);
}

TEST(PaintBlurTest, KeepsAUniformImageUniformUpToItsEdges) {
    Surface s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 48));
    cairo_t* cr = cairo_create(s.get());
    cairo_set_source_rgba(cr, 0.2, 0.4, 0.6, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
    const uint32_t before = pixel(s.get(), 32, 24);

    platform::blurImageSurface(s.get(), 12);

    // Corners are checked along with the centre. Each must keep the exact original pixel, not one
    // mixed with anything beyond the image.
    for (auto [x, y] : {std::pair{0, 0}, {63, 47}, {0, 47}, {32, 24}, {63, 0}}) {
        EXPECT_EQ(pixel(s.get(), x, y), before) << x << "," << y;
    }
}

TEST(PaintBlurTest, DownscaledCopyIsSmallerAndStillBlurred) {
    Surface s = stepSurface(400, 40);
    // A 400 by 40 source comes back as 100 by 10, a quarter in each direction, so the edge at x =
    // 200 lands near x = 50.
    Surface blurred(platform::makeBlurredCopy(s.get(), 400, 40, 16, 4));
    ASSERT_TRUE(blurred);
    EXPECT_EQ(cairo_image_surface_get_width(blurred.get()), 100);
    EXPECT_EQ(cairo_image_surface_get_height(blurred.get()), 10);
    EXPECT_NEAR(red(pixel(blurred.get(), 50, 5)), 128, 25);
    EXPECT_GT(red(pixel(blurred.get(), 53, 5)), 20);

    // A zero width or a null source yields no surface at all.
    EXPECT_EQ(platform::makeBlurredCopy(s.get(), 0, 40, 16, 4), nullptr);
    EXPECT_EQ(platform::makeBlurredCopy(nullptr, 10, 10, 16, 4), nullptr);
}

TEST(PaintBlurTest, NonPositiveRadiusLeavesPixelsAlone) {
    Surface s = stepSurface(20, 4);
    // Zero and negative radii change nothing, so columns 9 and 10 stay pure white and pure black.
    platform::blurImageSurface(s.get(), 0);
    platform::blurImageSurface(s.get(), -3);
    EXPECT_EQ(red(pixel(s.get(), 9, 1)), 255);
    EXPECT_EQ(red(pixel(s.get(), 10, 1)), 0);
}

}  // namespace
