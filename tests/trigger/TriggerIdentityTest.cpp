/*
 * Checks that the trigger's identity matches the launcher's where the two programs meet. They
 * share the URL scheme, the show URL uses that scheme, and both give the same launcher socket
 * path.
 */
#include "trigger/TriggerIdentity.h"

#include <gtest/gtest.h>

#include "platform/services/LauncherSocket.h"
#include "tests/support/Environment.h"
#include "tests/support/Identity.h"
#include "tests/support/TempDir.h"
#include "trigger/AppDelegate.h"

// The two programs find each other only through the socket folder and the scheme of the show URL.
TEST(TriggerIdentity, SharesTheLaunchersSocketFolderAndScheme) {
    vntest::TempDir dir;
    vntest::ScopedEnvironment environment;
    environment.set("XDG_RUNTIME_DIR", dir.str());
    const platform::ProgramIdentity launcher = vntest::launcherIdentity();
    const platform::ProgramIdentity trigger = triggerIdentity();

    EXPECT_EQ(trigger.name, "Vennic");
    EXPECT_EQ(trigger.bundleIdentifier, "com.vennic.app");
    EXPECT_EQ(trigger.urlScheme, launcher.urlScheme);
    // rfind at position 0 only matches a prefix, so this tests that kShowURL begins with
    // "<scheme>://".
    EXPECT_EQ(std::string(AppDelegate::kShowURL).rfind(trigger.urlScheme + "://", 0), 0u);

    std::optional<std::string> launcherSocket;
    std::optional<std::string> triggerView;
    {
        // Each block makes one identity current only while the socket path is resolved. With
        // XDG_RUNTIME_DIR at the temporary folder, both must give <dir>/vennic/server.sock.
        vntest::ScopedProgramIdentity scoped(launcher);
        launcherSocket = platform::socketPath(platform::kLauncherSocketName);
    }
    {
        vntest::ScopedProgramIdentity scoped(trigger);
        triggerView = platform::socketPath(platform::kLauncherSocketName);
    }
    ASSERT_TRUE(launcherSocket);
    EXPECT_EQ(launcherSocket, triggerView);
    EXPECT_EQ(*launcherSocket, dir.str() + "/vennic/server.sock");
}
