/*
 * Tests the pinch-gesture settings and the touchpad-permission flow around them, using the
 * PinchTest fixture and a run loop that the test advances by hand. Each test starts from a
 * launched app with its captured log cleared. The fixture records the trust flag of every
 * VNAccessibilityTrustChanged notification in trustPosts, so a test can count posts after
 * advancing by whole poll intervals. Cases cover parsing and migration of the stored mode, the
 * one-time permission prompt and its wording, the poller's control of the single event tap,
 * retries after a failed tap, device loss and device errors, and hiding the overlay when the mode
 * is switched off.
 */
#include <cstdlib>
#include <filesystem>

#include <cairo.h>

#include "catalogue/VNLocalizedText.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/paint/SnapshotDisplay.h"
#include "shell/VNAccessibilityHelp.h"
#include "tests/shell/PinchTestFixture.h"

namespace {

using platform::PropertyList;

class VNPinchGestureSettingsTest : public vntest::PinchTest {
protected:
    // Launch runs before printed is cleared, so start-up log lines never reach lines(). The
    // observer is added after launch, so trustPosts holds only posts caused by the test body.
    void SetUp() override {
        PinchTest::SetUp();
        launch();
        printed.str("");
        token = platform::NotificationCenter::defaultCenter().addObserver(
            VNAccessibilityTrustChanged, nullptr, [this](const platform::Notification& n) {
                // A trust value that is not a Boolean is recorded as false because of value_or.
                trustPosts.push_back(n.userInfo.at(kAccessibilityTrustedUserInfoKey).boolValue().value_or(false));
            });
    }
    // The observer's lambda captures this, so it is removed before the fixture tears down; a later
    // post would otherwise write into a destroyed vector.
    void TearDown() override {
        platform::NotificationCenter::defaultCenter().removeObserver(token);
        PinchTest::TearDown();
    }

    // Reads the raw persistent domain instead of a typed getter. A test can then tell a missing
    // key (nullopt) from a stored value, and can compare the stored type exactly, for example Bool
    // true against the string "YES".
    static std::optional<PropertyList> stored(const char* key) {
        auto domain = defaults().persistentDomain();
        auto it = domain.find(key);
        return it == domain.end() ? std::nullopt : std::optional<PropertyList>(it->second);
    }

    platform::ObserverToken token;
    // One entry per trust notification, in posting order; tests compare the whole sequence.
    std::vector<bool> trustPosts;
};

// Stored-value parsing accepts the exact English raw names and the earlier Chinese labels.
// Raw-value parsing accepts only the English names. A case change, a trailing space or the empty
// string is rejected by both.
TEST(GestureModeTest, RawValuesLabelsAndTitles) {
    struct Case {
        const char* text;
        std::optional<GestureMode> stored;
        std::optional<GestureMode> raw;
    };
    const Case cases[] = {
        {"off", GestureMode::off, GestureMode::off},
        {"fourFinger", GestureMode::fourFinger, GestureMode::fourFinger},
        {"fiveFinger", GestureMode::fiveFinger, GestureMode::fiveFinger},
        {"fourOrFiveFingers", GestureMode::fourOrFiveFingers, GestureMode::fourOrFiveFingers},
        {"关闭", GestureMode::off, std::nullopt},
        {"四指捏合", GestureMode::fourFinger, std::nullopt},
        {"五指捏合", GestureMode::fiveFinger, std::nullopt},
        {"四指或者五指捏合", GestureMode::fourOrFiveFingers, std::nullopt},
        {"FourFinger", std::nullopt, std::nullopt},
        {"四指捏合 ", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gestureModeFromStoredValue(c.text), c.stored) << c.text;
        EXPECT_EQ(gestureModeFromRawValue(c.text), c.raw) << c.text;
    }
    for (GestureMode mode : kAllGestureModes) {
        EXPECT_EQ(gestureModeFromRawValue(gestureModeRawValue(mode)), mode);
        // rfind(prefix, 0) returns 0 only when the title starts with "gesture.mode.", so this
        // checks that every mode's title resolves to real text rather than its lookup key.
        EXPECT_NE(gestureModeLocalizedTitle(mode).rfind("gesture.mode.", 0), 0u) << "a shipped title";
    }
    EXPECT_EQ(gestureModeFingerCounts(GestureMode::fourOrFiveFingers), (std::set<int>{4, 5}));
    EXPECT_TRUE(gestureModeFingerCounts(GestureMode::off).empty());
}

TEST_F(VNPinchGestureSettingsTest, ApplyingReadsMigratesAndMirrorsTheStoredValues) {
    struct Case {
        const char* name;
        std::optional<PropertyList> mode, enabled, count;
        GestureMode expected;
        std::string storedAfter;
        bool enabledAfter;
        int countAfter;
    };
    // A mode that parses is used even if the legacy keys disagree, as in the last case where
    // enabled is false. Otherwise the legacy keys decide: the enabled flag must be a real Bool
    // true, a count of exactly integer 4 gives fourFinger, and any other count, including 3 or the
    // string "4", gives fiveFinger. Afterwards the legacy keys mirror the mode: enabled is false
    // only for off, and the count is 4 only for fourFinger, so both off and fourOrFiveFingers
    // store 5. A parsable Chinese label is kept as stored; an unparsable value is rewritten as a
    // raw name.
    const Case cases[] = {
        {"an earlier label stays stored", PropertyList("四指捏合"), std::nullopt, std::nullopt, GestureMode::fourFinger,
         "四指捏合", true, 4},
        {"wrong case falls back to the legacy keys", PropertyList("FourFinger"), std::nullopt, std::nullopt,
         GestureMode::off, "off", false, 5},
        {"legacy enabled with four", PropertyList("junk"), PropertyList(true), PropertyList(4), GestureMode::fourFinger,
         "fourFinger", true, 4},
        {"legacy count three", PropertyList("junk"), PropertyList(true), PropertyList(3), GestureMode::fiveFinger,
         "fiveFinger", true, 5},
        {"legacy count as text", PropertyList("junk"), PropertyList(true), PropertyList("4"), GestureMode::fiveFinger,
         "fiveFinger", true, 5},
        {"legacy enabled as text is not a Bool", PropertyList(7), PropertyList("YES"), PropertyList(4), GestureMode::off,
         "off", false, 5},
        {"four or five fingers", PropertyList("fourOrFiveFingers"), PropertyList(false), PropertyList(4),
         GestureMode::fourOrFiveFingers, "fourOrFiveFingers", true, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All three keys are cleared first so values from one case cannot leak into the next.
        for (const char* key : {kPinchGestureModeKey, kPinchGestureEnabledKey, kPinchGestureFingerCountKey}) {
            defaults().removeObjectForKey(key);
        }
        if (c.mode) defaults().set(kPinchGestureModeKey, *c.mode);
        if (c.enabled) defaults().set(kPinchGestureEnabledKey, *c.enabled);
        if (c.count) defaults().set(kPinchGestureFingerCountKey, *c.count);
        pinch().applyGestureSettings(false);
        EXPECT_EQ(pinch().gestureMode(), c.expected);
        EXPECT_EQ(pinch().allowedFingerCounts(), gestureModeFingerCounts(c.expected));
        EXPECT_EQ(defaults().stringForKey(kPinchGestureModeKey), c.storedAfter);
        EXPECT_EQ(stored(kPinchGestureEnabledKey), PropertyList(c.enabledAfter));
        EXPECT_EQ(stored(kPinchGestureFingerCountKey), PropertyList(c.countAfter));
    }
}

// Switching to off with false shows no prompt. Switching to a pinch mode with true prompts once
// and stores the prompted flag. After that, no later mode change prompts again or opens the help
// alert.
TEST_F(VNPinchGestureSettingsTest, ThePromptIsAskedOnceAndExplainsTheGroup) {
    platform::setAccessibilityTrustedForTesting(false);  // a touchpad this user may not read
    const int before = platform::accessibilityPromptCountForTesting();
    pinch().setGestureMode(GestureMode::off, false);
    pinch().setGestureMode(GestureMode::fourFinger, true);
    EXPECT_EQ(platform::accessibilityPromptCountForTesting(), before + 1);
    EXPECT_EQ(stored(kPinchGesturePermissionPromptedKey), PropertyList(true));
    auto alert = VNAccessibilityHelp::currentAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_NE(alert->informativeText.find("sudo usermod -aG input "), std::string::npos);
    // The alert is dismissed and the run loop drained so that the final check for no current alert
    // really tests that no new alert was opened.
    alert->chooseDefault();
    platform::RunLoop::main().runUntilIdle();

    pinch().setGestureMode(GestureMode::fiveFinger, true);
    pinch().setGestureMode(GestureMode::off, false);
    pinch().setGestureMode(GestureMode::fourOrFiveFingers, true);
    EXPECT_EQ(platform::accessibilityPromptCountForTesting(), before + 1);
    EXPECT_EQ(VNAccessibilityHelp::currentAlert(), nullptr);
}

// While no node counts as a touchpad, the alert uses the no-touchpad text and omits the group
// command. After a denied touchpad node appears, the same help shows the group explanation again.
TEST_F(VNPinchGestureSettingsTest, WithoutATouchpadThePromptSaysSoInsteadOfTheGroup) {
    // No touchpad among the machine's input devices: nothing to grant.
    noDevices.write("event1", "not a touchpad");
    ASSERT_EQ(platform::touchpadAccess(), platform::TouchpadAccess::noTouchpad);
    pinch().setGestureMode(GestureMode::fourFinger, true);
    auto alert = VNAccessibilityHelp::currentAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->messageText, localizedText("accessibility.no_touchpad.title"));
    EXPECT_EQ(alert->informativeText, localizedText("accessibility.no_touchpad.body"));
    EXPECT_EQ(alert->informativeText.find("usermod"), std::string::npos);
    alert->chooseDefault();
    platform::RunLoop::main().runUntilIdle();

    // A touchpad plugged in later that may not be read: the explanation is about the group again.
    noDevices.write("event2", "");
    source().denyAccessForTesting((noDevices.path() / "event2").string());
    VNAccessibilityHelp::show();
    alert = VNAccessibilityHelp::currentAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->messageText, localizedText("accessibility.help.title"));
    EXPECT_NE(alert->informativeText.find("sudo usermod -aG input "), std::string::npos);
}

// A poll with no touchpad posts nothing. When a touchpad appears that may not be read, one false
// is posted even though trust stays off. Later polls stay silent until the node is removed, which
// posts a second false. The tap is never created.
TEST_F(VNPinchGestureSettingsTest, ATouchpadThatMayNotBeReadArrivingIsToldThoughTheTrustStaysOff) {
    useMode(GestureMode::fourFinger);
    ASSERT_EQ(platform::touchpadAccess(), platform::TouchpadAccess::noTouchpad);
    platform::RunLoop::main().advance(pinch().accessibilityPollInterval);
    EXPECT_TRUE(trustPosts.empty()) << "nothing changed yet";

    const std::string node = noDevices.write("event7", "").string();
    source().denyAccessForTesting(node);
    platform::RunLoop::main().advance(pinch().accessibilityPollInterval);
    EXPECT_EQ(trustPosts, std::vector<bool>{false}) << "told once, still not trusted";
    platform::RunLoop::main().advance(pinch().accessibilityPollInterval * 3);
    EXPECT_EQ(trustPosts.size(), 1u);

    std::filesystem::remove(node);
    platform::RunLoop::main().advance(pinch().accessibilityPollInterval);
    EXPECT_EQ(trustPosts, (std::vector<bool>{false, false})) << "and again when it is gone";
    EXPECT_EQ(pinch().gestureEventTap(), nullptr);
}

// Only a plain user name is placed in the command. Empty names, names with spaces or shell
// characters, a leading dash and non-ASCII names all fall back to the literal $USER.
TEST(VNAccessibilityHelpTest, TheCommandCarriesOnlyAPlainUserName) {
    EXPECT_EQ(VNAccessibilityHelp::grantCommand("alice"), "sudo usermod -aG input alice");
    for (const char* odd : {"", "a b", "x;rm -rf ~", "$(id)", "-G", "名字"}) {
        EXPECT_EQ(VNAccessibilityHelp::grantCommand(odd), "sudo usermod -aG input $USER") << odd;
    }
}

// Snapshots go to the folder named by the environment variable when it is set and non-empty,
// otherwise to a shots folder under the fixture's device directory. The check opens the last
// written PNG with cairo, so the rendered alert must be a readable image.
TEST_F(VNPinchGestureSettingsTest, TheExplanationIsASmallWindowOfItsOwn) {
    const char* wanted = std::getenv(platform::SnapshotDisplay::kEnvironmentVariable);
    const std::string folder = wanted && *wanted ? std::string(wanted) : (noDevices.path() / "shots").string();
    auto& display = platform::SnapshotDisplay::install(folder, nullptr);
    VNAccessibilityHelp::show();
    VNAccessibilityHelp::show();  // a second request brings the same one forward
    platform::RunLoop::main().runUntilIdle();
    auto alert = VNAccessibilityHelp::currentAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(platform::Alert::shownAlerts().size(), 1u);
    EXPECT_LT(alert->window()->frame().size.height, 400);
    ASSERT_FALSE(display.writtenPaths().empty());
    cairo_surface_t* picture = cairo_image_surface_create_from_png(display.writtenPaths().back().c_str());
    EXPECT_EQ(cairo_surface_status(picture), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(picture);
    platform::SnapshotDisplay::uninstall();
}

// Calling useMode twice with the same mode reuses the poll timer. Trust turning on posts true and
// creates the tap. Changing to another pinch mode keeps that one tap and timer, and the log shows
// a single start. Trust turning off posts false and removes the tap.
TEST_F(VNPinchGestureSettingsTest, PollingFollowsTheTrustAndKeepsOneTap) {
    platform::setAccessibilityTrustedForTesting(false);
    pad = source().attachSimulatedForTesting({0, kAxis}, {0, kAxis});
    useMode(GestureMode::fourFinger);
    const auto pollTimer = pinch().accessibilityPollTimer();
    useMode(GestureMode::fourFinger);
    EXPECT_EQ(pinch().accessibilityPollTimer(), pollTimer);
    EXPECT_TRUE(pinch().isAccessibilityPolling());
    EXPECT_EQ(pinch().gestureEventTap(), nullptr);

    platform::setAccessibilityTrustedForTesting(true);
    platform::RunLoop::main().advance(pinch().accessibilityPollInterval);
    EXPECT_EQ(trustPosts, std::vector<bool>{true});
    ASSERT_NE(pinch().gestureEventTap(), nullptr);
    useMode(GestureMode::fiveFinger);  // another pinch mode: the same tap and timer
    platform::RunLoop::main().advance(2);
    EXPECT_EQ(platform::EventTap::liveCountForTesting(), 1);
    EXPECT_EQ(pinch().accessibilityPollTimer(), pollTimer);
    EXPECT_TRUE(pollTimer->isValid());
    EXPECT_EQ(lines(), (std::vector<std::string>{"startGestureEventTap", "手势 CGEventTap 已启动"}));

    platform::setAccessibilityTrustedForTesting(false);
    platform::RunLoop::main().advance(pinch().accessibilityPollInterval);
    EXPECT_EQ(trustPosts, (std::vector<bool>{true, false}));
    EXPECT_EQ(pinch().gestureEventTap(), nullptr);

    // Stopping forgets the trust: the first poll after a new start posts nothing.
    useMode(GestureMode::off);
    // Switching the mode off clears the remembered trust. Restarting while already trusted
    // therefore treats trust as the starting state, posts nothing, and creates the tap during the
    // first poll.
    EXPECT_FALSE(pinch().lastAccessibilityTrusted());
    platform::setAccessibilityTrustedForTesting(true);
    useMode(GestureMode::fourFinger);
    platform::RunLoop::main().advance(1);
    EXPECT_EQ(trustPosts.size(), 2u);
    EXPECT_NE(pinch().gestureEventTap(), nullptr) << "trusted at the start: the tap at once";
}

// The poller runs with trust on and a touchpad attached, yet no tap is created and nothing is
// logged, because no pinch mode is selected.
TEST_F(VNPinchGestureSettingsTest, PollingWithTheModeOffMakesNoTap) {
    platform::setAccessibilityTrustedForTesting(true);
    pad = source().attachSimulatedForTesting({0, kAxis}, {0, kAxis});
    pinch().startAccessibilityPolling();
    platform::RunLoop::main().advance(1);
    EXPECT_EQ(pinch().gestureEventTap(), nullptr);
    EXPECT_TRUE(lines().empty());
}

// Trusted but with nothing to read, every poll tries again. After two intervals there are three
// failed attempts: one when polling starts and one for each interval. Once a pad is attached, the
// next poll succeeds.
TEST_F(VNPinchGestureSettingsTest, AFailedTapIsRetriedAtEveryPoll) {
    platform::setAccessibilityTrustedForTesting(true);  // trusted, but no touchpad to read
    useMode(GestureMode::fourFinger);
    platform::RunLoop::main().advance(pinch().accessibilityPollInterval * 2);
    const std::vector<std::string> attempt = {"startGestureEventTap", "无法创建手势 CGEventTap"};
    std::vector<std::string> expected;
    for (int i = 0; i < 3; ++i) expected.insert(expected.end(), attempt.begin(), attempt.end());
    EXPECT_EQ(lines(), expected);

    pad = source().attachSimulatedForTesting({0, kAxis}, {0, kAxis});
    platform::RunLoop::main().advance(pinch().accessibilityPollInterval);
    EXPECT_NE(pinch().gestureEventTap(), nullptr);
    EXPECT_EQ(lines().back(), "手势 CGEventTap 已启动");
}

// Detaching the pad during a pinch lifts every finger, which ends the session. The pinch had gone
// far enough that the release leaves the overlay open. The tap stays enabled, so a pad attached
// later is read by the same tap.
TEST_F(VNPinchGestureSettingsTest, ATouchpadUnpluggedMidPinchEndsItAndTheTapTakesTheNextOne) {
    plugInAndUse(GestureMode::fourFinger);
    for (int r : {2000, 1900, 1500, 1200}) fingers(4, r);
    ASSERT_TRUE(pinch().recognition().sessionActive);
    source().detachSimulatedForTesting(pad);
    EXPECT_FALSE(pinch().recognition().sessionActive) << "the loss lifts every finger";
    EXPECT_TRUE(pinch().gestureEventTap()->isEnabled()) << "re-enabled by its callback";
    runReleaseAnimation();
    EXPECT_TRUE(overlay().isVisible());

    // Plugged in again: the same tap reads it.
    pad = source().attachSimulatedForTesting({0, kAxis}, {0, kAxis});
    active.clear();
    fingers(4, 1500);
    fingers(4, 1700);
    // Spreading from 1500 to 1700 with the overlay already open starts a session in the reverse
    // direction.
    EXPECT_TRUE(pinch().recognition().sessionActive) << "a reversed session on the open overlay";
}

// After a simulated device failure, polls during the hold-back and after reopening post no trust
// change and keep the same tap. openCount stays at 1, and a new pinch is still recognised.
TEST_F(VNPinchGestureSettingsTest, ADeviceErrorKeepsTheTrustAndTheTapThroughTheHoldBack) {
    const std::string node = noDevices.write("event4", "").string();
    pad = source().attachSimulatedForTesting({0, kAxis}, {0, kAxis}, platform::TouchFrameAssembler::kMaxSlots, node);
    useMode(GestureMode::fourFinger);
    const auto tap = pinch().gestureEventTap();
    ASSERT_NE(tap, nullptr);
    source().failSimulatedForTesting(pad);
    // Polls during the second the device is held back, and after it is open again.
    platform::RunLoop::main().advance(pinch().accessibilityPollInterval * 4);
    EXPECT_TRUE(trustPosts.empty()) << "the trust never flipped";
    EXPECT_EQ(pinch().gestureEventTap(), tap) << "the same tap throughout";
    EXPECT_EQ(source().openCount(), 1u);
    active.clear();
    for (int r : {2000, 1900, 1500}) fingers(4, r);
    EXPECT_TRUE(pinch().recognition().sessionActive) << "the tap reads the device opened again";
}

// The overlay is opened directly rather than by a pinch; switching the mode off must still hide
// both the overlay and its window.
TEST_F(VNPinchGestureSettingsTest, ApplyingOffHidesAnOverlayOpenedAnyWay) {
    plugInAndUse(GestureMode::fourFinger);
    overlay().show();
    settle();
    ASSERT_TRUE(overlay().isVisible());
    useMode(GestureMode::off);
    platform::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(overlay().isVisible());
    EXPECT_FALSE(overlay().overlayWindow && overlay().overlayWindow->isVisible());
}

}  // namespace
