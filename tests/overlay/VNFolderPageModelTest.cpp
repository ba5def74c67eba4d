/*
 * Checks the static page arithmetic of VNFolderPageModel over int members, then the paging state
 * of one model object. The helpers build pages whose members are 0, 1, 2, ... in flat order, so
 * after any insert, removal or move the flat sequence shows whether that order was kept. Insertion
 * runs through a table, and each row is checked for target slot, page sizes, overflow count, flat
 * order and the 35-member page limit. In the stateful test the page count follows the pages only
 * after countPages, while addBlankPage counts its page at once.
 */
#include "overlay/model/VNFolderPageModel.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace {

using Model = VNFolderPageModel<int>;

// Pages of the given sizes holding 0, 1, 2, ... in flat order.
Model::Pages pagesOf(const std::vector<int>& sizes) {
    Model::Pages pages;
    int next = 0;
    for (int size : sizes) {
        std::vector<int> page(size);
        // iota numbers this page from where the previous one stopped; for sizes {35, 3} the pages
        // hold 0..34 and 35..37.
        std::iota(page.begin(), page.end(), next);
        next += size;
        pages.push_back(page);
    }
    return pages;
}

std::vector<int> sizesOf(const Model::Pages& pages) {
    std::vector<int> sizes;
    for (const auto& page : pages) sizes.push_back(static_cast<int>(page.size()));
    return sizes;
}

std::vector<int> flat(const Model::Pages& pages) {
    std::vector<int> all;
    for (const auto& page : pages) all.insert(all.end(), page.begin(), page.end());
    return all;
}

// One row of the insertion table. before and after are page sizes, index is the requested flat
// position, keep is the flag printed as keepBoundaryAsPageStart, target is the expected page and
// slot, and overflows is the expected number of members pushed on to a later page.
struct InsertCase {
    std::vector<int> before;
    int index;
    bool keep;
    Model::PageSlot target;
    std::vector<int> after;
    int overflows;
};

TEST(VNFolderPageModelTest, BalancedInsertionFindsItsPageAndCascadesTheOverflow) {
    // For {35, 3} at index 10 the member lands in page 0 slot 10, page 0's last member spills to
    // page 1, and the sizes become {35, 4} with one overflow. At index 35, keep true opens page 1
    // at slot 0 with no overflow, while keep false appends to the full page 0 and spills once.
    // Index -4 clamps to 0, and an empty folder gains a first page.
    const std::vector<InsertCase> cases = {
        {{35, 3}, 10, false, {0, 10}, {35, 4}, 1},
        {{35, 35, 2}, 0, false, {0, 0}, {35, 35, 3}, 2},
        {{35, 35}, 70, false, {1, 35}, {35, 35, 1}, 1},
        {{35, 3}, 35, true, {1, 0}, {35, 4}, 0},
        {{35, 3}, 35, false, {0, 35}, {35, 4}, 1},
        {{30, 5}, 30, true, {1, 0}, {30, 6}, 0},
        {{30, 5}, 30, false, {0, 30}, {31, 5}, 0},
        {{30, 5}, 35, true, {1, 5}, {30, 6}, 0},
        {{30, 5}, -4, false, {0, 0}, {31, 5}, 0},
        {{}, 3, false, {0, 0}, {1}, 0},
    };
    for (const auto& c : cases) {
        Model::Pages pages = pagesOf(c.before);
        std::vector<int> expectedOrder = flat(pages);
        // 999 lies outside every value pagesOf produces here, so its place in the flat order is
        // unambiguous.
        auto result = Model::insertBalanced(pages, 999, c.index, c.keep);
        SCOPED_TRACE(::testing::Message() << "insert at " << c.index << " keep " << c.keep);
        EXPECT_EQ(result.target, c.target);
        EXPECT_EQ(sizesOf(pages), c.after);
        EXPECT_EQ(result.overflowCount, c.overflows);
        // The cascade keeps the flat order: the new member sits at the clamped index.
        expectedOrder.insert(expectedOrder.begin() + result.clamped, 999);
        EXPECT_EQ(flat(pages), expectedOrder);
        // No case may leave a page above 35 members.
        for (const auto& page : pages) EXPECT_LE(page.size(), 35u);
    }
}

TEST(VNFolderPageModelTest, BalancedInsertionPrintsItsTwoLines) {
    Model::Pages pages = pagesOf({35, 3});
    std::vector<std::string> lines;
    // The optional callback gets one line before the insert and one after, each with the page
    // sizes in the pageCountsDescription format.
    Model::insertBalanced(pages, 999, 10, false, [&lines](const std::string& line) { lines.push_back(line); });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "insertBalanced clamped=10 targetPage=0 targetSlot=10 keepBoundaryAsPageStart=false "
                        "before=[p0=35,p1=3]");
    EXPECT_EQ(lines[1], "insertBalanced done overflowCount=1 after=[p0=35,p1=4]");
}

TEST(VNFolderPageModelTest, RemovalNeverRefillsAndDropsEmptyPagesAtTheEnd) {
    Model::Pages pages = pagesOf({35, 35, 1});
    // remove looks a member up by value: 3 is in page 0, which shrinks to 34, and nothing is
    // pulled back from page 1 to refill it.
    EXPECT_TRUE(Model::remove(pages, 3));
    EXPECT_EQ(sizesOf(pages), (std::vector<int>{34, 35, 1}));
    // Value 70 is the lone member of page 2, so that page empties and is dropped.
    EXPECT_TRUE(Model::remove(pages, 70));
    EXPECT_EQ(sizesOf(pages), (std::vector<int>{34, 35}));
    // 3 is already gone, so nothing changes and false comes back.
    EXPECT_FALSE(Model::remove(pages, 3));
    EXPECT_EQ(sizesOf(pages), (std::vector<int>{34, 35}));

    Model::Pages one = pagesOf({1});
    EXPECT_TRUE(Model::remove(one, 0));
    EXPECT_EQ(sizesOf(one), (std::vector<int>{0}));  // a folder keeps one page
}

TEST(VNFolderPageModelTest, AppendFillsTheLastPageThenOpensANewOne) {
    Model::Pages pages = pagesOf({35, 34});
    // The last free slot of page 1 is filled before any new page opens.
    Model::append(pages, 100);
    EXPECT_EQ(sizesOf(pages), (std::vector<int>{35, 35}));
    Model::append(pages, 101);
    EXPECT_EQ(sizesOf(pages), (std::vector<int>{35, 35, 1}));
    Model::Pages none;
    Model::append(none, 7);
    EXPECT_EQ(sizesOf(none), (std::vector<int>{1}));
}

TEST(VNFolderPageModelTest, IndexMappingAndPageBoundaries) {
    // The empty middle page shows that flat indexes skip pages with no members: index 35 resolves
    // to page 2 slot 0.
    Model::Pages pages = pagesOf({35, 0, 3});
    EXPECT_EQ(Model::pageAndSlot(pages, 0), (Model::PageSlot{0, 0}));
    EXPECT_EQ(Model::pageAndSlot(pages, 34), (Model::PageSlot{0, 34}));
    EXPECT_EQ(Model::pageAndSlot(pages, 35), (Model::PageSlot{2, 0}));
    EXPECT_EQ(Model::pageAndSlot(pages, 38), (Model::PageSlot{2, 3}));  // just after the last member
    EXPECT_EQ(Model::pageAndSlot(pages, 99), (Model::PageSlot{2, 3}));
    EXPECT_EQ(Model::pageAndSlot({}, 5), (Model::PageSlot{0, 0}));
    // flatIndex adds the sizes before page 2 (35 + 0) to the slot, giving 36; a page past the end
    // counts all 38 members, giving 39.
    EXPECT_EQ(Model::flatIndex(pages, 2, 1), 36);
    EXPECT_EQ(Model::flatIndex(pages, 9, 1), 39);

    // Index 0 is not a boundary, while 35, where page 2 begins after the empty page, is.
    EXPECT_FALSE(Model::isPageBoundary(pages, 0));
    EXPECT_TRUE(Model::isPageBoundary(pages, 35));
    EXPECT_FALSE(Model::isPageBoundary(pages, 38));  // the end of the last page opens nothing
    EXPECT_FALSE(Model::isPageBoundary(pagesOf({5}), 5));
    EXPECT_EQ(Model::pageCountsDescription(pagesOf({35, 3})), "p0=35,p1=3");
    EXPECT_EQ(Model::pageCountsDescription({}), "");
}

TEST(VNFolderPageModelTest, AFolderKeepsItsPageShownAndCountInStepWithItsPages) {
    Model model;
    model.setPages(pagesOf({35, 5}));
    // The count follows the pages only when told: the open box is laid out for the count it has.
    EXPECT_EQ(model.totalPages(), 1);
    model.setCurrentPage(1);
    // Page 1 is refused while only one page is counted, so the current page stays 0.
    EXPECT_EQ(model.currentPage(), 0);
    // countPages returns true only when the count changed; the second call finds nothing to
    // update.
    EXPECT_TRUE(model.countPages());
    EXPECT_FALSE(model.countPages());
    model.setCurrentPage(1);
    EXPECT_EQ(model.currentPage(), 1);

    // A drag's blank page is counted at once and goes with the empty pages after it.
    model.addBlankPage();
    EXPECT_TRUE(model.hasBlankPage());
    EXPECT_EQ(model.totalPages(), 3);
    model.setCurrentPage(2);
    EXPECT_EQ(model.visiblePage(), 2);
    EXPECT_TRUE(model.dropBlankPage());
    // No blank page is left, so the second drop returns false.
    EXPECT_FALSE(model.dropBlankPage());
    EXPECT_EQ(sizesOf(model.pages()), (std::vector<int>{35, 5}));
    EXPECT_EQ(model.visiblePage(), 1) << "the page shown is within the pages left";
    EXPECT_TRUE(model.countPages());
    EXPECT_EQ(model.currentPage(), 1);

    // A member of another page dropped on the page shown ends it; on a full page it takes the last
    // slot and the page's last member moves on.
    model.moveToPageShown(0);
    // Member 0 leaves page 0 for the shown page 1, which now holds 35..39 followed by 0.
    EXPECT_EQ(sizesOf(model.pages()), (std::vector<int>{34, 6}));
    EXPECT_EQ(model.pages()[1].back(), 0);
    model.setCurrentPage(0);
    // 39 leaves page 1 for page 0, which has room after losing member 0, and ends it at slot 34.
    model.moveToPageShown(39);
    EXPECT_EQ(model.pages()[0].back(), 39);
    // Page 0 is full again, so 38 takes slot 34 and 39 moves to the front of page 1, leaving sizes
    // {35, 5}.
    model.moveToPageShown(38);
    EXPECT_EQ(sizesOf(model.pages()), (std::vector<int>{35, 5}));
    EXPECT_EQ(model.pages()[0][34], 38);
    EXPECT_EQ(model.pages()[1].front(), 39);

    // resetPaging returns to page 0 with a count of one page, as before the first countPages.
    model.resetPaging();
    EXPECT_EQ(model.currentPage(), 0);
    EXPECT_EQ(model.totalPages(), 1);
}

}  // namespace
