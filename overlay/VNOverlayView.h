#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/VNAppInfo.h"
#include "catalogue/VNStoredLayout.h"
#include "overlay/VNAppIconView.h"
#include "overlay/VNFolderIconView.h"
#include "overlay/VNIconView.h"
#include "overlay/VNPageIndicatorView.h"
#include "overlay/VNTopBarView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runloop/Timer.h"
#include "platform/ui/View.h"

class VNOverlayLaunchGuideView;
class VNInteractionCoordinator;

// The tiles a stored arrangement makes, with the number made for each stored page.
struct VNBuiltViews {
    std::vector<std::shared_ptr<VNIconView>> views;
    std::vector<int> pageSizes;
};

// The full-screen grid inside the overlay window: every tile of every page in one flat list, cut
// into pages of 35 that lie side by side in a container scrolled horizontally. It keeps the stored
// arrangement and the views in step.
class VNOverlayView : public platform::View {
public:
    // The few things the grid asks of the application shell, which links above the overlay. The
    // shell fills them in at start; unset they answer "no badge" and do nothing.
    struct ShellHooks {
        std::function<bool()> shouldShowUpdateBadge;
        std::function<void()> hideOverlay;
        std::function<void()> showSettingsWindow;
    };
    static ShellHooks& shellHooks();

    static constexpr const char* kUpdateAvailableChangedNotification = "vnUpdateAvailableChanged";
    static constexpr unsigned kAllowedTouchTypes = 3;
    static constexpr double kSelectionCornerRadius = 24;
    static constexpr double kSelectionAlpha = 0.28;
    static constexpr double kPageAnimationDuration = 0.3;

    // Builds the view with its content; the window makes it with the screen's size.
    static std::shared_ptr<VNOverlayView> create(const platform::Rect& frame);

    explicit VNOverlayView(const platform::Rect& frame);
    ~VNOverlayView() override;

    // Tiles for a stored arrangement; items whose application is not in `apps` make no tile.
    static VNBuiltViews makeViews(const VNStoredPages& pages, const std::vector<VNAppInfo>& apps);

    void updateLayoutMetrics();
    // Takes every tile of `contentViews` out of the view tree; the list itself is kept.
    void removeTilesFromSuperviews();
    void reloadContent();
    void appsDidChange();
    void attachFolderCallbacks(const std::shared_ptr<VNFolderIconView>& folder);
    void layoutIcons();
    platform::Rect slotFrame(int index, bool isFolder);
    int indexWithinPage(int index) const;
    void refreshPageIndicator();

    void normalizePageBreaks();
    void shiftPageBreaks(int removedAt, int insertedAt, bool keepBoundary);
    std::optional<int> removeFromContent(const VNIconView* tile);
    void splitOverfullPages();

    void scrollToPage(int page);
    void finishScrollToPage(double targetOffset);

    void handleGearTapped();
    void updateGearBadge();

    // Search (filled in with the search itself).
    void searchTextDidChange(const std::string& text);
    void exitSearch();

    // Folder mode (filled in with the folder view).
    void applyFolderExpanded(const std::shared_ptr<VNFolderIconView>& folder, bool expanded);

    // Press and drag entry points of the press tracking.
    std::shared_ptr<VNIconView> iconView(platform::Point point);
    void beginIconDrag(const std::shared_ptr<VNIconView>& tile, platform::Point point);
    void updateIconDrag(const std::shared_ptr<VNIconView>& tile, platform::Point point);
    void endIconDrag(const std::shared_ptr<VNIconView>& tile, platform::Point point);

    void clearKeyboardSelection();
    // The first folder tile whose `isExpanded` is set.
    std::shared_ptr<VNFolderIconView> expandedFolder() const;

    bool acceptsFirstResponder() const override { return true; }
    bool acceptsFirstMouse(const platform::Event* event) const override { return true; }
    void setFrameSize(platform::Size size) override;
    // A press on a tile goes to the press tracking; the rest of the routing (paging, an open
    // folder, a click on empty space) joins with those features.
    void mouseDown(const platform::Event& event) override;
    void mouseDragged(const platform::Event& event) override;
    void mouseUp(const platform::Event& event) override;

    // ---- state, in the order the grid's rules name it
    std::function<void()> onDismiss;
    std::shared_ptr<VNOverlayLaunchGuideView> onboardingGuideView;
    const std::shared_ptr<VNPageIndicatorView> normalPageIndicator;
    const std::shared_ptr<platform::View> pagesContainer;
    const std::shared_ptr<VNTopBarView> topBarView;
    bool isSearchActive = false;
    struct SearchBackup {
        std::vector<std::shared_ptr<VNIconView>> contentViews;
        std::vector<int> pageBreakStarts;
        int totalPages = 1;
        int currentPage = 0;
        double scrollOffsetX = 0;
        bool temporaryBlankPageCreated = false;
        bool didInitializeFolderContent = false;
    };
    std::optional<SearchBackup> searchBackup;
    std::weak_ptr<VNIconView> searchPressedIcon;
    std::vector<VNAppInfo> allAppsCache;
    std::vector<std::shared_ptr<VNIconView>> contentViews;
    std::shared_ptr<VNInteractionCoordinator> interactionCoordinator;
    bool isMouseDraggingPage = false;
    platform::Point mouseDragStartLocation;
    double mouseDragStartOffset = 0;
    double scrollOffsetX = 0;
    int currentPage = 0;
    int totalPages = 1;
    bool isFolderModeVisible = false;
    bool didInitializeFolderContent = false;
    double lastScrollPageSwitchTime = 0;
    double trackpadGestureStartOffset = 0;
    double trackpadAccumulatedDelta = 0;
    bool isTrackpadDraggingPage = false;
    std::shared_ptr<platform::View> draggingIconParent;
    platform::Point draggingGrabOffset;
    std::weak_ptr<VNAppIconView> draggingFolderAppIcon;
    std::weak_ptr<VNIconView> activeDraggedIcon;
    bool hasTransitionedFromFolderDrag = false;
    std::vector<int> pageBreakStarts{0};
    const double pageDragThreshold = 6;
    const double pageSwitchDistanceThreshold = 80;
    const double pageSwitchInterval = 0.18;
    const double edgeDampingFactor = 0.25;
    const double trackpadDragSwitchThreshold = 70;
    const double trackpadNonLinearFactor = 220;
    const double wheelPageSwitchThreshold = 0.1;
    platform::TimerRef reorderTimer;
    std::optional<int> reorderSourceIndex;
    std::optional<int> reorderCandidateIndex;
    bool isReorderActive = false;
    bool reorderWasExecuted = false;
    bool reorderKeepBoundaryAsPageStart = false;
    platform::TimerRef edgeSwitchTimer;
    int edgeSwitchDirection = 0;
    bool isEdgeSwitching = false;
    bool temporaryBlankPageCreated = false;
    std::optional<platform::ObserverToken> updateBadgeObserver;
    platform::TimerRef folderHoverTimer;
    platform::TimerRef folderHoverHighlightTimer;
    std::weak_ptr<VNIconView> folderHoverTargetIcon;
    std::weak_ptr<VNAppIconView> folderHoverDraggedApp;
    std::shared_ptr<platform::View> folderHoverHighlightView;
    std::weak_ptr<VNFolderIconView> folderHoverHighlightedFolder;
    std::weak_ptr<VNFolderIconView> dragTargetFolder;
    std::weak_ptr<VNFolderIconView> pendingDissolveFolder;
    std::shared_ptr<platform::View> folderNameEditor;
    std::weak_ptr<VNFolderIconView> folderNameEditorTarget;
    const std::shared_ptr<platform::View> selectionView;
    std::optional<int> selectionIndex;
    std::weak_ptr<VNFolderIconView> selectionContextFolder;

private:
    void setupViews();
    void buildContent();
    // Replaces the tiles with those of `layout` and takes its page starts from the tiles made.
    void replaceContent(const VNStoredPages& pages);
    void startAppWatchers();
    void saveFromViews();
    void placePagesContainer();
    std::weak_ptr<VNOverlayView> weakSelf();
};
