#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/VNAppInfo.h"
#include "catalogue/VNStoredLayout.h"
#include "overlay/views/VNAppIconView.h"
#include "overlay/model/VNArrangement.h"
#include "overlay/folder/VNFolderIconView.h"
#include "overlay/model/VNGridModel.h"
#include "overlay/views/VNIconView.h"
#include "overlay/controllers/VNKeyboardSelectionController.h"
#include "overlay/views/VNPageIndicatorView.h"
#include "overlay/views/VNTopBarView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/View.h"

class VNDragController;
class VNFolderController;
class VNFolderDropController;
class VNInteractionCoordinator;
class VNLookMaker;
class VNOverlayLaunchGuideView;
class VNPagingController;
class VNRebuildGate;
class VNSearchController;

// The full-screen grid inside the overlay window: every tile of every page in one flat list, cut
// into pages that lie side by side in a container scrolled horizontally. It keeps the stored
// arrangement and the views in step.
//
// The view is the grid's face: it holds the views, places the tiles and forwards events. The
// arrangement itself lives in `gridModel` (tiles in order, page starts, page shown, page count),
// which `contentViews()`, `pageBreakStarts()`, `currentPage()` and `totalPages()` read. A controller
// of one concern (paging, search, keyboard selection, dragging, folders) is made with the view and
// holds the model weakly; the view's methods of that concern forward to it. Every controller keeps
// its own state and reaches the view only through a host of its own that the view hands it (the
// view reads their state back through accessors such as `scrollOffsetX()` and `isSearchActive()`).
class VNOverlayView : public platform::View {
public:
    static constexpr unsigned kAllowedTouchTypes = 3;
    static constexpr double kSelectionCornerRadius = VNKeyboardSelectionController::kHaloCornerRadius;
    static constexpr double kSelectionAlpha = VNKeyboardSelectionController::kHaloAlpha;
    // Set once the guide has been shown to this user; absent counts as not shown.
    static constexpr const char* kLaunchGuideShownKey = "overlayLaunchGuideShown";

    // Builds the view with its content from the arrangement in use; the window makes it with the
    // screen's size.
    static std::shared_ptr<VNOverlayView> create(const platform::Rect& frame);

    explicit VNOverlayView(const platform::Rect& frame);
    ~VNOverlayView() override;

    std::weak_ptr<VNOverlayView> weakSelf();

    // ---- content builds: one routine, three entry points that differ in their fallbacks
    void reloadContent();
    void appsDidChange();
    // Folder mode is over (the folder closed, or the tiles were replaced): an application change
    // that waited for it runs now.
    void folderModeEnded();
    // Takes every tile of `contentViews` out of the view tree; the list itself is kept.
    void removeTilesFromSuperviews();
    void attachFolderCallbacks(const std::shared_ptr<VNFolderIconView>& folder);

    // ---- geometry and layout
    void updateLayoutMetrics();
    void layoutIcons();
    // Puts the tiles of pages `first` to `last` in their slots, those the last layout pass has not.
    void placeTilesOfPages(int first, int last);
    void placeEveryTile();
    // The pages container's answer to which of its views show in a rectangle of it, asked as a
    // frame draws it or a point of it is hit (see setSubviewsInRect): the tiles of the pages the
    // rectangle touches and of the page on either side, whose tiles slide over the border while the
    // grid reorders, with their looks made and in their slots. Nothing while the container also
    // holds views that are not tiles of the grid: then every tile is put in its slot.
    std::optional<std::vector<std::shared_ptr<platform::View>>> tilesShownIn(const platform::Rect& rect);
    platform::Rect slotFrame(int index, bool isFolder);
    int indexWithinPage(int index) const;
    void refreshPageIndicator();

    // ---- page starts (the pages container and the page dots follow the model's changes themselves)
    // Drops empty pages; the page shown keeps its tiles on screen, under its new number when pages
    // before it went, and when it is gone the pages slide to the last page.
    void normalizePageBreaks();
    void shiftPageBreaks(int removedAt, int insertedAt, bool keepBoundary);
    std::optional<int> removeFromContent(const VNIconView* tile);
    void splitOverfullPages();
    // Writes the grid as shown through the layout store.
    void saveFromViews();

    // ---- paging (VNPagingController)
    void scrollToPage(int page);
    void finishScrollToPage(double targetOffset);
    // Places the pages container at `scrollOffsetX` at once, stopping a page change that runs.
    void placePagesContainer();
    // The x origin of the pages container, kept by the paging: 0 shows page 0, -p * width page p.
    double scrollOffsetX() const;
    // The tiles of the pages that may show on screen, where the pages are now and where they are
    // headed, with a page either side (others allowed); nothing when that cannot be told.
    std::optional<std::vector<std::shared_ptr<platform::View>>> pageTilesOnScreen() const;

    // ---- top bar (through the shell the overlay is installed in, VNOverlayShell)
    // Hides the overlay, then on the next turn opens the settings window.
    void handleGearTapped();
    // The settings button's badge shows exactly while the shell says an update waits to be seen.
    void updateGearBadge();

    // ---- search (VNSearchController)
    void searchTextDidChange(const std::string& text);
    void exitSearch();
    // A query is shown in place of the grid (the search's own state).
    bool isSearchActive() const;

    // ---- folders (folder mode and the name editor: `folderController`; folders made, filled and
    // dissolved by a drag: `folderDropController`)
    void applyFolderExpanded(const std::shared_ptr<VNFolderIconView>& folder, bool expanded);
    void fadeOtherIcons(bool expanded, const VNFolderIconView* except);
    void setTopBarVisible(bool visible);
    void beginFolderNameEditing(const std::shared_ptr<VNFolderIconView>& folder);
    void commitFolderNameEditing();
    void layoutFolderNameEditor();
    bool dissolveFolderIfNeeded(const std::shared_ptr<VNFolderIconView>& folder);
    // A folder is open, opening or closing over the grid (folder mode's own state).
    bool isFolderModeVisible() const;
    // The first folder tile whose `isExpanded` is set.
    std::shared_ptr<VNFolderIconView> expandedFolder() const;
    // Every folder tile whose `isExpanded` is set, in grid order.
    std::vector<std::shared_ptr<VNFolderIconView>> expandedFolders() const;

    // ---- presses and drags, from the press tracking
    // The topmost visible tile under `point` (view coordinates); inside an open folder only its members.
    std::shared_ptr<VNIconView> iconView(platform::Point point);
    void beginIconDrag(const std::shared_ptr<VNIconView>& tile, platform::Point point);
    void updateIconDrag(const std::shared_ptr<VNIconView>& tile, platform::Point point);
    void endIconDrag(const std::shared_ptr<VNIconView>& tile, platform::Point point);
    // The drag's own steps live in `dragController`; these are the ones other concerns call.
    void animateGridRelayout(const VNIconView* excluded);
    void resetReorderState();
    // A tile drag is under way (the keyboard leaves the grid alone then).
    bool isTileDragInProgress() const;

    // ---- keyboard selection (VNKeyboardSelectionController)
    bool handleSelectionKey(const platform::Event& event);
    bool handleTypeToSearch(const platform::Event& event);
    VNKeyboardSelectionController::SelectionItems currentSelectionItems() const;
    std::vector<std::shared_ptr<VNIconView>> currentPageItems() const;
    void placeSelectionView(const std::shared_ptr<platform::View>& container);
    void clearKeyboardSelection();
    // The selection, kept by the keyboard selection: the selected index among the items the keys
    // work on, the open folder it belongs to and the halo over it.
    const std::optional<int>& selectionIndex() const;
    const std::weak_ptr<VNFolderIconView>& selectionContextFolder() const;
    const std::shared_ptr<platform::View>& selectionView() const;

    // ---- the first-show guide
    // Shows the guide unless it is showing or this user has seen it; it counts as seen from now on.
    void showOnboardingGuideIfNeeded();
    // The guide's frame for the view's bounds: centred, 70 % by 58 % of the view within set limits.
    platform::Rect onboardingGuideFrame() const;

    bool acceptsFirstResponder() const override { return true; }
    bool acceptsFirstMouse(const platform::Event* event) const override { return true; }
    // The tiles move only with the next layout pass; a guide on show follows at once.
    void setFrameSize(platform::Size size) override;
    // A press goes to the press tracking when it is on a tile (while a search is active the view
    // tracks the press among the results itself), else to an open folder, else it may page the
    // grid; a click on empty space, or any press while the overlay is still opening, dismisses it.
    void mouseDown(const platform::Event& event) override;
    void mouseDragged(const platform::Event& event) override;
    void mouseUp(const platform::Event& event) override;
    void scrollWheel(const platform::Event& event) override;
    // Arrows, Return and Enter work the selection; a printable key starts a search; anything else
    // travels on up the responder chain.
    void keyDown(const platform::Event& event) override;

    // ---- state
    // The grid model's state, read-only: changes go through the model's operations.
    const VNGridModel::Tiles& contentViews() const { return gridModel->contentViews(); }
    const std::vector<int>& pageBreakStarts() const { return gridModel->pageBreakStarts(); }
    int currentPage() const { return gridModel->currentPage(); }
    int totalPages() const { return gridModel->totalPages(); }

    // Set by the window: a click on empty space, or a press while the overlay opens, dismisses it.
    std::function<void()> onDismiss;
    // Set by the window: whether its opening animation runs.
    std::function<bool()> isOpening;
    // Set by the window: the settings button hides the overlay before the settings open.
    std::function<void()> onHideForSettings;
    // The first-show guide while it is shown.
    const std::shared_ptr<VNOverlayLaunchGuideView>& onboardingGuideView() const { return onboardingGuideView_; }
    // The grid's page dots.
    const std::shared_ptr<VNPageIndicatorView>& normalPageIndicator() const { return normalPageIndicator_; }
    // All pages side by side; its x origin is `scrollOffsetX` (0 shows page 0, -p * width page p).
    const std::shared_ptr<platform::View>& pagesContainer() const { return pagesContainer_; }
    // The search field and the settings button.
    const std::shared_ptr<VNTopBarView>& topBarView() const { return topBarView_; }
    // The applications as last loaded.
    const std::vector<VNAppInfo>& allAppsCache() const { return allAppsCache_; }
    // Tracks presses on tiles; made by the first content build.
    const std::shared_ptr<VNInteractionCoordinator>& interactionCoordinator() const { return interactionCoordinator_; }
    // False until a layout pass has built the folder previews, and again after every rebuild.
    bool didInitializeFolderContent() const { return didInitializeFolderContent_; }
    // A tile still held when the overlay closes has the grid as its drag parent: the drag lets go of
    // it, or the grid would keep itself alive.
    void releaseHeldTile();

private:
    friend class VNOverlayViewTestAPI;
    // The controllers' views of the grid, defined with the view.
    class KeyboardSelectionHost;
    class PagingHost;
    class SearchHost;
    class PressHost;
    class FolderModeHost;
    template <typename Host>
    class TileMoveHostOf;
    class DragHost;
    class FolderDropHost;
    // Places the pages container and shows the page dots as the grid model changes.
    class GridFollower;

    const std::shared_ptr<VNGridModel> gridModel;
    // Holds rebuilds of the grid back while a drag, a flight or a folder's opening or closing acts on
    // the tiles; the controllers that start such work are handed it.
    const std::shared_ptr<VNRebuildGate> rebuildGate;
    const std::shared_ptr<VNPageIndicatorView> normalPageIndicator_;
    const std::shared_ptr<platform::View> pagesContainer_;
    // Makes the looks of the tiles a build left for later.
    const std::shared_ptr<VNLookMaker> lookMaker_;
    const std::shared_ptr<VNTopBarView> topBarView_;
    std::shared_ptr<VNOverlayLaunchGuideView> onboardingGuideView_;
    std::vector<VNAppInfo> allAppsCache_;
    std::shared_ptr<VNInteractionCoordinator> interactionCoordinator_;
    std::shared_ptr<VNPagingController> pagingController;
    std::shared_ptr<VNSearchController> searchController;
    std::shared_ptr<VNDragController> dragController;
    std::shared_ptr<VNFolderDropController> folderDropController;
    std::shared_ptr<VNFolderController> folderController;
    std::shared_ptr<VNKeyboardSelectionController> keyboardSelectionController;
    // An application change held back by a drag found a folder open: it runs when folder mode ends.
    bool appsChangeWaitsForFolder = false;
    bool didInitializeFolderContent_ = false;
    // The last layout pass (VNIconView::layoutPasses), whose tiles of the pages out of reach are
    // placed as their pages come into reach, and the first pass after the last build, which fills
    // the previews of the folders it found as it places them.
    std::uint64_t layoutPass_ = 0;
    std::uint64_t previewsFilledInPass_ = 0;
    std::optional<platform::ObserverToken> updateBadgeObserver;
    std::shared_ptr<GridFollower> gridFollower_;

    // How a content build differs from the others.
    struct ContentBuild {
        VNLayoutFallback fallback;
        // The rebuild on change keeps the page shown; the others show the stored page.
        bool keepsPageShown;
        // The rebuild on change runs the search again instead while a search is active.
        bool rerunsActiveSearch;
    };
    static constexpr ContentBuild kFirstBuild{VNLayoutFallback::memoryThenFirstUse, false, false};
    static constexpr ContentBuild kRebuildOnChange{VNLayoutFallback::none, true, true};
    static constexpr ContentBuild kRefreshOnReshow{VNLayoutFallback::memory, false, false};

    void setupViews();
    void buildContent();
    // Load, reconcile, save and make tiles; with no layout to show it falls back as `build` says.
    void arrangeContent(const ContentBuild& build);
    // Replaces the tiles with those of `pages`, the page starts taken from the tiles made.
    void replaceContent(const VNStoredPages& pages);
    // The re-show with no layout at all: page 0 of the tiles on screen, which are saved as shown.
    void showTilesOnScreen();
    void startAppWatchers();
    void prepareSearchIndex();
    // The overlay window's opening animation is running.
    bool isShowAnimationRunning() const;
    const std::vector<int>& folderIndices() const;
    bool pressIsOnFolderNameEditor(platform::Point point) const;
    void runDeferredAppsChange();
    // The page shown took the number `page` when the page starts were `startsBefore`: it is shown
    // under that number with its tiles where they are on screen.
    void keepTilesOnScreen(const std::vector<int>& startsBefore, int page);
};
