#include "platform/services/GestureEventTap.h"

#include <fcntl.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/services/Accessibility.h"
#include "platform/services/TouchpadSource.h"
#include "tests/support/TempDir.h"

namespace {

using platform::Event;
using platform::EventTap;
using platform::RawInputEvent;
using platform::TouchpadSource;

class GestureEventTapTest : public ::testing::Test {
protected:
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
        platform::setAccessibilityTrustedForTesting(std::nullopt);
        platform::RunLoop::main().resetForTesting();
    }

    static TouchpadSource& source() { return TouchpadSource::shared(); }

    // Two fingers down, then both up.
    static std::vector<RawInputEvent> twoFingerTap() {
        return {{EV_ABS, ABS_MT_SLOT, 0},   {EV_ABS, ABS_MT_TRACKING_ID, 1}, {EV_ABS, ABS_MT_POSITION_X, 10},
                {EV_ABS, ABS_MT_SLOT, 1},   {EV_ABS, ABS_MT_TRACKING_ID, 2}, {EV_ABS, ABS_MT_POSITION_X, 90},
                {EV_SYN, SYN_REPORT, 0},    {EV_ABS, ABS_MT_SLOT, 0},        {EV_ABS, ABS_MT_TRACKING_ID, -1},
                {EV_ABS, ABS_MT_SLOT, 1},   {EV_ABS, ABS_MT_TRACKING_ID, -1}, {EV_SYN, SYN_REPORT, 0}};
    }

    vntest::TempDir empty;
};

TEST_F(GestureEventTapTest, CreationNeedsAReadableTouchpad) {
    // A folder with something that is not an input device: no touchpad, no trust, no tap.
    empty.write("event3", "not a device");
    EXPECT_FALSE(source().canReadATouchpad());
    EXPECT_FALSE(platform::isAccessibilityTrusted());
    EXPECT_EQ(EventTap::create(platform::kEventMaskAny, nullptr), nullptr);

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
    auto tap = EventTap::create(platform::eventMaskFor(platform::EventType::Gesture) | (1ull << EventTap::kGestureEnded),
                                [&](uint32_t type, const Event& event) -> std::optional<Event> {
                                    heard.emplace_back(type, event.touchesMatching(platform::touchphase::kTouching).size());
                                    return event;
                                });
    ASSERT_NE(tap, nullptr);
    source().feedForTesting(pad, twoFingerTap());
    EXPECT_TRUE(heard.empty()) << "not in the run loop yet";

    auto runLoopSource = tap->makeRunLoopSource();
    runLoopSource->addToMainRunLoop();
    source().feedForTesting(pad, twoFingerTap());
    const std::vector<std::pair<uint32_t, size_t>> expected = {{29, 2}, {29, 0}, {62, 0}};
    EXPECT_EQ(heard, expected);

    // A disabled tap passes events on without asking.
    heard.clear();
    tap->setEnabled(false);
    source().feedForTesting(pad, twoFingerTap());
    EXPECT_TRUE(heard.empty());

    runLoopSource->removeFromMainRunLoop();
    EXPECT_EQ(source().openCount(), 0u) << "the last listener gone closes the touchpads";
}

TEST_F(GestureEventTapTest, ADeviceLostMidGestureEndsItAndDisablesTheTapUntilEnabledAgain) {
    const int pad = source().attachSimulatedForTesting({0, 100}, {0, 100});
    std::vector<uint32_t> heard;
    std::shared_ptr<EventTap> tap;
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
    down.resize(7);  // the fingers stay down
    source().feedForTesting(pad, down);
    source().detachSimulatedForTesting(pad);
    const std::vector<uint32_t> expected = {29, 29, 62, EventTap::kDisabledByUserInput};
    EXPECT_EQ(heard, expected);

    // Enabling again opens the touchpad that is plugged in by then.
    const int again = source().attachSimulatedForTesting({0, 100}, {0, 100});
    tap->setEnabled(true);
    heard.clear();
    source().feedForTesting(again, twoFingerTap());
    EXPECT_EQ(heard.size(), 3u);
}

// A real virtual touchpad through the kernel, where this machine allows one.
TEST_F(GestureEventTapTest, AVirtualTouchpadIsFoundAndRead) {
    const int uinput = ::open("/dev/uinput", O_RDWR | O_CLOEXEC);
    if (uinput < 0) {
        GTEST_SKIP() << "/dev/uinput cannot be opened here; the virtual touchpad needs it";
    }
    libevdev* dev = libevdev_new();
    libevdev_set_name(dev, "vennic test touchpad");
    libevdev_enable_property(dev, INPUT_PROP_POINTER);
    libevdev_enable_property(dev, INPUT_PROP_BUTTONPAD);
    libevdev_enable_event_code(dev, EV_KEY, BTN_LEFT, nullptr);
    libevdev_enable_event_code(dev, EV_KEY, BTN_TOOL_FINGER, nullptr);
    input_absinfo axis{0, 0, 1000, 0, 0, 10};
    input_absinfo slots{0, 0, 9, 0, 0, 0};
    input_absinfo ids{0, 0, 65535, 0, 0, 0};
    libevdev_enable_event_code(dev, EV_ABS, ABS_X, &axis);
    libevdev_enable_event_code(dev, EV_ABS, ABS_Y, &axis);
    libevdev_enable_event_code(dev, EV_ABS, ABS_MT_SLOT, &slots);
    libevdev_enable_event_code(dev, EV_ABS, ABS_MT_POSITION_X, &axis);
    libevdev_enable_event_code(dev, EV_ABS, ABS_MT_POSITION_Y, &axis);
    libevdev_enable_event_code(dev, EV_ABS, ABS_MT_TRACKING_ID, &ids);
    libevdev_uinput* virtualPad = nullptr;
    const int rc = libevdev_uinput_create_from_device(dev, uinput, &virtualPad);
    libevdev_free(dev);
    if (rc != 0) {
        ::close(uinput);
        GTEST_SKIP() << "the kernel refused the virtual touchpad";
    }
    source().setInputDirectoryForTesting(TouchpadSource::kInputDirectory);
    std::vector<size_t> touching;
    auto tap = EventTap::create(platform::kEventMaskAny, [&](uint32_t type, const Event& event) -> std::optional<Event> {
        if (type == 29) touching.push_back(event.touchesMatching(platform::touchphase::kTouching).size());
        return event;
    });
    ASSERT_NE(tap, nullptr);
    auto runLoopSource = tap->makeRunLoopSource();
    runLoopSource->addToMainRunLoop();
    for (int s = 0; s < 3; ++s) {
        libevdev_uinput_write_event(virtualPad, EV_ABS, ABS_MT_SLOT, s);
        libevdev_uinput_write_event(virtualPad, EV_ABS, ABS_MT_TRACKING_ID, 10 + s);
        libevdev_uinput_write_event(virtualPad, EV_ABS, ABS_MT_POSITION_X, 100 * (s + 1));
        libevdev_uinput_write_event(virtualPad, EV_ABS, ABS_MT_POSITION_Y, 500);
    }
    libevdev_uinput_write_event(virtualPad, EV_SYN, SYN_REPORT, 0);
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return !touching.empty(); }, 5.0));
    if (!touching.empty()) {
        EXPECT_EQ(touching.front(), 3u);
    }
    runLoopSource->removeFromMainRunLoop();
    libevdev_uinput_destroy(virtualPad);
    ::close(uinput);
}

}  // namespace
