#include "catalogue/VNAppLoader.h"

#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "tests/catalogue/VNAppLoaderTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// inotify delivery is real I/O, so these tests wait for it, never longer than this.
constexpr double kDeliveryTimeout = 5.0;

class VNAppLoaderWatchingTest : public vntest::AppLoaderFixture {
protected:
    void SetUp() override {
        AppLoaderFixture::SetUp();
        platform::RunLoop::main().resetForTesting();
        // Every folder but the home one, which each test makes when it needs it.
        for (const char* folder : {"Applications", "System/Applications/Utilities",
                                   "System/Library/CoreServices/Applications", "System/Cryptexes/App/System/Applications"}) {
            dir().mkdir(std::string("root/") + folder);
        }
        baselineDescriptors_ = platform::FileWatcher::openDescriptorCountForTesting();
    }

    void TearDown() override {
        platform::RunLoop::main().resetForTesting();
        AppLoaderFixture::TearDown();
    }

    void start(VNAppLoader& loader) {
        loader.startWatching([this] { ++calls_; });
    }

    // Runs the loop until at least `count` calls have arrived, then drains whatever came with them.
    bool waitForCalls(int count) {
        const bool arrived = platform::RunLoop::main().runUntil([&] { return calls_ >= count; }, kDeliveryTimeout);
        platform::RunLoop::main().runUntilIdle();
        return arrived;
    }

    int openDescriptors() const { return platform::FileWatcher::openDescriptorCountForTesting() - baselineDescriptors_; }

    int calls_ = 0;

private:
    int baselineDescriptors_ = 0;
};

TEST_F(VNAppLoaderWatchingTest, RestartingKeepsOneSourcePerFolderAndClosesTheOldOnes) {
    dir().mkdir("home/Applications");
    VNAppLoader loader(VNAppLoader::defaultSearchPaths());
    start(loader);
    // The second and fifth search paths are different folders, so all six are watched.
    EXPECT_EQ(loader.watchSources.size(), 6u);
    EXPECT_EQ(loader.watchFDs.size(), 6u);
    EXPECT_EQ(loader.distributedObservers.size(), 2u);
    EXPECT_EQ(openDescriptors(), 6);
    for (size_t i = 0; i < loader.watchSources.size(); ++i) {
        EXPECT_EQ(loader.watchFDs[i], loader.watchSources[i]->descriptor());
        EXPECT_EQ(loader.watchSources[i]->path(), loader.searchPaths[i]);
    }

    std::vector<platform::FileWatcher*> first;
    for (auto& source : loader.watchSources) first.push_back(source.get());
    start(loader);
    EXPECT_EQ(loader.watchSources.size(), 6u);
    EXPECT_EQ(loader.distributedObservers.size(), 2u);
    EXPECT_EQ(openDescriptors(), 6);

    // Only the latest observers answer.
    platform::DistributedNotificationCenter::defaultCenter().post(VNAppLoader::kApplicationRegisteredNotification);
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(calls_, 1);

    loader.stopWatching();
    EXPECT_TRUE(loader.watchSources.empty());
    EXPECT_TRUE(loader.watchFDs.empty());
    EXPECT_TRUE(loader.distributedObservers.empty());
    EXPECT_EQ(openDescriptors(), 0);
    loader.stopWatching();
    EXPECT_EQ(openDescriptors(), 0);
}

TEST_F(VNAppLoaderWatchingTest, AMissingFolderIsNotWatchedUntilRestart) {
    VNAppLoader loader(VNAppLoader::defaultSearchPaths());
    start(loader);
    EXPECT_EQ(loader.watchSources.size(), 5u);
    EXPECT_EQ(openDescriptors(), 5);

    // Made later, the home folder stays unwatched: only the marker in a watched folder reports.
    dir().mkdir("home/Applications");
    dir().mkdir("home/Applications/New.app");
    dir().mkdir("root/Applications/Marker");
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(calls_, 1);

    start(loader);
    EXPECT_EQ(loader.watchSources.size(), 6u);
}

TEST_F(VNAppLoaderWatchingTest, EntryChangesReportEachEvent) {
    VNAppLoader loader(VNAppLoader::defaultSearchPaths());
    start(loader);
    const std::filesystem::path apps = root() + "/Applications";

    addBundle("Applications/Calc.app", "com.example.calc");
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(calls_, 1);

    // A rename is two events (the old name and the new), each reported, without merging.
    std::filesystem::rename(apps / "Calc.app", apps / "Calculator.app");
    ASSERT_TRUE(waitForCalls(3));
    EXPECT_EQ(calls_, 3);

    std::filesystem::remove_all(apps / "Calculator.app");
    ASSERT_TRUE(waitForCalls(4));
    EXPECT_EQ(calls_, 4);
}

TEST_F(VNAppLoaderWatchingTest, ChangesDeeperInsideToFileContentsOrTheFolderModeAreNotReported) {
    dir().write("root/Applications/notes.txt", "one");
    dir().mkdir("root/Applications/Calc.app/Contents");
    VNAppLoader loader(VNAppLoader::defaultSearchPaths());
    start(loader);

    dir().write("root/Applications/Calc.app/Contents/Info.plist", infoPlist("com.example.calc"));
    dir().write("root/Applications/notes.txt", "two");
    // Nor is a change of the folder's own mode: no entry came, went or was renamed.
    std::filesystem::permissions(root() + "/Applications", std::filesystem::perms::group_write,
                                 std::filesystem::perm_options::add);
    // Events of one folder arrive in order, so once the marker is seen the others have been too.
    dir().mkdir("root/Applications/Marker");
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(calls_, 1);
}

TEST_F(VNAppLoaderWatchingTest, DistributedNotificationsReportUntilStopped) {
    VNAppLoader loader(VNAppLoader::defaultSearchPaths());
    start(loader);
    auto& center = platform::DistributedNotificationCenter::defaultCenter();
    center.post(VNAppLoader::kApplicationRegisteredNotification);
    center.post(VNAppLoader::kApplicationUnregisteredNotification);
    center.post("com.apple.LaunchServices.somethingElse");
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(calls_, 2);

    loader.stopWatching();
    center.post(VNAppLoader::kApplicationRegisteredNotification);
    dir().mkdir("root/Applications/After.app");
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(calls_, 2);
}

TEST_F(VNAppLoaderWatchingTest, ACallbackMayRestartTheWatching) {
    VNAppLoader loader(VNAppLoader::defaultSearchPaths());
    int restarts = 0;
    std::function<void()> onChange = [&] {
        ++restarts;
        loader.startWatching(onChange);
    };
    loader.startWatching(onChange);
    dir().mkdir("root/Applications/One.app");
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return restarts >= 1; }, kDeliveryTimeout));
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(loader.watchSources.size(), 5u);
    EXPECT_EQ(openDescriptors(), 5);
}

}  // namespace
