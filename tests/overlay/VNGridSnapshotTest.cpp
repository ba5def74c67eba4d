// Pictures of the grid as the user sees it, painted the way the headless display paints them. With
// VENNIC_SNAPSHOT_DIR set, each test also writes its picture there as a PNG to look at.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "overlay/model/VNDefine.h"
#include "overlay/views/VNAppIconView.h"
#include "overlay/window/VNOverlayShell.h"
#include "overlay/views/VNLookMaker.h"
#include "overlay/views/VNOverlayView.h"
#include "overlay/window/VNOverlayWindow.h"
#include "overlay/controllers/VNPagingController.h"
#include "platform/paint/Painter.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/services/Workspace.h"
#include "platform/ui/Application.h"
#include "platform/ui/Event.h"
#include "platform/ui/Screen.h"
#include "tests/overlay/OverlayTestState.h"
#include "tests/overlay/SnapshotPixels.h"
#include "tests/support/AppTreeFixture.h"
#include "tests/support/Environment.h"

namespace {

using namespace platform;

constexpr int kWidth = 1440;
constexpr int kHeight = 900;

using vntest::Rgb;

class VNGridSnapshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        Clock::useManual();
        RunLoop::main().resetForTesting();
        Screen::setScreens({{1, Rect{0, 0, kWidth, kHeight}, 1}});
    }
    void TearDown() override {
        VNOverlayShell::install({});
        if (window) window->closeImmediately();
        window.reset();
        RunLoop::main().advance(0.5);
        catalogue.reset();
        Workspace::shared().setDesktopImageURLForTesting(std::nullopt);
        Screen::resetForTesting();
        RunLoop::main().resetForTesting();
    }

    void showAndSettle() {
        catalogue = std::make_unique<vntest::OverlayTestState>();
        // After the fresh state, which gives the workspace back its own desktop picture.
        Workspace::shared().setDesktopImageURLForTesting("file://" + (vntest::sourceRoot() / "examples/wallpaper.png").string());
        window = VNOverlayWindow::create(Screen::primaryScreen());
        ASSERT_TRUE(window);
        window->show(true);
        RunLoop::main().advance(0.6);
        ASSERT_FALSE(window->isShowAnimationInProgress);
    }
    VNOverlayView& view() { return *window->vennicView; }

    // Paints the window and, when asked for, writes the picture as `name`.png.
    void render(const std::string& name) {
        surface = painter.renderWindow(*window);
        ASSERT_TRUE(surface);
        cairo_surface_flush(surface.get());
        if (const char* dir = std::getenv("VENNIC_SNAPSHOT_DIR"); dir && *dir) {
            cairo_surface_write_to_png(surface.get(), (std::string(dir) + "/" + name + ".png").c_str());
        }
    }

    Rgb at(double x, double y) const { return vntest::pixelAt(surface.get(), x, y); }
    Rect inWindow(const View& v) const { return v.convertRectTo(v.bounds(), nullptr); }
    // How many pixels of `rect` are brighter than `level`.
    int brightPixels(const Rect& rect, int level) const {
        int count = 0;
        for (double y = rect.minY(); y < rect.maxY(); y += 1)
            for (double x = rect.minX(); x < rect.maxX(); x += 1) count += at(x, y).brightness() > level;
        return count;
    }

    vntest::AppTreeFixture fixture;
    std::unique_ptr<vntest::OverlayTestState> catalogue;
    std::shared_ptr<VNOverlayWindow> window;
    Painter painter;
    SurfacePtr surface;
};

// A shell that knows of an update.
class UpdateKnownShell : public VNOverlayShell {
public:
    bool shouldShowUpdateBadge() const override { return true; }
    void showSettingsWindow() override {}
};

TEST_F(VNGridSnapshotTest, SecondPageAfterAWheelNotchWithItsDotLit) {
    fixture.addApps(45);
    showAndSettle();
    ASSERT_EQ(view().totalPages(), 2);
    RunLoop::main().advance(1);
    view().scrollWheel(Event::scroll(0, -1, {700, 450}, window.get()));
    RunLoop::main().advance(0.4);
    ASSERT_EQ(view().currentPage(), 1);
    render("grid-second-page-after-wheel");

    // The second page's ten tiles are on screen; the first page's are not.
    const Rect first = inWindow(*view().contentViews()[35]);
    EXPECT_GE(first.minX(), 0);
    EXPECT_LT(first.maxX(), kWidth);
    EXPECT_LT(inWindow(*view().contentViews()[34]).maxX(), 0);
    // The second dot is the bright one.
    const auto& dots = view().normalPageIndicator()->dotViews;
    ASSERT_EQ(dots.size(), 2u);
    const Rect lit = inWindow(*dots[1]);
    const Rect dim = inWindow(*dots[0]);
    EXPECT_GT(at(lit.midX(), lit.midY()).brightness(), at(dim.midX(), dim.midY()).brightness() + 60);
}

// A page slid to right after the show, before the looks of the far pages were made on the turns
// after the first frame, is whole on every frame that shows it: a slide readies the page it heads
// for and the pages beside it, and a frame the tiles it may show.
TEST_F(VNGridSnapshotTest, APageSlidToRightAfterTheShowIsWholeOnTheFramesThatShowIt) {
    fixture.addApps(5 * 35);
    catalogue = std::make_unique<vntest::OverlayTestState>();
    window = VNOverlayWindow::create(Screen::primaryScreen());
    ASSERT_TRUE(window);
    window->show(true);
    ASSERT_EQ(view().totalPages(), 5);
    auto hasLook = [this](int index) {
        return std::static_pointer_cast<VNAppIconView>(view().contentViews()[index])->hasLook();
    };
    // The first frame the overlay shows in (at alpha 0 it draws nothing): pages 0 and 1 are whole,
    // the others wait for the turns after it.
    RunLoop::main().advance(0.05);
    render("grid-first-visible-frame");
    EXPECT_TRUE(hasLook(35 + 34));
    EXPECT_FALSE(hasLook(2 * 35));

    // The wheel turns to page 1 while the overlay still opens; page 2 is ready before the slide moves.
    Application::shared().sendEvent(Event::scroll(0, -1, {700, 450}, window.get()));
    ASSERT_EQ(view().currentPage(), 1);
    EXPECT_TRUE(hasLook(2 * 35 + 34));
    EXPECT_FALSE(hasLook(3 * 35)) << "no turn has run since the first frame";

    RunLoop::main().advance(kPageAnimationDuration / 2);
    render("grid-slide-midway");
    RunLoop::main().advance(0.6);
    const auto& shown = static_cast<const VNAppIconView&>(*view().contentViews()[35 + 8]);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return shown.iconDelegate()->image() != nullptr; }, 10));
    render("grid-page-slid-to-after-the-show");
    const Rect tile = inWindow(shown);
    EXPECT_GE(tile.minX(), 0);
    EXPECT_LT(tile.maxX(), kWidth);
    EXPECT_GT(at(tile.midX(), tile.midY()).brightness(), 150);
    EXPECT_GT(brightPixels(inWindow(*shown.textlabel()), 200), 10);
    // The slices after the first frame have made the rest: at least one tile each.
    RunLoop::main().advance(static_cast<double>(view().contentViews().size()) * VNLookMaker::kSliceSpacing);
    for (const auto& each : view().contentViews()) {
        EXPECT_TRUE(std::static_pointer_cast<VNAppIconView>(each)->hasLook());
    }
}

TEST_F(VNGridSnapshotTest, TopBarShowsTheCapsuleTheGearAndTheUpdateBadge) {
    fixture.addApps(3);
    auto shell = std::make_shared<UpdateKnownShell>();
    VNOverlayShell::install(shell);
    showAndSettle();
    render("top-bar-with-badge");

    const auto& bar = *view().topBarView();
    ASSERT_FALSE(bar.gearBadgeView->isHidden());
    const Rect badge = inWindow(*bar.gearBadgeView);
    const Rgb red = at(badge.midX(), badge.midY());
    EXPECT_GT(red.r, 200);
    EXPECT_LT(red.g, 120);
    // The gear and the magnifier are drawn in white ink; the capsule is lighter than the bar around it.
    EXPECT_GT(brightPixels(inWindow(*bar.gearButton), 200), 20);
    EXPECT_GT(brightPixels(inWindow(*bar.searchIconView), 150), 10);
    const Rect capsule = inWindow(*bar.searchContainer);
    EXPECT_GT(at(capsule.maxX() - 30, capsule.midY()).brightness(), at(capsule.maxX() + 30, capsule.midY()).brightness());
}

TEST_F(VNGridSnapshotTest, SearchResultsForAChineseNameTypedAsItsPinyinInitials) {
    for (const auto& [english, chinese] : std::vector<std::pair<std::string, std::string>>{
             {"NetCloud Music", "网易云音乐"}, {"Music Player", "音乐播放器"}, {"Maps", "地图"}, {"Bank", "银行"}}) {
        vntest::AppTreeFixture::AppOptions options;
        options.displayNames = {{"zh-Hans", chinese}};
        fixture.addApp(english, options);
    }
    fixture.addApps(20);
    showAndSettle();
    view().topBarView()->searchField->setStringValue("yy");
    view().searchTextDidChange("yy");
    RunLoop::main().advance(0.1);
    render("search-results-by-pinyin-initials");

    ASSERT_EQ(view().contentViews().size(), 2u);  // yin yue: both music applications, nothing else
    EXPECT_TRUE(view().normalPageIndicator()->isHidden());
    EXPECT_GT(brightPixels(inWindow(*std::static_pointer_cast<VNAppIconView>(view().contentViews()[0])->textlabel()), 200), 10);
}

TEST_F(VNGridSnapshotTest, KeyboardSelectionHaloBehindTheSelectedTileAndItsName) {
    fixture.addApps(20);
    showAndSettle();
    const auto& selected = static_cast<const VNAppIconView&>(*view().contentViews()[8]);
    // The icons are read off the main thread.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return selected.iconDelegate()->image() != nullptr; }, 10));
    const Rect tile = inWindow(selected);
    const Rect label = inWindow(*selected.textlabel());
    // Beside the tile and below its name, within the halo's 10 points.
    const Point besideTile{tile.minX() - 6, tile.midY()};
    const Point belowName{label.midX(), label.minY() - 6};
    render("keyboard-selection-none");
    const Rgb plainBeside = at(besideTile.x, besideTile.y);
    const Rgb plainBelow = at(belowName.x, belowName.y);

    // The first press selects the first tile; then down a row and right: the second tile of the second row.
    for (uint16_t key : {keycode::kDownArrow, keycode::kDownArrow, keycode::kRightArrow}) {
        window->sendEvent(Event::key(EventType::KeyDown, key, "", 0, window.get()));
    }
    ASSERT_EQ(view().selectionIndex(), 8);
    render("keyboard-selection-halo");

    // The halo darkens the wallpaper around the tile and its name and nowhere else; the icon and the
    // white name are drawn over it unchanged.
    EXPECT_LT(at(besideTile.x, besideTile.y).brightness() + 15, plainBeside.brightness());
    EXPECT_LT(at(belowName.x, belowName.y).brightness() + 15, plainBelow.brightness());
    const Rect halo = inWindow(*view().selectionView());
    EXPECT_TRUE(halo.contains({label.minX() - 9, tile.maxY() + 9}));
    EXPECT_FALSE(halo.contains({label.minX() - 11, tile.midY()}));
    EXPECT_FALSE(halo.contains({tile.midX(), label.minY() - 11}));
    EXPECT_GT(at(tile.midX(), tile.midY()).brightness(), 150);
    EXPECT_GT(brightPixels(label, 200), 10);
}

}  // namespace
