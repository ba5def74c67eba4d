/*
 * Tests launching desktop entries through a shell script that records how it was run. SetUp writes
 * the script and sets the environment's DESKTOP_STARTUP_ID. addApp points an entry's Exec at the
 * script. waitForOutput polls for the script's output file. The tests cover launchDesktopEntry
 * with URIs and a Path key, Workspace::openApplication with StartupNotify, and failures for an
 * entry that is not an Application and for a missing file.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/runloop/RunLoop.h"
#include "platform/services/DesktopEntryLaunch.h"
#include "platform/services/Workspace.h"
#include "tests/support/Wait.h"
#include "tests/support/XdgWorld.h"

namespace {

class DesktopEntryLaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The application writes what it was given, one argument a line, with its working folder and
        // startup id, then renames the file into place so a reader never sees half of it.
        script = world.dir.write("bin/record", "#!/bin/sh\nout=\"$1\"; shift\n"
                                               "{ for argument; do echo \"$argument\"; done; echo \"cwd=$(pwd)\"; "
                                               "echo \"startup=${DESKTOP_STARTUP_ID-}\"; } > \"$out.part\"\n"
                                               "mv \"$out.part\" \"$out\"\n")
                     .string();
        // owner_all replaces the whole mode with 0700, so the owner can execute the script that
        // Exec names.
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        output = (world.dir.path() / "launched.txt").string();
        // Any launch that copied the inherited environment would print this value. The expected
        // "startup=" lines show either nothing or a fresh id instead.
        world.environment.set("DESKTOP_STARTUP_ID", "meant-for-the-launcher");
    }

    std::string addApp(const std::string& extraLines) {
        // The output path comes before %U, so the script's $1 is the file and is shifted away.
        // Only the expanded URIs are echoed one per line.
        return world.addEntry(world.system(), "recorder.desktop",
                              "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + script + " " + output +
                                  " %U\n" + extraLines);
    }

    std::string waitForOutput() {
        // The wait is bounded. On timeout a marker string is returned, so a failed launch shows as
        // a readable mismatch instead of a read of a missing file.
        if (!vntest::waitUntil([&] { return std::filesystem::exists(output); })) return "(nothing launched)";
        return vntest::readFile(output);
    }

    vntest::XdgWorld world;
    std::string script;
    std::string output;
};

// Path= sets the working folder. The entry has no StartupNotify, so the script sees an empty
// startup id even though the environment held one.
TEST_F(DesktopEntryLaunchTest, FillsInTheUrisInTheEntrysFolder) {
    const auto entry = addApp("Path=" + world.dir.str() + "\n");
    std::string error;
    ASSERT_TRUE(platform::launchDesktopEntry(entry, {"file:///tmp/a%20b.txt", "https://example.org/?q=1"}, &error)) << error;
    // GIO hands a local file over as its path.
    EXPECT_EQ(waitForOutput(), "/tmp/a b.txt\nhttps://example.org/?q=1\ncwd=" + world.dir.str() + "\nstartup=\n");
}

TEST_F(DesktopEntryLaunchTest, OpeningTheEntryDropsTheUriCodeAndHandsOnAFreshStartupId) {
    const auto entry = addApp("StartupNotify=true\n");
    // The id the next launch will hand out, read before the launch so it can be compared.
    const std::string startupId = platform::nextStartupIdForTesting();
    bool started = false;
    platform::Workspace::shared().openApplication(entry, {}, [&](bool result) { started = result; });
    // The completion callback runs on the main loop, so it must be drained before started is
    // checked.
    platform::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(started);
    const std::string text = waitForOutput();
    EXPECT_NE(text.find("startup=" + startupId + "\n"), std::string::npos) << text;
    // The output starts with "cwd=", so no argument lines came before it: %U expanded to nothing
    // for an empty URI list.
    EXPECT_EQ(text.substr(0, 4), "cwd=") << text;
}

TEST_F(DesktopEntryLaunchTest, AFailedLaunchSaysWhy) {
    // A Link entry has no Exec to run. The launch fails, and the error names the file.
    const auto entry = world.addEntry(world.system(), "gone.desktop", "[Desktop Entry]\nType=Link\nName=Gone\n");
    std::string error;
    EXPECT_FALSE(platform::launchDesktopEntry(entry, {}, &error));
    EXPECT_NE(error.find("gone.desktop"), std::string::npos) << error;
    // A path with no file behind it also fails.
    EXPECT_FALSE(platform::launchDesktopEntry((world.dir.path() / "nothing.desktop").string(), {}, &error));
}

}  // namespace
