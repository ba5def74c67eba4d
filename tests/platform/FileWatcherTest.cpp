#include <gtest/gtest.h>

#include <filesystem>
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

}  // namespace
