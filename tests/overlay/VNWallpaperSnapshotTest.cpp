/*
 * Tests how the overlay finds the desktop process's picture window for a screen and captures it,
 * using test hooks for the window list, the capture call and the desktop process id. The checks
 * cover one entry's matching rules, flipping with the primary screen's height, choosing the first
 * matching window in list order, and falling back to the desktop picture file, then to nothing.
 */
#include "overlay/window/VNWallpaperSnapshot.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include "platform/services/WindowServer.h"
#include "platform/services/Workspace.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "tests/support/TempDir.h"

using platform::PropertyList;
using platform::Rect;

namespace {

// The desktop process id installed in SetUp; each entry built with this owner passes the owner
// check.
constexpr int32_t kDockPID = 4242;

// Builds one window-list entry with owner, name, number and a bounds dictionary of X, Y, Width and
// Height, so tests can edit or drop single keys.
PropertyList windowInfo(int64_t owner, const std::string& name, int64_t number, const Rect& bounds) {
    PropertyList::Dictionary boundsDict{{"X", bounds.origin.x},
                                        {"Y", bounds.origin.y},
                                        {"Width", bounds.size.width},
                                        {"Height", bounds.size.height}};
    return PropertyList(PropertyList::Dictionary{{platform::kCGWindowOwnerPID, owner},
                                                 {platform::kCGWindowName, name},
                                                 {platform::kCGWindowNumber, number},
                                                 {platform::kCGWindowBounds, PropertyList(boundsDict)}});
}

class VNWallpaperSnapshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Screen::setScreens({{1, kPrimary, 2}, {2, kAbove, 1}});
        VNWallpaperSnapshot::setDockProcessIdentifierForTesting(kDockPID);
        // Records every window number and the options of each capture, then returns one 4 x 4
        // white image.
        platform::setWindowCaptureForTesting([this](const std::vector<uint32_t>& numbers, uint32_t options) {
            captured.insert(captured.end(), numbers.begin(), numbers.end());
            capturedOptions = options;
            return std::optional<std::vector<platform::ImageRef>>(
                {std::make_shared<platform::Image>(platform::Image::filled(4, 4, platform::Color::white(1)))});
        });
    }
    // Clears every hook so later tests see the real window list, capture and desktop picture.
    void TearDown() override {
        platform::setWindowListForTesting(std::nullopt);
        platform::setWindowCaptureForTesting(nullptr);
        VNWallpaperSnapshot::setDockProcessIdentifierForTesting(std::nullopt);
        platform::Workspace::shared().setDesktopImageURLForTesting(std::nullopt);
        platform::Screen::resetForTesting();
    }

    platform::ScreenRef screen(size_t index) const { return platform::Screen::screens().at(index); }

    // A 1920 x 1080 screen standing on top of the 1440 x 900 primary one; in window-list coordinates
    // (from the primary's top left, y downwards) its top edge lies 1080 points above the origin.
    static constexpr Rect kPrimary{0, 0, 1440, 900};
    static constexpr Rect kAbove{-240, 900, 1920, 1080};
    // In list coordinates the screen above flips to y = 900 - (900 + 1080) = -1080; its x of -240
    // is unchanged.
    static constexpr Rect kAboveInList{-240, -1080, 1920, 1080};

    std::vector<uint32_t> captured;
    uint32_t capturedOptions = 0;
};

// An entry matches only if its owner equals the desktop process id, its name begins with
// "Wallpaper", its bounds equal the screen frame in list coordinates exactly, its number is a
// non-negative number, and its owner fits in 32 bits.
TEST_F(VNWallpaperSnapshotTest, MatchingRulesForOneWindowEntry) {
    struct Case {
        const char* what;
        PropertyList info;
        std::optional<uint32_t> expected;
    };
    const Rect inList{0, 0, 1440, 900};
    PropertyList noBounds = windowInfo(kDockPID, "Wallpaper-1", 7, inList);
    // Removes the bounds key altogether.
    noBounds.dictionaryValue()->erase(platform::kCGWindowBounds);
    PropertyList textNumber = windowInfo(kDockPID, "Wallpaper-1", 7, inList);
    (*textNumber.dictionaryValue())[platform::kCGWindowNumber] = "7";
    PropertyList hugeOwner = windowInfo(kDockPID, "Wallpaper-1", 7, inList);
    (*hugeOwner.dictionaryValue())[platform::kCGWindowOwnerPID] = 1e30;
    const Case cases[] = {
        {"exact match", windowInfo(kDockPID, "Wallpaper-1", 7, inList), 7u},
        {"other owner", windowInfo(kDockPID + 1, "Wallpaper-1", 7, inList), std::nullopt},
        {"name only contains the word", windowInfo(kDockPID, "Desktop Wallpaper", 7, inList), std::nullopt},
        {"name begins with the word", windowInfo(kDockPID, "Wallpaper", 8, inList), 8u},
        {"one point off", windowInfo(kDockPID, "Wallpaper-1", 7, {0, 0, 1439, 900}), std::nullopt},
        {"no bounds", noBounds, std::nullopt},
        {"number is text", textNumber, std::nullopt},
        {"negative number", windowInfo(kDockPID, "Wallpaper-1", -3, inList), std::nullopt},
        {"owner beyond 32 bits", hugeOwner, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VNWallpaperSnapshot::wallpaperWindowNumber(c.info, kDockPID, kPrimary, 900), c.expected) << c.what;
    }
}

// Even when the main screen is the upper one, the flip uses the primary screen's height of 900.
// The upper screen's entry, number 12, is the only one captured, and the image takes the screen's
// 1920 x 1080 size rather than the 4 x 4 capture's.
TEST_F(VNWallpaperSnapshotTest, FlipUsesThePrimaryScreenHeightEvenWhenAnotherScreenIsMain) {
    // A key window on the upper screen makes it the main screen; the list is still measured from the
    // primary screen, so only the primary's height places the upper screen's picture window right.
    auto window = std::make_shared<platform::Window>(kAbove, platform::windowstyle::kTitled);
    window->makeKeyAndOrderFront();
    ASSERT_EQ(platform::Screen::mainScreen(), screen(1));

    EXPECT_EQ(VNWallpaperSnapshot::flipHeight(*screen(1)), 900);
    platform::setWindowListForTesting(std::vector<PropertyList>{
        windowInfo(kDockPID, "Wallpaper-primary", 11, {0, 0, 1440, 900}),
        windowInfo(kDockPID, "Wallpaper-above", 12, kAboveInList),
    });
    auto image = VNWallpaperSnapshot::captureDockWallpaper(*screen(1));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(captured, std::vector<uint32_t>{12});
    EXPECT_EQ(capturedOptions, 0xA00u);
    EXPECT_EQ(image->size(), platform::Size(1920, 1080));
}

// Both entries match; the first in list order, 21, is the only one captured.
TEST_F(VNWallpaperSnapshotTest, FrontmostOfTwoMatchingWindowsIsCaptured) {
    platform::setWindowListForTesting(std::vector<PropertyList>{
        windowInfo(kDockPID, "Wallpaper-front", 21, {0, 0, 1440, 900}),
        windowInfo(kDockPID, "Wallpaper-back", 22, {0, 0, 1440, 900}),
    });
    ASSERT_NE(VNWallpaperSnapshot::wallpaperImage(*screen(0)), nullptr);
    EXPECT_EQ(captured, std::vector<uint32_t>{21});
}

// Writes a 3 x 2 red PNG to use as the desktop picture file.
TEST_F(VNWallpaperSnapshotTest, FallsBackToTheDesktopPictureFileThenToNothing) {
    vntest::TempDir dir;
    const std::string png = (dir.path() / "desk.png").string();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 3, 2);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    ASSERT_EQ(cairo_surface_write_to_png(surface, png.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(surface);

    // The only picture window has another size, so the capture gives nothing.
    platform::setWindowListForTesting(std::vector<PropertyList>{
        windowInfo(kDockPID, "Wallpaper-1", 31, {0, 0, 800, 600}),
    });
    platform::Workspace::shared().setDesktopImageURLForTesting(platform::Workspace::fileURLFromPath(png));
    // The 800 x 600 window matches no screen, so no capture is made and the file's pixels are
    // returned, red at (0, 0).
    auto image = VNWallpaperSnapshot::wallpaperImage(*screen(0));
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(captured.empty());
    EXPECT_EQ(image->pixelWidth(), 3);
    EXPECT_EQ(image->pixelAt(0, 0), platform::Image::filled(1, 1, platform::Color::rgb(1, 0, 0)).pixelAt(0, 0));

    // No desktop process at all, and a picture file that is no image: no picture.
    VNWallpaperSnapshot::setDockProcessIdentifierForTesting(std::nullopt);
    dir.write("broken.png", "not an image");
    platform::Workspace::shared().setDesktopImageURLForTesting(
        platform::Workspace::fileURLFromPath((dir.path() / "broken.png").string()));
    EXPECT_EQ(VNWallpaperSnapshot::wallpaperImage(*screen(0)), nullptr);
    platform::Workspace::shared().setDesktopImageURLForTesting(std::nullopt);
    EXPECT_EQ(VNWallpaperSnapshot::wallpaperImage(*screen(0)), nullptr);
}

}  // namespace
