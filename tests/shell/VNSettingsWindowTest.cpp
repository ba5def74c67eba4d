#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sstream>

#include "platform/foundation/NotificationCenter.h"
#include "platform/paint/SnapshotDisplay.h"
#include "platform/services/Accessibility.h"
#include "platform/services/Workspace.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Button.h"
#include "platform/ui/PopUpButton.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/StackView.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextField.h"
#include "shell/VNPinchGestureManager.h"
#include "shell/VNPreferenceKeys.h"
#include "shell/VNSettingsViews.h"
#include "shell/VNSettingsWindowController.h"
#include "shell/VNUpdateManager.h"
#include "tests/shell/ShellTestFixture.h"
#include "tests/support/TempDir.h"

namespace {

using platform::PropertyList;
using platform::Rect;
using platform::View;

class VNSettingsWindowTest : public vntest::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        platform::setAccessibilityTrustedForTesting(true);
        platform::Workspace::shared().setRecordsOpensForTesting(true);
    }
    void TearDown() override {
        VNSettingsWindowController::loginItemHandlerForTesting() = nullptr;
        VNSettingsWindowController::relaunchHandlerForTesting() = nullptr;
        platform::setAccessibilityTrustedForTesting(std::nullopt);
        platform::Workspace::shared().setRecordsOpensForTesting(false);
        platform::Alert::closeAllForTesting();
        ShellTest::TearDown();
    }

    static VNSettingsWindowController& controller() {
        auto& c = VNSettingsWindowController::shared();
        c.rootView->layoutSubtreeIfNeeded();
        return c;
    }
    // A view's frame in the root view's coordinates, top-down (y measured from the window's top).
    static Rect topDownFrame(const View& view) {
        auto& c = VNSettingsWindowController::shared();
        c.rootView->layoutSubtreeIfNeeded();
        const Rect r = view.convertRectTo(view.bounds(), c.rootView.get());
        return {r.origin.x, VNSettingsWindowController::kWindowHeight - r.maxY(), r.size.width, r.size.height};
    }
    static View* find(View& root, const std::string& identifier) {
        if (root.accessibilityIdentifier() == identifier) return &root;
        for (const auto& child : root.subviews()) {
            if (View* found = find(*child, identifier)) return found;
        }
        return nullptr;
    }
    static View& byId(const std::string& identifier) {
        View* view = find(*VNSettingsWindowController::shared().rootView, identifier);
        EXPECT_TRUE(view) << identifier;
        return *view;
    }
};

TEST_F(VNSettingsWindowTest, HeadlessDisplayPaintsTheWindowWithAndWithoutTheUpdateCard) {
    vntest::TempDir dir;
    const char* wanted = std::getenv(platform::SnapshotDisplay::kEnvironmentVariable);
    const std::string folder = wanted && *wanted ? std::string(wanted) : (dir.path() / "shots").string();
    std::ostringstream printed;
    auto& display = platform::SnapshotDisplay::install(folder, &printed);
    auto& c = controller();
    c.show();
    platform::RunLoop::main().runUntilIdle();
    ASSERT_EQ(display.writtenPaths().size(), 1u);
    std::function<void(View&, int)> dump = [&](View& v, int d) {
        const Rect f = topDownFrame(v);
        std::printf("%*s%s %s %.1f %.1f %.1f %.1f%s\n", d * 2, "", typeid(v).name(), v.accessibilityIdentifier().c_str(), f.origin.x, f.origin.y, f.size.width, f.size.height, v.isHidden() ? " hidden" : "");
        for (auto& ch : v.subviews()) dump(*ch, d + 1);
    };
    if (std::getenv("DUMP")) dump(*c.rootView, 0);

    VNUpdateManager::shared().setAvailableUpdateVersion("2.0");
    EXPECT_FALSE(c.updatePromptCard.lock()->isHidden());
    EXPECT_EQ(display.snapshot(*c.window()).empty(), false);
    platform::SnapshotDisplay::uninstall();
}

}  // namespace
