#include "overlay/folder/VNFolderPagingController.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace {

using platform::Point;

constexpr double kBoxWidth = 800;

// An open folder's box of two pages, with a member or the dots under the points `taken` says.
class StandInFolder final : public VNOpenFolderHost {
public:
    StandInFolder() : box_(std::make_shared<platform::View>(platform::Rect{0, 0, kBoxWidth, 600})),
                      pages_(std::make_shared<platform::View>(platform::Rect{0, 0, 2 * kBoxWidth, 600})) {}

    platform::View& box() override { return *box_; }
    platform::View& pagesView() override { return *pages_; }
    bool isOpen() const override { return open; }
    bool isFullyOpen() const override { return open; }
    bool isClosed() const override { return !open; }
    platform::Point slotOrigin(int, int) const override { return {}; }
    double pagesOffset() const override { return offset; }
    void setPagesOffset(double value) override { offset = value; }
    // Stands in for the hit test: any press left of x = 100 keeps a paging drag from starting.
    bool pressIsOnDotsOrMember(Point point) const override { return point.x < 100; }
    void layoutExpandedPages(const VNAppIconView*) override {}
    void notifyPaging() override {}
    void resetPagesContainer() override { pages_->setFrameOrigin({offset, 0}); }
    // Records each requested page instead of showing it, so tests can read the sequence of turns.
    void setExpandedPage(int page) override { turns.push_back(page); }
    void refreshCollapsedPreview() override {}
    void reorderLog(const std::string&) const override {}
    std::weak_ptr<VNOpenFolderHost> weakHost() override { return {}; }
    // Aborts, so the run fails if paging ever reaches the reorder controller.
    VNFolderReorderController& reorder() override { std::abort(); }

    bool open = true;
    double offset = 0;
    std::vector<int> turns;

private:
    std::shared_ptr<platform::View> box_;
    std::shared_ptr<platform::View> pages_;
};

class FolderPagingTest : public testing::Test {
protected:
    FolderPagingTest() {
        // Each page holds one null member; only the number of pages matters here.
        pages.setPages({{nullptr}, {nullptr}});
        // Without this call the model still reports one page, and no turn to page 1 could happen.
        pages.countPages();
    }

    StandInFolder folder;
    VNFolderPagingController::PageModel pages;
    VNFolderPagingController paging{folder, pages};
};

TEST_F(FolderPagingTest, ADragOnThePagesFollowsThePointerFromThePressAndTurnsPastTheSwitchDistance) {
    ASSERT_TRUE(paging.beginPointerDrag({600, 300}));
    paging.updatePointerDrag(590);
    EXPECT_DOUBLE_EQ(folder.offset, -10) << "no threshold: the pages follow at once";
    EXPECT_DOUBLE_EQ(folder.pagesView().frame().origin.x, -10);
    // The pointer is now 100 left of the press, far enough to turn to page 1 when the drag ends.
    paging.updatePointerDrag(500);
    EXPECT_TRUE(paging.endPointerDrag());
    EXPECT_EQ(folder.turns, std::vector<int>{1});

    // Back at page 0, a drag before the first page moves the pages a quarter of the way.
    folder.offset = 0;
    ASSERT_TRUE(paging.beginPointerDrag({600, 300}));
    // A pull of 40 to the right of the press moves the pages only 10, and ending there settles
    // back on page 0.
    paging.updatePointerDrag(640);
    EXPECT_DOUBLE_EQ(folder.offset, 10);
    paging.endPointerDrag();
    EXPECT_EQ(folder.turns.back(), 0);
}

TEST_F(FolderPagingTest, APressOnAMemberTheDotsOrOutsideTheBoxAndAClosedFolderPageNothing) {
    EXPECT_FALSE(paging.beginPointerDrag({50, 300}));
    EXPECT_FALSE(paging.beginPointerDrag({900, 300}));
    folder.open = false;
    EXPECT_FALSE(paging.beginPointerDrag({600, 300}));
    // With no drag begun, ending one returns false.
    EXPECT_FALSE(paging.endPointerDrag());
    EXPECT_TRUE(folder.turns.empty());
    EXPECT_DOUBLE_EQ(folder.offset, 0);
}

}  // namespace
