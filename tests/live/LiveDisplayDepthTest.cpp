// The launcher on an X server whose screen cannot show its windows: the real launcher on an Xvfb
// display of the test's own. These are real processes, so every wait is a bounded poll.

#include <gtest/gtest.h>

#include <signal.h>

#include <optional>
#include <string>

#include "tests/live/LiveDisplay.h"
#include "tests/support/AppTreeFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Environment.h"

namespace {

constexpr double kTimeout = 20.0;

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// At 8 bits a pixel the screen has a colour palette, in which nothing of the launcher's would show:
// it says so once and runs on the headless display instead, still serving its socket.
TEST(LiveDisplayDepthTest, APaletteScreenIsSaidOnceAndTheHeadlessDisplayTakesOver) {
    if (!vntest::XvfbServer::installed()) GTEST_SKIP() << "Xvfb is not installed; the live display is not tested";
    vntest::AppTreeFixture tree;
    vntest::ScopedEnvironment env;
    vntest::prepareLiveProfile(tree, env);
    vntest::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.start(640, 480, tree.dir().path(), 8));
    env.set("DISPLAY", xvfb.display());

    const auto logPath = tree.dir().path() / "server.log";
    const auto log = [&] { return vntest::readFile(logPath); };
    vntest::Child server(VENNIC_SERVER_PATH, {}, logPath);
    ASSERT_TRUE(server.started());
    ASSERT_TRUE(vntest::waitUntil([&] { return log().find("[App] app list loaded") != std::string::npos; }, kTimeout))
        << log();
    EXPECT_EQ(occurrences(log(), "has 8-bit colour without true colour"), 1u) << log();
    EXPECT_EQ(occurrences(log(), "display: headless"), 1u) << log();
    EXPECT_EQ(log().find("display: live X11 window"), std::string::npos) << log();
    EXPECT_TRUE(xvfb.viewableWindows().empty()) << "nothing is put on the palette screen";

    vntest::Child show(VENNIC_SERVER_PATH, {"vennic://show"}, tree.dir().path() / "show.log");
    EXPECT_EQ(show.wait(), 0);
    EXPECT_FALSE(server.poll()) << log();
    server.signal(SIGTERM);
    EXPECT_EQ(server.wait(), 0) << log();
}

}  // namespace
