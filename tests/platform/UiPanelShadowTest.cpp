// The soft shadow alerts and pop-up menus cast on the program's windows behind them.

#include "platform/ui/PanelShadow.h"

#include <cstdlib>
#include <string>

#include <cairo.h>

#include "platform/paint/SnapshotDisplay.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/Button.h"
#include "platform/ui/Layer.h"
#include "platform/ui/MenuWindow.h"
#include "platform/ui/View.h"
#include "tests/platform/UiFixture.h"
#include "tests/support/TempDir.h"

namespace {

using namespace platform;

// Grey level of both windows' content. The snapshot test reads the bare background near kLight *
// 255, about 245, so any darker reading next to the panel must come from the shadow.
constexpr double kLight = 0.96;

// Two light windows that do not overlap: under spans x 100 to 600 and y 100 to 500, far spans x
// 900 to 1100 and y 100 to 300. A panel over one of them lies out of reach of the other. The
// two-item menu is the pop-up panel.
class UiPanelShadowTest : public vntest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The light scheme is set before any panel appears, since the first test compares the cast
        // view's colour with the light panel colours.
        Appearance::setDesktopScheme(Appearance::Scheme::PreferLight);
        under = lightWindow({100, 100, 500, 400});
        far = lightWindow({900, 100, 200, 200});
        menu.addItem(std::make_shared<MenuItem>("Off"));
        menu.addItem(std::make_shared<MenuItem>("Four fingers"));
    }
    void TearDown() override {
        // Alerts and any shown menu are closed first, so no panel, and so no cast view, outlives
        // the test before the appearance and the fixture are reset.
        Alert::closeAllForTesting();
        if (auto shown = MenuWindow::shown()) shown->cancel();
        Appearance::resetForTesting();
        UiTest::TearDown();
    }

    static std::shared_ptr<Window> lightWindow(const Rect& frame) {
        auto window = std::make_shared<Window>(frame, windowstyle::kTitled);
        auto content = std::make_shared<View>(Rect{{0, 0}, frame.size});
        content->setWantsLayer(true);
        // A layer background of one known grey gives the snapshot a uniform area to measure the
        // shadow against.
        content->layer()->setBackgroundColor(Color::white(kLight));
        window->setContentView(content);
        window->makeKeyAndOrderFront();
        return window;
    }

    // The shadow views cast into `window`.
    static std::vector<View*> castInto(const Window& window) {
        // Only direct subviews of the content view are searched, so a cast view nested deeper
        // would not be counted.
        std::vector<View*> found;
        for (const auto& view : window.contentView()->subviews()) {
            if (PanelShadow::isCastView(*view)) found.push_back(view.get());
        }
        return found;
    }
    // Where `panel` lies in `window`'s content.
    static Rect placeIn(const Window& panel, const Window& window) {
        // Both frames are in screen coordinates. For example, a panel at x 340 over under at x 100
        // lies at x 240 in under's content.
        return panel.frame().offsetBy(-window.frame().minX(), -window.frame().minY());
    }

    std::shared_ptr<Window> under;
    std::shared_ptr<Window> far;
    Menu menu;
};

TEST_F(UiPanelShadowTest, APanelCastsItsShadowOnTheWindowsBehindItAndFollowsThem) {
    auto popUp = MenuWindow::popUp(menu, {300, 400});
    ASSERT_EQ(castInto(*under).size(), 1u);
    EXPECT_TRUE(castInto(*far).empty()) << "out of the shadow's reach";
    EXPECT_TRUE(castInto(*popUp).empty()) << "never on itself";
    const View& cast = *castInto(*under)[0];
    EXPECT_EQ(cast.frame(), placeIn(*popUp, *under)) << "its body hides under the panel";
    EXPECT_EQ(cast.layer()->backgroundColor(), PanelColors::light().background);
    EXPECT_GT(cast.layer()->shadowOpacity(), 0);
    EXPECT_LT(cast.layer()->shadowOffset().height, 0) << "the shadow falls downwards";

    popUp->setFrameOrigin({340, 250});
    ASSERT_EQ(castInto(*under).size(), 1u);
    EXPECT_EQ(castInto(*under)[0]->frame(), placeIn(*popUp, *under)) << "follows the panel";
    under->setFrameOrigin({120, 90});
    ASSERT_EQ(castInto(*under).size(), 1u);
    EXPECT_EQ(castInto(*under)[0]->frame(), placeIn(*popUp, *under)) << "follows the window behind";
    // x 1000 falls inside far's 900 to 1100 and outside under's 120 to 620 after the move, so the
    // cast view has to leave under and appear in far.
    popUp->setFrameOrigin({1000, 250});
    EXPECT_TRUE(castInto(*under).empty());
    EXPECT_EQ(castInto(*far).size(), 1u) << "moved over the other window";

    // Cancelling the menu closes its panel, and with it the cast view in every window.
    popUp->cancel();
    EXPECT_TRUE(castInto(*under).empty());
    EXPECT_TRUE(castInto(*far).empty()) << "gone with the panel";
}

TEST_F(UiPanelShadowTest, AnAlertsShadowFallsOnTheWindowAndLetsItsClicksThrough) {
    int clicks = 0;
    // In under's content the button spans x 20 to 120 and y 20 to 50, so (70, 35) is its centre.
    auto button = std::make_shared<Button>(Rect{20, 20, 100, 30});
    button->setTitle("Apply");
    button->onAction = [&](Button&) { ++clicks; };
    under->contentView()->addSubview(button);
    // The scheme turns dark after the windows exist but before the alert is made, so the cast view
    // takes the dark panel colours.
    Appearance::setDesktopScheme(Appearance::Scheme::PreferDark);
    auto alert = Alert::make();
    alert->messageText = "Allow access";
    alert->show(nullptr);
    const auto& panel = *alert->window();
    ASSERT_EQ(castInto(*under).size(), 1u);
    EXPECT_EQ(castInto(*under)[0]->layer()->backgroundColor(), PanelColors::dark().background);

    // The shadow's body lies over the button, as the alert moved there.
    alert->window()->setFrameOrigin({under->frame().minX(), under->frame().minY()});
    const View& cast = *castInto(*under)[0];
    // Checks that the point lies under the cast view's body, so the click below goes through the
    // shadow and not beside it.
    ASSERT_TRUE(cast.frame().contains({70, 35}));
    under->makeKeyWindow();
    // Both the press and the release go to under at the button's centre, in its content
    // coordinates. The button counts a click only once both reach it.
    for (EventType type : {EventType::LeftMouseDown, EventType::LeftMouseUp}) {
        Application::shared().sendEvent(Event::mouse(type, {70, 35}, under.get()));
    }
    EXPECT_EQ(clicks, 1) << "a click goes to the window's own view";
    // The click through the shadow leaves the alert shown.
    EXPECT_TRUE(panel.isVisible());
    alert->chooseDefault();
    // Choosing the default button closes the alert, and its cast view goes with it.
    EXPECT_TRUE(castInto(*under).empty());
}

TEST_F(UiPanelShadowTest, TheShadowDarkensTheLightWindowBelowThePanelAndFadesOut) {
    vntest::TempDir dir;
    const char* wanted = std::getenv(SnapshotDisplay::kEnvironmentVariable);
    // A folder named in the environment keeps the pictures for inspection. Otherwise they go to a
    // folder inside the test's temporary directory.
    const std::string folder = wanted && *wanted ? std::string(wanted) : (dir.path() / "shots").string();
    auto& display = SnapshotDisplay::install(folder, nullptr);
    auto popUp = MenuWindow::popUp(menu, {300, 400});
    const std::string path = display.snapshot(*under);
    ASSERT_FALSE(path.empty());
    // cairo loads PNG files into image surfaces with four bytes per pixel, which the grey lambda
    // relies on.
    cairo_surface_t* picture = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_EQ(cairo_surface_status(picture), CAIRO_STATUS_SUCCESS);
    const int stride = cairo_image_surface_get_stride(picture);
    const unsigned char* data = cairo_image_surface_get_data(picture);
    const int height = cairo_image_surface_get_height(picture);
    // Grey at a point of the window's content (y up), as the picture (y down) holds it.
    const auto grey = [&](double x, double y) {
        // The row is flipped: in a picture 400 rows high, content y 20 is row 379.
        const unsigned char* p = data + (height - 1 - static_cast<int>(y)) * stride + static_cast<int>(x) * 4;
        // The mean of three of the pixel's four bytes. For a grey the channel order does not
        // matter, and on a little-endian machine the skipped fourth byte is alpha.
        return (p[0] + p[1] + p[2]) / 3;
    };
    const Rect place = placeIn(*popUp, *under);
    // A point near the content's right edge, well away from the panel, taken as the unshadowed
    // reference.
    const int background = grey(480, 20);
    EXPECT_NEAR(background, kLight * 255, 2);
    // Samples 3 points outside the panel's lower, right and upper edges. In y-up coordinates, minY
    // - 3 lies below the panel and maxY + 3 lies above it.
    const int below = grey(place.midX(), place.minY() - 3);
    const int beside = grey(place.maxX() + 3, place.midY());
    const int above = grey(place.midX(), place.maxY() + 3);
    // With a background of 245, the point below must read under 220 and the point beside must read
    // under 235.
    EXPECT_LT(below, background - 25) << "a shadow under the panel's lower edge";
    EXPECT_LT(beside, background - 10) << "and along its side";
    EXPECT_LT(below, above) << "deeper below than above";
    // 40 points below the edge, the grey must be at least 15 lighter than at 3 points below.
    EXPECT_GT(grey(place.midX(), place.minY() - 40), below + 15) << "soft: it fades away from the edge";
    cairo_surface_destroy(picture);
    SnapshotDisplay::uninstall();
}

}  // namespace
