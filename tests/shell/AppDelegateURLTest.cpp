/*
 * Feeds URLs to the launched delegate and checks how the overlay opens and closes and how
 * duplicate or mixed commands in one delivery combine. It also checks that closing saves the
 * layout and how long the activated-by-URL flag stays raised. Most deliveries are followed by
 * settle() before visibility or window counts are read. Time moves only through the main run
 * loop's advance().
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/shell/ShellTestFixture.h"

namespace {

using platform::RunLoop;

class AppDelegateURLTest : public vntest::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        launch();
    }

    void openOverlay() {
        delegate->applicationOpenURLs({"vennic://show"});
        settle();
        ASSERT_TRUE(overlay().isVisible());
    }
};

struct URLCase {
    const char* url;
    bool openBefore;
    bool openAfter;
};

// From the table: show, showOverlay, "vennic:show", an empty host and toggle flip the overlay,
// with query and path ignored, and hide only closes. launch, other hosts, an upper-case scheme or
// host, and text that is not a URL change nothing.
TEST_F(AppDelegateURLTest, HostTable) {
    const std::vector<URLCase> cases = {
        {"vennic://show", false, true},
        {"vennic://show", true, false},
        {"vennic://showOverlay", false, true},
        {"vennic:show", false, true},
        {"vennic:", false, true},
        {"vennic://show?x=1", false, true},
        {"vennic://show/extra", false, true},
        {"vennic://toggle", false, true},
        {"vennic://toggle", true, false},
        {"vennic://hide", false, false},
        {"vennic://hide", true, false},
        {"VENNIC://show", false, false},
        {"vennic://SHOW", false, false},
        {"other://show", false, false},
        {"vennic://launch", false, false},
        {"vennic://launch", true, true},
        {"not a url", false, false},
    };
    for (const auto& c : cases) {
        // Each case first toggles the overlay into its starting state, relying on toggle behaving
        // as its own rows in this table require.
        if (c.openBefore != overlay().isVisible()) {
            delegate->applicationOpenURLs({"vennic://toggle"});
            settle();
        }
        ASSERT_EQ(overlay().isVisible(), c.openBefore) << c.url;
        delegate->applicationOpenURLs({c.url});
        settle();
        EXPECT_EQ(overlay().isVisible(), c.openAfter) << c.url << (c.openBefore ? " (open)" : " (closed)");
    }
}

TEST_F(AppDelegateURLTest, TwoShowsInOneDeliveryOpenOnce) {
    delegate->applicationOpenURLs({"vennic://show", "vennic://show"});
    settle();
    EXPECT_TRUE(overlay().isVisible());
    // The second show in the same delivery does not close what the first opened.
    EXPECT_EQ(liveOverlayWindowCount(), 1);
}

TEST_F(AppDelegateURLTest, ShowThenHideInOneDeliveryOpensThenCloses) {
    delegate->applicationOpenURLs({"vennic://show", "vennic://hide"});
    // The overlay already reads closed before settle(); the window count is checked only after it.
    RunLoop::main().runUntilIdle();
    EXPECT_FALSE(overlay().isVisible());
    settle();
    EXPECT_EQ(liveOverlayWindowCount(), 0) << "the window opened by show was closed by hide";
}

TEST_F(AppDelegateURLTest, ShowOnOpenOverlayClosesItAndSavesTheLayout) {
    openOverlay();
    ASSERT_TRUE(fixture.layoutExists());
    // Overwriting the saved layout with {} makes the later check prove that the close wrote it
    // anew.
    fixture.writeLayout("{}");
    delegate->applicationOpenURLs({"vennic://show"});
    settle();
    EXPECT_FALSE(overlay().isVisible());
    EXPECT_EQ(liveOverlayWindowCount(), 0);
    EXPECT_NE(fixture.readLayout(), "{}") << "the close wrote the arrangement back";
}

TEST_F(AppDelegateURLTest, ActivatedByURLFlagLastsThreeTenthsOfASecond) {
    EXPECT_FALSE(delegate->isActivatedByURL);
    delegate->applicationOpenURLs({});
    EXPECT_TRUE(delegate->isActivatedByURL) << "raised even for an empty delivery";
    RunLoop::main().advance(0.29);
    EXPECT_TRUE(delegate->isActivatedByURL);
    RunLoop::main().advance(0.01);
    EXPECT_FALSE(delegate->isActivatedByURL);

    // Each delivery schedules its own reset: the earlier one lowers the flag first.
    delegate->applicationOpenURLs({"vennic://other"});
    // The first delivery's reset at 0.3 s lowers the flag, although the second delivery came only
    // 0.1 s before.
    RunLoop::main().advance(0.2);
    delegate->applicationOpenURLs({"vennic://other"});
    RunLoop::main().advance(0.1);
    EXPECT_FALSE(delegate->isActivatedByURL);
}

TEST_F(AppDelegateURLTest, ActivationDuringTheFlagLeavesWindowsAlone) {
    auto window = std::make_shared<platform::Window>(platform::Rect{0, 0, 200, 100}, platform::windowstyle::kTitled);
    window->orderFront();
    auto& application = platform::Application::shared();

    delegate->applicationOpenURLs({"vennic://other"});
    // Activating while the flag is up keeps the titled window visible.
    application.activate();
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(window->isVisible());

    // Once kActivatedByURLInterval has passed, a fresh deactivate and activate hides the stray
    // window.
    RunLoop::main().advance(AppDelegate::kActivatedByURLInterval);
    application.deactivate();
    application.activate();
    RunLoop::main().runUntilIdle();
    EXPECT_FALSE(window->isVisible()) << "a later activation tidies the stray window away";
}

TEST_F(AppDelegateURLTest, URLsThroughTheApplicationReachTheDelegate) {
    platform::Application::shared().openURLs({"vennic://show"});
    settle();
    EXPECT_TRUE(overlay().isVisible());
}

}  // namespace
