/*
 * Tests the search bar in a borderless key panel driven by the manual clock. The layout checks
 * compare the capsule, icon, field, gear and badge frames at two widths. The other checks cover
 * when search text is reported: at once on an edit, or on a poll timer that runs while the field
 * is first responder and catches composed text. They also cover the cancel and gear handlers, and
 * how SymbolImage resolves theme icons, drawing its own when no theme directory has them.
 */
#include "overlay/views/VNTopBarView.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/services/SymbolImage.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "tests/support/Environment.h"
#include "tests/support/TempDir.h"
#include "tests/support/KeyPanel.h"

using namespace platform;

namespace {

using vntest::KeyPanel;

class VNTopBarViewTest : public ::testing::Test {
protected:
    // The manual clock and a reset main loop make the poll timer fire only when a test advances
    // the loop; every onSearchChanged report is appended to `reports`.
    void SetUp() override {
        Clock::useManual();
        RunLoop::main().resetForTesting();
        window->contentView()->addSubview(bar);
        window->makeKeyAndOrderFront();
        bar->onSearchChanged = [this](const std::string& text) { reports.push_back(text); };
    }
    // Closing the window and resetting the loop again keeps this test's timers out of the next
    // test.
    void TearDown() override {
        window->close();
        RunLoop::main().resetForTesting();
    }

    // Sends a key-down with these characters through the application's event dispatch to the
    // window, so it reaches whatever is first responder.
    void type(const std::string& characters) {
        Application::shared().sendEvent(Event::key(EventType::KeyDown, 0, characters, 0, window.get()));
    }

    std::shared_ptr<KeyPanel> window = std::make_shared<KeyPanel>(Rect{0, 0, 1440, 56}, windowstyle::kBorderless);
    std::shared_ptr<VNTopBarView> bar = std::make_shared<VNTopBarView>(Rect{0, 0, 1440, 56});
    std::vector<std::string> reports;
};

}  // namespace

// The capsule is centred, (1440 - 260) / 2 = 590, and at 200 points it narrows to 200 - 2 x 16 =
// 168. The field is 48 points narrower than the capsule (212, 120), the gear sits 62 points from
// the right edge (1378, 138), and the badge is offset 17.2 points across from the gear at both
// widths.
TEST_F(VNTopBarViewTest, LayoutCentresTheCapsuleAndPutsTheBadgeOnTheGearsCorner) {
    struct Case {
        double width;
        Rect capsule;
        Rect field;
        Rect gear;
        Rect badge;
    };
    const Case cases[] = {
        {1440, {590, 14, 260, 28}, {36, 4, 212, 20}, {1378, 27, 22, 22}, {1395.2, 44.2, 8, 8}},
        {200, {16, 14, 168, 28}, {36, 4, 120, 20}, {138, 27, 22, 22}, {155.2, 44.2, 8, 8}},
    };
    for (const Case& c : cases) {
        bar->setFrame({0, 0, c.width, 56});
        bar->layout();
        EXPECT_EQ(bar->searchContainer->frame(), c.capsule) << c.width;
        EXPECT_EQ(bar->searchIconView->frame(), Rect(12, 6, 16, 16)) << c.width;
        EXPECT_EQ(bar->searchField->frame(), c.field) << c.width;
        EXPECT_EQ(bar->gearButton->frame(), c.gear) << c.width;
        const Rect badge = bar->gearBadgeView->frame();
        EXPECT_NEAR(badge.origin.x, c.badge.origin.x, 1e-9) << c.width;
        EXPECT_NEAR(badge.origin.y, c.badge.origin.y, 1e-9) << c.width;
        EXPECT_EQ(badge.size, c.badge.size);
    }
    EXPECT_TRUE(bar->gearBadgeView->isHidden());
}

// The first keystroke reports twice: once when editing begins and once for the change. From then
// on, a poll timer runs while the field is being edited.
TEST_F(VNTopBarViewTest, EditsAreReportedAtOnceAndComposedTextWithinOnePoll) {
    ASSERT_TRUE(window->makeFirstResponder(bar->searchField.get()));
    type("w");
    EXPECT_EQ(reports, (std::vector<std::string>{"w", "w"}));  // the edit began, then the change
    ASSERT_TRUE(bar->liveSearchPollTimer);

    // Text an input method is still composing changes the editor without a change report.
    bar->searchField->currentEditor()->setString("wei");
    RunLoop::main().advance(VNTopBarView::kLiveSearchPollInterval);
    EXPECT_EQ(reports.back(), "wei");
    const auto count = reports.size();
    RunLoop::main().advance(VNTopBarView::kLiveSearchPollInterval * 5);
    EXPECT_EQ(reports.size(), count) << "an unchanged text is not reported again";

    // Text set by code reports nothing.
    bar->searchField->setStringValue("");
    EXPECT_EQ(reports.size(), count);

    // Resigning first responder stops the poll timer.
    window->makeFirstResponder(nullptr);
    EXPECT_FALSE(bar->liveSearchPollTimer);
}

// The cancel command counts as handled whether or not onSearchExit is set; newline is left
// unhandled. A gear click made before onGearTapped is set counts nothing.
TEST_F(VNTopBarViewTest, CancelCallsTheExitAndIsHandledEvenWithoutAClosure) {
    ASSERT_TRUE(bar->searchField->onCommand);
    EXPECT_TRUE(bar->searchField->onCommand(*bar->searchField, "cancelOperation:"));
    int exits = 0;
    bar->onSearchExit = [&] { ++exits; };
    EXPECT_TRUE(bar->searchField->onCommand(*bar->searchField, "cancelOperation:"));
    EXPECT_FALSE(bar->searchField->onCommand(*bar->searchField, "insertNewline:"));
    EXPECT_EQ(exits, 1);

    int gears = 0;
    bar->gearButton->performClick();
    bar->onGearTapped = [&] { ++gears; };
    bar->gearButton->performClick();
    EXPECT_EQ(gears, 1);
}

// A 16-point symbol requested at scale 2 is 32 pixels wide, and an unknown name gives null. With
// both theme data variables pointing at an empty folder, no theme file is found, so each icon is
// drawn; at least 100 pixels whose lowest byte is above 128 show that something was drawn.
TEST(SymbolImage, ThemeIconsWithADrawnStandInWhenNoThemeHasThem) {
    const ImageRef magnifier = SymbolImage::named("magnifyingglass", "Search", 16, 2);
    ASSERT_TRUE(magnifier);
    EXPECT_TRUE(magnifier->isTemplate());
    EXPECT_EQ(magnifier->accessibilityDescription(), "Search");
    EXPECT_EQ(magnifier->size(), (Size{16, 16}));
    EXPECT_EQ(magnifier->pixelWidth(), 32);
    EXPECT_EQ(SymbolImage::named("no-such-symbol", ""), nullptr);

    vntest::TempDir empty;
    vntest::ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", empty.str());
    environment.set("XDG_DATA_DIRS", empty.str());
    for (const char* name : {"magnifyingglass", "gearshape"}) {
        EXPECT_EQ(SymbolImage::themeFile(SymbolImage::themeNames(name)), "") << name;
        const ImageRef drawn = SymbolImage::named(name, "x", 22, 2);
        ASSERT_TRUE(drawn) << name;
        EXPECT_TRUE(drawn->isTemplate());
        int inked = 0;
        for (int y = 0; y < drawn->pixelHeight(); ++y)
            for (int x = 0; x < drawn->pixelWidth(); ++x) inked += (drawn->pixelAt(x, y) & 0xff) > 128;
        EXPECT_GT(inked, 100) << name;
    }
}
