#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "overlay/views/VNAppIconView.h"
#include "overlay/views/VNOverlayLaunchGuideView.h"
#include "overlay/views/VNOverlayView.h"
#include "overlay/window/VNOverlayWindow.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/paint/Painter.h"
#include "platform/paint/SnapshotDisplay.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/services/Workspace.h"
#include "platform/ui/Screen.h"
#include "tests/overlay/OverlayTestState.h"
#include "tests/overlay/SnapshotPixels.h"
#include "tests/support/AppTreeFixture.h"
#include "tests/support/Environment.h"

namespace {

using namespace platform;

constexpr int kWidth = 1440;
constexpr int kHeight = 900;
// The wallpaper: red left of this column, blue from it on.
constexpr int kWallpaperEdge = 480;

using vntest::Rgb;

// The overlay of a three-application fixture on one 1440 x 900 screen, over a two-colour
// wallpaper, shown and settled, then painted the way the headless display paints it.
class VNOverlaySnapshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        Clock::useManual();
        RunLoop::main().resetForTesting();
        Screen::setScreens({{1, Rect{0, 0, kWidth, kHeight}, 1}});
        for (const char* name : {"Alpha", "Beta", "Gamma"}) fixture.addApp(name);
        Workspace::shared().setDesktopImageURLForTesting("file://" + writeWallpaper());
    }
    void TearDown() override {
        if (window) window->closeImmediately();
        window.reset();
        RunLoop::main().advance(0.5);
        SnapshotDisplay::uninstall();
        Workspace::shared().setDesktopImageURLForTesting(std::nullopt);
        Screen::resetForTesting();
        RunLoop::main().resetForTesting();
    }

    std::string writeWallpaper() const {
        const std::string path = (fixture.dir().path() / "wallpaper.png").string();
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
        cairo_t* cr = cairo_create(s);
        cairo_set_source_rgb(cr, 0, 0, 0.8);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0.9, 0, 0);
        cairo_rectangle(cr, 0, 0, kWallpaperEdge, kHeight);
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_write_to_png(s, path.c_str());
        cairo_surface_destroy(s);
        return path;
    }

    void showAndSettle() {
        window = VNOverlayWindow::create(Screen::primaryScreen());
        ASSERT_TRUE(window);
        window->show(true);
        RunLoop::main().advance(0.6);
        ASSERT_FALSE(window->isShowAnimationInProgress);
        ASSERT_EQ(window->presentationAlpha(), 1.0);
    }

    void render() {
        surface = painter.renderWindow(*window);
        ASSERT_TRUE(surface);
        ASSERT_EQ(cairo_image_surface_get_width(surface.get()), kWidth);
        ASSERT_EQ(cairo_image_surface_get_height(surface.get()), kHeight);
        cairo_surface_flush(surface.get());
    }

    Rgb at(double x, double y) const { return vntest::pixelAt(surface.get(), x, y); }

    Rect inWindow(const View& view) const { return view.convertRectTo(view.bounds(), nullptr); }

    vntest::AppTreeFixture fixture;
    vntest::OverlayTestState state;
    std::shared_ptr<VNOverlayWindow> window;
    Painter painter;
    SurfacePtr surface;
};

TEST_F(VNOverlaySnapshotTest, ShowsTheIconInsideItsTileTheNameBelowAndTheBlurBehind) {
    showAndSettle();
    render();
    ASSERT_TRUE(window->vennicView);
    ASSERT_EQ(window->vennicView->contentViews().size(), 3u);
    auto tile = std::dynamic_pointer_cast<VNAppIconView>(window->vennicView->contentViews()[0]);
    ASSERT_TRUE(tile);
    const Rect tileFrame = inWindow(*tile);
    ASSERT_GT(tileFrame.width(), 20);

    // Somewhere well inside the tile the icon differs from the blurred wallpaper just beside it.
    const Rgb beside = at(tileFrame.maxX() + 10, tileFrame.midY());
    bool iconInk = false;
    for (double f : {0.3, 0.4, 0.5, 0.6, 0.7}) {
        const Rgb p = at(tileFrame.minX() + f * tileFrame.width(), tileFrame.minY() + f * tileFrame.height());
        iconInk |= std::abs(p.r - beside.r) + std::abs(p.g - beside.g) + std::abs(p.b - beside.b) > 60;
    }
    EXPECT_TRUE(iconInk);

    // The name: white ink in the label under the tile, none in the gap above the tile.
    const Rect label = inWindow(*tile->textlabel());
    EXPECT_LT(label.maxY(), tileFrame.minY());
    int bright = 0;
    for (double y = label.minY(); y < label.maxY(); y += 1) {
        for (double x = label.minX(); x < label.maxX(); x += 1) bright += at(x, y).brightness() > 200;
    }
    EXPECT_GT(bright, 10);

    // The blur: the wallpaper's hard edge is a gentle ramp where no tile lies.
    const double y = 200;
    int steepest = 0;
    for (int x = kWallpaperEdge - 60; x < kWallpaperEdge + 60; ++x) {
        steepest = std::max(steepest, std::abs(at(x + 1, y).r - at(x, y).r));
    }
    EXPECT_GT(at(kWallpaperEdge - 60, y).r, at(kWallpaperEdge + 60, y).r + 60);
    EXPECT_LT(steepest, 12);
}

TEST_F(VNOverlaySnapshotTest, DrawsNoPageDotsWhileThereIsOnePage) {
    showAndSettle();
    render();
    ASSERT_EQ(window->vennicView->totalPages(), 1);
    const Rect dots = inWindow(*window->vennicView->normalPageIndicator());
    // Where the dots would be, the picture is the plain blurred wallpaper of that row.
    const Rgb reference = at(kWidth - 100, dots.midY());
    for (double x = kWidth / 2.0 - 40; x < kWidth / 2.0 + 40; x += 1) {
        const Rgb p = at(x, dots.midY());
        ASSERT_LE(std::abs(p.r - reference.r) + std::abs(p.g - reference.g) + std::abs(p.b - reference.b), 6)
            << "x = " << x;
    }
}

TEST_F(VNOverlaySnapshotTest, HeadlessDisplayWritesTheOrderedInAndTheSettledPictures) {
    std::ostringstream printed;
    SnapshotDisplay& display = SnapshotDisplay::install((fixture.dir().path() / "shots").string(), &printed);
    showAndSettle();

    // Ordered in at alpha 0 (the fade has not begun), then the settled overlay.
    ASSERT_EQ(display.writtenPaths().size(), 2u);
    EXPECT_NE(printed.str().find(display.writtenPaths()[1]), std::string::npos);
    cairo_surface_t* settled = cairo_image_surface_create_from_png(display.writtenPaths()[1].c_str());
    ASSERT_EQ(cairo_surface_status(settled), CAIRO_STATUS_SUCCESS);
    const auto* pixels = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(settled));
    const int stride = cairo_image_surface_get_stride(settled) / 4;
    const uint32_t left = pixels[700 * stride + 100];
    const uint32_t right = pixels[700 * stride + 1300];
    EXPECT_EQ(left >> 24, 0xffu);
    EXPECT_GT((left >> 16) & 0xff, (right >> 16) & 0xff);  // red wallpaper on the left, blue on the right
    cairo_surface_destroy(settled);
}

// The first-show guide over the grid, once with both videos playing and once with one missing.
class VNOverlayGuideSnapshotTest : public VNOverlaySnapshotTest {
protected:
    void SetUp() override {
        VNOverlaySnapshotTest::SetUp();
        std::filesystem::copy(vntest::sourceRoot() / "resources", resources(), std::filesystem::copy_options::recursive);
        environment.set("VENNIC_RESOURCES", resources().string());
        Bundle::resetMainForTesting();
        UserDefaults::standard().removeObjectForKey(VNOverlayView::kLaunchGuideShownKey);
    }
    void TearDown() override {
        VNOverlaySnapshotTest::TearDown();
        environment.restore();
        Bundle::resetMainForTesting();
    }

    std::filesystem::path resources() const { return fixture.dir().path() / "resources"; }

    // Waits in real time for the decoder's first picture in `tile`.
    static bool waitForPicture(const VNGuideLoopVideoView& tile) {
        return RunLoop::main().runUntil([&] { return tile.playerLayer->hasFrame(); }, 10);
    }

    // Keeps the picture where a person can look at it, when a snapshot folder is named.
    void keep(const std::string& name) const {
        const char* folder = std::getenv("VENNIC_SNAPSHOT_DIR");
        if (!folder || !*folder) return;
        std::filesystem::create_directories(folder);
        cairo_surface_write_to_png(surface.get(), (std::filesystem::path(folder) / name).c_str());
    }

    // How far the pixels inside `rect` stray from its centre pixel, at most.
    int spread(const Rect& rect) const {
        const Rgb centre = at(rect.midX(), rect.midY());
        int most = 0;
        for (double y = rect.minY() + 4; y < rect.maxY() - 4; y += 7) {
            for (double x = rect.minX() + 4; x < rect.maxX() - 4; x += 7) {
                const Rgb p = at(x, y);
                most = std::max(most, std::abs(p.r - centre.r) + std::abs(p.g - centre.g) + std::abs(p.b - centre.b));
            }
        }
        return most;
    }

    vntest::ScopedEnvironment environment;
};

TEST_F(VNOverlayGuideSnapshotTest, GuideShowsBothVideosOverTheGrid) {
    showAndSettle();
    auto guide = window->vennicView->onboardingGuideView();
    ASSERT_TRUE(guide);
    ASSERT_TRUE(waitForPicture(*guide->dockVideoView));
    ASSERT_TRUE(waitForPicture(*guide->statusVideoView));
    render();
    keep("guide-open.png");

    // The panel is dark and opaque where it has no content; each tile shows a picture with structure.
    const Rect panel = inWindow(*guide);
    EXPECT_LT(at(panel.minX() + 12, panel.midY()).brightness(), 40);
    for (const auto& tile : {guide->dockVideoView, guide->statusVideoView}) {
        const Rect video = inWindow(*tile).insetBy(0, 0);
        const Rect area{video.minX(), video.minY(), video.width(), tile->playerLayer->frame().height()};
        EXPECT_GT(spread(area), 60);
    }
}

TEST_F(VNOverlayGuideSnapshotTest, MissingVideoShowsTheFallbackTextInItsTile) {
    std::filesystem::remove(resources() / "Onboarding" / "statusguide.mp4");
    showAndSettle();
    auto guide = window->vennicView->onboardingGuideView();
    ASSERT_TRUE(guide);
    ASSERT_TRUE(waitForPicture(*guide->dockVideoView));
    render();
    keep("guide-missing-video.png");

    const auto& missing = *guide->statusVideoView;
    EXPECT_FALSE(missing.fallbackLabel->isHidden());
    // Light text on the dark tile, in the top line of the video area, centred across it.
    const Rect text = inWindow(*missing.fallbackLabel);
    int bright = 0;
    for (double y = text.maxY() - 20; y < text.maxY(); y += 1) {
        for (double x = text.midX() - 60; x < text.midX() + 60; x += 1) bright += at(x, y).brightness() > 150;
    }
    EXPECT_GT(bright, 20);
}

}  // namespace
