/*
 * Tests the touchpad-backed EventTap and the shared TouchpadSource using simulated devices fed raw
 * kernel input records, plus one kernel virtual touchpad where the machine allows it. The fixture
 * switches the clock to manual time and resets the main run loop and the singleton source around
 * every test, so no state carries over between tests. It also points the source at an empty
 * folder, so no real input folder is scanned unless a test points there. A tap is made from a mask
 * and a callback, and it hears nothing until its run loop source joins the main run loop. Access
 * answers are checked separately for absent, unreadable and held-back devices.
 */
#include "platform/services/GestureEventTap.h"

#include <linux/input.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/services/Accessibility.h"
#include "platform/services/TouchpadSource.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualTouchpad.h"

namespace {

using platform::Event;
using platform::EventTap;
using platform::RawInputEvent;
using platform::TouchpadSource;

class GestureEventTapTest : public ::testing::Test {
protected:
    // Manual time must be set before anything schedules work, because the hold-back test steps
    // time itself with RunLoop::advance. The source is a process-wide singleton, so it is reset
    // here and pointed at the empty temporary folder before each test.
    void SetUp() override {
        platform::Clock::useManual();
        platform::RunLoop::main().resetForTesting();
        source().resetForTesting();
        source().setInputDirectoryForTesting(empty.str());
        EventTap::setCreationFailsForTesting(false);
    }
    void TearDown() override {
        source().resetForTesting();
        EventTap::setCreationFailsForTesting(false);
        // Clears any fixed trust answer a test set, so the next test's trust follows the touchpads
        // again.
        platform::setAccessibilityTrustedForTesting(std::nullopt);
        platform::RunLoop::main().resetForTesting();
    }

    static TouchpadSource& source() { return TouchpadSource::shared(); }

    // Two fingers down, then both up.
    static std::vector<RawInputEvent> twoFingerTap() {
        // Two frames, each closed by SYN_REPORT. In the first, slots 0 and 1 get tracking ids 1
        // and 2 at x 10 and 90. In the second, both tracking ids go to -1, which lifts both
        // contacts. The first 7 records make up the whole first frame.
        return {{EV_ABS, ABS_MT_SLOT, 0},   {EV_ABS, ABS_MT_TRACKING_ID, 1}, {EV_ABS, ABS_MT_POSITION_X, 10},
                {EV_ABS, ABS_MT_SLOT, 1},   {EV_ABS, ABS_MT_TRACKING_ID, 2}, {EV_ABS, ABS_MT_POSITION_X, 90},
                {EV_SYN, SYN_REPORT, 0},    {EV_ABS, ABS_MT_SLOT, 0},        {EV_ABS, ABS_MT_TRACKING_ID, -1},
                {EV_ABS, ABS_MT_SLOT, 1},   {EV_ABS, ABS_MT_TRACKING_ID, -1}, {EV_SYN, SYN_REPORT, 0}};
    }

    // Empty when SetUp points the source at it; CreationNeedsAReadableTouchpad writes a non-device
    // file into it, and AFailedTouchpadKeepsItsAnswerWhileItIsHeldBack writes an event6 node into
    // it.
    vntest::TempDir empty;
};

TEST_F(GestureEventTapTest, CreationNeedsAReadableTouchpad) {
    // A folder with something that is not an input device: no touchpad, no trust, no tap.
    empty.write("event3", "not a device");
    EXPECT_FALSE(source().canReadATouchpad());
    EXPECT_FALSE(platform::isAccessibilityTrusted());
    EXPECT_EQ(EventTap::create(platform::kEventMaskAny, nullptr), nullptr);

    // Once a simulated pad is attached, trust follows: the same call that answered false now
    // answers true.
    const int pad = source().attachSimulatedForTesting({0, 100}, {0, 100});
    EXPECT_TRUE(platform::isAccessibilityTrusted());
    EXPECT_NE(EventTap::create(platform::kEventMaskAny, nullptr), nullptr);
    EventTap::setCreationFailsForTesting(true);
    EXPECT_EQ(EventTap::create(platform::kEventMaskAny, nullptr), nullptr);
    source().detachSimulatedForTesting(pad);
}

TEST_F(GestureEventTapTest, TheTapHearsFramesAndTheEndOfTheGestureOnlyWhileInTheRunLoop) {
    const int pad = source().attachSimulatedForTesting({0, 100}, {0, 100});
    std::vector<std::pair<uint32_t, size_t>> heard;
    // The mask adds the kGestureEnded bit to the Gesture type's mask. The callback records each
    // call's type and the number of touches in the touching phase. It then returns the event
    // unchanged.
    auto tap = EventTap::create(platform::eventMaskFor(platform::EventType::Gesture) | (1ull << EventTap::kGestureEnded),
                                [&](uint32_t type, const Event& event) -> std::optional<Event> {
                                    heard.emplace_back(type, event.touchesMatching(platform::touchphase::kTouching).size());
                                    return event;
                                });
    ASSERT_NE(tap, nullptr);
    source().feedForTesting(pad, twoFingerTap());
    // Creating the tap is not enough to receive events; frames are delivered only after the run
    // loop source is added.
    EXPECT_TRUE(heard.empty()) << "not in the run loop yet";

    auto runLoopSource = tap->makeRunLoopSource();
    runLoopSource->addToMainRunLoop();
    source().feedForTesting(pad, twoFingerTap());
    // The first two entries carry the two frames' touching counts, 2 with both fingers down and 0
    // after both tracking ids went to -1. They are followed by one call of another type with
    // nothing touching.
    const std::vector<std::pair<uint32_t, size_t>> expected = {{29, 2}, {29, 0}, {62, 0}};
    EXPECT_EQ(heard, expected);

    // A disabled tap passes events on without asking.
    heard.clear();
    tap->setEnabled(false);
    source().feedForTesting(pad, twoFingerTap());
    EXPECT_TRUE(heard.empty());

    runLoopSource->removeFromMainRunLoop();
    // Removing the tap's only run loop source drops the last listener, so no device stays open.
    EXPECT_EQ(source().openCount(), 0u) << "the last listener gone closes the touchpads";
}

TEST_F(GestureEventTapTest, ADeviceLostMidGestureEndsItAndDisablesTheTapUntilEnabledAgain) {
    const int pad = source().attachSimulatedForTesting({0, 100}, {0, 100});
    std::vector<uint32_t> heard;
    std::shared_ptr<EventTap> tap;
    // tap is declared before the lambda so the callback can read it by reference. The callback's
    // check on isEnabled shows the tap is already disabled when the disable notice arrives.
    tap = EventTap::create(platform::kEventMaskAny, [&](uint32_t type, const Event& event) -> std::optional<Event> {
        heard.push_back(type);
        if (type == EventTap::kDisabledByUserInput) {
            EXPECT_FALSE(tap->isEnabled());
        }
        return event;
    });
    auto runLoopSource = tap->makeRunLoopSource();
    runLoopSource->addToMainRunLoop();
    auto down = twoFingerTap();
    // Keeps only the first frame, so both fingers are still down when the device goes away.
    down.resize(7);  // the fingers stay down
    source().feedForTesting(pad, down);
    source().detachSimulatedForTesting(pad);
    // The lost device produces the same types a full tap does: two frame calls and the closing
    // call. The disable notice comes after them.
    const std::vector<uint32_t> expected = {29, 29, 62, EventTap::kDisabledByUserInput};
    EXPECT_EQ(heard, expected);

    // Enabling again opens the touchpad that is plugged in by then.
    const int again = source().attachSimulatedForTesting({0, 100}, {0, 100});
    tap->setEnabled(true);
    heard.clear();
    source().feedForTesting(again, twoFingerTap());
    // Three calls, the same count a full tap gave in the run-loop test, so the re-enabled tap
    // reads the newly attached pad.
    EXPECT_EQ(heard.size(), 3u);
}

TEST_F(GestureEventTapTest, NoTouchpadIsToldApartFromOneThatMayNotBeRead) {
    using platform::TouchpadAccess;
    // What the kernel shows of event5 to every user: hexadecimal words, the highest first.
    struct Description {
        const char* abs;
        const char* properties;
        const char* keys;
    };
    const Description touchpad{"60800000000003", "1", "0"};
    const Description buttonless{"60800000000003", "0", "20 0 0 0 0 0"};  // only the finger tool key
    const Description touchScreen{"60800000000003", "2", "0"};
    const Description keyboard{"0", "0", "fffffffffffffffe"};
    struct Case {
        const char* name;
        bool unreadableNode;
        const Description* description;  // none: not described
        TouchpadAccess expected;
    } cases[] = {
        {"nothing but a file", false, nullptr, TouchpadAccess::noTouchpad},
        {"an undescribed node that may not be read", true, nullptr, TouchpadAccess::denied},
        {"an unreadable touchpad", true, &touchpad, TouchpadAccess::denied},
        {"an unreadable touchpad told by its finger key", true, &buttonless, TouchpadAccess::denied},
        {"an unreadable touch screen", true, &touchScreen, TouchpadAccess::noTouchpad},
        {"an unreadable keyboard", true, &keyboard, TouchpadAccess::noTouchpad},
    };
    // Each case gets new input and description folders. event3 is always a non-device file. event5
    // appears as an empty node only when the case marks it unreadable, and its capability files
    // are written only when the case has a description.
    for (const auto& c : cases) {
        vntest::TempDir input, info;
        input.write("event3", "not a device");
        if (c.unreadableNode) input.write("event5", "");
        if (c.description) {
            info.write("event5/device/capabilities/abs", std::string(c.description->abs) + "\n");
            info.write("event5/device/capabilities/key", std::string(c.description->keys) + "\n");
            info.write("event5/device/properties", std::string(c.description->properties) + "\n");
        }
        source().setInputDirectoryForTesting(input.str(), info.str());
        // Denial is set for event5 in every case; when no event5 exists there is nothing to deny,
        // so the first case answers noTouchpad.
        source().denyAccessForTesting(input.str() + "/event5");
        EXPECT_EQ(source().access(), c.expected) << c.name;
        // Asking a second time must give the same answer, so the answer does not change between
        // calls.
        EXPECT_EQ(source().access(), c.expected) << c.name << ", asked again";
        EXPECT_EQ(platform::touchpadAccess(), c.expected) << c.name;
        // In every case no touchpad can be read, so trust stays false whatever the access answer
        // is.
        EXPECT_FALSE(platform::isAccessibilityTrusted()) << c.name;
    }
    source().setInputDirectoryForTesting(empty.str());
    EXPECT_EQ(platform::touchpadAccess(), TouchpadAccess::noTouchpad) << "an empty folder";
    platform::setAccessibilityTrustedForTesting(false);
    // Fixing trust to false turns the same empty folder's answer from noTouchpad into denied. A
    // fixed answer takes precedence over the folder scan.
    EXPECT_EQ(platform::touchpadAccess(), TouchpadAccess::denied) << "a fixed answer is about access";
}

TEST_F(GestureEventTapTest, AFailedTouchpadKeepsItsAnswerWhileItIsHeldBack) {
    const std::string node = empty.write("event6", "").string();
    // The pad is given a real node path in the empty folder, so the later std::filesystem::remove
    // makes it vanish the way an unplugged device would.
    const int pad = source().attachSimulatedForTesting({0, 100}, {0, 100}, platform::TouchFrameAssembler::kMaxSlots, node);
    std::vector<uint32_t> heard;
    // Adding a listener opens the attached pad; the returned token is what removeListener takes at
    // the end.
    const uint64_t token = source().addListener([&](uint32_t type, const Event&) { heard.push_back(type); });
    ASSERT_EQ(source().openCount(), 1u);

    source().failSimulatedForTesting(pad);
    EXPECT_EQ(heard, std::vector<uint32_t>{TouchpadSource::kDeviceLost});
    EXPECT_EQ(source().openCount(), 0u);
    std::vector<bool> answers;
    // Four steps of 0.25 advance the manual clock by 1 in total. The answer is true at every step
    // because the failed pad is held back, not unreadable.
    for (int step = 0; step < 4; ++step) {
        answers.push_back(source().canReadATouchpad());
        platform::RunLoop::main().advance(0.25);
    }
    EXPECT_EQ(answers, std::vector<bool>(4, true)) << "held back, not unreadable";
    EXPECT_EQ(source().openCount(), 1u) << "opened again after the hold-back";
    heard.clear();
    source().feedForTesting(pad, twoFingerTap());
    EXPECT_EQ(heard.size(), 3u) << "the listener hears the device opened again";

    // Failed again and unplugged during the hold-back: the answer follows the node at once.
    source().failSimulatedForTesting(pad);
    source().detachSimulatedForTesting(pad);
    std::filesystem::remove(node);
    // With the node gone, access answers noTouchpad at once, without waiting for the hold-back to
    // run out.
    EXPECT_EQ(source().access(), platform::TouchpadAccess::noTouchpad);
    platform::RunLoop::main().advance(1);
    // Advancing past the hold-back does not reopen the detached pad.
    EXPECT_EQ(source().openCount(), 0u);
    source().removeListener(token);
}

// A real virtual touchpad through the kernel, where this machine allows one.
TEST_F(GestureEventTapTest, AVirtualTouchpadIsFoundAndRead) {
    std::string why;
    // create reports in why why it could not make the device, and that text becomes the skip
    // message.
    auto pad = vntest::VirtualTouchpad::create(&why);
    if (!pad) {
        GTEST_SKIP() << why;
    }
    // Only this test points the source at the real input folder, where the kernel places the
    // virtual device's node.
    source().setInputDirectoryForTesting(TouchpadSource::kInputDirectory);
    std::vector<size_t> touching;
    auto tap = EventTap::create(platform::kEventMaskAny, [&](uint32_t type, const Event& event) -> std::optional<Event> {
        if (type == 29) touching.push_back(event.touchesMatching(platform::touchphase::kTouching).size());
        return event;
    });
    ASSERT_NE(tap, nullptr) << "the virtual touchpad is not found under /dev/input";
    auto runLoopSource = tap->makeRunLoopSource();
    runLoopSource->addToMainRunLoop();
    pad->fingers(3, 2000);
    // Runs the main loop until at least one frame has been heard, with 5.0 as the limit. The front
    // of touching is only checked when something arrived, so a timeout fails without reading an
    // empty vector.
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return !touching.empty(); }, 5.0));
    if (!touching.empty()) {
        EXPECT_EQ(touching.front(), 3u);
    }
    runLoopSource->removeFromMainRunLoop();
}

}  // namespace
