/*
 * Tests for the settings store. Each test points XDG_CONFIG_HOME at a fresh temporary folder,
 * resets the shared instance, then writes through one UserDefaults object and checks through
 * another opened on the same path, so a pass means the value reached the file. Writes go to a
 * background writer. Tests that need the file on disk either call waitForBackgroundWrites or open
 * a fresh reader, which reads only after the writes already handed over have landed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/Environment.h"
#include "tests/support/TempDir.h"

using platform::PropertyList;
using platform::UserDefaults;

namespace {

class UserDefaultsTest : public ::testing::Test {
protected:
    // The variable is set before the reset, so the standard instance built afterwards resolves its
    // file under this test's folder.
    void SetUp() override {
        environment.set("XDG_CONFIG_HOME", dir.str());
        UserDefaults::resetStandardForTesting();
    }
    vntest::ScopedEnvironment environment;
    vntest::TempDir dir;
};

TEST_F(UserDefaultsTest, StandardFileLivesUnderTheConfigHome) {
    EXPECT_EQ(UserDefaults::standardFilePath(), dir.str() + "/vennic/com.vennic.server.plist");
    UserDefaults::standard().set("showStatusBarIcon", false);
    // set() only hands the write to the background writer, so the test waits for it before looking
    // for the file.
    platform::waitForBackgroundWrites();
    EXPECT_TRUE(std::filesystem::exists(UserDefaults::standardFilePath()));
}

TEST_F(UserDefaultsTest, EveryKindRoundTripsThroughTheFileWithBoolDistinctFromInteger) {
    const std::string path = dir.str() + "/d.plist";
    {
        // Scoped so this writer is gone before the reread, which must still see every value set in
        // the background.
        UserDefaults defaults(path);
        defaults.set("bool", true);
        defaults.set("integer", 1);
        defaults.set("real", 0.5);
        defaults.set("string", "fiveFinger");
        defaults.set("data", PropertyList::Data{0, 1, 255});
        defaults.set("array", PropertyList::Array{PropertyList("a"), PropertyList(2)});
        defaults.set("dictionary", PropertyList::Dictionary{{"k", PropertyList(false)}});
    }
    UserDefaults reread(path);
    // Type checks rather than value checks, because true and 1 would compare alike as numbers; the
    // stored kind itself must survive the file.
    EXPECT_EQ(reread.objectForKey("bool")->type(), PropertyList::Type::Boolean);
    EXPECT_EQ(reread.objectForKey("integer")->type(), PropertyList::Type::Integer);
    EXPECT_EQ(reread.objectForKey("real")->realValue(), 0.5);
    EXPECT_EQ(reread.stringForKey("string"), "fiveFinger");
    EXPECT_EQ(*reread.objectForKey("data")->dataValue(), (PropertyList::Data{0, 1, 255}));
    EXPECT_EQ(reread.objectForKey("array")->arrayValue()->size(), 2u);
    EXPECT_EQ(reread.objectForKey("dictionary")->find("k")->boolValue(), false);
    EXPECT_FALSE(reread.stringForKey("integer")) << "no conversion into text";

    // No temporary file is left next to the target.
    size_t files = 0;
    // Counts regular files only; after the atomic write renames its temporary into place, d.plist
    // is the only one left.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        files += entry.is_regular_file();
    }
    EXPECT_EQ(files, 1u);
}

TEST_F(UserDefaultsTest, RegisteredValuesSitUnderStoredOnesAndAreNeverWritten) {
    const std::string path = dir.str() + "/d.plist";
    UserDefaults defaults(path);
    // Registered values are in-memory fallbacks that any stored value hides.
    defaults.registerDefaults({{"launchAtLogin", PropertyList(true)}, {"pinchGestureFingerCount", PropertyList(5)}});
    EXPECT_TRUE(defaults.boolForKey("launchAtLogin"));
    defaults.set("launchAtLogin", false);
    EXPECT_FALSE(defaults.boolForKey("launchAtLogin"));
    defaults.removeObjectForKey("launchAtLogin");
    EXPECT_TRUE(defaults.boolForKey("launchAtLogin")) << "removal uncovers the registered value";
    EXPECT_EQ(defaults.integerForKey("pinchGestureFingerCount"), 5);
    // A fresh object on the same path sees nothing for a key that was only registered, so
    // registration never reached the file.
    EXPECT_FALSE(UserDefaults(path).objectForKey("pinchGestureFingerCount"));
}

TEST_F(UserDefaultsTest, ReadersConvertLikeASettingsStore) {
    UserDefaults defaults(dir.str() + "/d.plist");
    defaults.set("text", "YES");
    defaults.set("number", 2);
    defaults.set("real", 1e300);
    // The text "YES" and a nonzero integer both read as true; an absent key reads as false.
    EXPECT_TRUE(defaults.boolForKey("text"));
    EXPECT_TRUE(defaults.boolForKey("number"));
    EXPECT_FALSE(defaults.boolForKey("missing"));
    EXPECT_EQ(defaults.integerForKey("real"), 0) << "out-of-range reals do not wrap";
    EXPECT_DOUBLE_EQ(defaults.doubleForKey("number"), 2.0);
}

TEST_F(UserDefaultsTest, MalformedFileReadsEmptyAndIsKeptAside) {
    // The content stops inside an open dict, so it cannot be parsed.
    const auto path = dir.write("d.plist", "<plist><dict><key>x</key>");
    UserDefaults defaults(path.string());
    EXPECT_FALSE(defaults.objectForKey("x"));
    defaults.set("y", true);
    // The broken content is checked only after a write, which keeps it aside under a .broken
    // suffix and replaces the file with one that parses.
    EXPECT_EQ(vntest::readFile(path.string() + ".broken"), "<plist><dict><key>x</key>");
    EXPECT_TRUE(UserDefaults(path.string()).boolForKey("y"));
}

TEST_F(UserDefaultsTest, TemporariesLeftByAKilledWriteAreRemovedWhenTheSettingsAreRead) {
    const auto path = dir.write("s.plist", PropertyList(PropertyList::Dictionary{{"x", PropertyList(true)}}).toXML());
    // Only temporaries named after s.plist are removed; the one named after other.plist must stay.
    dir.write(".s.plist.Ab12Cd", "left by a killed write");
    dir.write(".s.plist.zZ09yx", "left by a killed write");
    dir.write(".other.plist.Ab12Cd", "another file's");
    UserDefaults defaults(path.string());
    EXPECT_TRUE(defaults.boolForKey("x"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / ".s.plist.Ab12Cd"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / ".s.plist.zZ09yx"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / ".other.plist.Ab12Cd"));
}

TEST_F(UserDefaultsTest, UnwritableFolderKeepsTheValueInMemoryAndReportsIt) {
    // A regular file sits where the folder should be, so no path under it can be written.
    const auto blocker = dir.write("file", "not a folder");
    UserDefaults defaults(blocker.string() + "/d.plist");
    defaults.set("k", true);
    EXPECT_TRUE(defaults.boolForKey("k"));
    // The write fails and synchronize() reports it, while the value stays readable from memory.
    EXPECT_FALSE(defaults.synchronize());
}

// A change goes to the writer's thread: set() returns while the disk is busy with an earlier write,
// and the file shows the newest values once the writer is through.
TEST_F(UserDefaultsTest, ChangesReachTheFileWithoutTheCallerWaitingForTheDisk) {
    const std::string path = dir.str() + "/d.plist";
    UserDefaults defaults(path);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // This unrelated background write blocks until release fires and occupies the writer's thread,
    // so the settings writes from set() queue behind it.
    platform::writeFileAtomicallyInBackground(dir.str() + "/other", [released] {
        released.wait();
        return std::string("held");
    });
    defaults.set("pinchGestureMode", "fourFinger");
    defaults.set("overlayLaunchGuideShown", true);
    defaults.removeObjectForKey("pinchGestureMode");
    EXPECT_FALSE(std::filesystem::exists(path)) << "the change waits behind the writer's earlier write";
    EXPECT_TRUE(defaults.boolForKey("overlayLaunchGuideShown"));
    // Releasing lets the held write finish and the queued settings write follow it.
    release.set_value();

    UserDefaults reread(path);  // reads only once the writes handed over have landed
    EXPECT_TRUE(reread.boolForKey("overlayLaunchGuideShown"));
    EXPECT_FALSE(reread.objectForKey("pinchGestureMode"));
    EXPECT_EQ(vntest::readFile(dir.path() / "other"), "held");
}

// A change the writer could not write is reported by the next synchronize() even when that one can
// write, and only by that one; the values stay in memory throughout.
TEST_F(UserDefaultsTest, AFailedBackgroundWriteIsReportedByTheNextSynchronize) {
    const auto blocker = dir.write("settings", "not a folder");
    const std::string path = blocker.string() + "/d.plist";
    UserDefaults defaults(path);
    defaults.set("k", true);
    // Waits until the background write has failed against the blocker file.
    platform::waitForBackgroundWrites();
    // With the blocker gone the folder can be created, so the next write succeeds.
    std::filesystem::remove(blocker);
    EXPECT_TRUE(defaults.boolForKey("k"));
    EXPECT_FALSE(defaults.synchronize()) << "the change made before could not be written";
    EXPECT_TRUE(UserDefaults(path).boolForKey("k")) << "yet this synchronize() wrote it";
    // The failure was reported once; with nothing left failing, a second synchronize() succeeds.
    EXPECT_TRUE(defaults.synchronize());
}

}  // namespace
