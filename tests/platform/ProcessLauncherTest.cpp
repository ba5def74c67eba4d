/*
 * Checks ProcessLauncher: arguments reach the child exactly as given and never pass through a
 * shell, output can go to a file, a working folder can be set, a missing program fails with an
 * error naming it, and findExecutable looks up only bare names.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/ProcessLauncher.h"
#include "tests/support/TempDir.h"

using platform::ProcessLauncher;

TEST(ProcessLauncher, ArgumentsReachTheChildUnchanged) {
    vntest::TempDir dir;
    const std::string out = dir.str() + "/out.txt";
    const std::string marker = dir.str() + "/pwned";
    const std::vector<std::string> args = {
        "%s\n", "two words", "\"quoted\" 'single'", "$(touch " + marker + ")", "`id`;|&>", "", "-n",
    };
    ProcessLauncher::Options options;
    options.outputPath = out;
    auto printfPath = ProcessLauncher::findExecutable("printf");
    ASSERT_TRUE(printfPath);
    // printf reuses its first argument, %s followed by a newline, for each remaining argument, so
    // every later one comes back on its own line: the empty one as a bare newline and -n as text.
    ASSERT_EQ(ProcessLauncher::run(*printfPath, args, options), 0);
    std::string expected;
    for (size_t i = 1; i < args.size(); ++i) {
        expected += args[i] + "\n";
    }
    EXPECT_EQ(vntest::readFile(out), expected);
    EXPECT_FALSE(std::filesystem::exists(marker)) << "no shell ever saw the argument";
}

TEST(ProcessLauncher, WorkingFolderAndFailures) {
    vntest::TempDir dir;
    ProcessLauncher::Options options;
    options.workingDirectory = dir.str();
    options.outputPath = dir.str() + "/pwd.txt";
    ASSERT_EQ(ProcessLauncher::run("/bin/pwd", {}, options), 0);
    // canonical resolves any symbolic link in the temporary path, because pwd prints the resolved
    // working folder.
    EXPECT_EQ(vntest::readFile(dir.str() + "/pwd.txt"), std::filesystem::canonical(dir.path()).string() + "\n");

    std::string error;
    EXPECT_FALSE(ProcessLauncher::launchDetached(dir.str() + "/missing", {}, &error));
    EXPECT_NE(error.find("missing"), std::string::npos);
    EXPECT_FALSE(ProcessLauncher::findExecutable("../bin/sh")) << "only bare names are looked up";
}
