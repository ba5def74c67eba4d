/*
 * Checks that the delegate sends the show URL through its opener at launch and at each reopen,
 * whatever the visible-windows flag says, and at no other call.
 */
#include "trigger/AppDelegate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TriggerAppDelegate, SendsShowAtLaunchAndEveryReopen) {
    std::vector<std::string> opened;
    AppDelegate delegate([&](const std::string& url) { opened.push_back(url); });

    delegate.applicationDidFinishLaunching();
    EXPECT_FALSE(delegate.applicationShouldHandleReopen(false));
    EXPECT_FALSE(delegate.applicationShouldHandleReopen(true));
    delegate.applicationWillTerminate();

    // Three requests: one at launch and one per reopen, while terminating adds none; both reopens
    // also returned false.
    EXPECT_EQ(opened, (std::vector<std::string>(3, "vennic://show")));
    EXPECT_TRUE(delegate.applicationSupportsSecureRestorableState());
}

}  // namespace
