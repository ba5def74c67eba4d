// The live display's rules that need no server: monitors to screens, keysyms to key codes, and
// scroll motion to scroll events with their phases on the manual clock.

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <vector>

#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/x11/X11Keys.h"
#include "platform/x11/X11Screens.h"
#include "platform/x11/X11Scroll.h"

namespace {

using platform::Rect;
using platform::x11::Monitor;
using platform::x11::chooseMonitors;
using platform::x11::screenLayout;

// Monitors read as number, root x and y, width, height and primary flag. The primary's frame sits
// at the origin and the others are placed against it with y counted upward. In "primary on the
// right comes first" the other gets x = 0 - 1280 = -1280 and y = (100 + 1080) - (0 + 1024) = 156,
// bottom edge against bottom edge. Without a primary, the first sized monitor takes its place.
TEST(X11ScreensTest, ThePrimaryMonitorSitsAtTheOriginAndYIsFlippedOnce) {
    struct Case {
        const char* name;
        std::vector<Monitor> monitors;
        std::vector<Rect> frames;  // in the order of the screen list
    };
    const std::vector<Case> cases = {
        {"one monitor", {{7, 0, 0, 1440, 900, true}}, {{0, 0, 1440, 900}}},
        {"second to the right, shorter, top-aligned",
         {{1, 0, 0, 1920, 1080, true}, {2, 1920, 0, 1280, 800, false}},
         {{0, 0, 1920, 1080}, {1920, 280, 1280, 800}}},
        {"primary on the right comes first",
         {{1, 0, 0, 1280, 1024, false}, {2, 1280, 100, 1920, 1080, true}},
         {{0, 0, 1920, 1080}, {-1280, 156, 1280, 1024}}},
        {"above the primary",
         {{1, 0, 900, 1440, 900, true}, {2, 0, 0, 1440, 900, false}},
         {{0, 0, 1440, 900}, {0, 900, 1440, 900}}},
        {"no primary: the first", {{1, 100, 0, 800, 600, false}, {2, 0, 600, 900, 700, false}},
         {{0, 0, 800, 600}, {-100, -700, 900, 700}}},
        {"monitors without a size are left out", {{1, 0, 0, 0, 0, true}, {2, 0, 0, 1024, 768, false}},
         {{0, 0, 1024, 768}}},
        {"no monitor: the root window", {}, {{0, 0, 1600, 1200}}},
    };
    for (const auto& c : cases) {
        // The root size shows up only in the case without monitors, where it becomes the one
        // screen's frame.
        const auto layout = screenLayout(c.monitors, 1600, 1200);
        // Checking the count first keeps the loop below from indexing past either list.
        ASSERT_EQ(layout.screens.size(), c.frames.size()) << c.name;
        for (size_t i = 0; i < c.frames.size(); ++i) EXPECT_EQ(layout.screens[i].frame, c.frames[i]) << c.name << " " << i;
    }
}

// Heads replace RandR only when there are more heads than RandR monitors. The head whose rectangle
// equals RandR's primary becomes primary. In the second case the 640 x 480 head at x 800 takes the
// origin, and the 800 x 600 head lands at (-800, 480 - 600) = (-800, -120).
TEST(X11ScreensTest, XineramaHeadsStandInForRandrWhenTheyAreMore) {
    struct Case {
        const char* name;
        std::vector<Monitor> randr;
        std::vector<Monitor> heads;
        std::vector<Rect> frames;  // of the chosen monitors' screens, in the order of the screen list
    };
    const std::vector<Case> cases = {
        {"one monitor of the first screen's size, two heads: the heads, the first primary",
         {{90, 0, 0, 800, 600, true}},
         {{0, 0, 0, 800, 600, false}, {0, 800, 0, 640, 480, false}},
         {{0, 0, 800, 600}, {800, 120, 640, 480}}},
        {"RandR's primary is the second head",
         {{90, 800, 0, 640, 480, true}},
         {{0, 0, 0, 800, 600, false}, {0, 800, 0, 640, 480, false}},
         {{0, 0, 640, 480}, {-800, -120, 800, 600}}},
        {"RandR knows of no monitor", {}, {{0, 0, 0, 1024, 768, false}, {0, 1024, 0, 1024, 768, false}},
         {{0, 0, 1024, 768}, {1024, 0, 1024, 768}}},
        {"as many heads as monitors: RandR stands",
         {{90, 0, 0, 1920, 1080, false}, {91, 1920, 0, 1280, 1024, true}},
         {{0, 0, 0, 1920, 1080, false}, {0, 1920, 0, 1280, 1024, false}},
         {{0, 0, 1280, 1024}, {-1920, -56, 1920, 1080}}},
        {"no Xinerama", {{90, 0, 0, 1440, 900, true}}, {}, {{0, 0, 1440, 900}}},
    };
    for (const auto& c : cases) {
        const auto monitors = chooseMonitors(c.randr, c.heads);
        const auto layout = screenLayout(monitors, 1600, 1200);
        ASSERT_EQ(layout.screens.size(), c.frames.size()) << c.name;
        for (size_t i = 0; i < c.frames.size(); ++i) EXPECT_EQ(layout.screens[i].frame, c.frames[i]) << c.name << " " << i;
    }
    // Heads are told apart by their own numbers, not by the one RandR monitor's.
    const auto heads = chooseMonitors({{90, 0, 0, 800, 600, true}}, {{0, 0, 0, 800, 600, false}, {0, 800, 0, 640, 480, false}});
    // Both heads arrive with number 0, so the distinct numbers come from chooseMonitors.
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_NE(heads[0].id, heads[1].id);
}

TEST(X11ScreensTest, RootAndGlobalCoordinatesTurnIntoEachOther) {
    const auto layout = screenLayout({{1, 0, 0, 1280, 1024, false}, {2, 1280, 100, 1920, 1080, true}}, 3200, 1180);
    const auto& c = layout.coordinates;
    int x, y, w, h;
    // Back to root: x = -1280 + 1280 = 0 and y = 1180 - (156 + 1024) = 0, where 1180 is the
    // primary's bottom edge, 100 + 1080.
    c.toRoot({-1280, 156, 1280, 1024}, x, y, w, h);
    EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({0, 0, 1280, 1024}));
    c.toRoot({100, 200, 300, 400}, x, y, w, h);
    // A point has no height to subtract, so root (1280, 100) below gives y = 1180 - 100 = 1080.
    EXPECT_EQ(c.toGlobal(x, y, w, h), Rect(100, 200, 300, 400));
    // The pointer at the primary's top-left pixel is at its top edge.
    EXPECT_EQ(c.pointToGlobal(1280, 100), platform::Point(0, 1080));
}

// Letters map by key whatever their case. A shifted symbol shares its digit's code, so exclam
// matches 1, and ISO_Left_Tab shares Tab's code. A keysym without an entry, such as a Cyrillic
// letter or NoSymbol, yields no code at all.
TEST(X11KeysTest, KeysymsMapToTheDesignedForKeyCodes) {
    struct Case {
        uint32_t keysym;
        std::optional<uint16_t> code;
    };
    const std::vector<Case> cases = {
        {XKB_KEY_Escape, 53}, {XKB_KEY_Return, 36}, {XKB_KEY_KP_Enter, 76}, {XKB_KEY_Tab, 48},
        {XKB_KEY_ISO_Left_Tab, 48}, {XKB_KEY_BackSpace, 51}, {XKB_KEY_Delete, 117}, {XKB_KEY_space, 49},
        {XKB_KEY_Left, 123}, {XKB_KEY_Right, 124}, {XKB_KEY_Down, 125}, {XKB_KEY_Up, 126},
        {XKB_KEY_a, 0}, {XKB_KEY_A, 0}, {XKB_KEY_q, 12}, {XKB_KEY_Q, 12}, {XKB_KEY_comma, 43},
        {XKB_KEY_1, 18}, {XKB_KEY_exclam, 18}, {XKB_KEY_F1, 122}, {XKB_KEY_Shift_L, 56},
        {XKB_KEY_Cyrillic_a, std::nullopt}, {XKB_KEY_NoSymbol, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::x11::virtualKeyCodeForKeysym(c.keysym), c.code) << c.keysym;
    EXPECT_TRUE(platform::x11::isModifierKeysym(XKB_KEY_Control_R));
    EXPECT_FALSE(platform::x11::isModifierKeysym(XKB_KEY_a));
}

// Each test starts from an emptied main run loop on the manual clock, so the gesture-end timer
// fires only when a test calls advance. TearDown empties the loop again so a pending timer cannot
// fire in a later test.
class X11ScrollTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::RunLoop::main().resetForTesting();
        platform::Clock::useManual();
    }
    void TearDown() override { platform::RunLoop::main().resetForTesting(); }

    std::vector<platform::Event> events;
    platform::x11::ScrollTranslator translator{[this](platform::Event e) { events.push_back(e); }};
};

// A non-precise call is a wheel notch of one line with its sign turned: dy 1 becomes
// scrollingDeltaY -1 and dx -1 becomes scrollingDeltaX 1. The location is taken from the base
// event.
TEST_F(X11ScrollTest, AWheelNotchIsOneLineWithoutPhases) {
    platform::Event base;
    base.locationInWindow = {10, 20};
    translator.scroll(0, 1, false, base);   // down, away from the content's top
    translator.scroll(-1, 0, false, base);  // left
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, platform::EventType::ScrollWheel);
    EXPECT_EQ(events[0].scrollingDeltaY, -1);
    EXPECT_EQ(events[1].scrollingDeltaX, 1);
    for (const auto& e : events) {
        EXPECT_FALSE(e.hasPreciseScrollingDeltas);
        EXPECT_EQ(e.phase, platform::phase::kNone);
        EXPECT_EQ(e.momentumPhase, platform::phase::kNone);
        EXPECT_EQ(e.locationInWindow, platform::Point(10, 20));
    }
    platform::RunLoop::main().advance(1);
    EXPECT_EQ(events.size(), 2u) << "a wheel has no gesture to end";
}

TEST_F(X11ScrollTest, ATouchpadGestureBeginsChangesAndEndsAfterAPause) {
    using namespace platform;
    translator.scroll(0.5, 0, true, {});
    // The next call is expected as kChanged of the same gesture, so this 0.05 s gap has to stay
    // below kGestureEndDelay.
    RunLoop::main().advance(0.05);
    translator.scroll(1, 0, true, {});
    // Waiting just past kGestureEndDelay with no input lets the timer emit kEnded, which carries a
    // zero delta.
    RunLoop::main().advance(x11::ScrollTranslator::kGestureEndDelay + 0.01);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].phase, phase::kBegan);
    EXPECT_EQ(events[1].phase, phase::kChanged);
    EXPECT_EQ(events[2].phase, phase::kEnded);
    EXPECT_TRUE(events[0].hasPreciseScrollingDeltas);
    EXPECT_DOUBLE_EQ(events[0].scrollingDeltaX, -0.5 * x11::ScrollTranslator::kPointsPerIncrement);
    EXPECT_EQ(events[2].scrollingDeltaX, 0);
    EXPECT_FALSE(translator.inGesture());

    // The next movement starts a new gesture; a wheel in between ends the running one first.
    translator.scroll(0, 1, true, {});
    // A wheel notch during a gesture first emits kEnded for that gesture and then its own
    // phase-less event, giving events 3 to 5 as began, ended, none.
    translator.scroll(0, 1, false, {});
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[3].phase, phase::kBegan);
    EXPECT_EQ(events[4].phase, phase::kEnded);
    EXPECT_EQ(events[5].phase, phase::kNone);
}

}  // namespace
