// The desktop's light or dark setting, read from a stand-in settings portal on a session bus of
// the test's own and followed as it changes. The bus is real, so every wait is a bounded poll.

#include <gtest/gtest.h>

#include <poll.h>

#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/services/AppearancePortal.h"
#include "platform/ui/Appearance.h"
#include "tests/live/SessionBus.h"
#include "tests/support/Environment.h"
#include "tests/support/TempDir.h"

namespace {

using platform::Appearance;
using platform::AppearancePortal;
using platform::RunLoop;

// Upper bound, in seconds, for each wait on the real bus. A state that never arrives fails the
// check after this long rather than hanging the test.
constexpr double kTimeout = 10.0;

class LiveAppearancePortalTest : public ::testing::Test {
protected:
    // Order matters here. The test is skipped without dbus-daemon. The real clock is used because
    // bus replies come in real time. Loop and appearance state are reset, and both environment
    // overrides are cleared, so only the test decides. DBUS_SESSION_BUS_ADDRESS is pointed at the
    // private bus only after it has started.
    void SetUp() override {
        if (!vntest::PrivateSessionBus::installed()) GTEST_SKIP() << "dbus-daemon is not installed";
        platform::Clock::useReal();
        RunLoop::main().resetForTesting();
        Appearance::resetForTesting();
        env.unset("GTK_THEME");
        env.unset("VENNIC_APPEARANCE");
        ASSERT_TRUE(bus.start(dir.path()));
        env.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
    }
    // The program's side stops first. The fd source is cancelled before the portal is destroyed,
    // because its callback calls portal->pump() through `this`.
    void TearDown() override {
        AppearancePortal::stop();
        if (portalSource) portalSource->cancel();
        portal.reset();
        RunLoop::main().resetForTesting();
        Appearance::resetForTesting();
    }

    // A portal on the bus, answering on the main loop beside the program's side.
    void startPortal(uint32_t scheme, bool readOne = true) {
        portal = std::make_unique<vntest::StandInPortal>(bus.address(), scheme, readOne);
        ASSERT_TRUE(portal->own());
        portalSource = RunLoop::main().addFdSource(portal->fd(), POLLIN, [this](short) { portal->pump(); });
    }
    bool darkWithin(bool dark) {
        // True once Appearance::isDark() equals `dark` within kTimeout, false when time runs out.
        return RunLoop::main().runUntil([&] { return Appearance::isDark() == dark; }, kTimeout);
    }

    vntest::TempDir dir;
    vntest::ScopedEnvironment env;
    vntest::PrivateSessionBus bus;
    std::unique_ptr<vntest::StandInPortal> portal;
    platform::FdSourceRef portalSource;
};

TEST_F(LiveAppearancePortalTest, TheSchemeIsReadAtStartAndFollowedAsItChanges) {
    env.set("VENNIC_APPEARANCE", "light");
    startPortal(1);
    AppearancePortal::start();
    ASSERT_TRUE(AppearancePortal::isRunning());
    // Scheme 1 is dark here, even though the environment asks for light.
    EXPECT_TRUE(darkWithin(true)) << "the portal's dark setting outweighs the environment";
    EXPECT_EQ(portal->reads(), 1);

    ASSERT_TRUE(portal->setColorScheme(2));
    EXPECT_TRUE(darkWithin(false)) << "SettingChanged to light";
    // Other settings, and other keys of the namespace, change nothing.
    ASSERT_TRUE(portal->announce("org.gnome.desktop.interface", "color-scheme", 1));
    ASSERT_TRUE(portal->announce("org.freedesktop.appearance", "accent-color", 1));
    // A predicate that never holds just runs the loop for 0.3 s, giving both announced signals
    // time to arrive before the check below.
    RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_FALSE(Appearance::isDark());

    // "No preference": the environment decides again.
    env.set("VENNIC_APPEARANCE", "dark");
    ASSERT_TRUE(portal->setColorScheme(0));
    EXPECT_TRUE(darkWithin(true));
    // Still one read after three scheme changes: the later values must have reached the program
    // without another read.
    EXPECT_EQ(portal->reads(), 1) << "asked once; changes come as signals";
}

TEST_F(LiveAppearancePortalTest, AnOlderPortalIsReadThroughRead) {
    startPortal(1, false);
    AppearancePortal::start();
    EXPECT_TRUE(darkWithin(true));
    EXPECT_EQ(portal->reads(), 1);
}

TEST_F(LiveAppearancePortalTest, WithoutAPortalOrABusTheEnvironmentDecides) {
    env.set("GTK_THEME", "Adwaita:dark");
    AppearancePortal::start();
    // With no portal on the bus, start still succeeds, and GTK_THEME's ":dark" suffix decides.
    EXPECT_TRUE(AppearancePortal::isRunning());
    RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_TRUE(Appearance::isDark());
    AppearancePortal::stop();

    // A socket path inside the temp dir that nothing listens on, so connecting to the bus fails.
    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir.path() / "no-bus").string());
    env.set("GTK_THEME", "Adwaita");
    AppearancePortal::start();
    EXPECT_FALSE(AppearancePortal::isRunning()) << "no bus to follow";
    EXPECT_FALSE(Appearance::isDark());
}

}  // namespace
