/*
 * Drives the delegate's start-up through the shell fixture's launch() and checks what it leaves
 * behind: the order of "App" log lines, the registered and stored preferences, the login item, the
 * pinch gesture and update managers, the status item and the settings window. The login item's
 * response to a stored launchAtLogin value is checked in a parameterized table. UI-test-mode
 * detection is checked as a pure function over arguments and an environment value. Tests that need
 * stored values, files or variables set them before calling launch().
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "catalogue/VNAppLoader.h"
#include "catalogue/VNDebugLogCenter.h"
#include "platform/foundation/LoginItem.h"
#include "shell/VNPinchGestureManager.h"
#include "shell/VNSettingsWindowController.h"
#include "shell/VNUpdateManager.h"
#include "tests/shell/ShellTestFixture.h"
#include "tests/support/TempDir.h"

namespace {

using platform::LoginItem;
using platform::PropertyList;

// The messages of the "App" lines, in order, with the time stamps cut off.
std::vector<std::string> appMessages() {
    std::vector<std::string> messages;
    // Only lines containing this marker count, and each keeps the text after its first occurrence,
    // so "...] [App] app list loaded" yields "app list loaded".
    const std::string marker = "] [App] ";
    for (const auto& line : VNDebugLogCenter::shared().entries()) {
        if (auto at = line.find(marker); at != std::string::npos) messages.push_back(line.substr(at + marker.size()));
    }
    return messages;
}

class AppDelegateStartupTest : public vntest::ShellTest {
protected:
    static bool settingsWindowIsVisible() {
        // shared() is consulted only once an instance exists, so a launch that never built the
        // settings controller reads as not visible.
        return VNSettingsWindowController::hasSharedInstance() && VNSettingsWindowController::shared().window()->isVisible();
    }
};

TEST_F(AppDelegateStartupTest, FreshProfileComesUpInOrder) {
    // Whatever was on screen before launch is closed by start-up.
    auto leftover = std::make_shared<platform::Window>(platform::Rect{0, 0, 200, 100}, platform::windowstyle::kTitled);
    leftover->orderFront();

    launch();

    EXPECT_EQ(appMessages(),
              (std::vector<std::string>{"applicationDidFinishLaunching", "default preferences registered",
                                        "app list loaded"}));
    EXPECT_TRUE(leftover->isClosed());
    EXPECT_EQ(VNAppLoader::shared().apps.size(), 2u);

    // The five registered defaults; applying the gesture setting stores only its two legacy mirrors.
    EXPECT_EQ(defaults().objectForKey("showStatusBarIcon"), std::optional<PropertyList>(true));
    EXPECT_EQ(defaults().objectForKey("launchAtLogin"), std::optional<PropertyList>(true));
    EXPECT_EQ(defaults().objectForKey("pinchGestureMode"), std::optional<PropertyList>("off"));
    EXPECT_EQ(defaults().objectForKey("pinchGestureEnabled"), std::optional<PropertyList>(false));
    EXPECT_EQ(defaults().objectForKey("pinchGestureFingerCount"), std::optional<PropertyList>(5));
    // objectForKey also finds registered defaults, while persistentDomain holds only stored
    // values. showStatusBarIcon, launchAtLogin and pinchGestureMode are therefore registered but
    // not written.
    EXPECT_EQ(defaults().persistentDomain(),
              (PropertyList::Dictionary{{"pinchGestureEnabled", false}, {"pinchGestureFingerCount", 5}}));

    // The registered launchAtLogin default of true leaves the login item enabled.
    EXPECT_EQ(LoginItem::mainApplication().status(), LoginItem::Status::enabled);
    // Mode "off": the polling that start-up switched on is stopped again at once.
    EXPECT_FALSE(VNPinchGestureManager::shared().isAccessibilityPolling());
    EXPECT_EQ(VNPinchGestureManager::shared().gestureMode(), VNPinchGestureManager::GestureMode::off);
    EXPECT_TRUE(VNUpdateManager::shared().didStart);

    ASSERT_TRUE(delegate->statusItem);
    EXPECT_TRUE(delegate->statusItem->isVisible());
    EXPECT_TRUE(delegate->statusItem->window()->isVisible());
    ASSERT_TRUE(delegate->menu);
    EXPECT_FALSE(settingsWindowIsVisible()) << "no window is opened at launch";
}

TEST_F(AppDelegateStartupTest, StoredStatusItemSettingIsHonouredAtLaunch) {
    defaults().set("showStatusBarIcon", false);
    launch();
    EXPECT_FALSE(delegate->statusItem->isVisible());
    EXPECT_FALSE(delegate->statusItem->window()->isVisible());
}

// Only a real false hides the item; the text "NO" is not read as a bool.
TEST_F(AppDelegateStartupTest, NonBoolStatusItemSettingCountsAsShown) {
    defaults().set("showStatusBarIcon", "NO");
    launch();
    EXPECT_TRUE(delegate->statusItem->isVisible());
}

// stored is the launchAtLogin value written before launch, or nothing for an absent key.
// registeredBefore registers the login item first, and expected is its status after start-up.
struct LoginCase {
    const char* name;
    std::optional<PropertyList> stored;
    bool registeredBefore;
    LoginItem::Status expected;
};

// Lets googletest print a failing parameter by its case name.
void PrintTo(const LoginCase& c, std::ostream* out) { *out << c.name; }

class LaunchAtLoginTest : public vntest::ShellTest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(LaunchAtLoginTest, LoginItemFollowsTheSetting) {
    const auto& c = GetParam();
    auto& item = LoginItem::mainApplication();
    if (c.registeredBefore) {
        ASSERT_TRUE(item.registerItem());
    }
    if (c.stored) defaults().set("launchAtLogin", *c.stored);
    launch();
    EXPECT_EQ(item.status(), c.expected);
    // The stored setting itself is never touched by start-up.
    EXPECT_EQ(defaults().persistentDomain().count("launchAtLogin"), c.stored ? 1u : 0u);
}

// Test names come from each case's name. Only a stored bool false ends unregistered; the absent
// key, the text "NO" and the integer 0 all leave the item enabled.
INSTANTIATE_TEST_SUITE_P(
    Table, LaunchAtLoginTest,
    ::testing::Values(LoginCase{"MissingRegisters", std::nullopt, false, LoginItem::Status::enabled},
                      LoginCase{"TrueRegisters", PropertyList(true), false, LoginItem::Status::enabled},
                      LoginCase{"TrueKeepsRegistered", PropertyList(true), true, LoginItem::Status::enabled},
                      LoginCase{"FalseUnregisters", PropertyList(false), true, LoginItem::Status::notRegistered},
                      LoginCase{"FalseLeavesUnregistered", PropertyList(false), false,
                                LoginItem::Status::notRegistered},
                      LoginCase{"TextCountsAsTrue", PropertyList("NO"), false, LoginItem::Status::enabled},
                      LoginCase{"IntegerZeroIsNotABool", PropertyList(0), false, LoginItem::Status::enabled}),
    [](const auto& info) { return std::string(info.param.name); });

// The failed login-item write is printed to stdout. Start-up still reaches its last log line,
// shows the status item and keeps launchAtLogin at its default.
TEST_F(AppDelegateStartupTest, LoginItemFailureIsPrintedAndStartUpGoesOn) {
    // A file where the autostart folder should be makes the entry impossible to write.
    fixture.dir().write("config/autostart", "not a folder");
    // Capture starts before launch because the failure is printed during it.
    testing::internal::CaptureStdout();
    launch();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Failed to apply launchAtLogin preference: "), std::string::npos) << out;
    EXPECT_EQ(appMessages().back(), "app list loaded");
    EXPECT_TRUE(delegate->statusItem->isVisible());
    EXPECT_EQ(defaults().objectForKey("launchAtLogin"), std::optional<PropertyList>(true));
}

struct UITestCase {
    std::vector<std::string> arguments;
    // nullptr means the variable is unset.
    const char* environment;
    bool expected;
};

// Test mode needs an argument exactly equal to UITEST_MODE, in any position, or a variable value
// exactly "1". Lower case, "UITEST_MODE=1", "true", "0", the empty string and "1 " with a trailing
// space all fail.
TEST(AppDelegateUITestMode, ArgumentOrVariableEqualToOne) {
    const std::vector<UITestCase> cases = {
        {{}, nullptr, false},
        {{"UITEST_MODE"}, nullptr, true},
        {{"--flag", "UITEST_MODE"}, nullptr, true},
        {{"uitest_mode"}, nullptr, false},
        {{"UITEST_MODE=1"}, nullptr, false},
        {{}, "1", true},
        {{}, "true", false},
        {{}, "0", false},
        {{}, "", false},
        {{}, "1 ", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AppDelegate::isUITestMode(c.arguments, c.environment), c.expected)
            << (c.arguments.empty() ? "" : c.arguments.back()) << " / " << (c.environment ? c.environment : "unset");
    }
}

// Test mode skips the update start request and pinch polling and brings up and activates the
// settings window, yet still shows the status item.
TEST_F(AppDelegateStartupTest, UITestModeSkipsPinchAndUpdatesAndOpensSettings) {
    launch({"UITEST_MODE"});
    EXPECT_EQ(VNUpdateManager::shared().startRequestCountForTesting(), 0);
    EXPECT_FALSE(VNUpdateManager::shared().didStart);
    EXPECT_FALSE(VNPinchGestureManager::shared().isAccessibilityPolling());
    EXPECT_TRUE(settingsWindowIsVisible());
    EXPECT_TRUE(platform::Application::shared().isActive());
    EXPECT_TRUE(delegate->statusItem->isVisible());
}

TEST_F(AppDelegateStartupTest, UITestVariableWithOtherValueIsNormalMode) {
    vntest::ScopedEnvironment environment;
    // "true" is not "1", so start-up runs normally. restore() puts the variable back right after
    // launch so it cannot reach other tests.
    environment.set("UITEST_MODE", "true");
    launch();
    environment.restore();
    EXPECT_TRUE(VNUpdateManager::shared().didStart);
    EXPECT_FALSE(settingsWindowIsVisible());
}

TEST_F(AppDelegateStartupTest, QuitTerminates) {
    launch();
    delegate->quitApp();
    EXPECT_TRUE(platform::Application::shared().isTerminated());
}

}  // namespace
