/*
 * Tests Alert on the UiTest fixture, whose run loop only moves when the test turns it. The tests
 * cover where the buttons sit, and that every way of answering delivers one response, only after a
 * turn and only once the window is hidden. They also cover the OK button added when none is given,
 * the shown list keeping an alert alive, window growth for long text, and painting through a
 * headless snapshot display. TearDown closes every alert so none carries into the next test.
 */
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>

#include <cairo.h>

#include "platform/paint/SnapshotDisplay.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Button.h"
#include "platform/ui/Window.h"
#include "tests/platform/UiFixture.h"
#include "tests/support/TempDir.h"

namespace {

using platform::Alert;
using platform::Event;
using platform::EventType;

class UiAlertTest : public vntest::UiTest {
protected:
    // Alerts are closed before the base fixture resets the application and loop, so an alert left
    // shown by a failing test cannot reach the next one.
    void TearDown() override {
        Alert::closeAllForTesting();
        UiTest::TearDown();
    }

    // The order of addButton fixes the return codes: Remove is first and the default, Cancel is
    // second and is the one Escape gives, Later is third.
    static std::shared_ptr<Alert> threeButtonAlert() {
        auto alert = Alert::make();
        alert->messageText = "Remove the item?";
        alert->informativeText = "It can be added again later.";
        alert->addButton("Remove");
        alert->addButton("Cancel");
        alert->addButton("Later");
        return alert;
    }

    // Sends the key-down straight to the alert's own window rather than through the application.
    static void press(Alert& alert, uint16_t key) {
        alert.window()->sendEvent(Event::key(EventType::KeyDown, key, "", 0, alert.window().get()));
    }
};

TEST_F(UiAlertTest, ButtonsRunRightToLeftAlongTheBottomUnderTheTexts) {
    auto alert = threeButtonAlert();
    alert->show(nullptr);
    const auto& buttons = alert->buttons();
    ASSERT_EQ(buttons.size(), 3u);
    const double width = alert->window()->frame().size.width;
    EXPECT_DOUBLE_EQ(width, Alert::kWidth);
    // The first button's right edge sits one padding in from the window's right edge, and each
    // later button ends before the previous one starts, so the buttons run right to left.
    EXPECT_DOUBLE_EQ(buttons[0]->frame().maxX(), width - Alert::kPadding);
    EXPECT_LT(buttons[1]->frame().maxX(), buttons[0]->frame().minX());
    EXPECT_LT(buttons[2]->frame().maxX(), buttons[1]->frame().minX());
    for (const auto& button : buttons) {
        // Every button has its bottom edge at the padding, so all of them share one row along the
        // bottom.
        EXPECT_DOUBLE_EQ(button->frame().minY(), Alert::kPadding);
        EXPECT_GE(button->frame().size.width, Alert::kButtonMinWidth);
    }
    EXPECT_TRUE(buttons[0]->isDefaultButton());
    EXPECT_FALSE(buttons[1]->isDefaultButton());
    EXPECT_TRUE(alert->window()->isVisible());
    EXPECT_TRUE(alert->window()->isKeyWindow());
}

TEST_F(UiAlertTest, EachWayOfAnsweringGivesItsResponseOnceAfterTheWindowCloses) {
    struct Case {
        const char* name;
        std::function<void(UiAlertTest&, Alert&)> answer;
        int expected;
    };
    const Case cases[] = {
        {"click on the first", [](UiAlertTest&, Alert& a) { a.buttons()[0]->performClick(); }, Alert::kFirstButtonReturn},
        {"click on the third", [](UiAlertTest&, Alert& a) { a.buttons()[2]->performClick(); }, Alert::kThirdButtonReturn},
        {"Return", [](UiAlertTest&, Alert& a) { press(a, platform::keycode::kReturn); }, Alert::kFirstButtonReturn},
        {"keypad Enter", [](UiAlertTest&, Alert& a) { press(a, platform::keycode::kKeypadEnter); }, Alert::kFirstButtonReturn},
        {"Escape", [](UiAlertTest&, Alert& a) { press(a, platform::keycode::kEscape); }, Alert::kSecondButtonReturn},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        std::optional<int> response;
        bool closedWhenAnswered = false;
        auto alert = threeButtonAlert();
        std::weak_ptr<platform::Window> window;
        // The handler records how often it ran, the code it got, and whether the window was
        // already hidden at that moment. The weak pointer is filled only after show returns, which
        // works because the handler cannot run before the loop turns.
        alert->show([&](int r) {
            ++calls;
            response = r;
            closedWhenAnswered = window.lock() && !window.lock()->isVisible();
        });
        window = alert->window();
        c.answer(*this, *alert);
        // Clicks and keys only queue the answer; the response arrives during turn().
        EXPECT_FALSE(response) << "answered inside the click";
        turn();
        EXPECT_EQ(response, c.expected);
        EXPECT_TRUE(closedWhenAnswered);
        // A second press on a closed alert answers nothing.
        alert->buttons()[0]->performClick();
        turn();
        // The click on the closed alert at 208 must not call the handler a second time, and
        // answering removes the alert from the shown list.
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(Alert::shownAlerts().empty());
    }
}

TEST_F(UiAlertTest, AnAlertWithoutButtonsOffersOkAndEscapeTakesIt) {
    int response = 0;
    auto alert = Alert::make();
    alert->messageText = "Done";
    alert->show([&](int r) { response = r; });
    ASSERT_EQ(alert->buttons().size(), 1u);
    EXPECT_EQ(alert->buttons()[0]->title(), "OK");
    // With only the added OK button, Escape has no second button to pick and gives the first
    // return code.
    press(*alert, platform::keycode::kEscape);
    turn();
    EXPECT_EQ(response, Alert::kFirstButtonReturn);
}

TEST_F(UiAlertTest, StaysAliveWhileShownAfterTheCallerLetsGo) {
    int response = 0;
    std::weak_ptr<Alert> weak;
    {
        auto alert = threeButtonAlert();
        weak = alert;
        alert->show([&](int r) { response = r; });
    }
    // The caller's pointer went out of scope at the closing brace, so only the shown list keeps
    // the alert alive here.
    ASSERT_FALSE(weak.expired());
    ASSERT_EQ(Alert::shownAlerts().size(), 1u);
    Alert::shownAlerts().front()->chooseDefault();
    turn();
    EXPECT_EQ(response, Alert::kFirstButtonReturn);
    // Once answered, the alert leaves the list and nothing else holds it, so the weak pointer
    // expires.
    EXPECT_TRUE(weak.expired());
}

TEST_F(UiAlertTest, LongInformativeTextWrapsAndTheWindowGrowsToHoldIt) {
    auto shortAlert = Alert::make();
    shortAlert->messageText = "Title";
    shortAlert->informativeText = "One line.";
    shortAlert->show(nullptr);
    auto longAlert = Alert::make();
    longAlert->messageText = "Title";
    std::string text;
    // 40 copies of the 29-character phrase make 1160 characters, which must wrap over enough lines
    // to make the window more than 40 taller than the window of the one-line alert.
    for (int i = 0; i < 40; ++i) text += "several words of explanation ";
    longAlert->informativeText = text;
    longAlert->show(nullptr);
    EXPECT_GT(longAlert->window()->frame().size.height, shortAlert->window()->frame().size.height + 40);
}

TEST_F(UiAlertTest, HeadlessDisplayPaintsTheAlert) {
    vntest::TempDir dir;
    const char* wanted = std::getenv(platform::SnapshotDisplay::kEnvironmentVariable);
    // A non-empty environment variable chooses the folder for the pictures; when it is unset or
    // empty, they go to a shots folder inside the temporary directory.
    const std::string folder = wanted && *wanted ? std::string(wanted) : (dir.path() / "shots").string();
    std::ostringstream printed;
    auto& display = platform::SnapshotDisplay::install(folder, &printed);
    auto alert = threeButtonAlert();
    alert->show(nullptr);
    turn();
    ASSERT_FALSE(display.writtenPaths().empty());
    // The last picture written after the turn is read back as a PNG; a successful status and a
    // positive width show that a real image was painted.
    cairo_surface_t* picture = cairo_image_surface_create_from_png(display.writtenPaths().back().c_str());
    EXPECT_EQ(cairo_surface_status(picture), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(picture) > 0, true);
    cairo_surface_destroy(picture);
    platform::SnapshotDisplay::uninstall();
}

}  // namespace
