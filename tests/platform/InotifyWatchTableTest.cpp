#include <gtest/gtest.h>

#include <vector>

#include "platform/foundation/InotifyWatchTable.h"

using platform::InotifyWatchTable;
using Receivers = std::vector<InotifyWatchTable::Receiver>;

namespace {

// The kernel hands out new numbers in turn for a long while, so the reuse of a number is played
// here with numbers of the test's own.

TEST(InotifyWatchTableTest, TheWatchOfAFolderIsRemovedWithItsLastWatcher) {
    InotifyWatchTable table;
    table.add(5, /*existing=*/false, 1);
    table.add(5, /*existing=*/true, 2);
    EXPECT_EQ(table.receiversOf(5), (Receivers{1, 2}));
    EXPECT_EQ(table.kernelWatchCount(), 1u);
    EXPECT_FALSE(table.remove(5, 1));
    EXPECT_EQ(table.receiversOf(5), (Receivers{2}));
    EXPECT_FALSE(table.remove(5, 1)) << "a receiver goes once";
    EXPECT_TRUE(table.remove(5, 2));
    EXPECT_EQ(table.kernelWatchCount(), 0u);
    EXPECT_TRUE(table.receiversOf(5).empty());
    table.ignored(5);
    EXPECT_TRUE(table.receiversOf(5).empty());
    EXPECT_FALSE(table.remove(7, 3)) << "a number never watched";
}

TEST(InotifyWatchTableTest, ANumberReusedBeforeTheOldWatchsEndWasReadServesTheNewWatchAfterIt) {
    // Removed here: the old watch's events still queued reach nobody, the new watch's come after
    // the old one's IN_IGNORED.
    {
        InotifyWatchTable table;
        table.add(5, false, 1);
        ASSERT_TRUE(table.remove(5, 1));
        table.add(5, false, 2);
        EXPECT_TRUE(table.receiversOf(5).empty());
        EXPECT_EQ(table.kernelWatchCount(), 1u);
        table.ignored(5);
        EXPECT_EQ(table.receiversOf(5), (Receivers{2}));
        EXPECT_TRUE(table.remove(5, 2));
    }
    // Let go by the kernel (the folder deleted): the old folder's last events still go to its
    // watcher, whose removal then must not remove the new folder's watch.
    {
        InotifyWatchTable table;
        table.add(5, false, 1);
        table.add(5, false, 2);
        EXPECT_EQ(table.receiversOf(5), (Receivers{1}));
        EXPECT_FALSE(table.remove(5, 1));
        EXPECT_EQ(table.kernelWatchCount(), 1u);
        table.ignored(5);
        EXPECT_EQ(table.receiversOf(5), (Receivers{2}));
        EXPECT_TRUE(table.remove(5, 2));
    }
}

TEST(InotifyWatchTableTest, AWatchWhoseEndWasReadLeavesItsNumberToTheNextFolder) {
    InotifyWatchTable table;
    table.add(5, false, 1);
    table.ignored(5);
    EXPECT_TRUE(table.receiversOf(5).empty());
    EXPECT_EQ(table.kernelWatchCount(), 0u);
    table.add(5, false, 2);
    EXPECT_FALSE(table.remove(5, 1)) << "its watcher has no watch left to remove";
    EXPECT_EQ(table.receiversOf(5), (Receivers{2}));
    // The kernel says the folder is watched already: the number is shared.
    table.add(5, true, 3);
    EXPECT_EQ(table.receiversOf(5), (Receivers{2, 3}));
    EXPECT_FALSE(table.remove(5, 2));
    EXPECT_TRUE(table.remove(5, 3));
}

TEST(InotifyWatchTableTest, AfterAnOverflowEndingWatchesAreNotAwaited) {
    InotifyWatchTable table;
    table.add(5, false, 1);
    table.add(6, false, 2);
    ASSERT_TRUE(table.remove(5, 1));
    // The IN_IGNORED of 5 may have been lost with the events the queue could not hold.
    table.overflowed();
    table.add(5, false, 3);
    EXPECT_EQ(table.receiversOf(5), (Receivers{3}));
    EXPECT_EQ(table.receiversOf(6), (Receivers{2}));
    EXPECT_EQ(table.kernelWatchCount(), 2u);
}

}  // namespace
