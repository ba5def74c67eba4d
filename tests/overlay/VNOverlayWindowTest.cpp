#include "overlay/window/VNOverlayWindow.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "catalogue/VNAppLoader.h"
#include "catalogue/VNLayoutStorage.h"
#include "catalogue/VNStoredLayout.h"
#include "overlay/views/VNOverlayLaunchGuideView.h"
#include "overlay/views/VNOverlayView.h"
#include "overlay/window/VNOverlayWindowManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/QueuePlayer.h"
#include "platform/paint/Painter.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/services/Workspace.h"
#include "platform/ui/Application.h"
#include "platform/ui/DisplayBackend.h"
#include "platform/ui/EventMonitor.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TimingFunction.h"
#include "platform/ui/VisualEffectView.h"
#include "tests/overlay/OverlayTestAPI.h"
#include "tests/overlay/OverlayWindowFixture.h"

using platform::Event;
using platform::EventType;
using platform::Rect;

namespace {

double eased(double fraction) { return platform::TimingFunction::easeInEaseOut().evaluate(fraction); }

class VNOverlayWindowTest : public vntest::OverlayWindowFixture {
protected:

    // Opens the overlay as a show request does and lets the opening animation run to its end.
    std::shared_ptr<VNOverlayWindow> openOverlay() {
        manager().show();
        loop().runUntilIdle();
        loop().advance(VNOverlayWindow::kShowFadeDuration);
        return manager().overlayWindow;
    }

    static void pressKey(uint16_t keyCode) {
        platform::Application::shared().sendEvent(Event::key(EventType::KeyDown, keyCode, ""));
    }

    std::optional<VNStoredLayout> storedLayout() const {
        return VNStoredLayoutCoding::decode(tree.readLayout(), "Untitled").layout;
    }

};

TEST_F(VNOverlayWindowTest, BuildsTheStackForOneScreenAndFailsForAnEmptyOne) {
    auto screen = platform::Screen::screens().at(1);
    auto window = VNOverlayWindow::create(screen);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->frame(), kRight);
    EXPECT_EQ(window->level(), VNOverlayWindow::kWindowLevel);
    EXPECT_EQ(window->alpha(), 0);
    EXPECT_FALSE(window->isVisible());
    const auto& layers = window->contentView()->subviews();
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_NE(dynamic_cast<platform::ImageView*>(layers[0].get()), nullptr);
    auto* blur = dynamic_cast<platform::VisualEffectView*>(layers[1].get());
    ASSERT_NE(blur, nullptr);
    EXPECT_EQ(blur->material(), platform::VisualEffectView::Material::Popover);
    EXPECT_EQ(layers[2], window->vennicView);
    EXPECT_EQ(window->vennicView->frame(), Rect(0, 0, 1920, 1080));
    EXPECT_EQ(window->vennicView->contentViews().size(), 3u);

    platform::Screen::setScreens({{1, kPrimary, 2}, {3, {0, 900, 0, 600}, 1}});
    EXPECT_EQ(VNOverlayWindow::create(platform::Screen::screens().at(1)), nullptr);
}

TEST_F(VNOverlayWindowTest, OpeningTimelineFadesInWhileTheGridShrinks) {
    manager().show();
    loop().runUntilIdle();
    auto window = manager().overlayWindow;
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_TRUE(window->isShowAnimationInProgress);

    const auto& layer = window->vennicView->layer();
    const platform::Rect bounds = window->vennicView->bounds();
    auto scaleAt = [&] { return layer->presentation().transform; };
    // A scale s about the grid's centre (w/2, h/2) moves the lower-left corner by (1 - s) * (w/2, h/2).
    auto expectScale = [&](double fraction, double tolerance) {
        const double s = 1.05 - 0.05 * eased(fraction);
        const platform::Transform t = scaleAt();
        EXPECT_NEAR(t.a, s, tolerance);
        EXPECT_NEAR(t.d, s, tolerance);
        EXPECT_NEAR(t.tx, (1 - s) * bounds.size.width / 2, 1e3 * tolerance);
        EXPECT_NEAR(t.ty, (1 - s) * bounds.size.height / 2, 1e3 * tolerance);
    };

    ASSERT_NE(layer->animationForKey(VNOverlayWindow::kScaleDownAnimationKey), nullptr);
    EXPECT_TRUE(layer->transform().isIdentity());  // the model is already at rest
    EXPECT_NEAR(window->presentationAlpha(), 0, 1e-9);
    EXPECT_NEAR(scaleAt().a, 1.05, 1e-9);
    EXPECT_NEAR(scaleAt().tx, -0.05 * bounds.size.width / 2, 1e-6);

    const double times[] = {0.05, 0.1, 0.15};
    double elapsed = 0;
    for (double t : times) {
        loop().advance(t - elapsed);
        elapsed = t;
        const double fraction = t / 0.2;
        EXPECT_NEAR(window->presentationAlpha(), eased(fraction), 1e-6) << t;
        SCOPED_TRACE(t);
        expectScale(fraction, 1e-6);
        EXPECT_TRUE(window->isShowAnimationInProgress);
    }

    // A hair past the end, so that the sum of the steps above cannot fall short of it.
    loop().advance(0.2 - elapsed + 1e-9);
    EXPECT_FALSE(window->isShowAnimationInProgress);
    EXPECT_EQ(layer->animationForKey(VNOverlayWindow::kScaleDownAnimationKey), nullptr);
    EXPECT_NEAR(window->presentationAlpha(), 1, 1e-9);
    EXPECT_TRUE(scaleAt().isIdentity());
}

TEST_F(VNOverlayWindowTest, EscapeClosesWithTheHideAnimationAndOneSave) {
    auto window = openOverlay();
    ASSERT_NE(window, nullptr);
    tree.watchLayoutSaves();

    pressKey(platform::keycode::kEscape);
    EXPECT_TRUE(window->isClosing);
    loop().runUntilIdle();

    const auto& layer = window->vennicView->layer();
    ASSERT_NE(layer->animationForKey(VNOverlayWindow::kScaleUpAnimationKey), nullptr);
    loop().advance(0.1);
    EXPECT_NEAR(layer->presentation().transform.a, 1 + 0.05 * eased(0.5), 1e-6);
    EXPECT_NEAR(window->presentationAlpha(), 1 - eased(0.1 / 0.3), 1e-6);
    loop().advance(0.1);
    EXPECT_NEAR(layer->presentation().transform.a, 1.05, 1e-9);
    EXPECT_FALSE(window->isClosed());

    loop().advance(0.1);
    loop().runUntilIdle();
    EXPECT_TRUE(window->isClosed());
    EXPECT_EQ(window->vennicView, nullptr);
    EXPECT_EQ(manager().overlayWindow, nullptr);
    EXPECT_FALSE(manager().isVisible());
    EXPECT_EQ(tree.layoutSaveCount(), 1);
    EXPECT_EQ(platform::EventMonitor::monitorCount(), 0u);
}

TEST_F(VNOverlayWindowTest, EscapeDuringSearchLeavesTheSearchFirstAndOtherKeysPass) {
    auto window = openOverlay();
    ASSERT_NE(window, nullptr);
    tree.watchLayoutSaves();
    VNSearchTestAPI::setSearchActive(*VNOverlayViewTestAPI::searchController(*window->vennicView), true);

    EXPECT_TRUE(window->handleLocalKeyDown(Event::key(EventType::KeyDown, platform::keycode::kReturn, "\r")));
    EXPECT_FALSE(window->handleLocalKeyDown(Event::key(EventType::KeyDown, platform::keycode::kEscape, "")));
    loop().runUntilIdle();
    EXPECT_FALSE(window->isClosing);
    EXPECT_TRUE(window->isVisible());

    // Search left: the next Escape closes and saves.
    VNSearchTestAPI::setSearchActive(*VNOverlayViewTestAPI::searchController(*window->vennicView), false);
    pressKey(platform::keycode::kEscape);
    loop().runUntilIdle();
    EXPECT_TRUE(window->isClosing);
    EXPECT_EQ(tree.layoutSaveCount(), 1);
}

TEST_F(VNOverlayWindowTest, EscapeInAnotherApplicationClosesWithoutSavingSearchResults) {
    auto window = openOverlay();
    ASSERT_NE(window, nullptr);
    tree.watchLayoutSaves();
    VNSearchTestAPI::setSearchActive(*VNOverlayViewTestAPI::searchController(*window->vennicView), true);

    platform::EventMonitor::dispatchGlobal(Event::key(EventType::KeyDown, platform::keycode::kEscape, ""));
    loop().advance(VNOverlayWindow::kHideFadeDuration);
    loop().runUntilIdle();
    EXPECT_TRUE(window->isClosed());
    EXPECT_EQ(tree.layoutSaveCount(), 0);
}

TEST_F(VNOverlayWindowTest, ClickOutsideTheWindowClosesItAndAClickInsideDoesNot) {
    platform::Event::setMouseLocation({200, 200});
    auto window = openOverlay();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->frame(), kPrimary);

    platform::EventMonitor::dispatchGlobal(Event::mouse(EventType::RightMouseDown, {}));
    EXPECT_FALSE(window->isClosing);

    platform::Event::setMouseLocation({2000, 500});  // on the other screen
    platform::EventMonitor::dispatchGlobal(Event::mouse(EventType::LeftMouseDown, {}));
    EXPECT_TRUE(window->isClosing);
}

TEST_F(VNOverlayWindowTest, ScreenGoneClosesAtOnceWithASaveWhileAMatchingScreenKeepsIt) {
    platform::Event::setMouseLocation({2000, 500});
    auto window = openOverlay();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->frame(), kRight);
    tree.watchLayoutSaves();

    // Rearranged, but a screen still has the window's frame (within a point): it stays.
    platform::Screen::setScreens({{2, {1440.5, 0, 1920, 1080}, 1}, {1, kPrimary, 2}});
    loop().runUntilIdle();
    EXPECT_FALSE(window->isClosing);

    platform::Screen::setScreens({{1, kPrimary, 2}});
    loop().runUntilIdle();
    EXPECT_TRUE(window->isClosed());
    EXPECT_EQ(window->vennicView, nullptr);
    EXPECT_EQ(manager().overlayWindow, nullptr);
    EXPECT_FALSE(manager().isVisible());
    EXPECT_EQ(tree.layoutSaveCount(), 1);
}

TEST_F(VNOverlayWindowTest, HiddenKeptWindowIgnoresScreenChangesAndGlobalEventsButTakesEscape) {
    manager().beginInteractiveShow(0.5);
    manager().setInteractiveProgress(0.5);
    auto window = manager().overlayWindow;
    ASSERT_NE(window, nullptr);
    EXPECT_NEAR(window->alpha(), 0.5, 1e-9);
    EXPECT_NEAR(window->vennicView->layer()->transform().a, 1.025, 1e-9);
    manager().setInteractiveProgress(0);
    manager().hideImmediately();
    loop().runUntilIdle();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->ignoresMouseEvents());

    platform::Screen::setScreens({{2, kRight, 1}});
    loop().runUntilIdle();
    platform::EventMonitor::dispatchGlobal(Event::key(EventType::KeyDown, platform::keycode::kEscape, ""));
    platform::EventMonitor::dispatchGlobal(Event::mouse(EventType::LeftMouseDown, {}));
    EXPECT_FALSE(window->isClosing);

    tree.watchLayoutSaves();
    pressKey(platform::keycode::kEscape);  // as if typed in the settings window
    loop().advance(VNOverlayWindow::kHideFadeDuration);
    loop().runUntilIdle();
    EXPECT_TRUE(window->isClosed());
    EXPECT_EQ(tree.layoutSaveCount(), 1);
}

TEST_F(VNOverlayWindowTest, DismissRightAfterAnAnimatedShowCancelsTheOpening) {
    auto window = VNOverlayWindow::create(platform::Screen::screens().at(0));
    ASSERT_NE(window, nullptr);
    window->show(true);
    ASSERT_NE(window->pendingShowAnimationWorkItem, nullptr);
    auto pending = window->pendingShowAnimationWorkItem;
    window->dismiss();
    window->dismiss();  // a second close request is harmless
    EXPECT_TRUE(pending->isCancelled());
    EXPECT_FALSE(window->isShowAnimationInProgress);
    loop().runUntilIdle();
    const auto& layer = window->vennicView->layer();
    EXPECT_EQ(layer->animationForKey(VNOverlayWindow::kScaleDownAnimationKey), nullptr);
    EXPECT_NE(layer->animationForKey(VNOverlayWindow::kScaleUpAnimationKey), nullptr);
}

TEST_F(VNOverlayWindowTest, LaterShowsReloadTheContentAndTheFirstDoesNot) {
    manager().beginInteractiveShow(1);
    manager().setInteractiveProgress(1);
    auto window = manager().overlayWindow;
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->vennicView->contentViews().size(), 3u);
    manager().setInteractiveProgress(0);
    manager().hideImmediately();
    loop().runUntilIdle();

    tree.addApp("Delta");
    manager().beginInteractiveShow(0.3);
    EXPECT_EQ(manager().overlayWindow, window);  // same screen: the kept window comes back
    EXPECT_EQ(window->vennicView->contentViews().size(), 4u);
}

TEST_F(VNOverlayWindowTest, FirstShowOfAWindowAsksForTheGuideOnce) {
    platform::UserDefaults::standard().removeObjectForKey(VNOverlayView::kLaunchGuideShownKey);
    manager().beginInteractiveShow(1);
    auto window = manager().overlayWindow;
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->didRequestOnboardingGuide);
    ASSERT_NE(window->vennicView->onboardingGuideView(), nullptr);

    // Closed, then the kept window shown again with the key cleared: the window asks only once.
    window->vennicView->onboardingGuideView()->handleDismiss();
    platform::UserDefaults::standard().removeObjectForKey(VNOverlayView::kLaunchGuideShownKey);
    manager().hideImmediately();
    loop().runUntilIdle();
    manager().beginInteractiveShow(1);
    EXPECT_EQ(manager().overlayWindow, window);
    EXPECT_EQ(window->vennicView->onboardingGuideView(), nullptr);
}

}  // namespace

TEST_F(VNOverlayWindowTest, PressesOnTheGuideStayWithIt) {
    platform::Workspace::shared().setRecordsOpensForTesting(true);
    platform::UserDefaults::standard().removeObjectForKey(VNOverlayView::kLaunchGuideShownKey);
    auto window = openOverlay();
    ASSERT_NE(window, nullptr);
    auto& grid = *window->vennicView;
    auto guide = grid.onboardingGuideView();
    ASSERT_NE(guide, nullptr);
    ASSERT_FALSE(grid.contentViews().empty());
    auto click = [&](platform::Point point) {
        auto& application = platform::Application::shared();
        application.sendEvent(Event::mouse(EventType::LeftMouseDown, point, window.get()));
        application.sendEvent(Event::mouse(EventType::LeftMouseUp, point, window.get()));
        loop().runUntilIdle();
    };

    // Over empty grid space, which closes the overlay when nothing covers it.
    click(guide->convertPointTo({guide->bounds().width() / 2, 12}, nullptr));
    EXPECT_FALSE(window->isClosing);

    // Over a tile: the panel moved onto the first tile takes the click, nothing launches.
    const auto& tile = *grid.contentViews().front();
    guide->setFrame(tile.superview()->convertRectTo(tile.frame(), &grid));
    click(tile.convertPointTo(tile.bounds().center(), nullptr));
    EXPECT_TRUE(platform::Workspace::shared().openRecordsForTesting().empty());
    EXPECT_FALSE(window->isClosing);
    EXPECT_EQ(grid.onboardingGuideView(), guide);
}

namespace {

// A picture file of one colour, written under another name and moved over `path`, as a desktop
// writes a new picture.
void writePicture(const std::filesystem::path& path, double red, double green, double blue) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 40);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, red, green, blue);
    cairo_paint(cr);
    cairo_destroy(cr);
    const std::string partial = path.string() + ".partial";
    ASSERT_EQ(cairo_surface_write_to_png(surface, partial.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(surface);
    std::filesystem::rename(partial, path);
}

// Red and blue of the middle pixel of a frame.
std::pair<int, int> middleRedAndBlue(cairo_surface_t* frame) {
    const int x = cairo_image_surface_get_width(frame) / 2;
    const int y = cairo_image_surface_get_height(frame) / 2;
    const auto* row = cairo_image_surface_get_data(frame) + static_cast<ptrdiff_t>(y) * cairo_image_surface_get_stride(frame);
    const uint32_t pixel = reinterpret_cast<const uint32_t*>(row)[x];
    return {static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>(pixel & 0xFF)};
}

// A red desktop picture at `path`, the workspace's for every screen while this lives.
struct RedDesktopPicture {
    explicit RedDesktopPicture(const std::filesystem::path& path) {
        writePicture(path, 1, 0, 0);
        platform::Workspace::shared().setDesktopImageURLForTesting(platform::Workspace::fileURLFromPath(path.string()));
    }
    ~RedDesktopPicture() { platform::Workspace::shared().setDesktopImageURLForTesting(std::nullopt); }
};

}  // namespace

TEST_F(VNOverlayWindowTest, TheDesktopPictureIsBlurredOncePerPictureNotPerShow) {
    const auto picture = tree.dir().path() / "desktop.png";
    RedDesktopPicture desktop(picture);
    // One painter draws every window, as the live display's does.
    platform::Painter painter;
    auto showAndPaint = [&] {
        auto window = openOverlay();
        EXPECT_NE(window, nullptr);
        if (!window) return std::pair<int, int>{};
        platform::SurfacePtr frame = painter.renderWindow(*window);
        manager().hide();
        loop().runUntilIdle();
        loop().advance(1.0);
        EXPECT_EQ(manager().overlayWindow, nullptr);
        return frame ? middleRedAndBlue(frame.get()) : std::pair<int, int>{};
    };

    const auto [firstRed, firstBlue] = showAndPaint();
    EXPECT_EQ(painter.backdrops().computedCount(), 1u);
    EXPECT_GT(firstRed, firstBlue + 50);

    // Each show takes its own snapshot of the same file, and the blur made for the first serves it.
    const auto [secondRed, secondBlue] = showAndPaint();
    EXPECT_EQ(painter.backdrops().computedCount(), 1u) << "the same picture was blurred again";
    EXPECT_EQ(secondRed, firstRed);
    EXPECT_EQ(secondBlue, firstBlue);

    writePicture(picture, 0, 0, 1);
    const auto [thirdRed, thirdBlue] = showAndPaint();
    EXPECT_EQ(painter.backdrops().computedCount(), 2u) << "a new picture must be blurred anew";
    EXPECT_GT(thirdBlue, thirdRed + 50);
}

namespace {

// A display whose one painter draws what it is asked to prepare, as the live display does.
class PreparingDisplay : public platform::DisplayBackend {
public:
    PreparingDisplay() : previous_(platform::DisplayBackend::current()) { platform::DisplayBackend::install(this); }
    ~PreparingDisplay() override { platform::DisplayBackend::install(previous_); }

    void prepareContent(platform::View& content, const platform::Rect& frame) override {
        ++prepared;
        cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(frame.width()),
                                                              static_cast<int>(frame.height()));
        cairo_t* cr = cairo_create(scratch);
        painter.paintRoot(cr, content, frame.size, 1);
        cairo_destroy(cr);
        cairo_surface_destroy(scratch);
    }

    platform::Painter painter;
    int prepared = 0;

private:
    platform::DisplayBackend* previous_;
};

}  // namespace

// Readied after start-up, the first show finds the desktop picture blurred; a show still takes its
// own snapshot, so the picture it shows is the one on the desktop when it opens.
TEST_F(VNOverlayWindowTest, TheFirstShowAfterItWasReadiedBlursNothing) {
    const auto picture = tree.dir().path() / "desktop.png";
    RedDesktopPicture desktop(picture);
    PreparingDisplay display;

    manager().prepareFirstShow();
    const int screens = static_cast<int>(platform::Screen::screens().size());
    EXPECT_EQ(display.prepared, screens);
    const size_t readied = display.painter.backdrops().computedCount();
    EXPECT_EQ(readied, static_cast<size_t>(screens));
    EXPECT_TRUE(platform::Application::shared().windows().empty()) << "readying showed a window";

    auto window = openOverlay();
    ASSERT_NE(window, nullptr);
    platform::SurfacePtr frame = display.painter.renderWindow(*window);
    ASSERT_TRUE(frame);
    EXPECT_EQ(display.painter.backdrops().computedCount(), readied) << "the first show blurred the picture again";
    const auto [red, blue] = middleRedAndBlue(frame.get());
    EXPECT_GT(red, blue + 50);

    // While a window exists it has readied everything itself: nothing more is drawn for it.
    manager().prepareFirstShow();
    EXPECT_EQ(display.prepared, screens);
    manager().hide();
    loop().runUntilIdle();
    loop().advance(1.0);
}

// Readying draws the tiles of the page the saved layout opens on, so their names are shaped before
// the first show; the file is only read: it stays as it was and nothing of it is kept in memory.
TEST_F(VNOverlayWindowTest, ReadyingShapesTheNamesOfTheSavedOpeningPageAndLeavesTheLayoutAlone) {
    const std::string delta = tree.addApp("Delta");
    const std::string echo = tree.addApp("Echo");
    VNAppLoader::shared().loadApps();
    VNLayoutStorage::resetSharedForTesting();
    size_t withoutLayout = 0;
    {
        PreparingDisplay display;
        manager().prepareFirstShow();
        withoutLayout = display.painter.textLayouts().size();
    }
    const VNStoredLayout saved{{{VNStoredItem::app(delta)}, {VNStoredItem::app(echo), VNStoredItem::app(delta)}}, 1};
    const std::string bytes = VNStoredLayoutCoding::encode(saved).value();
    tree.writeLayout(bytes);
    PreparingDisplay display;
    manager().prepareFirstShow();
    // The opening page's two names, each at the width of a tile of either screen.
    EXPECT_GE(display.painter.textLayouts().size(), withoutLayout + 2);
    EXPECT_EQ(tree.readLayout(), bytes);
    EXPECT_FALSE(VNLayoutStorage::shared().memoryLayout);
    EXPECT_TRUE(platform::Application::shared().windows().empty());
}

// For a user who has not seen the guide, readying also draws the guide's panel with its texts, so
// the first show finds them shaped; it shows no window and plays nothing.
TEST_F(VNOverlayWindowTest, ReadyingForANewUserDrawsTheGuidesPanelAndTexts) {
    size_t layoutsWithoutGuide = 0;
    {
        PreparingDisplay display;
        manager().prepareFirstShow();
        layoutsWithoutGuide = display.painter.textLayouts().size();
    }
    platform::UserDefaults::standard().removeObjectForKey(VNOverlayView::kLaunchGuideShownKey);
    const int pipelines = platform::QueuePlayer::livePipelineCountForTesting();
    PreparingDisplay display;
    manager().prepareFirstShow();
    loop().runUntilIdle();
    // The title, the three steps and the two videos' titles.
    EXPECT_GE(display.painter.textLayouts().size(), layoutsWithoutGuide + 6);
    EXPECT_EQ(platform::QueuePlayer::livePipelineCountForTesting(), pipelines);
    EXPECT_TRUE(platform::Application::shared().windows().empty());
    // Readying does not count as having seen the guide.
    EXPECT_FALSE(platform::UserDefaults::standard().boolForKey(VNOverlayView::kLaunchGuideShownKey));
}

// Closed, the overlay leaves nothing that would wake the run loop: a search being typed (its
// field polled), the opening animation and the closing one all end with the window.
TEST_F(VNOverlayWindowTest, AClosedOverlayLeavesNoTimerOrDelayedWorkBehind) {
    auto window = openOverlay();
    ASSERT_NE(window, nullptr);
    auto field = window->vennicView->topBarView()->searchField;
    ASSERT_TRUE(window->makeFirstResponder(field.get()));
    platform::Application::shared().sendEvent(Event::key(EventType::KeyDown, 0, "a", 0, window.get()));
    EXPECT_TRUE(window->vennicView->topBarView()->liveSearchPollTimer);
    EXPECT_GT(loop().scheduledTimerCount(), 0u);

    pressKey(53);  // leaves the search
    pressKey(53);  // closes the overlay
    loop().runUntilIdle();
    loop().advance(1.0);
    EXPECT_EQ(manager().overlayWindow, nullptr);
    window.reset();
    field.reset();
    loop().runUntilIdle();
    EXPECT_EQ(loop().scheduledTimerCount(), 0u);
    EXPECT_TRUE(std::isinf(loop().nextFireDate())) << "something is still due at " << loop().nextFireDate();
}
