/*
 * Checks how ProgramPaths chooses data and resources folders from the program's own folder. A
 * program outside the build tree uses its installation's share folder, found relative to its own
 * folder. A program at or below the build tree uses the build's data folder and the source tree's
 * resources, unless resources were staged into the build. The fixture lays out install, build and
 * source folders side by side in a temporary folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/foundation/ProgramPaths.h"
#include "tests/support/TempDir.h"

using platform::ProgramPaths;

namespace {

// An installation and a build tree side by side in a temporary folder.
class ProgramPathsTest : public ::testing::Test {
protected:
    ProgramPaths paths(const std::string& programFolder) const {
        // Fields in order: program folder, data folder relative to it, build tree, build data
        // folder, source resources.
        return {programFolder, "../share/vennic", build(), build() + "/share/vennic", source()};
    }
    std::string prefix() const { return dir.str() + "/usr"; }
    std::string build() const { return dir.str() + "/build"; }
    std::string source() const { return dir.str() + "/source/resources"; }

    vntest::TempDir dir;
};

TEST_F(ProgramPathsTest, InstalledProgramUsesItsInstallationAndNeverTheSourceTree) {
    dir.mkdir("source/resources");
    const auto installed = paths(prefix() + "/bin");
    EXPECT_FALSE(installed.runsFromBuildTree());
    // prefix/bin joined with ../share/vennic gives prefix/share/vennic once the .. is resolved.
    EXPECT_EQ(installed.dataFolder(), prefix() + "/share/vennic");
    // Resources missing from the installation read as empty rather than as another version's.
    EXPECT_EQ(installed.resourcesFolder(), prefix() + "/share/vennic/resources");
    dir.mkdir("usr/share/vennic/resources");
    EXPECT_EQ(installed.resourcesFolder(), prefix() + "/share/vennic/resources");
}

TEST_F(ProgramPathsTest, BuildTreeProgramUsesTheBuildDataAndTheSourceResources) {
    dir.mkdir("build/shell");
    dir.mkdir("build/tests/deeper");
    // The build root itself, the root with a trailing slash, and folders at any depth below it all
    // count as inside.
    for (const std::string& folder : {build() + "/shell", build() + "/tests/deeper", build(), build() + "/"}) {
        SCOPED_TRACE(folder);
        const auto inBuild = paths(folder);
        EXPECT_TRUE(inBuild.runsFromBuildTree());
        EXPECT_EQ(inBuild.dataFolder(), build() + "/share/vennic");
        EXPECT_EQ(inBuild.resourcesFolder(), source());
    }
    // A resources folder staged into the build's data folder wins over the source tree's.
    dir.mkdir("build/share/vennic/resources");
    EXPECT_EQ(paths(build() + "/shell").resourcesFolder(), build() + "/share/vennic/resources");
}

TEST_F(ProgramPathsTest, ANeighbourOfTheBuildTreeIsNotInsideIt) {
    // build-other shares build's text prefix but is a sibling, dir is the build's parent, and
    // build/../usr/bin leaves the tree once .. is resolved.
    for (const std::string& folder : {build() + "-other/bin", dir.str(), build() + "/../usr/bin"}) {
        EXPECT_FALSE(paths(folder).runsFromBuildTree()) << folder;
    }
    // With no program folder, nothing is in the build tree and no data folder can be named.
    EXPECT_FALSE((ProgramPaths{"", "../share", build(), "", ""}).runsFromBuildTree());
    EXPECT_EQ((ProgramPaths{"", "../share", build(), "", ""}).dataFolder(), "");
}

TEST(ProgramPathsCurrentTest, TestProgramRunsFromTheBuildTree) {
    const auto& current = ProgramPaths::current();
    EXPECT_TRUE(current.runsFromBuildTree()) << current.programFolder << " in " << current.buildTree;
    EXPECT_EQ(std::filesystem::path(current.resourcesFolder()).filename(), "resources");
}

}  // namespace
