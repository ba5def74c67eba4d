#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "overlay/folder/VNFolderReorderController.h"
#include "overlay/views/VNAppIconView.h"
#include "overlay/model/VNFolderPageModel.h"
#include "overlay/views/VNIconView.h"
#include "overlay/views/VNPageIndicatorView.h"
#include "platform/ui/AnimationContext.h"
#include "platform/ui/TextField.h"

class VNFolderPagingController;

// The folder tile of the grid. Closed, it is a translucent rounded box, smaller than an application
// tile and centred in its slot, showing the first nine members of its first page as a 3 x 3 block of
// miniatures with the folder name underneath. Opened, the same view grows in place into a large box
// centred on the page shown, with the members at full size, seven to a row, page by page, and page
// dots of its own. The members are ordinary application tiles that the folder owns; the same tile
// objects serve as miniatures, as animated tiles and as full-size tiles of the open folder.
class VNFolderIconView : public VNIconView, private VNOpenFolderHost {
public:
    enum class State { collapsed, collapsing, expanding, expanded };
    using Member = std::shared_ptr<VNAppIconView>;
    using PageModel = VNFolderPageModel<Member>;

    // Background of the closed box.
    static constexpr double kBoxWhite = 1.0;
    static constexpr double kBoxAlpha = 0.2;
    // Corner radius as a fraction of the grid's tile side (13/60: 13 of the 49 sixtieths of a box).
    static constexpr double kCornerRadiusFraction = 0.8166666666666667 * 0.2653061224489796;
    static constexpr double kPreviewColumns = 3;
    static constexpr int kVisiblePreviewCount = 9;
    static constexpr double kPageIndicatorBottom = 20;
    static constexpr double kToggleDuration = 0.22;
    static constexpr double kPageSlideDuration = 0.2;
    // Drawn above its neighbours while it grows or shrinks.
    static constexpr double kToggleZPosition = 1000;
    // The open grid: seven columns 70 apart, rows 40 apart, inside a 40-point margin.
    static constexpr double kExpandedColumnGap = 70;
    static constexpr double kExpandedRowGap = 40;
    static constexpr double kExpandedMargin = 40;
    static constexpr int kExpandedFewRows = 1;
    static constexpr double kMinimumVisibleAlpha = 0.01;
    static constexpr const char* kReorderDebugPrefix = "[VNFolderIconView][ReorderDebug] ";

    static std::shared_ptr<VNFolderIconView> create(const platform::Rect& frame = {});

    explicit VNFolderIconView(const platform::Rect& frame = {});
    ~VNFolderIconView() override;

    // ---- preview, opening and closing
    // Places every member as the closed preview, without animation.
    void refreshCollapsedPreview() override;
    // Origin of preview slot i in the folder's own coordinates.
    platform::Point previewSlotOrigin(int index) const;
    // Opens a closed folder, closes an open one; nothing while an opening or closing runs.
    void toggleExpanded();
    // Closes now, after the running opening, or (closed) runs the completion at once. A given
    // completion replaces one stored earlier; a null one keeps it.
    void collapse(std::function<void()> completion = {});
    // The open box in the superview's coordinates, centred on the visible page and never wider
    // than the visible area.
    platform::Rect expandedFrame() const;
    struct GridDimensions {
        int columns = kGridColumns;
        int rows = kGridRows;
    };
    GridDimensions expandedGridDimensions() const;
    // Origin of slot `slot` of page `page` of the open grid, for a box of `boxSize`, in the pages
    // container's coordinates.
    platform::Point expandedSlotOrigin(int page, int slot, platform::Size boxSize, int rows) const;
    // Every member on its open-grid slot at once, except `excluded` (its slot stays free).
    void layoutExpandedPages(const VNAppIconView* excluded = nullptr) override;
    void enterExpandedPagedMode();
    void leaveExpandedPagedMode();
    std::vector<Member> currentExpandedPageApps() const;
    // Open folders clip their content to the box; closed ones clip nothing so the label shows.
    void reapplyClipping();
    void setClipping(bool clips);

    // ---- member pages
    void removeTrailingEmptyPages();
    bool containsApp(const VNAppIconView* tile) const;
    std::optional<int> flatIndexOf(const VNAppIconView* tile) const;
    int memberCount() const { return pages_.memberCount(); }
    Member firstMember() const;
    bool removeApp(const VNAppIconView* tile);
    void appendApp(Member tile);
    void insertBalanced(Member tile, int index, bool keepBoundaryAsPageStart);
    // Adds a member and refreshes what the folder shows: an open folder puts it at the end of the
    // visible page, a closed one appends it.
    void addApp(Member tile, int index, bool toVisiblePage);
    PageModel::PageSlot pageAndSlot(int flatIndex) const { return pages_.pageAndSlot(flatIndex); }
    int flatIndex(int page, int slot) const { return pages_.flatIndex(page, slot); }
    bool isPageBoundary(int index) const { return pages_.isPageBoundary(index); }
    std::string pageCountsDescription() const { return pages_.pageCountsDescription(); }
    void reorderDebugLog(const std::string& message) const;
    // Where the reorder lines go (standard output unless a test points them elsewhere; null: nowhere).
    static void setReorderDebugStreamForTesting(std::ostream* stream);
    // The member under a point of the folder's coordinates (open folder only).
    std::shared_ptr<VNAppIconView> appIconView(platform::Point point) const;
    // The page shown in the open folder, with a 0.2 s slide.
    void setExpandedPage(int page) override;
    // Updates the dots and tells the owner about the pages.
    void notifyPaging() override;
    void resetPagesContainer() override;
    int visiblePageIndex() const;

    // ---- paging the open folder (forwarded to the paging controller); points in folder coordinates
    bool beginPointerDrag(platform::Point point);
    void updatePointerDrag(double x);
    bool endPointerDrag();
    void handleScrollWheel(const platform::Event& event);
    VNFolderPagingController& paging() { return *pagingController_; }

    // ---- reordering inside the open folder (forwarded to the reorder controller)
    void beginFolderReorder(const std::shared_ptr<VNAppIconView>& tile);
    void beginDraggingApp(const std::shared_ptr<VNAppIconView>& tile);
    void updateFolderEdgeSwitch(double x);
    void updateFolderReorderCandidate(platform::Point centre);
    // `landed` runs once the tile's flight into its slot has ended (also when the folder is gone by then).
    void endFolderReorder(const std::shared_ptr<VNAppIconView>& tile, std::function<void()> landed = {});
    void resetFolderReorderState();
    void cancelFolderEdgeSwitch();
    bool isFolderReorderActive() const;
    VNFolderReorderController& reorder() override { return *reorderController_; }

    void setFolderName(const std::string& name);

    void layout() override;
    bool clipsToBounds() const override { return shouldClipSubviews; }
    bool acceptsFirstMouse(const platform::Event* event) const override { return true; }
    // Members never take mouse events themselves: the overlay finds them by position.
    platform::View* hitTest(platform::Point pointInSuperview) override;

    // VNLayoutTile
    LayoutKind layoutKind() const override { return LayoutKind::Folder; }
    std::vector<std::vector<std::optional<std::string>>> layoutPageGroups() const override;
    std::string layoutFolderName() const override { return folderName; }
    std::uint64_t layoutRevision() const override;

    const bool enableFolderReorderDebugLog = true;
    // The members by page, the page the open box shows, its page count and the drag's blank page:
    // the folder's pages model, read here and changed through the folder's operations.
    const PageModel& pageModel() const { return pages_; }
    const PageModel::Pages& pageGroups() const { return pages_.pages(); }
    int expandedCurrentPage() const { return pages_.currentPage(); }
    int expandedTotalPages() const { return pages_.totalPages(); }
    bool folderTemporaryBlankPageCreated() const { return pages_.hasBlankPage(); }
    // The members of a folder being built or made, page by page.
    void setPageGroups(PageModel::Pages pages) { pages_.setPages(std::move(pages)); }
    const std::shared_ptr<platform::Label> textlabel;
    // Set through setFolderName(), which numbers the change for the saves (VNLayoutTile).
    std::string folderName;
    std::function<void(bool expanding)> onExpandedStateChanged;
    std::function<void(int totalPages, int currentPage)> onExpandedPagingChanged;
    // Called when an opening or closing has ended and every member is where the new state shows it.
    std::function<void()> onExpandedStateSettled;
    State state = State::collapsed;
    bool isExpanded = false;
    platform::Rect originalFrame;
    bool pendingCollapseAfterExpand = false;
    std::function<void()> onCollapseCompletion;
    const std::shared_ptr<platform::View> expandedPagesContainer;
    const std::shared_ptr<VNPageIndicatorView> expandedPageIndicator;
    const double expandedContainerExtraHeight = 80;
    const double expandedIconLabelReservedHeight = 40;
    double expandedScrollOffsetX = 0;
    int expandedSizingAdditionalCount = 0;
    const int iconsPerPage = kPageCapacity;
    bool shouldClipSubviews = true;

private:
    void setupViews();
    void layoutNameLabelAndCorner();
    void layoutExpandedPageIndicator();
    void animateToggleChanges(platform::AnimationContext& context);
    void moveExpandedTilesIntoFolder();
    void animateCollapseToPreview(const platform::Rect& frame);
    void animateExpandToGrid();
    void finishToggle(double zPosition);
    std::weak_ptr<VNFolderIconView> weakSelf();

    // VNOpenFolderHost
    platform::View& box() override { return *this; }
    platform::View& pagesView() override { return *expandedPagesContainer; }
    bool isOpen() const override { return isExpanded; }
    bool isFullyOpen() const override { return state == State::expanded; }
    bool isClosed() const override { return state == State::collapsed; }
    platform::Point slotOrigin(int page, int slot) const override;
    double pagesOffset() const override { return expandedScrollOffsetX; }
    void setPagesOffset(double offset) override { expandedScrollOffsetX = offset; }
    bool pressIsOnDotsOrMember(platform::Point point) const override;
    void reorderLog(const std::string& line) const override;
    std::weak_ptr<VNOpenFolderHost> weakHost() override;

    friend class VNFolderIconViewTestAPI;
    PageModel pages_;
    std::unique_ptr<VNFolderReorderController> reorderController_;
    std::unique_ptr<VNFolderPagingController> pagingController_;
};
