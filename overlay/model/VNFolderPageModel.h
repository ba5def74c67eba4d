#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "overlay/model/VNDefine.h"
#include "overlay/model/VNLayoutTile.h"

// A folder's members by folder page. A page holds at most a page's capacity of members; pages are
// never refilled from the page after them, so a page other than the last may hold fewer, even none.
// Members are compared by identity (==), so the rules serve the folder's tile pointers and the
// tests' plain values alike. Flat index: a member's position when the pages are read one after
// another.
//
// The rules are static functions on a list of pages; an instance is one folder's pages model: its
// pages, the page its open box shows, the page count the box is laid out for (which follows the
// pages when told to) and whether a drag added a blank page. Every change of the pages takes a number
// from the layout tiles' count of folder changes (VNLayoutTile), since the pages are what a folder stores.
template <typename Member>
class VNFolderPageModel {
public:
    using Pages = std::vector<std::vector<Member>>;
    using Log = std::function<void(const std::string&)>;

    struct PageSlot {
        int page = 0;
        int slot = 0;
        bool operator==(const PageSlot&) const = default;
    };

    static int memberCount(const Pages& pages) {
        int count = 0;
        for (const auto& page : pages) {
            count += static_cast<int>(page.size());
        }
        return count;
    }

    static std::optional<int> flatIndexOf(const Pages& pages, const Member& member) {
        int index = 0;
        for (const auto& page : pages) {
            for (const auto& candidate : page) {
                if (candidate == member) {
                    return index;
                }
                ++index;
            }
        }
        return std::nullopt;
    }

    static bool contains(const Pages& pages, const Member& member) { return flatIndexOf(pages, member).has_value(); }

    // A folder keeps one page, even an empty one.
    static void removeTrailingEmptyPages(Pages& pages) {
        while (pages.size() >= 2 && pages.back().empty()) {
            pages.pop_back();
        }
    }

    // Removes the first occurrence in page order; false when `member` is none of the members.
    static bool remove(Pages& pages, const Member& member) {
        if (!removeWithoutTrimming(pages, member)) {
            return false;
        }
        removeTrailingEmptyPages(pages);
        return true;
    }

    static bool removeWithoutTrimming(Pages& pages, const Member& member) {
        for (auto& page : pages) {
            auto found = std::find(page.begin(), page.end(), member);
            if (found != page.end()) {
                page.erase(found);
                return true;
            }
        }
        return false;
    }

    // At the very end: on the last page while it has room, else on a new page.
    static void append(Pages& pages, Member member) {
        if (!pages.empty() && static_cast<int>(pages.back().size()) < kPageCapacity) {
            pages.back().push_back(std::move(member));
            return;
        }
        pages.push_back({std::move(member)});
    }

    // An index at or past the end gives the place just after the last member.
    static PageSlot pageAndSlot(const Pages& pages, int flatIndex) {
        if (pages.empty()) {
            return {};
        }
        int rest = flatIndex;
        for (std::size_t page = 0; page < pages.size(); ++page) {
            int count = static_cast<int>(pages[page].size());
            if (rest < count) {
                return {static_cast<int>(page), std::max(rest, 0)};
            }
            rest -= count;
        }
        return {static_cast<int>(pages.size()) - 1, static_cast<int>(pages.back().size())};
    }

    static int flatIndex(const Pages& pages, int page, int slot) {
        int before = 0;
        int limit = std::min<int>(std::max(page, 0), static_cast<int>(pages.size()));
        for (int p = 0; p < limit; ++p) {
            before += static_cast<int>(pages[p].size());
        }
        return before + slot;
    }

    // The flat index each page begins at, as the grid keeps its page starts.
    static std::vector<int> pageStarts(const Pages& pages) {
        std::vector<int> starts;
        starts.reserve(pages.size());
        int running = 0;
        for (const auto& page : pages) {
            starts.push_back(running);
            running += static_cast<int>(page.size());
        }
        return starts;
    }

    // Whether `index` is the flat index at which page 1 or a later page begins.
    static bool isPageBoundary(const Pages& pages, int index) {
        if (index <= 0 || pages.size() < 2) {
            return false;
        }
        int running = 0;
        for (std::size_t page = 0; page + 1 < pages.size(); ++page) {
            running += static_cast<int>(pages[page].size());
            if (running == index) {
                return true;
            }
        }
        return false;
    }

    // "p0=35,p1=3"; empty without pages.
    static std::string pageCountsDescription(const Pages& pages) {
        std::string text;
        for (std::size_t page = 0; page < pages.size(); ++page) {
            if (page > 0) {
                text += ',';
            }
            text += 'p' + std::to_string(page) + '=' + std::to_string(pages[page].size());
        }
        return text;
    }

    struct Insertion {
        int clamped = 0;
        PageSlot target;
        int overflowCount = 0;
    };

    // Inserts at a flat index. An index that falls on the end of a page ends that page, unless
    // `keepBoundaryAsPageStart` asks for the tile to open the next page. A page that then holds more
    // than its capacity hands its last member on to the front of the next page, page by page; the
    // flat order is kept, so the inserted member stays at the clamped index.
    static Insertion insertBalanced(Pages& pages, Member member, int index, bool keepBoundaryAsPageStart,
                                    const Log& log = {}) {
        Insertion result;
        int count = memberCount(pages);
        result.clamped = std::clamp(index, 0, count);
        int rest = result.clamped;
        for (std::size_t page = 0; page < pages.size(); ++page) {
            int size = static_cast<int>(pages[page].size());
            if (rest < size) {
                result.target = {static_cast<int>(page), rest};
                break;
            }
            if (rest == size) {
                bool hasNext = page + 1 < pages.size();
                if (result.clamped < count && keepBoundaryAsPageStart && hasNext) {
                    result.target = {static_cast<int>(page) + 1, 0};
                } else {
                    result.target = {static_cast<int>(page), size};
                }
                break;
            }
            rest -= size;
        }
        while (static_cast<int>(pages.size()) <= result.target.page) {
            pages.emplace_back();
        }
        if (log) {
            log("insertBalanced clamped=" + std::to_string(result.clamped) +
                " targetPage=" + std::to_string(result.target.page) +
                " targetSlot=" + std::to_string(result.target.slot) +
                " keepBoundaryAsPageStart=" + (keepBoundaryAsPageStart ? "true" : "false") + " before=[" +
                pageCountsDescription(pages) + "]");
        }
        auto& targetPage = pages[result.target.page];
        targetPage.insert(targetPage.begin() + result.target.slot, std::move(member));
        result.overflowCount = cascadeOverflow(pages, result.target.page);
        removeTrailingEmptyPages(pages);
        if (log) {
            log("insertBalanced done overflowCount=" + std::to_string(result.overflowCount) + " after=[" +
                pageCountsDescription(pages) + "]");
        }
        return result;
    }

    // From page `first` on, every page holding more than its capacity hands its last member to the
    // front of the next page (a new page after the last). Returns how many members moved on.
    static int cascadeOverflow(Pages& pages, int first) {
        int overflow = 0;
        for (std::size_t page = static_cast<std::size_t>(std::max(first, 0));
             page < pages.size() && static_cast<int>(pages[page].size()) > kPageCapacity; ++page) {
            Member carried = std::move(pages[page].back());
            pages[page].pop_back();
            if (page + 1 == pages.size()) {
                pages.push_back({std::move(carried)});
            } else {
                pages[page + 1].insert(pages[page + 1].begin(), std::move(carried));
            }
            ++overflow;
        }
        return overflow;
    }

    // ---- one folder's pages

    const Pages& pages() const { return pages_; }
    int currentPage() const { return currentPage_; }
    // The page count the open box is laid out for; at least 1.
    int totalPages() const { return totalPages_; }
    // A drag held a member at the box's edge past the last page and a blank page was added for it.
    bool hasBlankPage() const { return blankPage_; }
    // The page shown, within the pages there are.
    int visiblePage() const { return std::clamp(currentPage_, 0, std::max(static_cast<int>(pages_.size()), 1) - 1); }

    int memberCount() const { return memberCount(pages_); }
    std::optional<int> flatIndexOf(const Member& member) const { return flatIndexOf(pages_, member); }
    bool contains(const Member& member) const { return contains(pages_, member); }
    PageSlot pageAndSlot(int index) const { return pageAndSlot(pages_, index); }
    int flatIndex(int page, int slot) const { return flatIndex(pages_, page, slot); }
    bool isPageBoundary(int index) const { return isPageBoundary(pages_, index); }
    std::string pageCountsDescription() const { return pageCountsDescription(pages_); }

    // The number of the last change of the pages; 0 while they are as made.
    std::uint64_t revision() const { return revision_; }

    void setPages(Pages pages) {
        pages_ = std::move(pages);
        pagesChanged();
    }
    bool remove(const Member& member) {
        pagesChanged();
        return remove(pages_, member);
    }
    void append(Member member) {
        pagesChanged();
        append(pages_, std::move(member));
    }
    Insertion insertBalanced(Member member, int index, bool keepBoundaryAsPageStart, const Log& log = {}) {
        pagesChanged();
        return insertBalanced(pages_, std::move(member), index, keepBoundaryAsPageStart, log);
    }
    void removeTrailingEmptyPages() {
        pagesChanged();
        removeTrailingEmptyPages(pages_);
    }
    // Moves `member`, which belongs to another page than the one shown, to the end of the page shown,
    // or on a full page into its last slot, the page's last member moving on to the next page.
    void moveToPageShown(const Member& member) {
        const int visible = visiblePage();
        pagesChanged();
        removeWithoutTrimming(pages_, member);
        while (static_cast<int>(pages_.size()) <= visible) {
            pages_.emplace_back();
        }
        auto& page = pages_[visible];
        if (static_cast<int>(page.size()) < kPageCapacity) {
            page.push_back(member);
        } else {
            page.insert(page.end() - 1, member);
            cascadeOverflow(pages_, visible);
        }
    }

    // Shows `page`, kept within the page count.
    void setCurrentPage(int page) { currentPage_ = std::clamp(page, 0, std::max(totalPages_ - 1, 0)); }
    // The page count follows the pages, the page shown staying within them; true when it changed.
    bool countPages() {
        const int before = totalPages_;
        totalPages_ = std::max(static_cast<int>(pages_.size()), 1);
        currentPage_ = std::clamp(currentPage_, 0, totalPages_ - 1);
        return totalPages_ != before;
    }
    // One empty page after the last, counted at once.
    void addBlankPage() {
        blankPage_ = true;
        pagesChanged();
        pages_.emplace_back();
        totalPages_ = static_cast<int>(pages_.size());
    }
    // Forgets the blank page a drag added and drops the empty pages at the end; false when none was added.
    bool dropBlankPage() {
        if (!blankPage_) return false;
        blankPage_ = false;
        removeTrailingEmptyPages();
        return true;
    }
    // Page 0 of one page, as a closed folder is laid out.
    void resetPaging() {
        currentPage_ = 0;
        totalPages_ = 1;
    }

private:
    void pagesChanged() { revision_ = VNLayoutTile::numberFolderChange(); }

    Pages pages_{{}};
    std::uint64_t revision_ = 0;
    int currentPage_ = 0;
    int totalPages_ = 1;
    bool blankPage_ = false;
};
