// The page dots as painted: a row of more dots than the screen holds is drawn where each dot view
// stands, every dot on screen dim but the current page's, with nothing between them, and a press
// on any of them asks for its page.

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "overlay/views/VNPageIndicatorView.h"
#include "platform/base/Color.h"
#include "platform/paint/GraphicsContext.h"
#include "platform/ui/Layer.h"
#include "platform/paint/Painter.h"
#include "platform/ui/Window.h"
#include "tests/overlay/SnapshotPixels.h"
#include "tests/support/ManualLoopTest.h"

using platform::Point;
using platform::Rect;

namespace {

// The window is a single 1440-point strip, so a row of 150 dots cannot fit and must be clipped at
// the edges.
constexpr double kWidth = 1440;
constexpr double kHeight = 40;

// The black background makes every pixel the indicator leaves untouched read brightness 0, which
// the gap and hidden-row checks rely on.
class VNPageIndicatorViewTest : public vntest::ManualLoopTest {
protected:
    void SetUp() override {
        ManualLoopTest::SetUp();
        window = std::make_shared<platform::Window>(Rect{0, 0, kWidth, kHeight}, platform::windowstyle::kBorderless);
        window->contentView()->setWantsLayer(true);
        window->contentView()->layer()->setBackgroundColor(platform::Color::black());
        indicator = std::make_shared<VNPageIndicatorView>(Rect{0, 0, kWidth, kHeight});
        window->contentView()->addSubview(indicator);
    }

    // Renders the whole window again on each call and keeps the surface in the member, so the
    // pixel is read from live data.
    int brightnessAt(Point at) {
        platform::Painter painter;
        surface = painter.renderWindow(*window);
        return vntest::pixelAt(surface.get(), at.x, at.y).brightness();
    }
    // The dot's frame is in indicator coordinates; converting its midpoint with a null target
    // gives window coordinates, which match the rendered surface's pixels.
    Point centreOf(int dot) const {
        const Rect frame = indicator->dotViews[dot]->frame();
        return indicator->convertPointTo({frame.midX(), frame.midY()}, nullptr);
    }

    std::shared_ptr<platform::Window> window;
    std::shared_ptr<VNPageIndicatorView> indicator;
    platform::SurfacePtr surface;
};

TEST_F(VNPageIndicatorViewTest, ARowWiderThanTheScreenIsDrawnWhereItsDotsStandTheCurrentOneBright) {
    constexpr int kPages = 150;
    // The current page is put in the middle, at the first and last pages and in between, updating
    // the same indicator each time.
    for (int current : {75, 0, 40, kPages - 1}) {
        SCOPED_TRACE(current);
        indicator->update(kPages, current);
        ASSERT_EQ(indicator->dotViews.size(), static_cast<size_t>(kPages));
        platform::Painter painter;
        surface = painter.renderWindow(*window);
        int shown = 0;
        for (int dot = 0; dot < kPages; ++dot) {
            const Point centre = centreOf(dot);
            // Dots whose centre falls outside the window are skipped, so only the part of the row
            // on screen is checked and counted.
            if (centre.x < 0 || centre.x >= kWidth) continue;
            ++shown;
            const int brightness = vntest::pixelAt(surface.get(), centre.x, centre.y).brightness();
            // On black, a dot's brightness is its alpha times 255; for example, an alpha of 0.5
            // would give 127 after truncation. The tolerance of 3 absorbs rounding in blending.
            const int expected = static_cast<int>(255 * (dot == current ? VNPageIndicatorView::kCurrentDotAlpha
                                                                         : VNPageIndicatorView::kDotAlpha));
            ASSERT_NEAR(brightness, expected, 3) << "dot " << dot;
            // Half a dot pitch right of the centre lies between this dot and the next; it must
            // stay pure black unless it falls past the right edge.
            const Point gap{centre.x + (indicator->dotSize + indicator->dotSpacing) / 2, centre.y};
            if (gap.x < kWidth) {
                ASSERT_EQ(vntest::pixelAt(surface.get(), gap.x, gap.y).brightness(), 0) << "after dot " << dot;
            }
        }
        // The width holds this many whole dot pitches; one fewer is allowed for a dot clipped at
        // an edge.
        EXPECT_GE(shown, static_cast<int>(kWidth / (indicator->dotSize + indicator->dotSpacing)) - 1);
    }
}

// A row is drawn the same whether its picture is made afresh, taken from another indicator's or
// made from one where another page was current: at rest, zoomed, shrunk and off the pixel grid.
TEST_F(VNPageIndicatorViewTest, ARowLooksTheSameHoweverItsPictureWasMade) {
    // The layer spans from -600, so the row's first dot rectangle at x = -567 lies inside the
    // bounds passed to drawLayer.
    auto layer = platform::Layer::create();
    layer->setBounds({-600, 0, 3000, kHeight});
    constexpr int kPixels = 1600;
    // The translation moves the origin to (20 + shift, 80) and the negative y scale flips the axis
    // upward. A shift of 0.37 puts every dot edge off the pixel grid.
    auto draw = [&](VNPageDotsDrawing& drawing, double scale, double shift) {
        platform::SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kPixels, 100));
        cairo_t* cr = cairo_create(surface.get());
        cairo_translate(cr, 20 + shift, 80);
        cairo_scale(cr, scale, -scale);
        platform::GraphicsContext context(cr, nullptr);
        drawing.drawLayer(*layer, context);
        cairo_destroy(cr);
        cairo_surface_flush(surface.get());
        return surface;
    };
    // Compares whole 32-bit ARGB pixels over all 100 rows. Both surfaces share format and width,
    // so stride / 4 pixels per row applies to both.
    auto differing = [&](cairo_surface_t* drawn, cairo_surface_t* expected) {
        const int stride = cairo_image_surface_get_stride(drawn);
        const auto* got = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(drawn));
        const auto* want = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(expected));
        int count = 0;
        for (int i = 0; i < stride / 4 * 100; ++i) count += got[i] != want[i];
        return count;
    };
    for (double scale : {1.0, 1.05, 2.0, 0.5, 0.3}) {
        for (double shift : {0.0, 0.37}) {
            // shown lives across the inner loop, so each setRow changes the current page of a
            // drawing that already has a picture. Forgetting shared pictures first keeps one
            // scale's pictures out of the next.
            VNPageDotsDrawing shown;
            VNPageDotsDrawing::forgetSharedPictures();
            // 40 to 41 is a one-dot change, 149 is the last page, and the final 0 jumps from the
            // last page back to the first.
            for (int current : {0, 40, 41, 149, 0}) {
                SCOPED_TRACE(testing::Message() << "scale " << scale << " shift " << shift << " current " << current);
                const VNPageDotsDrawing::Row row{150, current, Rect{-567, 16, 8, 8}, 18};
                // From the picture the indicator had for the page before, then in another indicator
                // from that one.
                shown.setRow(row);
                auto changed = draw(shown, scale, shift);
                // next is new but is set up after shown has drawn, so it can start from the
                // picture shown left behind.
                VNPageDotsDrawing next;
                next.setRow(row);
                auto taken = draw(next, scale, shift);
                // Afresh, with nothing to start from.
                VNPageDotsDrawing::forgetSharedPictures();
                VNPageDotsDrawing alone;
                alone.setRow(row);
                auto expected = draw(alone, scale, shift);
                EXPECT_EQ(differing(changed.get(), expected.get()), 0);
                EXPECT_EQ(differing(taken.get(), expected.get()), 0);
            }
        }
    }
}

TEST_F(VNPageIndicatorViewTest, APressOnADotAsksForItsPageAndNoneWithOnePage) {
    std::vector<int> asked;
    // Each page the indicator asks for is recorded in order.
    indicator->onPageSelected = [&](int page) { asked.push_back(page); };
    indicator->update(120, 3);
    for (int dot : {30, 60, 89}) {
        // centreOf gives window coordinates; converting back with a null source gives the
        // indicator-local point that selectDot expects.
        EXPECT_TRUE(indicator->selectDot(indicator->convertPointFrom(centreOf(dot), nullptr)));
    }
    EXPECT_EQ(asked, (std::vector<int>{30, 60, 89}));
    // With a single page the indicator hides and drops its dot views, so the window centre reads
    // black.
    indicator->update(1, 0);
    EXPECT_TRUE(indicator->isHidden());
    EXPECT_TRUE(indicator->dotViews.empty());
    EXPECT_EQ(brightnessAt({kWidth / 2, kHeight / 2}), 0);
}

}  // namespace
