#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/foundation/FileWatcher.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "tests/support/TempDir.h"

using platform::FileWatcher;
using platform::RunLoop;

namespace {

// inotify is real I/O, so these tests wait on it, briefly and with a bound.
constexpr double kEventWait = 2.0;

class FileWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useManual();
        RunLoop::main().resetForTesting();
    }
    vntest::TempDir dir;
    std::vector<FileWatcher::Event> events;
};

// The names a watcher was told of, in order.
struct Names {
    FileWatcher::Callback record() {
        return [this](const FileWatcher::Event& e) { seen.push_back(e.name); };
    }
    bool has(const std::string& name) const { return std::find(seen.begin(), seen.end(), name) != seen.end(); }
    std::vector<std::string> seen;
};

TEST_F(FileWatcherTest, BundleCopiedIntoTheWatchedFolderIsReportedOnTheMainLoop) {
    const auto staging = dir.mkdir("staging");
    dir.write("staging/Notes.app/Contents/Info.plist", "<plist/>");
    const auto watched = dir.mkdir("Applications");
    bool onMain = true;
    auto watcher = FileWatcher::watchFolder(watched.string(), [&](const FileWatcher::Event& e) {
        onMain = onMain && RunLoop::isMainThread();
        events.push_back(e);
    });
    ASSERT_NE(watcher, nullptr);

    std::filesystem::copy(staging / "Notes.app", watched / "Notes.app", std::filesystem::copy_options::recursive);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !events.empty(); }, kEventWait));
    EXPECT_EQ(events.front().kind, FileWatcher::EventKind::Created);
    EXPECT_EQ(events.front().name, "Notes.app");
    EXPECT_TRUE(onMain);

    // Changes deeper inside the bundle are not the folder's own entries. Events come in order, so
    // a folder made afterwards in the watched folder must be the only event.
    events.clear();
    dir.write("Applications/Notes.app/Contents/extra", "x");
    dir.mkdir("Applications/Sentinel");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !events.empty(); }, kEventWait));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.front().name, "Sentinel");
    EXPECT_EQ(events.front().kind, FileWatcher::EventKind::Created);
    events.clear();

    std::filesystem::rename(watched / "Notes.app", watched / "Renamed.app");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return events.size() >= 2; }, kEventWait));
    EXPECT_EQ(events[0].kind, FileWatcher::EventKind::Renamed);
}

TEST_F(FileWatcherTest, MissingFolderIsNotWatchedAndDescriptorsCloseExactlyOnce) {
    const int before = FileWatcher::openDescriptorCountForTesting();
    EXPECT_EQ(FileWatcher::watchFolder(dir.str() + "/absent", [](const FileWatcher::Event&) {}), nullptr);
    EXPECT_EQ(FileWatcher::openDescriptorCountForTesting(), before);

    auto watcher = FileWatcher::watchFolder(dir.str(), [](const FileWatcher::Event&) {});
    ASSERT_NE(watcher, nullptr);
    EXPECT_EQ(FileWatcher::openDescriptorCountForTesting(), before + 1);
    watcher->cancel();
    watcher->cancel();
    watcher.reset();
    EXPECT_EQ(FileWatcher::openDescriptorCountForTesting(), before);
}

TEST_F(FileWatcherTest, CallbackMayDestroyItsOwnWatcher) {
    std::unique_ptr<FileWatcher> watcher;
    int calls = 0;
    watcher = FileWatcher::watchFolder(dir.str(), [&](const FileWatcher::Event&) {
        ++calls;
        watcher.reset();
    });
    // A second watcher of the same folder sees the same events on the same turns; once it has seen
    // the last one, the first would have had it too.
    auto witness = FileWatcher::watchFolder(dir.str(), [&](const FileWatcher::Event& e) { events.push_back(e); });
    dir.write("a", "1");
    dir.write("b", "2");
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return calls > 0; }, kEventWait));
    dir.mkdir("last");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !events.empty() && events.back().name == "last"; }, kEventWait));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(calls, 1) << "nothing is delivered after the watcher is gone";
}

TEST_F(FileWatcherTest, WatchersOfOneFolderShareOneWatchAndEachIsToldUntilItGoes) {
    const int watchesBefore = FileWatcher::kernelWatchCountForTesting();
    const std::string link = dir.str() + "/self";
    std::filesystem::create_directory_symlink(dir.path(), link);
    Names first, second, late;
    auto one = FileWatcher::watchFolder(dir.str(), first.record());
    // The same folder through a link is the same watch.
    auto two = FileWatcher::watchFolder(link, second.record());
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(one->descriptor(), two->descriptor());
    EXPECT_EQ(FileWatcher::kernelWatchCountForTesting(), watchesBefore + 1);

    dir.mkdir("a");
    // Made after "a" was queued, a third watcher is told only of what comes after it.
    auto three = FileWatcher::watchFolder(dir.str(), late.record());
    dir.mkdir("b");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return first.has("b") && second.has("b") && late.has("b"); }, kEventWait));
    EXPECT_EQ(first.seen, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(second.seen, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(late.seen, (std::vector<std::string>{"b"}));

    // The watch stays while any of its watchers does.
    one.reset();
    three->cancel();
    EXPECT_EQ(FileWatcher::kernelWatchCountForTesting(), watchesBefore + 1);
    dir.mkdir("c");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return second.has("c"); }, kEventWait));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(first.seen.size(), 2u);
    EXPECT_EQ(late.seen.size(), 1u);
    two.reset();
    EXPECT_EQ(FileWatcher::kernelWatchCountForTesting(), watchesBefore);
}

TEST_F(FileWatcherTest, AWatchThatEndedLeavesTheNextWatchesAlone) {
    const int watchesBefore = FileWatcher::kernelWatchCountForTesting();
    const auto gone = dir.mkdir("gone"), removed = dir.mkdir("removed"), other = dir.mkdir("other");
    Names ofGone, ofRemoved, ofOther, again;
    auto goneWatcher = FileWatcher::watchFolder(gone.string(), ofGone.record());
    auto removedWatcher = FileWatcher::watchFolder(removed.string(), ofRemoved.record());
    ASSERT_NE(goneWatcher, nullptr);
    ASSERT_NE(removedWatcher, nullptr);

    // A removed watcher's events still queued, and the end of its watch, reach nobody; its folder
    // watched anew, and another folder, report only their own.
    dir.mkdir("removed/before");
    removedWatcher.reset();
    auto anew = FileWatcher::watchFolder(removed.string(), again.record());
    auto otherWatcher = FileWatcher::watchFolder(other.string(), ofOther.record());
    ASSERT_NE(anew, nullptr);
    ASSERT_NE(otherWatcher, nullptr);

    // The kernel ends the watch of a deleted folder itself, after telling of the deletion.
    std::filesystem::remove(gone);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !ofGone.seen.empty(); }, kEventWait));
    EXPECT_EQ(ofGone.seen, (std::vector<std::string>{""}));
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] { return FileWatcher::kernelWatchCountForTesting() == watchesBefore + 2; }, kEventWait));
    // Cancelling a watcher whose watch the kernel ended asks nothing of the others' watches.
    goneWatcher.reset();
    dir.mkdir("removed/after");
    dir.mkdir("other/entry");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return again.has("after") && ofOther.has("entry"); }, kEventWait));
    EXPECT_EQ(again.seen, (std::vector<std::string>{"after"}));
    EXPECT_EQ(ofOther.seen, (std::vector<std::string>{"entry"}));
    EXPECT_TRUE(ofRemoved.seen.empty());
    EXPECT_EQ(FileWatcher::kernelWatchCountForTesting(), watchesBefore + 2);
}

// More folders than the kernel allows a user inotify instances (128 by default) for all programs.
TEST_F(FileWatcherTest, HundredsOfFoldersAreWatchedAtOnce) {
    constexpr int kFolders = 300;
    const int watchesBefore = FileWatcher::kernelWatchCountForTesting();
    // Built by appending: GCC 12 sees an overlapping copy that cannot happen in "f" + std::to_string(i).
    const auto numbered = [](const char* prefix, int i) {
        std::string name = prefix;
        name += std::to_string(i);
        return name;
    };
    std::map<std::string, std::vector<std::string>> told;
    std::vector<std::unique_ptr<FileWatcher>> watchers;
    for (int i = 0; i < kFolders; ++i) {
        const std::string folder = dir.mkdir(numbered("f", i)).string();
        watchers.push_back(FileWatcher::watchFolder(folder, [&told, folder](const FileWatcher::Event& e) {
            told[folder].push_back(e.name);
        }));
        ASSERT_NE(watchers.back(), nullptr) << i;
    }
    EXPECT_EQ(FileWatcher::kernelWatchCountForTesting(), watchesBefore + kFolders);
    for (int i = 0; i < kFolders; ++i) dir.mkdir(numbered("f", i) + "/" + numbered("in", i));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return told.size() == kFolders; }, kEventWait));
    RunLoop::main().runUntilIdle();
    for (int i = 0; i < kFolders; ++i) {
        EXPECT_EQ(told[dir.str() + "/" + numbered("f", i)], (std::vector<std::string>{numbered("in", i)}));
    }
    watchers.clear();
    EXPECT_EQ(FileWatcher::kernelWatchCountForTesting(), watchesBefore);
}

}  // namespace
