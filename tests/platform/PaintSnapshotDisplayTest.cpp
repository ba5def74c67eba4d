/*
 * Checks the snapshot display. Once installed, it writes a PNG of a window on the run-loop turn
 * after the window is ordered in, and again once the window's animations settle. It prints each
 * written path on its own line to the stream it was given and records the paths in order. The
 * fixture pins the clock, the run loop and a single screen at scale 1, so picture sizes and timing
 * are fixed. It then builds a 64 x 48 window whose left half is a red layer-backed view. Pictures
 * are named window-<window number>-<sequence>.png, and the sequence counts from 1 for each window.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "platform/paint/SnapshotDisplay.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "tests/support/Environment.h"
#include "tests/support/TempDir.h"

namespace {

using namespace platform;

class PaintSnapshotDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        Clock::useManual();
        RunLoop::main().resetForTesting();
        // The picture's pixel size follows the screen's scale, so the screen is this test's own.
        Screen::setScreens({{1, Rect{0, 0, 1440, 900}, 1}});
        display = &SnapshotDisplay::install(folder.str(), &printed);
        window = std::make_shared<Window>(Rect{0, 0, 64, 48}, windowstyle::kBorderless);
        // Covers x 0 to 31 of the 64-wide window, so pixels in the left half read red and the test
        // can check colour as well as size.
        box = std::make_shared<View>(Rect{0, 0, 32, 48});
        box->setWantsLayer(true);
        box->layer()->setBackgroundColor(Color::rgb(1, 0, 0));
        window->contentView()->addSubview(box);
    }
    void TearDown() override {
        // Removes whichever display is installed, the one from SetUp or the one the folder test
        // puts in its place, so the next test starts without one.
        SnapshotDisplay::uninstall();
        RunLoop::main().resetForTesting();
        Screen::resetForTesting();
    }

    // Sequence 1 is this window's first picture; for example, window 3's second picture is
    // window-3-2.png in the temporary folder.
    std::string expectedPath(int sequence) const {
        return (folder.path() /
                ("window-" + std::to_string(window->windowNumber()) + "-" + std::to_string(sequence) + ".png"))
            .string();
    }

    vntest::TempDir folder;
    std::ostringstream printed;
    SnapshotDisplay* display = nullptr;
    std::shared_ptr<Window> window;
    std::shared_ptr<View> box;
};

TEST_F(PaintSnapshotDisplayTest, OrderingInWritesAPictureOnTheNextTurnAndPrintsItsPath) {
    window->orderFront();
    EXPECT_TRUE(display->writtenPaths().empty());  // the call that shows the window sets it up first
    RunLoop::main().runUntilIdle();

    ASSERT_EQ(display->writtenPaths(), std::vector<std::string>{expectedPath(1)});
    EXPECT_EQ(printed.str(), expectedPath(1) + "\n");
    cairo_surface_t* png = cairo_image_surface_create_from_png(expectedPath(1).c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(png), 64);
    EXPECT_EQ(cairo_image_surface_get_height(png), 48);
    const auto* pixels = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(png));
    // Pixel 10 is x = 10 on the top row, inside the red box; the mask drops cairo's alpha byte and
    // leaves red in the top of the remaining 24 bits.
    EXPECT_EQ(pixels[10] & 0xffffff, 0xff0000u);
    cairo_surface_destroy(png);

    // Ordering a visible window front again is not a new ordering in.
    window->orderFront();
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(display->writtenPaths().size(), 1u);
}

TEST_F(PaintSnapshotDisplayTest, SettledAnimationsWriteTheNextPictureOnce) {
    window->orderFront();
    RunLoop::main().runUntilIdle();
    BasicAnimation fade("opacity");
    fade.fromValue = 0.0;
    fade.toValue = 1.0;
    fade.duration = 0.3;
    box->layer()->addAnimation(fade, "fade");

    // At 0.2 s the 0.3 s fade is still running, so no second picture exists yet.
    RunLoop::main().advance(0.2);
    EXPECT_EQ(display->writtenPaths().size(), 1u);
    // By 0.4 s the fade has settled and exactly one more picture is written.
    RunLoop::main().advance(0.2);
    ASSERT_EQ(display->writtenPaths().size(), 2u);
    EXPECT_EQ(display->writtenPaths()[1], expectedPath(2));
    // Nothing changes after settling, so a further second writes nothing.
    RunLoop::main().advance(1.0);
    EXPECT_EQ(display->writtenPaths().size(), 2u);

    // Out and in again: a new picture, numbered on.
    window->orderOut();
    RunLoop::main().advance(0.1);
    window->orderFront();
    RunLoop::main().runUntilIdle();
    // Numbering goes on from 2 to 3 instead of starting again after the window went out.
    ASSERT_EQ(display->writtenPaths().size(), 3u);
    EXPECT_EQ(display->writtenPaths()[2], expectedPath(3));
}

TEST_F(PaintSnapshotDisplayTest, AFolderThatCannotBeMadeWritesNothingAndKeepsGoing) {
    // A plain file named blocker makes blocker/shots impossible to create as a folder.
    folder.write("blocker", "a file where the folder should be");
    // Replaces the display from SetUp, which is why the checks below go through shared().
    SnapshotDisplay::install((folder.path() / "blocker" / "shots").string(), &printed);
    window->orderFront();
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(SnapshotDisplay::shared()->writtenPaths().empty());
    EXPECT_TRUE(printed.str().empty());
}

TEST(PaintSnapshotDisplayEnvironmentTest, InstallsOnlyWhenTheVariableNamesAFolder) {
    vntest::ScopedEnvironment environment;
    environment.unset(SnapshotDisplay::kEnvironmentVariable);
    // An unset variable and an empty one both leave nothing installed.
    EXPECT_FALSE(SnapshotDisplay::installFromEnvironment());
    environment.set(SnapshotDisplay::kEnvironmentVariable, "");
    EXPECT_FALSE(SnapshotDisplay::installFromEnvironment());
    EXPECT_EQ(SnapshotDisplay::shared(), nullptr);
    environment.set(SnapshotDisplay::kEnvironmentVariable, "/tmp/somewhere");
    EXPECT_TRUE(SnapshotDisplay::installFromEnvironment());
    ASSERT_NE(SnapshotDisplay::shared(), nullptr);
    // The directory is the variable's value exactly as given.
    EXPECT_EQ(SnapshotDisplay::shared()->directory(), "/tmp/somewhere");
    // This test has no fixture, so it uninstalls by itself.
    SnapshotDisplay::uninstall();
}

}  // namespace
