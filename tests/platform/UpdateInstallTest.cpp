/*
 * Exercises the prefix installer against a temporary prefix that mixes the program's version 10,
 * listed in its installed-files manifest, with files that belong to other programs and to the
 * user. Each test writes a tar.gz, builds an InstallRequest for it, runs Installer::install and
 * compares the whole prefix as a path-to-contents map against the tree recorded before or after a
 * clean install. A process-wide step hook, set through Installer::setStepHookForTesting, lets a
 * test stop or fail the install at a numbered step, and installWith and TearDown both clear it
 * afterwards. After every scenario the test checks that no staging folder named with
 * Installer::stagingStem is left in the prefix.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/foundation/ProgramIdentity.h"
#include "platform/update/Installer.h"
#include "tests/support/TempDir.h"
#include "tests/support/UpdateTestKit.h"

namespace {

using namespace platform::update;
namespace fs = std::filesystem;
using Kind = vntest::ArchiveEntry::Kind;
using Tree = std::map<std::string, std::string>;

// A prefix shared with other programs (as ~/.local is), holding version 10 of ours with its
// manifest, and a release archive of version 11.
class UpdateInstallTest : public ::testing::Test {
protected:
    // The manifest is built from the tree while only the program's six files exist, so every file
    // put afterwards is missing from it and counts as foreign. Tests call SetUp again after
    // remove_all to rebuild the same prefix and refresh oldTree.
    void SetUp() override {
        put("bin/VennicServer", "server 10");
        put("bin/Vennic", "trigger 10");
        put("share/vennic/resources/Info.plist", vntest::infoPlistText({{"CFBundleVersion", "10"}}));
        put("share/vennic/resources/gone-in-11.png", "old picture");
        put("share/applications/vennic.desktop", "entry 10");
        put("share/vennic-retired.txt", "a file version 10 had outside its folder");
        std::string manifest;
        // The keys of treeOf are prefix-relative paths, as the lookups in the tests show, so each
        // manifest line reads like "bin/Vennic".
        for (const auto& [path, contents] : vntest::treeOf(prefix())) manifest += path + "\n";
        // The manifest lists its own path too, so version 10's listing covers the manifest itself.
        put("share/vennic/installed-files", manifest + "share/vennic/installed-files\n");
        // Everything else is another program's or the user's.
        put("bin/other-tool", "someone else's");
        put("share/applications/other.desktop", "someone else's entry");
        put("share/vennic-layout/layout.plist", "the user's arrangement");
        // The snapshot holds the manifest and every foreign file. Each failed, refused or
        // rolled-back install must give back exactly this map.
        oldTree = vntest::treeOf(prefix());
    }
    // The hook is static state in Installer, so it is cleared here as well, in case a test ended
    // before installWith could reset it.
    void TearDown() override { Installer::setStepHookForTesting(nullptr); }

    // Parent folders are created first because the ofstream does not create them. Binary mode
    // writes the bytes exactly as given.
    void put(const std::string& path, const std::string& contents) {
        fs::create_directories((prefix() / path).parent_path());
        std::ofstream(prefix() / path, std::ios::binary) << contents;
    }

    // Compared with version 10, this release drops gone-in-11.png and vennic-retired.txt and adds
    // vennic-helper and new-in-11.png.
    static std::vector<vntest::ArchiveEntry> release11() {
        return vntest::releaseEntries("11", {{Kind::file, "bin/VennicServer", "server 11"},
                                              {Kind::file, "bin/Vennic", "trigger 11"},
                                              {Kind::file, "bin/vennic-helper", "new in 11"},
                                              {Kind::file, "share/vennic/resources/new-in-11.png", "picture"},
                                              {Kind::file, "share/applications/vennic.desktop", "entry 11"}});
    }

    // Every call writes the same archive path, so a later request overwrites the archive of an
    // earlier one. The running version is fixed at 10, and tests that need another value set
    // runningVersion on the result.
    InstallRequest request(const std::vector<vntest::ArchiveEntry>& entries, const std::string& offered = "11") {
        const std::string archive = (dir.path() / "update.tar.gz").string();
        // EXPECT rather than ASSERT, because this helper returns a value. A failed write is
        // recorded and the request is still returned.
        EXPECT_TRUE(vntest::writeTarGz(archive, entries));
        InstallRequest r;
        r.archivePath = archive;
        r.prefix = prefix().string();
        r.bundleFolder = vntest::kInstalledBundleFolder;
        r.dataFolder = "share/vennic";
        r.expectedVersion = offered;
        r.runningVersion = "10";
        return r;
    }

    bool install(const InstallRequest& r, std::string* error) { return Installer::install(r, error); }

    // Installs version 11 with step `at` stopped dead or failed; *reached says whether the install
    // got that far.
    bool installWith(int at, Installer::TestStep what, bool* reached, std::string* error) {
        *reached = false;
        // The lambda copies `at`, `what` and the `reached` pointer. Every other step number
        // proceeds, so only the one chosen step is stopped or failed.
        Installer::setStepHookForTesting([=](int step) {
            if (step != at) return Installer::TestStep::proceed;
            *reached = true;
            return what;
        });
        const bool done = install(request(release11()), error);
        // Cleared at once, so that a later plain install in the same test runs without the hook.
        Installer::setStepHookForTesting(nullptr);
        return done;
    }

    // The prefix as it is, with the manifest's listing left out (it is compared on its own).
    Tree treeWithoutManifest() const {
        Tree tree = vntest::treeOf(prefix());
        tree.erase("share/vennic/installed-files");
        return tree;
    }

    // Only the prefix's top level is scanned. rfind(stem, 0) == 0 is a starts-with test on each
    // entry name.
    bool hasStagingFolder() const {
        for (const auto& entry : fs::directory_iterator(prefix())) {
            if (entry.path().filename().string().rfind(Installer::stagingStem(), 0) == 0) return true;
        }
        return false;
    }

    // The prefix lives inside the fixture's TempDir, so each test starts from an empty folder.
    fs::path prefix() const { return dir.path() / "prefix"; }

    vntest::TempDir dir;
    Tree oldTree;
};

TEST_F(UpdateInstallTest, TheNewVersionReplacesTheOldAndNothingOfOtherPrograms) {
    std::string error;
    ASSERT_TRUE(install(request(release11()), &error)) << error;
    Tree tree = vntest::treeOf(prefix());
    EXPECT_EQ(tree["bin/VennicServer"], "server 11");
    EXPECT_EQ(tree["bin/vennic-helper"], "new in 11");
    EXPECT_EQ(tree["share/applications/vennic.desktop"], "entry 11");
    EXPECT_EQ(tree["share/vennic/resources/new-in-11.png"], "picture");
    // What version 10 installed and 11 lacks is gone; what others own is untouched.
    EXPECT_EQ(tree.count("share/vennic/resources/gone-in-11.png"), 0u);
    // This file lies outside share/vennic, but it is still removed because version 10's manifest
    // listed it.
    EXPECT_EQ(tree.count("share/vennic-retired.txt"), 0u);
    EXPECT_EQ(tree["bin/other-tool"], "someone else's");
    EXPECT_EQ(tree["share/applications/other.desktop"], "someone else's entry");
    EXPECT_EQ(tree["share/vennic-layout/layout.plist"], "the user's arrangement");
    EXPECT_FALSE(hasStagingFolder());
    // The manifest now lists version 11's files, so the next update may replace the helper.
    const std::string manifest = tree["share/vennic/installed-files"];
    // Searching with the trailing newline matches a whole manifest line and not a prefix of a
    // longer path.
    EXPECT_NE(manifest.find("bin/vennic-helper\n"), std::string::npos);
    EXPECT_EQ(manifest.find("gone-in-11"), std::string::npos);
}

TEST_F(UpdateInstallTest, AnInstallKilledAtAnyStepLeavesTheOldOrTheNewVersionOnceStartedAgain) {
    std::string error;
    // The tree an uninterrupted install makes, in a copy of the prefix.
    ASSERT_TRUE(install(request(release11()), &error)) << error;
    const Tree newTree = treeWithoutManifest();
    fs::remove_all(prefix());
    SetUp();

    Tree oldWithoutManifest = oldTree;
    oldWithoutManifest.erase("share/vennic/installed-files");
    int oldResults = 0;
    // Stop points are tried at 0, 1, 2 and onward. The first run in which the hook never sees that
    // step number is a full install, and it must match newTree.
    for (int stop = 0;; ++stop) {
        bool stopped = false;
        const bool done = installWith(stop, Installer::TestStep::stop, &stopped, &error);
        if (!stopped) {
            ASSERT_TRUE(done) << error;
            EXPECT_EQ(treeWithoutManifest(), newTree);
            break;
        }
        // A stopped step returns without cleaning up, like a killed process, so its staging folder
        // must still be there.
        EXPECT_TRUE(hasStagingFolder()) << "a killed install leaves its staging folder, step " << stop;
        // The next start.
        Installer::removeLeftovers(prefix().string());
        EXPECT_FALSE(hasStagingFolder()) << stop;
        const Tree after = vntest::treeOf(prefix());
        EXPECT_EQ(after, oldTree) << "killed at step " << stop << " and started again, the old version is back";
        oldResults += after == oldTree;
        // This bounds the loop in case the hook fires at every step number.
        ASSERT_LT(stop, 100);
    }
    // Requiring at least ten restored stop points keeps the test from passing with only a few
    // steps checked.
    EXPECT_GE(oldResults, 10);
}

// For each failing step, the install must return false, restore oldTree exactly, remove its
// staging folder and produce a message containing all three phrases. The failure injected through
// the hook is expected to be reported as a permission error.
TEST_F(UpdateInstallTest, AFailedStepPutsTheOldVersionBackAndSaysWhatFailed) {
    std::string error;
    for (int failing = 0;; ++failing) {
        bool failed = false;
        const bool done = installWith(failing, Installer::TestStep::fail, &failed, &error);
        if (!failed) break;
        EXPECT_FALSE(done) << failing;
        EXPECT_EQ(vntest::treeOf(prefix()), oldTree) << "failed at step " << failing;
        EXPECT_FALSE(hasStagingFolder()) << failing;
        EXPECT_NE(error.find("could not"), std::string::npos) << error;
        EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
        EXPECT_NE(error.find("kept as it was"), std::string::npos) << error;
        ASSERT_LT(failing, 100);
    }
}

TEST_F(UpdateInstallTest, AFolderOnAnotherDiskStopsTheSwitchAndTheOldVersionComesBack) {
    // share/applications links to a folder of another file system, where no rename can reach.
    const fs::path elsewhere = fs::path("/dev/shm") / ("vennic-update-test-" + std::to_string(::getpid()));
    std::error_code ec;
    fs::create_directories(elsewhere, ec);
    // The test is skipped when /dev/shm cannot be created or stat'ed, or when it shares the
    // prefix's device. In those cases no cross-device rename would happen.
    struct stat here {}, there {};
    if (ec || ::stat(prefix().c_str(), &here) != 0 || ::stat(elsewhere.c_str(), &there) != 0 ||
        here.st_dev == there.st_dev) {
        fs::remove_all(elsewhere, ec);
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    // share/applications becomes a symlink to the other file system. Moving vennic.desktop into it
    // then fails with EXDEV after the programs in bin have already been moved.
    fs::copy(prefix() / "share/applications", elsewhere / "applications", fs::copy_options::recursive);
    fs::remove_all(prefix() / "share/applications");
    fs::create_directory_symlink(elsewhere / "applications", prefix() / "share/applications");
    const Tree before = vntest::treeOf(prefix());

    std::string error;
    EXPECT_FALSE(install(request(release11()), &error));
    // The error must name the entry that failed, include the system text for EXDEV and say that
    // the old version was kept.
    EXPECT_NE(error.find("share/applications/vennic.desktop"), std::string::npos) << error;
    EXPECT_NE(error.find(std::strerror(EXDEV)), std::string::npos) << error;
    EXPECT_NE(error.find("kept as it was"), std::string::npos) << error;
    // The programs, moved before the entry failed, are the old ones again.
    EXPECT_EQ(vntest::treeOf(prefix()), before);
    // The entry on the other file system is still version 10's.
    EXPECT_EQ(vntest::readFile(elsewhere / "applications/vennic.desktop"), "entry 10");
    EXPECT_FALSE(hasStagingFolder());
    fs::remove_all(elsewhere, ec);
}

TEST_F(UpdateInstallTest, AnArchiveReplacesOnlyWhatTheProgramInstalled) {
    struct Case {
        std::vector<vntest::ArchiveEntry> more;
        // A null value marks a case that must install. Otherwise it holds the exact path the
        // refusal message has to name.
        const char* refused;  // the path named in the refusal; nothing when the install goes through
    } cases[] = {
        {{{Kind::file, "share/applications", "a file where the prefix has a folder"}}, "share/applications"},
        {{{Kind::file, "share/vennic-layout", "x"}}, "share/vennic-layout"},
        {{{Kind::file, "bin/other-tool", "replaced"}}, "bin/other-tool"},
        {{{Kind::symlink, "share/applications/other.desktop", "", "vennic.desktop"}}, "share/applications/other.desktop"},
        {{{Kind::file, "bin/VennicServer", "server 11"}, {Kind::file, "share/new-folder/file", "x"}}, nullptr},
    };
    // Each case adds its entries to a version-11 release on a freshly rebuilt prefix. Foreign
    // files must survive every case, whether the archive is refused or accepted.
    for (const auto& c : cases) {
        fs::remove_all(prefix());
        SetUp();
        std::string error;
        const bool done = install(request(vntest::releaseEntries("11", c.more)), &error);
        const Tree tree = vntest::treeOf(prefix());
        EXPECT_EQ(tree.at("share/vennic-layout/layout.plist"), "the user's arrangement");
        EXPECT_EQ(tree.at("bin/other-tool"), "someone else's");
        EXPECT_EQ(tree.at("share/applications/other.desktop"), "someone else's entry");
        EXPECT_FALSE(hasStagingFolder());
        if (c.refused) {
            EXPECT_FALSE(done) << c.refused;
            // Refusals are expected in the form "replace <path>," with the path taken exactly from
            // the archive.
            EXPECT_NE(error.find(std::string("replace ") + c.refused + ","), std::string::npos) << error;
            EXPECT_EQ(tree, oldTree) << c.refused;
        } else {
            EXPECT_TRUE(done) << error;
            // In the last case, a folder the prefix did not have before is created, which shows
            // that new paths are not refused.
            EXPECT_EQ(tree.at("share/new-folder/file"), "x");
        }
    }
    // Without a manifest only the program's own data folder is known to be its own.
    fs::remove_all(prefix());
    SetUp();
    // Without a manifest, bin/Vennic counts as unknown and is refused, while a path under the data
    // folder share/vennic is still accepted.
    fs::remove(prefix() / "share/vennic/installed-files");
    std::string error;
    EXPECT_FALSE(install(request(release11()), &error));
    EXPECT_NE(error.find("replace bin/Vennic,"), std::string::npos) << error;
    EXPECT_TRUE(install(request(vntest::releaseEntries("11", {{Kind::file, "share/vennic/resources/a.png", "a"}})),
                        &error))
        << error;
}

TEST_F(UpdateInstallTest, TheUnpackedCopyMustBeTheOfferedVersionAndNewer) {
    // The archive holds just an Info.plist and one program file, so each case changes only the
    // version data.
    const auto archiveOf = [](const std::string& plist) {
        return std::vector<vntest::ArchiveEntry>{{Kind::file, "share/vennic/resources/Info.plist", plist},
                                                 {Kind::file, "bin/VennicServer", "some build"}};
    };
    // A 900 KiB run of the digit 9, used as a version string.
    const std::string huge(900 * 1024, '9');
    struct Case {
        std::vector<vntest::ArchiveEntry> entries;
        std::string offered;
        std::string running;
        const char* why;
    } cases[] = {
        {archiveOf(vntest::infoPlistText({{"CFBundleVersion", "9"}})), "11", "10", "an old release replayed as 11"},
        {archiveOf(vntest::infoPlistText({{"CFBundleVersion", "10"}})), "11", "10", "the running version as 11"},
        {archiveOf(vntest::infoPlistText({{"CFBundleVersion", "11"}})), "11", "11", "offered and found, not newer"},
        {archiveOf(vntest::infoPlistText({{"CFBundleName", "no version"}})), "11", "10", "no version"},
        {archiveOf("not a property list"), "11", "10", "broken Info.plist"},
        {{{Kind::file, "bin/VennicServer", "some build"}}, "11", "10", "no Info.plist"},
        {archiveOf(vntest::infoPlistText({{"CFBundleVersion", huge}})), "11", "10", "a 900 KB version"},
    };
    for (const auto& c : cases) {
        InstallRequest r = request(c.entries, c.offered);
        r.runningVersion = c.running;
        std::string error;
        EXPECT_FALSE(install(r, &error)) << c.why;
        EXPECT_FALSE(error.empty()) << c.why;
        // Even for the 900 KiB version, the message must stay under 300 bytes, so the version text
        // cannot be copied into it whole.
        EXPECT_LT(error.size(), 300u) << c.why;
        EXPECT_EQ(vntest::treeOf(prefix()), oldTree) << c.why;
        EXPECT_FALSE(hasStagingFolder()) << c.why;
    }
}

TEST_F(UpdateInstallTest, AnArchiveBombIsStoppedAndLeavesNothing) {
    // 96 MB of zeros packs into about 100 KB: far past the ratio a release has.
    std::string error;
    // A single 96 MiB file of zero bytes. It must be refused while unpacking, with no tree change
    // and no staging folder left.
    EXPECT_FALSE(install(request(vntest::releaseEntries("11", {{Kind::file, "bin/VennicServer",
                                                                std::string(96 * 1024 * 1024, '\0')}})),
                         &error));
    EXPECT_NE(error.find("more than is allowed"), std::string::npos) << error;
    EXPECT_EQ(vntest::treeOf(prefix()), oldTree);
    EXPECT_FALSE(hasStagingFolder());
}

TEST_F(UpdateInstallTest, OnlyFoldersOfEndedProcessesCountAsLeftOver) {
    const std::string stem = Installer::stagingStem();
    // A process that has ended: a child that exits at once.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    const auto folder = [&](const std::string& name) {
        fs::create_directories(prefix() / name);
        return (prefix() / name).string();
    };
    // A numbered folder counts as leftover when its pid has ended. The test's own pid also counts,
    // while its live parent's pid does not.
    EXPECT_TRUE(Installer::isLeftover(folder(stem + std::to_string(child) + "-abc123"), stem));
    EXPECT_TRUE(Installer::isLeftover(folder(stem + std::to_string(::getpid()) + "-abc123"), stem));
    EXPECT_FALSE(Installer::isLeftover(folder(stem + std::to_string(::getppid()) + "-abc123"), stem));
    // A folder without a pid number counts as leftover only by age. Fresh means no, and two hours
    // after its write time means yes.
    EXPECT_FALSE(Installer::isLeftover(folder(stem + "abc123"), stem)) << "unnumbered and fresh";
    const std::string unnumbered = folder(stem + "old123");
    fs::last_write_time(unnumbered, fs::file_time_type::clock::now() - std::chrono::hours(2));
    EXPECT_TRUE(Installer::isLeftover(unnumbered, stem)) << "unnumbered and two hours old";
    EXPECT_FALSE(Installer::isLeftover(folder("unrelated-abc123"), stem));

    // The next start removes the ended ones, what they hold included, and keeps the live one.
    std::ofstream(prefix() / (stem + std::to_string(child) + "-abc123") / "partial") << "x";
    Installer::removeLeftovers(prefix().string());
    EXPECT_FALSE(fs::exists(prefix() / (stem + std::to_string(child) + "-abc123")));
    EXPECT_FALSE(fs::exists(unnumbered));
    EXPECT_TRUE(fs::exists(prefix() / (stem + std::to_string(::getppid()) + "-abc123")));
    EXPECT_TRUE(fs::exists(prefix() / "unrelated-abc123"));
}

}  // namespace
