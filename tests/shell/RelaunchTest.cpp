/*
 * Tests the relaunch helpers against a real shell script stored in a folder whose name holds
 * quotes, a command substitution and backticks. The fixture switches to the manual clock, so the
 * quit delay can be stepped exactly, while the started script is a real process that is waited on
 * with a bounded poll. The tests check the layout of the command, that the new copy starts and the
 * application quits after 0.1 s, that unusable paths beep without quitting, and the default path.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/foundation/ProcessLauncher.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Application.h"
#include "shell/VNRelaunch.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

namespace {

using platform::Application;
using platform::RunLoop;

// A program at a path that a shell would mangle if the path were ever part of its command text.
// When it runs it writes its own $0 to "started.txt" next to its folder.
class RelaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The manual clock makes RunLoop::main().advance the only thing that moves time, so the
        // 0.09 s and 0.01 s steps below land exactly.
        platform::Clock::useManual();
        RunLoop::main().resetForTesting();
        Application::shared().resetForTesting();
        marker = dir.path() / "pwned";
        // If any shell evaluated this name as command text, the $(touch ...) part would create
        // marker, which the tests then check is absent.
        const std::string folder = "it's \"odd\" $(touch " + marker.string() + ") `id`";
        output = dir.path() / "started.txt";
        // The script writes $0 to a .tmp file and then renames it, so started.txt appears only
        // once it holds the whole path, never a partly written one.
        program = dir.write(folder + "/Vennic Server",
                            "#!/bin/sh\nprintf '%s' \"$0\" > '" + output.string() + ".tmp'\nmv '" + output.string() +
                                ".tmp' '" + output.string() + "'\n")
                      .string();
        ::chmod(program.c_str(), 0755);
    }

    void TearDown() override {
        Application::shared().resetForTesting();
        RunLoop::main().resetForTesting();
        // Drops the path set by a test so that it does not carry over into the next test.
        setRelaunchExecutablePath({});
    }

    // The relaunched program is a real process: wait for it, bounded.
    bool waitForOutput() const {
        return vntest::waitUntil([&] { return std::filesystem::exists(output); });
    }

    vntest::TempDir dir;
    std::filesystem::path marker;
    std::filesystem::path output;
    std::string program;
};

TEST_F(RelaunchTest, CommandKeepsThePathOutOfTheShellText) {
    const auto command = relaunchCommand(program);
    EXPECT_EQ(command.executable, "/bin/sh");
    ASSERT_EQ(command.arguments.size(), 4u);
    EXPECT_EQ(command.arguments[0], "-c");
    // The program path is never spliced into this text; "relaunch" becomes the inner shell's $0
    // and the path its $1, and the quotes keep spaces and symbols in one word for exec.
    EXPECT_EQ(command.arguments[1], "sleep 0.25; exec \"$1\"");
    EXPECT_EQ(command.arguments[2], "relaunch");
    EXPECT_EQ(command.arguments[3], program);

    ASSERT_EQ(platform::ProcessLauncher::run(command.executable, command.arguments), 0);
    ASSERT_TRUE(waitForOutput());
    // exec passes "$1" as the script's $0, so equality shows the path arrived byte for byte.
    EXPECT_EQ(vntest::readFile(output), program) << "the path reached the program unchanged";
    EXPECT_FALSE(std::filesystem::exists(marker)) << "nothing in the path was run by the shell";
}

TEST_F(RelaunchTest, StartsTheNewCopyAndQuitsAfterATenthOfASecond) {
    setRelaunchExecutablePath(program);
    Application::shared().finishLaunching();
    ASSERT_TRUE(relaunchApplication());
    EXPECT_FALSE(Application::shared().isTerminated());
    // At 0.09 s the application is still running; the next 0.01 s reaches the 0.1 s delay and the
    // quit happens.
    RunLoop::main().advance(0.09);
    EXPECT_FALSE(Application::shared().isTerminated());
    RunLoop::main().advance(0.01);
    EXPECT_TRUE(Application::shared().isTerminated());
    EXPECT_EQ(Application::shared().beepCount(), 0);

    ASSERT_TRUE(waitForOutput());
    EXPECT_EQ(vntest::readFile(output), program);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(RelaunchTest, MissingProgramBeepsAndKeepsRunning) {
    Application::shared().finishLaunching();
    // A file that does not exist, a directory and a relative path; each is refused and beeps once,
    // which gives the count of 3.
    for (const std::string& path : {(dir.path() / "gone").string(), dir.str(), std::string("relative/VennicServer")}) {
        setRelaunchExecutablePath(path);
        EXPECT_FALSE(relaunchApplication()) << path;
    }
    // One second is far past the 0.1 s quit delay, so this shows that no quit was scheduled.
    RunLoop::main().advance(1.0);
    EXPECT_FALSE(Application::shared().isTerminated());
    EXPECT_EQ(Application::shared().beepCount(), 3);
}

TEST_F(RelaunchTest, OwnExecutableIsTheDefault) {
    // Compared with the canonical path, so links in /proc/self/exe are resolved on both sides.
    EXPECT_EQ(relaunchExecutablePath(), std::filesystem::canonical("/proc/self/exe").string());
}

}  // namespace
