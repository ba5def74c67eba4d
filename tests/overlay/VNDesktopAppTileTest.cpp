/*
 * Checks that an application listed by a desktop entry file becomes an overlay tile named by the
 * entry. Entries marked NoDisplay get no tile, and a click on the tile opens the entry file and
 * starts the overlay closing. Entries are written into the fixture tree's system-data/applications
 * folder before the overlay is shown, and tiles are found by their represented path.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "overlay/views/VNAppIconView.h"
#include "overlay/views/VNOverlayView.h"
#include "overlay/window/VNOverlayWindow.h"
#include "platform/services/Workspace.h"
#include "platform/ui/Application.h"
#include "tests/overlay/OverlayWindowFixture.h"

using platform::Event;
using platform::EventType;

namespace {

// The machine's applications as a Linux desktop lists them, beside the bundles of the fixture.
class VNDesktopAppTileTest : public vntest::OverlayWindowFixture {
protected:
    // Clears the workspace's open records before the base fixture tears down the manager and
    // screens.
    void TearDown() override {
        platform::Workspace::shared().resetForTesting();
        OverlayWindowFixture::TearDown();
    }

    std::string addEntry(const std::string& file, const std::string& contents) {
        // Places the entry inside the fixture's own directory tree rather than the machine's real
        // folders.
        const auto path = tree.dir().path() / "system-data/applications" / file;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << contents;
        return path.string();
    }

    std::shared_ptr<VNAppIconView> tileFor(const std::string& path) {
        for (const auto& tile : manager().overlayWindow->vennicView->contentViews()) {
            auto app = std::dynamic_pointer_cast<VNAppIconView>(tile);
            // Folder tiles fail the cast and are skipped.
            if (app && app->representedAppPath == path) return app;
        }
        // Null when no tile represents the path, as for the NoDisplay entry.
        return nullptr;
    }
};

TEST_F(VNDesktopAppTileTest, ADesktopEntryIsATileWithItsNameAndAClickOpensIt) {
    platform::Workspace::shared().setRecordsOpensForTesting(true);
    const auto editor = addEntry("org.example.Editor.desktop",
                                 "[Desktop Entry]\nType=Application\nName=Zed Editor\nExec=true %F\nIcon=editor\n");
    const auto hidden = addEntry("helper.desktop", "[Desktop Entry]\nType=Application\nName=Helper\nExec=true\nNoDisplay=true\n");
    manager().show();
    loop().runUntilIdle();
    // Lets the show fade finish so that the window receives the click.
    loop().advance(VNOverlayWindow::kShowFadeDuration);
    auto window = manager().overlayWindow;
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(tileFor(hidden), nullptr);
    auto tile = tileFor(editor);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->textlabel()->stringValue(), "Zed Editor");

    // The tile's centre in window coordinates: a null target view converts to the window.
    const auto point = tile->convertPointTo(tile->bounds().center(), nullptr);
    auto& application = platform::Application::shared();
    // A press and release at the same point make a click.
    application.sendEvent(Event::mouse(EventType::LeftMouseDown, point, window.get()));
    application.sendEvent(Event::mouse(EventType::LeftMouseUp, point, window.get()));
    loop().runUntilIdle();
    const auto& opens = platform::Workspace::shared().openRecordsForTesting();
    ASSERT_EQ(opens.size(), 1u);
    // The open target is the desktop entry file itself, not the command in its Exec line.
    EXPECT_EQ(opens.front().target, editor);
    // A launch from a tile begins closing the overlay.
    EXPECT_TRUE(window->isClosing);
}

}  // namespace
