/*
 * Tests how Screen reads a list of screen frames from text, one entry per screen as width x height
 * with an optional signed x and y offset, dropping bad entries with one error each. The list comes
 * from an environment variable, with one 1440 by 900 screen when it is unset or unusable. The
 * primary screen is the one at the origin, and only it loses a menu bar's height. Replacing the
 * list keeps each screen's object by its identity and tells observers on the next run-loop turn.
 * The fixture puts the environment back and resets Screen after each test, so no list carries
 * over.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ui/Event.h"
#include "platform/ui/Screen.h"
#include "tests/platform/UiFixture.h"
#include "tests/support/Environment.h"

using namespace platform;

namespace {

class UiScreenTest : public vntest::UiTest {
protected:
    void TearDown() override {
        // The environment is restored before Screen is reset, so nothing read from a test's
        // variable carries into the next test.
        environment.restore();
        Screen::resetForTesting();
        UiTest::TearDown();
    }
    vntest::ScopedEnvironment environment;
};

struct ParseCase {
    const char* text;
    // Expected frames, in the order the entries appear.
    std::vector<Rect> frames;
    // Number of error messages, one for each dropped entry.
    size_t skipped;
};

TEST_F(UiScreenTest, ParsesScreenListsAndSkipsBadEntries) {
    const ParseCase cases[] = {
        {"1440x900", {{0, 0, 1440, 900}}, 0},
        {"1440x900,1920x1080+1440-180", {{0, 0, 1440, 900}, {1440, -180, 1920, 1080}}, 0},
        {" 800x600-800+0 , 1024x768 ", {{-800, 0, 800, 600}, {0, 0, 1024, 768}}, 0},
        {"1440x900,banana,0x900,1440x,1440x900+5,1x1+1+1junk", {{0, 0, 1440, 900}}, 5},
        {"", {}, 0},
        {"x", {}, 1},
    };
    for (const auto& c : cases) {
        std::vector<std::string> errors;
        auto parsed = Screen::parse(c.text, &errors);
        std::vector<Rect> frames;
        // A list that yields nothing may give no result at all, which counts as no frames.
        if (parsed) {
            for (const auto& d : *parsed) {
                frames.push_back(d.frame);
            }
        }
        EXPECT_EQ(frames, c.frames) << c.text;
        EXPECT_EQ(errors.size(), c.skipped) << c.text;
    }
}

TEST_F(UiScreenTest, EnvironmentGivesTheScreensAndThePrimaryIsTheOneAtTheOrigin) {
    environment.set(Screen::kEnvironmentVariable, "1920x1080+1440-180,1440x900");
    const auto screens = Screen::screens();
    ASSERT_EQ(screens.size(), 2u);
    // The primary is the screen at the origin even though it is listed second, and it is also the
    // main screen here.
    EXPECT_EQ(Screen::primaryScreen(), screens[1]);
    EXPECT_EQ(Screen::mainScreen(), screens[1]);
    // Only the primary loses the menu bar's height, so the other screen's visible frame is its
    // whole frame.
    EXPECT_EQ(screens[1]->visibleFrame(), (Rect{0, 0, 1440, 900 - Screen::kMenuBarHeight}));
    EXPECT_EQ(screens[0]->visibleFrame(), screens[0]->frame());
    Event::resetMouseLocationForTesting();
    // The first listed screen, not the primary: 1440 + 1920/2 = 2400 and -180 + 1080/2 = 360.
    EXPECT_EQ(Event::mouseLocation(), (Point{1440 + 960, -180 + 540})) << "the pointer starts at the first screen's centre";
}

TEST_F(UiScreenTest, DefaultsToOneScreenWhenUnsetOrUnusable) {
    // nullptr stands for an unset variable, and the garbage value for one that parses to nothing.
    for (const char* value : {static_cast<const char*>(nullptr), "garbage"}) {
        if (value) {
            environment.set(Screen::kEnvironmentVariable, value);
        } else {
            environment.unset(Screen::kEnvironmentVariable);
        }
        // Reset after each change so the next screens() call reads the new value.
        Screen::resetForTesting();
        const auto screens = Screen::screens();
        ASSERT_EQ(screens.size(), 1u);
        EXPECT_EQ(screens[0]->frame(), (Rect{0, 0, 1440, 900}));
    }
}

TEST_F(UiScreenTest, ChangesKeepScreenIdentityAndAreReportedOnTheNextTurn) {
    // The first number of each entry is the identity screens are matched by across changes.
    Screen::setScreens({{1, {0, 0, 1440, 900}, 2}, {2, {1440, 0, 1920, 1080}, 1}});
    // The setup's change is reported on this turn, before the observer exists, so reports counts
    // only the later changes.
    turn();
    const auto before = Screen::screens();
    int reports = 0;
    const uint64_t token = Screen::addScreensChangedObserver([&] { ++reports; });

    // Screen 2 is moved left and listed first. The same object must come back at index 0 because
    // it still has identity 2.
    Screen::setScreens({{2, {-1920, 0, 1920, 1080}, 1}, {1, {0, 0, 1440, 900}, 2}});
    EXPECT_EQ(reports, 0);
    turn();
    EXPECT_EQ(reports, 1);
    const auto after = Screen::screens();
    EXPECT_EQ(after[0], before[1]);
    EXPECT_EQ(before[1]->frame(), (Rect{-1920, 0, 1920, 1080})) << "an old handle sees the new frame";

    // The same list as before, so there is no change to report.
    Screen::setScreens({{2, {-1920, 0, 1920, 1080}, 1}, {1, {0, 0, 1440, 900}, 2}});
    turn();
    EXPECT_EQ(reports, 1) << "an unchanged list is not reported";
    Screen::removeScreensChangedObserver(token);
    // After the observer is removed, a real change no longer reaches it.
    Screen::setScreens({{1, {0, 0, 1440, 900}, 2}});
    turn();
    EXPECT_EQ(reports, 1);
}

}  // namespace
