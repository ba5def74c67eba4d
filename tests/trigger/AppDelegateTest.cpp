#include "trigger/AppDelegate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/services/LauncherSocket.h"
#include "tests/support/Environment.h"
#include "tests/support/TempDir.h"

namespace {

TEST(TriggerAppDelegate, SendsShowAtLaunchAndEveryReopen) {
    std::vector<std::string> opened;
    AppDelegate delegate([&](const std::string& url) { opened.push_back(url); });

    delegate.applicationDidFinishLaunching();
    EXPECT_FALSE(delegate.applicationShouldHandleReopen(false));
    EXPECT_FALSE(delegate.applicationShouldHandleReopen(true));
    delegate.applicationWillTerminate();

    EXPECT_EQ(opened, (std::vector<std::string>(3, "vennic://show")));
    EXPECT_TRUE(delegate.applicationSupportsSecureRestorableState());
}

// A second launch finds the running trigger on its socket: the running copy
// sends show again (its reopen) and the new copy is told to exit.
TEST(TriggerAppDelegate, SecondLaunchBecomesReopenOfTheRunningCopy) {
    vntest::TempDir runtime;
    vntest::ScopedEnvironment environment;
    environment.set("XDG_RUNTIME_DIR", runtime.str());
    platform::Clock::useManual();
    platform::RunLoop::main().resetForTesting();

    std::vector<std::string> atLauncher;
    platform::LauncherSocketServer launcher([&](const std::string& url) { atLauncher.push_back(url); });
    auto launcherPath = platform::socketPath(platform::kLauncherSocketName);
    ASSERT_TRUE(launcherPath);
    ASSERT_EQ(launcher.listen(*launcherPath), platform::LauncherSocketServer::ListenResult::listening);

    auto triggerPath = platform::socketPath(platform::kTriggerSocketName);
    ASSERT_TRUE(triggerPath);
    AppDelegate running;
    platform::LauncherSocketServer runningReopen([&](const std::string& url) {
        if (url == AppDelegate::kShowURL) running.applicationShouldHandleReopen(false);
    });
    ASSERT_EQ(platform::claimSocket(runningReopen, *triggerPath, {AppDelegate::kShowURL}),
              platform::SocketClaim::listening);
    running.applicationDidFinishLaunching();

    platform::LauncherSocketServer secondReopen([](const std::string&) {});
    EXPECT_EQ(platform::claimSocket(secondReopen, *triggerPath, {AppDelegate::kShowURL}),
              platform::SocketClaim::handedOver);

    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return atLauncher.size() == 2; }, 5.0));
    EXPECT_EQ(atLauncher, (std::vector<std::string>(2, "vennic://show")));
    platform::RunLoop::main().resetForTesting();
}

}  // namespace
