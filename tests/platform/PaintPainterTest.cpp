#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/Image.h"
#include "platform/paint/GraphicsContext.h"
#include "platform/paint/Painter.h"
#include "platform/paint/ViewDrawing.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/AnimationContext.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"
#include "platform/ui/VisualEffectView.h"
#include "platform/ui/Window.h"

namespace {

using namespace platform;

struct Rgba {
    int r, g, b, a;
};

// A window of known size over a black background, and pixel reads in the bitmap's own terms:
// column x from the left, row y from the top.
class PaintPainterTest : public ::testing::Test {
protected:
    static constexpr double kWidth = 200;
    static constexpr double kHeight = 120;

    void SetUp() override {
        Clock::useManual();
        RunLoop::main().resetForTesting();
        window = std::make_shared<Window>(Rect{0, 0, kWidth, kHeight}, windowstyle::kBorderless);
        window->setBackgroundColor(Color::black());
    }
    void TearDown() override { RunLoop::main().resetForTesting(); }

    std::shared_ptr<View> addBox(const Rect& frame, Color color, View* parent = nullptr) {
        auto box = std::make_shared<View>(frame);
        box->setWantsLayer(true);
        box->layer()->setBackgroundColor(color);
        (parent ? *parent : *window->contentView()).addSubview(box);
        return box;
    }

    void render() {
        surface = painter.renderWindow(*window);
        ASSERT_TRUE(surface);
        cairo_surface_flush(surface.get());
    }

    Rgba at(int x, int y) const {
        const auto* row = cairo_image_surface_get_data(surface.get()) +
                          static_cast<ptrdiff_t>(y) * cairo_image_surface_get_stride(surface.get());
        const uint32_t p = reinterpret_cast<const uint32_t*>(row)[x];
        return {int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff), int(p >> 24)};
    }
    // A pixel by the toolkit's coordinates (y upwards from the window's bottom).
    Rgba atPoint(double x, double y) const {
        return at(static_cast<int>(x), static_cast<int>(kHeight - 1 - std::floor(y)));
    }
    // Whether any pixel in the rows and columns given (bitmap terms) is brighter than `level`.
    bool anyBrighter(int x0, int y0, int x1, int y1, int level) const {
        for (int y = std::max(y0, 0); y < std::min(y1, static_cast<int>(kHeight)); ++y) {
            for (int x = std::max(x0, 0); x < std::min(x1, static_cast<int>(kWidth)); ++x) {
                if (at(x, y).r > level) return true;
            }
        }
        return false;
    }

    Painter painter;
    std::shared_ptr<Window> window;
    SurfacePtr surface;
};

MATCHER_P4(IsRgba, r, g, b, tolerance, "") {
    return std::abs(arg.r - r) <= tolerance && std::abs(arg.g - g) <= tolerance && std::abs(arg.b - b) <= tolerance;
}

TEST_F(PaintPainterTest, BackgroundColoursLandWhereTheFramesSayWithYUpwards) {
    auto red = addBox({10, 10, 40, 20}, Color::rgb(1, 0, 0));
    addBox({5, 5, 10, 10}, Color::rgb(0, 0, 1), red.get());  // in red's coordinates
    render();

    ASSERT_EQ(cairo_image_surface_get_width(surface.get()), 200);
    ASSERT_EQ(cairo_image_surface_get_height(surface.get()), 120);
    EXPECT_THAT(atPoint(45, 25), IsRgba(255, 0, 0, 0));
    EXPECT_THAT(atPoint(20, 20), IsRgba(0, 0, 255, 0));
    // A box near the window's bottom is drawn in the bitmap's last rows.
    EXPECT_THAT(at(12, 105), IsRgba(255, 0, 0, 0));
    EXPECT_THAT(at(12, 20), IsRgba(0, 0, 0, 0));
    EXPECT_THAT(atPoint(60, 25), IsRgba(0, 0, 0, 0));
}

TEST_F(PaintPainterTest, CornerRadiusRoundsTheFillAndMasksToBoundsClipsSubviews) {
    auto rounded = addBox({0, 0, 80, 80}, Color::rgb(0, 1, 0));
    rounded->layer()->setCornerRadius(30);
    auto masked = addBox({100, 0, 80, 80}, Color::clear());
    masked->layer()->setCornerRadius(30);
    masked->layer()->setMasksToBounds(true);
    addBox({0, 0, 80, 80}, Color::rgb(0, 0, 1), masked.get());
    auto unmasked = addBox({100, 90, 20, 20}, Color::clear());
    unmasked->layer()->setCornerRadius(10);
    addBox({-5, -5, 30, 30}, Color::rgb(1, 1, 1), unmasked.get());
    render();

    EXPECT_THAT(atPoint(2, 2), IsRgba(0, 0, 0, 0));      // cut corner
    EXPECT_THAT(atPoint(40, 40), IsRgba(0, 255, 0, 0));  // centre
    EXPECT_THAT(atPoint(40, 1), IsRgba(0, 255, 0, 0));   // middle of an edge is not cut
    EXPECT_THAT(atPoint(102, 2), IsRgba(0, 0, 0, 0));    // the child's corner is clipped away
    EXPECT_THAT(atPoint(140, 40), IsRgba(0, 0, 255, 0));
    EXPECT_THAT(atPoint(97, 87), IsRgba(255, 255, 255, 0));  // no mask: the child spills out
}

TEST_F(PaintPainterTest, OpacityAndHiddenViewsApplyToTheWholeSubtree) {
    auto half = addBox({0, 0, 50, 50}, Color::rgb(1, 1, 1));
    half->setAlpha(0.5);
    addBox({10, 10, 20, 20}, Color::rgb(1, 1, 1), half.get());  // overlaps its parent: one picture fades
    auto hidden = addBox({100, 0, 50, 50}, Color::rgb(1, 1, 1));
    hidden->setHidden(true);
    auto plainParent = std::make_shared<View>(Rect{160, 0, 40, 40});
    plainParent->setHidden(true);
    window->contentView()->addSubview(plainParent);
    addBox({0, 0, 40, 40}, Color::rgb(1, 1, 1), plainParent.get());
    render();

    EXPECT_THAT(atPoint(5, 5), IsRgba(128, 128, 128, 2));
    EXPECT_THAT(atPoint(20, 20), IsRgba(128, 128, 128, 2));
    EXPECT_THAT(atPoint(120, 20), IsRgba(0, 0, 0, 0));
    EXPECT_THAT(atPoint(180, 20), IsRgba(0, 0, 0, 0));
}

TEST_F(PaintPainterTest, LayerTransformScalesAboutTheCentreAndPresentationFollowsTheClock) {
    auto grown = addBox({50, 20, 100, 80}, Color::rgb(1, 0, 0));
    grown->layer()->setTransform(Transform::scale(1.05, 1.05, Point{50, 40}));
    render();
    // 1.05 about the centre grows each side by 2.5 and 2 points.
    EXPECT_THAT(atPoint(48, 60), IsRgba(255, 0, 0, 0));
    EXPECT_THAT(atPoint(100, 21.5 - 2.5), IsRgba(255, 0, 0, 0));
    EXPECT_THAT(atPoint(46, 60), IsRgba(0, 0, 0, 0));

    BasicAnimation fade("opacity");
    fade.fromValue = 0.0;
    fade.toValue = 1.0;
    fade.duration = 1.0;
    grown->layer()->setTransform(Transform::identity());
    grown->layer()->addAnimation(fade, "fade");
    RunLoop::main().advance(0.5);
    render();
    EXPECT_THAT(atPoint(100, 60), IsRgba(128, 0, 0, 3));
    RunLoop::main().advance(0.6);
    render();
    EXPECT_THAT(atPoint(100, 60), IsRgba(255, 0, 0, 0));
}

TEST_F(PaintPainterTest, BordersAndShadowsAreDrawn) {
    auto bordered = addBox({20, 20, 60, 60}, Color::clear());
    bordered->layer()->setBorderWidth(4);
    bordered->layer()->setBorderColor(Color::rgb(1, 1, 0));
    auto shadowed = addBox({120, 40, 40, 40}, Color::rgb(1, 1, 1));
    shadowed->layer()->setShadowColor(Color::rgb(1, 0, 0));
    shadowed->layer()->setShadowOpacity(1);
    shadowed->layer()->setShadowRadius(6);
    shadowed->layer()->setShadowOffset({0, -10});
    render();

    EXPECT_THAT(atPoint(22, 50), IsRgba(255, 255, 0, 0));
    EXPECT_THAT(atPoint(50, 50), IsRgba(0, 0, 0, 0));
    // Below the box the red shadow shows and fades out with distance.
    const Rgba near = atPoint(140, 36);
    const Rgba far = atPoint(140, 22);
    EXPECT_GT(near.r, 100);
    EXPECT_LT(far.r, near.r);
    EXPECT_THAT(atPoint(140, 5), IsRgba(0, 0, 0, 0));

    // The same shape with another colour at half the strength is not the shadow drawn before.
    shadowed->layer()->setShadowColor(Color::rgb(0, 0, 1));
    shadowed->layer()->setShadowOpacity(0.5);
    render();
    const Rgba blue = atPoint(140, 36);
    EXPECT_EQ(blue.r, 0);
    EXPECT_NEAR(blue.b, near.r / 2, 2);
}

class SquareDelegate : public LayerDelegate {
public:
    void drawLayer(const Layer& layer, GraphicsContext& context) override {
        ++calls;
        context.fillRect(Rect{0, 0, layer.bounds().size.width / 2, layer.bounds().size.height}, Color::rgb(0, 1, 0));
    }
    int calls = 0;
};

TEST_F(PaintPainterTest, ContentsImagesAndDelegatesDrawIntoTheLayerBoundsUpright) {
    // A 2 x 2 image: top row red, bottom row blue (rows run top to bottom).
    std::vector<uint8_t> pixels = {255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255};
    auto image = std::make_shared<const Image>(2, 2, pixels, Size{2, 2});
    auto withImage = addBox({10, 10, 60, 60}, Color::clear());
    withImage->layer()->setContents(image);

    auto delegate = std::make_shared<SquareDelegate>();
    auto drawn = addBox({100, 10, 60, 60}, Color::clear());
    auto sublayer = Layer::create();
    sublayer->setFrame({10, 10, 40, 40});
    sublayer->setDelegate(delegate);
    sublayer->setNeedsDisplay();
    drawn->layer()->addSublayer(sublayer);
    render();

    EXPECT_THAT(atPoint(40, 65), IsRgba(255, 0, 0, 0));
    EXPECT_THAT(atPoint(40, 15), IsRgba(0, 0, 255, 0));
    EXPECT_THAT(atPoint(115, 40), IsRgba(0, 255, 0, 0));
    EXPECT_THAT(atPoint(145, 40), IsRgba(0, 0, 0, 0));
    EXPECT_EQ(delegate->calls, 1);
    EXPECT_FALSE(sublayer->needsDisplay());
}

// A kind of view the painter knows nothing of: it fills the lower half of its bounds and notes
// what it was handed.
class LowerHalfView : public View {
public:
    using View::View;
    void drawContent(ViewDrawing& drawing, const Rect& bounds) override {
        ++calls;
        layouts = &drawing.textLayouts();
        images = &drawing.images();
        GraphicsContext(drawing.cairo(), &drawing.images())
            .fillRect({bounds.minX(), bounds.minY(), bounds.width(), bounds.height() / 2}, Color::rgb(0, 1, 0));
    }
    int calls = 0;
    TextLayoutCache* layouts = nullptr;
    SurfaceCache* images = nullptr;
};

TEST_F(PaintPainterTest, AViewOfItsOwnKindDrawsItselfWithThePaintersCachesBetweenItsLayerAndSubviews) {
    auto view = std::make_shared<LowerHalfView>(Rect{20, 20, 80, 60});
    view->setWantsLayer(true);
    view->layer()->setBackgroundColor(Color::rgb(1, 0, 0));
    window->contentView()->addSubview(view);
    addBox({50, 0, 30, 60}, Color::rgb(0, 0, 1), view.get());
    auto hidden = std::make_shared<LowerHalfView>(Rect{120, 20, 60, 60});
    hidden->setHidden(true);
    window->contentView()->addSubview(hidden);
    render();

    // Over its layer's background, with y upwards: the lower half green, the upper half red.
    EXPECT_THAT(atPoint(30, 30), IsRgba(0, 255, 0, 0));
    EXPECT_THAT(atPoint(30, 70), IsRgba(255, 0, 0, 0));
    // Under its subview.
    EXPECT_THAT(atPoint(80, 30), IsRgba(0, 0, 255, 0));
    EXPECT_EQ(view->calls, 1);
    EXPECT_EQ(view->layouts, &painter.textLayouts());
    EXPECT_EQ(view->images, &painter.images());
    EXPECT_EQ(hidden->calls, 0);
}

TEST_F(PaintPainterTest, DelegateDrawingFollowsBoundsThatAreStillAnimating) {
    // The icon layer of a tile shrinking into a folder preview: model bounds already at the end
    // size, the presentation halfway there.
    auto delegate = std::make_shared<SquareDelegate>();
    auto host = addBox({0, 0, 100, 100}, Color::clear());
    auto icon = Layer::create();
    icon->setBounds({0, 0, 40, 40});
    icon->setPosition({40, 40});
    icon->setDelegate(delegate);
    host->layer()->addSublayer(icon);
    BasicAnimation shrink("bounds");
    shrink.fromValue = Rect{0, 0, 80, 80};
    shrink.toValue = Rect{0, 0, 40, 40};
    shrink.duration = 1.0;
    icon->addAnimation(shrink, "bounds");
    RunLoop::main().advance(0.5);
    render();

    // On screen the layer is 60 x 60 about (40, 40); its left half is green from top to bottom.
    EXPECT_THAT(atPoint(35, 65), IsRgba(0, 255, 0, 0));
    EXPECT_THAT(atPoint(12, 12), IsRgba(0, 255, 0, 0));
    EXPECT_THAT(atPoint(45, 40), IsRgba(0, 0, 0, 0));
    EXPECT_THAT(atPoint(8, 40), IsRgba(0, 0, 0, 0));
}

TEST_F(PaintPainterTest, LabelInkStaysInsideItsFrameAndKeepsToItsLineLimit) {
    auto label = std::make_shared<Label>("Calculator", Rect{20, 60, 160, 30});
    label->setTextColor(Color::whiteColor());
    label->setFont(Font::system(11));
    label->setAlignment(HorizontalAlignment::Center);
    window->contentView()->addSubview(label);

    auto wrapping = std::make_shared<Label>(
        "A very long application name that goes on and on over many lines of text", Rect{20, 0, 60, 58});
    wrapping->setTextColor(Color::whiteColor());
    wrapping->setFont(Font::system(11));
    wrapping->setLineBreakMode(LineBreakMode::WordWrapping);
    wrapping->setMaximumNumberOfLines(2);
    window->contentView()->addSubview(wrapping);
    render();

    // The label's frame is rows 30..60 in the bitmap; its text hangs from the top and is centred.
    EXPECT_TRUE(anyBrighter(20, 30, 180, 60, 128));
    EXPECT_FALSE(anyBrighter(0, 0, 200, 30, 40));
    EXPECT_FALSE(anyBrighter(0, 30, 60, 60, 40));   // centred: nothing at the far left
    EXPECT_FALSE(anyBrighter(140, 30, 200, 60, 40));

    // Wrapped to two lines of ~13 points: ink in the top two lines of the 58-point box, none below.
    EXPECT_TRUE(anyBrighter(20, 62, 80, 75, 128));
    EXPECT_TRUE(anyBrighter(20, 75, 80, 90, 128));
    EXPECT_FALSE(anyBrighter(0, 92, 200, 120, 40));
    EXPECT_FALSE(anyBrighter(82, 62, 200, 120, 40));
}

TEST_F(PaintPainterTest, ChineseLabelsFindAFontWithTheirGlyphs) {
    TextLayoutCache layouts;
    TextStyle style;
    style.pointSize = 11;
    PangoLayout* layout = layouts.layout("系统设置", style, 100);
    EXPECT_EQ(pango_layout_get_unknown_glyphs_count(layout), 0);
    // The same request is served from the cache.
    EXPECT_EQ(layouts.layout("系统设置", style, 100), layout);
    EXPECT_NE(layouts.layout("系统设置", style, 80), layout);

    auto label = std::make_shared<Label>("系统设置", Rect{0, 60, 200, 30});
    label->setTextColor(Color::whiteColor());
    label->setFont(Font::system(11));
    window->contentView()->addSubview(label);
    render();
    EXPECT_TRUE(anyBrighter(0, 30, 200, 60, 128));
}

TEST_F(PaintPainterTest, ChineseAndLatinNamesInOneRowShareTheirBaseline) {
    // Two tile names side by side: the taller line of the Chinese fallback font must not push the
    // Chinese name below its neighbour.
    for (auto [text, x] : {std::pair{"Mail", 0.0}, {"记账本", 100.0}}) {
        auto label = std::make_shared<Label>(text, Rect{x, 60, 100, 34});
        label->setTextColor(Color::whiteColor());
        label->setFont(Font::system(11));
        label->setAlignment(HorizontalAlignment::Center);
        window->contentView()->addSubview(label);
    }
    render();
    auto lowestInk = [&](int x0, int x1) {
        for (int y = 59; y >= 26; --y) {
            if (anyBrighter(x0, y, x1, y + 1, 128)) return y;
        }
        return -1;
    };
    const int latin = lowestInk(0, 100);
    const int chinese = lowestInk(100, 200);
    ASSERT_GT(latin, 0);
    ASSERT_GT(chinese, 0);
    EXPECT_LE(std::abs(chinese - latin), 1) << "Latin ends on row " << latin << ", Chinese on row " << chinese;
}

TEST_F(PaintPainterTest, BlurBehindAnEffectViewIsSmoothAndComputedOncePerBackdrop) {
    // Wallpaper: white left half, black right half.
    std::vector<uint8_t> pixels = {255, 255, 255, 255, 0, 0, 0, 255};
    auto wallpaper = std::make_shared<const Image>(2, 1, pixels, Size{2, 1});
    auto imageView = std::make_shared<ImageView>(Rect{0, 0, kWidth, kHeight});
    imageView->setImageScaling(ImageScaling::AxesIndependently);
    imageView->setImage(wallpaper);
    window->contentView()->addSubview(imageView);
    render();
    // Without the blur the wallpaper is stretched with filtering only across the middle pixels.
    EXPECT_THAT(atPoint(40, 60), IsRgba(255, 255, 255, 0));

    auto effect = std::make_shared<VisualEffectView>(Rect{0, 0, kWidth, kHeight});
    effect->setMaterial(VisualEffectView::Material::Popover);
    window->contentView()->addSubview(effect);
    render();

    int previous = 256;
    int steepest = 0;
    for (int x = 0; x < static_cast<int>(kWidth); ++x) {
        const int value = at(x, 60).r;
        EXPECT_LE(value, previous + 1) << "x = " << x;
        if (previous != 256) steepest = std::max(steepest, previous - value);
        previous = value;
    }
    EXPECT_LT(steepest, 12);
    EXPECT_GT(at(110, 60).r, at(150, 60).r + 20);  // the light spills over the edge

    render();
    render();
    EXPECT_EQ(painter.backdrops().computedCount(), 1u);

    auto other = std::make_shared<const Image>(Image::filled(4, 4, Color::rgb(0, 0, 1)));
    imageView->setImage(other);
    render();
    EXPECT_EQ(painter.backdrops().computedCount(), 2u);
    EXPECT_GT(atPoint(30, 60).b, atPoint(30, 60).r + 50);
}

TEST_F(PaintPainterTest, BrokenGeometryIsSkippedWithoutSpoilingTheFrame) {
    auto squashed = addBox({0, 0, 50, 50}, Color::rgb(1, 0, 0));
    squashed->layer()->setTransform(Transform::scale(0, 1));
    auto nan = addBox({0, 0, 50, 50}, Color::rgb(1, 0, 0));
    nan->layer()->setPosition({std::nan(""), 0});
    auto shadowed = addBox({0, 60, 50, 50}, Color::rgb(1, 0, 0));
    shadowed->layer()->setShadowOpacity(1);
    shadowed->layer()->setShadowRadius(std::nan(""));
    auto huge = addBox({0, 0, 1e12, 1e12}, Color::clear());
    huge->layer()->setShadowOpacity(1);
    huge->layer()->setShadowRadius(1e9);
    auto garbled = std::make_shared<Label>("bad \xff\xfe utf-8 \xe4\xb8", Rect{60, 60, 100, 30});
    garbled->setFont(Font::system(std::nan("")));
    garbled->setTextColor(Color::whiteColor());
    window->contentView()->addSubview(garbled);
    addBox({100, 0, 50, 50}, Color::rgb(0, 1, 0));
    render();
    EXPECT_THAT(atPoint(20, 80), IsRgba(255, 0, 0, 0));  // drawn, only without its shadow
    EXPECT_TRUE(anyBrighter(60, 30, 160, 60, 128));
    EXPECT_THAT(atPoint(20, 20), IsRgba(0, 0, 0, 0));
    EXPECT_THAT(atPoint(120, 20), IsRgba(0, 255, 0, 0));
}

TEST_F(PaintPainterTest, WindowAlphaAndSizeShapeTheSnapshot) {
    addBox({0, 0, 200, 120}, Color::rgb(1, 1, 1));
    window->setAlpha(0);
    render();
    EXPECT_EQ(at(100, 60).a, 0);
    window->setAlpha(1);
    surface = painter.renderWindow(*window, 2);
    ASSERT_TRUE(surface);
    EXPECT_EQ(cairo_image_surface_get_width(surface.get()), 400);
    EXPECT_EQ(cairo_image_surface_get_height(surface.get()), 240);

    // Clear pixels of an opaque window show black; a window that is not opaque stays see-through.
    window->contentView()->subviews().front()->setHidden(true);
    window->setBackgroundColor(Color::clear());
    render();
    EXPECT_EQ(at(100, 60).a, 255);
    EXPECT_THAT(at(100, 60), IsRgba(0, 0, 0, 0));
    window->setOpaque(false);
    render();
    EXPECT_EQ(at(100, 60).a, 0);

    auto empty = std::make_shared<Window>(Rect{0, 0, 0, 10}, windowstyle::kBorderless);
    EXPECT_FALSE(painter.renderWindow(*empty));
}

// A display's frame, drawn into a buffer that still holds an older one, is the window laid over the
// desktop (or over nothing) as if drawn apart and composed: for opaque and see-through windows, at
// every stage of a fade, over a picture and over black.
TEST_F(PaintPainterTest, DisplayFramesAreTheWindowLaidOverWhatLiesBelow) {
    window->setBackgroundColor(Color::clear());
    addBox({20, 20, 100, 60}, Color::rgb(1, 0.5, 0, 0.8));
    addBox({60, 40, 120, 60}, Color::rgb(0, 0.6, 1));
    SurfacePtr desktop(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 120));
    cairo_t* paint = cairo_create(desktop.get());
    cairo_set_source_rgb(paint, 0.2, 0.8, 0.3);
    cairo_paint(paint);
    cairo_destroy(paint);
    SurfacePtr buffer(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 120));

    for (bool opaque : {true, false}) {
        for (bool overDesktop : {true, false}) {
            for (bool withPicture : {true, false}) {
                for (double alpha : {0.0, 0.4, 1.0}) {
                    window->setOpaque(opaque);
                    window->setAlpha(alpha);
                    // What the buffer held before: a frame of something else.
                    cairo_t* stale = cairo_create(buffer.get());
                    cairo_set_source_rgba(stale, 1, 0, 1, 0.5);
                    cairo_set_operator(stale, CAIRO_OPERATOR_SOURCE);
                    cairo_paint(stale);
                    cairo_destroy(stale);
                    cairo_t* cr = cairo_create(buffer.get());
                    cairo_surface_t* below = withPicture ? desktop.get() : nullptr;
                    painter.paintWindowOnDisplay(cr, *window, 1, overDesktop, below);
                    cairo_destroy(cr);

                    // The same composed the plain way.
                    SurfacePtr expected(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 120));
                    cairo_t* ecr = cairo_create(expected.get());
                    if (overDesktop) {
                        if (below) cairo_set_source_surface(ecr, below, 0, 0);
                        else cairo_set_source_rgb(ecr, 0, 0, 0);
                        cairo_paint(ecr);
                    }
                    SurfacePtr alone = painter.renderWindow(*window);
                    cairo_set_source_surface(ecr, alone.get(), 0, 0);
                    cairo_paint(ecr);
                    cairo_destroy(ecr);

                    cairo_surface_flush(buffer.get());
                    cairo_surface_flush(expected.get());
                    int worst = 0;
                    for (int y = 0; y < 120; y += 3) {
                        const auto* got = reinterpret_cast<const uint32_t*>(
                            cairo_image_surface_get_data(buffer.get()) + y * cairo_image_surface_get_stride(buffer.get()));
                        const auto* want = reinterpret_cast<const uint32_t*>(
                            cairo_image_surface_get_data(expected.get()) + y * cairo_image_surface_get_stride(expected.get()));
                        for (int x = 0; x < 200; x += 3) {
                            for (int shift : {0, 8, 16, 24}) {
                                worst = std::max(worst, std::abs(int((got[x] >> shift) & 0xff) - int((want[x] >> shift) & 0xff)));
                            }
                        }
                    }
                    EXPECT_LE(worst, 2) << "opaque " << opaque << " over the desktop " << overDesktop << " picture "
                                        << withPicture << " alpha " << alpha;
                }
            }
        }
    }
}

}  // namespace

namespace {

using namespace platform;

// Pages side by side in a container, as a paged grid lays them out: the container names the boxes
// of the pages a rectangle touches, and counts how often it was asked.
class PaintPagedContainerTest : public PaintPainterTest {
protected:
    static constexpr int kPages = 50;

    void SetUp() override {
        PaintPainterTest::SetUp();
        pages = std::make_shared<View>(Rect{0, 0, kWidth * kPages, kHeight});
        pages->setWantsLayer(true);
        window->contentView()->addSubview(pages);
        for (int p = 0; p < kPages; ++p) {
            boxes.push_back(addBox({p * kWidth + 10, 10, 60, 60}, Color::rgb(1, 0, 0), pages.get()));
        }
        pages->setSubviewsInRect([this](const Rect& rect) -> std::optional<std::vector<ViewRef>> {
            ++asked;
            std::vector<ViewRef> shown;
            for (int p = std::max(0, int(rect.minX() / kWidth)); p < std::min(kPages, int(rect.maxX() / kWidth) + 1); ++p) {
                shown.push_back(boxes[p]);
                shown.insert(shown.end(), extra.begin(), extra.end());
            }
            return shown;
        });
    }

    std::shared_ptr<View> pages;
    std::vector<ViewRef> boxes;
    std::vector<ViewRef> extra;
    int asked = 0;
};

TEST_F(PaintPagedContainerTest, OnlyTheSubviewsAContainerNamesAreDrawnInTheirOrder) {
    // Page 3 on screen: its box shows, in red, and a box on page 3 the container does not name is
    // left out, as one off screen would be.
    pages->setFrameOrigin({-3 * kWidth, 0});
    auto unnamed = addBox({3 * kWidth + 100, 10, 60, 60}, Color::rgb(0, 0, 1), pages.get());
    render();
    EXPECT_EQ(asked, 1);
    EXPECT_THAT(atPoint(40, 40), IsRgba(255, 0, 0, 0));
    EXPECT_THAT(atPoint(130, 40), IsRgba(0, 0, 0, 0));

    // Named out of order, overlapping boxes still stack as the subviews do: the later one in front,
    // unless a z position says otherwise. A view that has left the container is not drawn.
    auto back = addBox({3 * kWidth + 20, 20, 40, 40}, Color::rgb(0, 1, 0), pages.get());
    auto front = addBox({3 * kWidth + 20, 20, 40, 40}, Color::rgb(0, 0, 1), pages.get());
    auto gone = addBox({3 * kWidth + 140, 20, 40, 40}, Color::white(1), pages.get());
    extra = {front, gone, back};
    gone->removeFromSuperview();
    render();
    EXPECT_THAT(atPoint(40, 40), IsRgba(0, 0, 255, 0));
    EXPECT_THAT(atPoint(160, 40), IsRgba(0, 0, 0, 0));
    back->layer()->setZPosition(1);
    render();
    EXPECT_THAT(atPoint(40, 40), IsRgba(0, 255, 0, 0));

    // A container that cannot say draws every subview.
    pages->setSubviewsInRect([](const Rect&) { return std::nullopt; });
    render();
    EXPECT_THAT(atPoint(130, 40), IsRgba(0, 0, 255, 0));
}

TEST_F(PaintPagedContainerTest, WhetherAWindowAnimatesFollowsItsTreeWithoutAWalk) {
    EXPECT_FALSE(Painter::windowAnimates(*window));
    BasicAnimation fade("opacity");
    fade.fromValue = 0.0;
    fade.toValue = 1.0;
    fade.duration = 1.0;
    // A layer deep in the tree, a sublayer of it, and a view without a layer all count.
    boxes[40]->layer()->addAnimation(fade, "fade");
    EXPECT_TRUE(Painter::windowAnimates(*window));
    RunLoop::main().advance(1.1);
    EXPECT_FALSE(Painter::windowAnimates(*window));

    auto sublayer = Layer::create();
    boxes[7]->layer()->addSublayer(sublayer);
    sublayer->addAnimation(fade, "fade");
    EXPECT_TRUE(Painter::windowAnimates(*window));
    sublayer->removeFromSuperlayer();
    EXPECT_FALSE(Painter::windowAnimates(*window));
    boxes[7]->layer()->addSublayer(sublayer);
    EXPECT_TRUE(Painter::windowAnimates(*window));
    sublayer->removeAllAnimations();
    EXPECT_FALSE(Painter::windowAnimates(*window));

    // A subtree that animates moves its count with it: out of the window and back.
    boxes[3]->layer()->addAnimation(fade, "fade");
    boxes[3]->removeFromSuperview();
    EXPECT_FALSE(Painter::windowAnimates(*window));
    EXPECT_TRUE(boxes[3]->subtreeAnimates());
    pages->addSubview(boxes[3]);
    EXPECT_TRUE(Painter::windowAnimates(*window));
    boxes[3]->setWantsLayer(false);
    EXPECT_FALSE(Painter::windowAnimates(*window));

    auto plain = std::make_shared<View>(Rect{0, 0, 10, 10});
    boxes[5]->addSubview(plain);
    {
        AnimationContext::runAnimationGroup([&](AnimationContext& context) {
            context.setDuration(0.5);
            plain->animator().setAlpha(0.5);
        });
    }
    EXPECT_TRUE(Painter::windowAnimates(*window));
    RunLoop::main().advance(0.6);
    EXPECT_FALSE(Painter::windowAnimates(*window));
}

// Counts its layout passes.
class CountingView : public View {
public:
    using View::View;
    void layout() override {
        ++passes;
        if (onLayout) onLayout();
    }
    int passes = 0;
    std::function<void()> onLayout;
};

TEST_F(PaintPagedContainerTest, LayoutGoesOnlyWhereAViewAsksForItAndOnlyToPagesShown) {
    auto deep = std::make_shared<CountingView>(Rect{0, 0, 10, 10});
    auto other = std::make_shared<CountingView>(Rect{0, 0, 10, 10});
    boxes[0]->addSubview(deep);
    boxes[1]->addSubview(other);
    render();
    EXPECT_EQ(deep->passes, 1);
    EXPECT_EQ(other->passes, 1);
    render();
    EXPECT_EQ(deep->passes, 1) << "a view that did not ask is not laid out again";
    deep->setNeedsLayout();
    render();
    EXPECT_EQ(deep->passes, 2);
    EXPECT_EQ(other->passes, 1);
    // A change of size asks for layout; so does a view added with that need.
    other->setFrameSize({20, 20});
    auto added = std::make_shared<CountingView>(Rect{0, 0, 10, 10});
    auto holder = std::make_shared<View>(Rect{0, 0, 10, 10});
    holder->addSubview(added);
    boxes[0]->addSubview(holder);
    render();
    EXPECT_EQ(other->passes, 2);
    EXPECT_EQ(added->passes, 1);

    // Views on pages off screen wait until their page shows.
    auto later = std::make_shared<CountingView>(Rect{0, 0, 10, 10});
    auto never = std::make_shared<CountingView>(Rect{0, 0, 10, 10});
    boxes[30]->addSubview(later);
    boxes[40]->addSubview(never);
    render();
    render();
    EXPECT_EQ(later->passes, 0);
    EXPECT_EQ(never->passes, 0);

    // Its page on screen, the view is laid out before it is drawn: a box it places shows at once.
    auto placed = std::make_shared<View>(Rect{0, 0, 10, 10});
    placed->setWantsLayer(true);
    placed->layer()->setBackgroundColor(Color::rgb(0, 1, 0));
    later->addSubview(placed);
    later->onLayout = [&] { placed->setFrameOrigin({30, 30}); };
    pages->setFrameOrigin({-30 * kWidth, 0});
    render();
    EXPECT_EQ(later->passes, 1);
    EXPECT_THAT(atPoint(45, 45), IsRgba(0, 255, 0, 0));
    render();
    EXPECT_EQ(later->passes, 1);
    EXPECT_EQ(never->passes, 0);

    // A whole layout still reaches what no frame has drawn.
    window->contentView()->layoutSubtreeIfNeeded();
    EXPECT_EQ(never->passes, 1);
    never->setNeedsLayout();
    window->contentView()->layoutSubtreeIfNeeded();
    EXPECT_EQ(never->passes, 2);
}

}  // namespace
