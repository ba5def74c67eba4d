#include "overlay/views/VNOverlayView.h"

#include <algorithm>
#include <cmath>

#include "catalogue/VNAppLoader.h"
#include "overlay/model/VNDefine.h"
#include "overlay/controllers/VNDragController.h"
#include "overlay/controllers/VNFolderController.h"
#include "overlay/controllers/VNFolderDropController.h"
#include "overlay/folder/VNFolderNameTextField.h"
#include "overlay/model/VNGridGeometry.h"
#include "overlay/controllers/VNInteractionCoordinator.h"
#include "overlay/views/VNLookMaker.h"
#include "overlay/views/VNOverlayLaunchGuideView.h"
#include "overlay/window/VNOverlayShell.h"
#include "overlay/controllers/VNPagingController.h"
#include "overlay/controllers/VNRebuildGate.h"
#include "overlay/controllers/VNSearchController.h"
#include "platform/base/Color.h"
#include "platform/base/Weak.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Layer.h"

using platform::Point;
using platform::Rect;
using platform::Size;

namespace {

// The search index of a list just loaded is made once a show's opening is over.
constexpr double kSearchIndexDelay = kOverlayShowDuration;

}  // namespace

// The keyboard selection's view of the grid.
class VNOverlayView::KeyboardSelectionHost final : public VNKeyboardSelectionHost {
public:
    explicit KeyboardSelectionHost(std::weak_ptr<VNOverlayView> view) : view_(std::move(view)) {}

    std::shared_ptr<VNFolderIconView> expandedFolder() const override {
        auto view = view_.lock();
        return view ? view->expandedFolder() : nullptr;
    }
    std::shared_ptr<platform::View> pagesContainer() const override {
        auto view = view_.lock();
        return view ? view->pagesContainer() : nullptr;
    }
    bool isSearchActive() const override {
        auto view = view_.lock();
        return view && view->isSearchActive();
    }
    bool isFolderModeVisible() const override {
        auto view = view_.lock();
        return view && view->isFolderModeVisible();
    }
    bool isDragActive() const override {
        auto view = view_.lock();
        if (!view) return false;
        const auto& paging = *view->pagingController;
        return paging.isMouseDraggingPage() || paging.isTrackpadDraggingPage() || view->isTileDragInProgress();
    }
    bool isTilePressed() const override {
        auto view = view_.lock();
        return view && view->interactionCoordinator_ && view->interactionCoordinator_->pressedIcon();
    }
    platform::Window* window() const override {
        auto view = view_.lock();
        return view ? view->window() : nullptr;
    }
    VNTopBarView* topBar() const override {
        auto view = view_.lock();
        return view ? view->topBarView().get() : nullptr;
    }
    void searchTextDidChange(const std::string& text) override {
        if (auto view = view_.lock()) view->searchTextDidChange(text);
    }

private:
    std::weak_ptr<VNOverlayView> view_;
};

// The paging's view of the grid.
class VNOverlayView::PagingHost final : public VNPagingHost {
public:
    explicit PagingHost(std::weak_ptr<VNOverlayView> view) : view_(std::move(view)) {}

    double pageWidth() const override {
        auto view = view_.lock();
        return view ? view->bounds().size.width : 0;
    }
    std::shared_ptr<platform::View> pagesContainer() const override {
        auto view = view_.lock();
        return view ? view->pagesContainer() : nullptr;
    }
    void placePagesContainer() override {
        if (auto view = view_.lock()) view->placePagesContainer();
    }
    void pagesComeIntoReachThrough(int page) override {
        auto view = view_.lock();
        if (!view) return;
        if (view->isSearchActive()) {
            view->searchController->showResultTilesThrough(page);
        } else {
            // The page a slide heads for is whole on the slide's first frame, and so are its neighbours.
            VNLookMaker::makeLooks(view->gridModel->tilesOfPages(page - 1, page + 1));
            view->placeTilesOfPages(page - 1, page + 1);
        }
    }
    void pageChangeEnded() override {
        auto view = view_.lock();
        if (!view) return;
        view->refreshPageIndicator();
        if (!view->isSearchActive()) view->saveFromViews();
        view->clearKeyboardSelection();
    }

private:
    std::weak_ptr<VNOverlayView> view_;
};

// The search's view of the grid.
class VNOverlayView::SearchHost final : public VNSearchHost {
public:
    explicit SearchHost(std::weak_ptr<VNOverlayView> view) : view_(std::move(view)) {}

    const std::vector<VNAppInfo>& apps() const override {
        static const std::vector<VNAppInfo> none;
        auto view = view_.lock();
        return view ? view->allAppsCache_ : none;
    }
    VNSearchShownGrid shownGrid() override {
        auto view = view_.lock();
        if (!view) return {};
        view->pagingController->landRunningSlide();
        return {view->scrollOffsetX(), view->dragController->temporaryBlankPageCreated(),
                view->didInitializeFolderContent_};
    }
    void showGrid(const VNSearchShownGrid& shown) override {
        auto view = view_.lock();
        if (!view) return;
        view->pagingController->setScrollOffsetX(shown.scrollOffsetX);
        view->dragController->setTemporaryBlankPageCreated(shown.temporaryBlankPageCreated);
        view->didInitializeFolderContent_ = shown.didInitializeFolderContent;
    }
    void forgetTemporaryBlankPage() override {
        if (auto view = view_.lock()) view->dragController->setTemporaryBlankPageCreated(false);
    }
    void setScrollOffsetX(double offset) override {
        if (auto view = view_.lock()) view->pagingController->setScrollOffsetX(offset);
    }
    void clearKeyboardSelection() override {
        if (auto view = view_.lock()) view->clearKeyboardSelection();
    }
    void clearSearchField() override {
        if (auto view = view_.lock()) view->topBarView()->searchField->setStringValue("");
    }
    void releaseSearchPress() override {
        auto view = view_.lock();
        if (view && view->interactionCoordinator_) view->interactionCoordinator_->releaseSearchPress();
    }
    void showPagesContainer() override {
        if (auto view = view_.lock()) view->pagesContainer()->setHidden(false);
    }
    void removeTilesFromSuperviews() override {
        if (auto view = view_.lock()) view->removeTilesFromSuperviews();
    }
    void layoutIcons() override {
        if (auto view = view_.lock()) view->layoutIcons();
    }
    void refreshPageIndicator() override {
        if (auto view = view_.lock()) view->refreshPageIndicator();
    }
    void placeResultTile(const std::shared_ptr<VNAppIconView>& tile, int index) override {
        auto view = view_.lock();
        if (!view) return;
        view->pagesContainer()->addSubview(tile);
        tile->applyNormalLayout(view->slotFrame(index, false).origin);
    }
    void appsDidChange() override {
        if (auto view = view_.lock()) view->appsDidChange();
    }

private:
    std::weak_ptr<VNOverlayView> view_;
};

// The press tracking's view of the grid.
class VNOverlayView::PressHost final : public VNPressHost {
public:
    explicit PressHost(std::weak_ptr<VNOverlayView> view) : view_(std::move(view)) {}

    platform::View* surface() const override { return view_.lock().get(); }
    std::shared_ptr<VNIconView> iconAt(Point point) const override {
        auto view = view_.lock();
        return view ? view->iconView(point) : nullptr;
    }
    bool isSearchActive() const override {
        auto view = view_.lock();
        return view && view->isSearchActive();
    }
    void beginIconDrag(const std::shared_ptr<VNIconView>& tile, Point point) override {
        if (auto view = view_.lock()) view->beginIconDrag(tile, point);
    }
    void updateIconDrag(const std::shared_ptr<VNIconView>& tile, Point point) override {
        if (auto view = view_.lock()) view->updateIconDrag(tile, point);
    }
    void endIconDrag(const std::shared_ptr<VNIconView>& tile, Point point) override {
        if (auto view = view_.lock()) view->endIconDrag(tile, point);
    }
    void dismiss() override {
        auto view = view_.lock();
        if (view && view->onDismiss) view->onDismiss();
    }

private:
    std::weak_ptr<VNOverlayView> view_;
};

// Folder mode's view of the grid.
class VNOverlayView::FolderModeHost final : public VNFolderModeHost {
public:
    explicit FolderModeHost(std::weak_ptr<VNOverlayView> view) : view_(std::move(view)) {}

    platform::View* surface() const override { return view_.lock().get(); }
    std::shared_ptr<platform::View> pagesContainer() const override {
        auto view = view_.lock();
        return view ? view->pagesContainer() : nullptr;
    }
    VNTopBarView* topBar() const override {
        auto view = view_.lock();
        return view ? view->topBarView().get() : nullptr;
    }
    std::shared_ptr<VNIconView> draggedTile() const override {
        auto view = view_.lock();
        return view && view->dragController ? view->dragController->draggedTile() : nullptr;
    }
    std::optional<std::vector<std::shared_ptr<platform::View>>> pageTilesOnScreen() const override {
        auto view = view_.lock();
        if (!view) return std::nullopt;
        return view->pageTilesOnScreen();
    }
    bool isSearchActive() const override {
        auto view = view_.lock();
        return view && view->isSearchActive();
    }
    void refreshPageIndicator() override {
        if (auto view = view_.lock()) view->refreshPageIndicator();
    }
    void clearKeyboardSelection() override {
        if (auto view = view_.lock()) view->clearKeyboardSelection();
    }
    void saveFromViews() override {
        if (auto view = view_.lock()) view->saveFromViews();
    }
    void folderModeEnded() override {
        if (auto view = view_.lock()) view->folderModeEnded();
    }

private:
    std::weak_ptr<VNOverlayView> view_;
};

// What the drag and the folder drops share of the grid: the tiles they move and where.
template <typename Host>
class VNOverlayView::TileMoveHostOf : public Host {
public:
    explicit TileMoveHostOf(std::weak_ptr<VNOverlayView> view) : view_(std::move(view)) {}

    std::shared_ptr<platform::View> surface() const override { return view_.lock(); }
    std::shared_ptr<platform::View> pagesContainer() const override {
        auto view = view_.lock();
        return view ? view->pagesContainer() : nullptr;
    }
    std::shared_ptr<VNFolderIconView> expandedFolder() const override {
        auto view = view_.lock();
        return view ? view->expandedFolder() : nullptr;
    }
    std::vector<std::shared_ptr<VNFolderIconView>> expandedFolders() const override {
        auto view = view_.lock();
        return view ? view->expandedFolders() : std::vector<std::shared_ptr<VNFolderIconView>>{};
    }
    VNGridGeometry geometry() const override {
        auto view = view_.lock();
        if (view) view->updateLayoutMetrics();
        return {view ? view->bounds().size : Size{}, VNLayoutMetrics::shared().normalIconSide};
    }
    void normalizePageBreaks() override {
        if (auto view = view_.lock()) view->normalizePageBreaks();
    }
    void splitOverfullPages() override {
        if (auto view = view_.lock()) view->splitOverfullPages();
    }
    void saveUnlessSearching() override {
        auto view = view_.lock();
        if (view && !view->isSearchActive()) view->saveFromViews();
    }

protected:
    std::weak_ptr<VNOverlayView> view_;
};

// The drag's view of the grid.
class VNOverlayView::DragHost final : public VNOverlayView::TileMoveHostOf<VNDragHost> {
public:
    using TileMoveHostOf::TileMoveHostOf;

    void scrollToPage(int page) override {
        if (auto view = view_.lock()) view->scrollToPage(page);
    }
    void layoutIcons() override {
        if (auto view = view_.lock()) view->layoutIcons();
    }
};

// The folder drops' view of the grid.
class VNOverlayView::FolderDropHost final : public VNOverlayView::TileMoveHostOf<VNFolderDropHost> {
public:
    using TileMoveHostOf::TileMoveHostOf;

    void attachFolderCallbacks(const std::shared_ptr<VNFolderIconView>& folder) override {
        if (auto view = view_.lock()) view->attachFolderCallbacks(folder);
    }
    void endFolderModeAtOnce(const VNFolderIconView* folder) override {
        auto view = view_.lock();
        if (!view) return;
        view->folderController->setFolderModeVisible(false);
        view->folderController->fadeOtherIcons(false, folder);
        view->folderController->commitFolderNameEditing();
        view->refreshPageIndicator();
        view->folderModeEnded();
    }
};

// The pages container grows with the pages at once, so a page just added can be slid to; when pages
// go it keeps its size until the next layout pass. The page dots follow the page count at once and
// the page shown once it is on screen: a page change moves them when its slide ends.
class VNOverlayView::GridFollower final : public VNGridModelObserver {
public:
    explicit GridFollower(std::weak_ptr<VNOverlayView> view) : view_(std::move(view)) {}

    void gridPagesChanged(int previousPageCount) override {
        auto view = view_.lock();
        if (!view) return;
        if (view->totalPages() > previousPageCount) view->placePagesContainer();
        if (view->totalPages() != previousPageCount) view->refreshPageIndicator();
    }
    void gridPageShownChanged() override {
        auto view = view_.lock();
        if (view && !(view->pagingController && view->pagingController->isSliding())) view->refreshPageIndicator();
    }

private:
    std::weak_ptr<VNOverlayView> view_;
};

std::shared_ptr<VNOverlayView> VNOverlayView::create(const Rect& frame) {
    auto view = std::make_shared<VNOverlayView>(frame);
    // The set-up hands out weak references to the view, so it runs once the view is owned.
    view->setupViews();
    return view;
}

VNOverlayView::VNOverlayView(const Rect& frame)
    : platform::View(frame),
      gridModel(std::make_shared<VNGridModel>()),
      rebuildGate(std::make_shared<VNRebuildGate>()),
      normalPageIndicator_(std::make_shared<VNPageIndicatorView>()),
      pagesContainer_(std::make_shared<platform::View>()),
      lookMaker_(std::make_shared<VNLookMaker>()),
      topBarView_(std::make_shared<VNTopBarView>()) {}

VNOverlayView::~VNOverlayView() {
    if (updateBadgeObserver) {
        platform::NotificationCenter::defaultCenter().removeObserver(*updateBadgeObserver);
    }
}

std::weak_ptr<VNOverlayView> VNOverlayView::weakSelf() {
    return platform::weakFrom(*this);
}

void VNOverlayView::setupViews() {
    Size size = bounds().size;
    auto weak = weakSelf();

    setWantsLayer(true);
    layer()->setBackgroundColor(platform::Color::clear());
    setAllowedTouchTypes(kAllowedTouchTypes);
    setWantsRestingTouches(true);

    pagingController = std::make_shared<VNPagingController>(std::make_unique<PagingHost>(weak), gridModel);
    searchController = std::make_shared<VNSearchController>(std::make_unique<SearchHost>(weak), gridModel);
    keyboardSelectionController =
        std::make_shared<VNKeyboardSelectionController>(std::make_unique<KeyboardSelectionHost>(weak), gridModel);

    gridFollower_ = std::make_shared<GridFollower>(weak);
    gridModel->addObserver(gridFollower_);

    pagesContainer_->setFrame(bounds());
    pagesContainer_->setWantsLayer(true);
    pagesContainer_->setAutoresizingMask(platform::autoresizing::kWidthSizable | platform::autoresizing::kHeightSizable);
    pagesContainer_->setSubviewsInRect(
        [weak](const Rect& rect) -> std::optional<std::vector<std::shared_ptr<platform::View>>> {
            auto view = weak.lock();
            return view ? view->tilesShownIn(rect) : std::nullopt;
        });
    addSubview(pagesContainer_);

    normalPageIndicator_->setFrame(VNGridGeometry::pageIndicatorFrame(size));
    normalPageIndicator_->setAutoresizingMask(platform::autoresizing::kWidthSizable);
    normalPageIndicator_->onPageSelected = platform::weakly(weak, [](VNOverlayView& self, int page) {
        // A page drag released over a dot ends here: the dot takes the release.
        self.pagingController->endPageDrag();
        self.scrollToPage(page);
    });
    addSubview(normalPageIndicator_);

    topBarView_->setFrame(VNGridGeometry::topBarFrame(size));
    topBarView_->setAutoresizingMask(platform::autoresizing::kWidthSizable | platform::autoresizing::kMinYMargin);
    topBarView_->onSearchChanged = platform::weakly(weak, [](VNOverlayView& self, const std::string& text) {
        // Text typed into the field follows the rule of type-to-search: where no search may start
        // it is not kept either, so the field never shows a query the grid does not.
        if (!self.isSearchActive() && !self.keyboardSelectionController->mayStartSearch()) {
            self.topBarView()->searchField->setStringValue("");
            return;
        }
        self.searchTextDidChange(text);
    });
    topBarView_->onSearchExit = platform::weakly(weak, [](VNOverlayView& self) { self.exitSearch(); });
    topBarView_->onGearTapped = platform::weakly(weak, [](VNOverlayView& self) { self.handleGearTapped(); });
    topBarView_->setHidden(false);
    addSubview(topBarView_);

    updateGearBadge();
    updateBadgeObserver = platform::NotificationCenter::defaultCenter().addObserver(
        VNOverlayShell::kUpdateAvailableChangedNotification, nullptr,
        // The notification's content is not read: the update state is asked afresh.
        platform::weakly(weak, [](VNOverlayView& self, const platform::Notification&) { self.updateGearBadge(); }));


    dragController = std::make_shared<VNDragController>(std::make_unique<DragHost>(weak), gridModel, rebuildGate);
    folderDropController = std::make_shared<VNFolderDropController>(std::make_unique<FolderDropHost>(weak), gridModel,
                                                                    rebuildGate, dragController);
    dragController->setFolderDrop(folderDropController);
    rebuildGate->setDragInProgress([weak] {
        auto self = weak.lock();
        return self && self->dragController && self->dragController->isDragging();
    });
    folderController = std::make_shared<VNFolderController>(std::make_unique<FolderModeHost>(weak), gridModel);

    buildContent();
}

void VNOverlayView::setFrameSize(Size size) {
    platform::View::setFrameSize(size);
    if (onboardingGuideView_) {
        onboardingGuideView_->setFrame(onboardingGuideFrame());
    }
}

// ---- the first-show guide

void VNOverlayView::showOnboardingGuideIfNeeded() {
    if (onboardingGuideView_) {
        return;
    }
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    if (defaults.boolForKey(kLaunchGuideShownKey)) {
        return;
    }
    // Written before the guide shows, so a user who never closes it does not see it again.
    defaults.set(kLaunchGuideShownKey, true);
    auto guide = std::make_shared<VNOverlayLaunchGuideView>(onboardingGuideFrame());
    guide->onDismiss = platform::weakly(weakSelf(), [](VNOverlayView& self) { self.onboardingGuideView_.reset(); });
    onboardingGuideView_ = guide;
    addSubview(guide);
}

Rect VNOverlayView::onboardingGuideFrame() const { return VNOverlayLaunchGuideView::frameFor(bounds().size); }

// ---- presses

bool VNOverlayView::isShowAnimationRunning() const {
    return isOpening && isOpening();
}

bool VNOverlayView::pressIsOnFolderNameEditor(Point point) const {
    const auto& editor = folderController->folderNameEditor();
    return editor && editor->frame().contains(point);
}

void VNOverlayView::mouseDown(const platform::Event& event) {
    if (isShowAnimationRunning()) {
        if (onDismiss) onDismiss();
        return;
    }
    const Point point = convertPointFrom(event.locationInWindow, nullptr);
    if (isSearchActive()) {
        if (interactionCoordinator_) interactionCoordinator_->beginSearchPress(point);
    } else if (interactionCoordinator_ && interactionCoordinator_->beginPress(event)) {
        return;
    }
    // The folder's name editor takes its own presses; one that reaches here must not page or close.
    if (pressIsOnFolderNameEditor(point)) {
        return;
    }
    // An open folder covers the grid, which does not page under it; a press on its pages drags them,
    // a press on the folder's dots is selected on release.
    if (auto folder = expandedFolder()) {
        folder->beginPointerDrag(folder->convertPointFrom(point, this));
        return;
    }
    pagingController->preparePageDrag(point);
}

void VNOverlayView::mouseDragged(const platform::Event& event) {
    if (!isSearchActive() && interactionCoordinator_ && interactionCoordinator_->pressedIcon()) {
        interactionCoordinator_->handleDrag(event);
        return;
    }
    if (auto folder = expandedFolder()) {
        folder->updatePointerDrag(folder->convertPointFrom(convertPointFrom(event.locationInWindow, nullptr), this).x);
        return;
    }
    const bool wasDragging = pagingController->isMouseDraggingPage();
    if (pagingController->dragPages(convertPointFrom(event.locationInWindow, nullptr)) && !wasDragging &&
        isSearchActive() && interactionCoordinator_) {
        interactionCoordinator_->cancelSearchPress();
    }
}

void VNOverlayView::mouseUp(const platform::Event& event) {
    const Point point = convertPointFrom(event.locationInWindow, nullptr);
    if (isSearchActive()) {
        if (!pagingController->isMouseDraggingPage()) {
            if (interactionCoordinator_) interactionCoordinator_->endSearchPress(point);
            return;
        }
        pagingController->snapPageDrag();
        if (interactionCoordinator_) interactionCoordinator_->forgetSearchPress();
        return;
    }
    if (interactionCoordinator_ && interactionCoordinator_->handleRelease(event)) {
        return;
    }
    if (auto folder = expandedFolder()) {
        if (pressIsOnFolderNameEditor(point)) return;
        if (folder->endPointerDrag()) return;
        const auto& dots = folder->expandedPageIndicator;
        if (dots->selectDot(dots->convertPointFrom(point, this))) return;
        if (!folder->bounds().contains(folder->convertPointFrom(point, this))) folder->toggleExpanded();
        return;
    }
    if (!pagingController->isMouseDraggingPage()) {
        // A click on empty space of the grid closes the overlay.
        if (onDismiss) onDismiss();
        return;
    }
    pagingController->snapPageDrag();
}

void VNOverlayView::scrollWheel(const platform::Event& event) {
    if (auto folder = expandedFolder()) {
        folder->handleScrollWheel(event);
        return;
    }
    pagingController->scrollWheel(event);
}

// ---- content builds

void VNOverlayView::removeTilesFromSuperviews() {
    // Last first: each tile then sits at the end of its superview's list, where taking it out is cheap.
    for (auto it = contentViews().rbegin(); it != contentViews().rend(); ++it) {
        (*it)->removeFromSuperview();
    }
}

void VNOverlayView::replaceContent(const VNStoredPages& pages) {
    removeTilesFromSuperviews();
    // The looks of the pages off screen are made after the first frame (see arrangeContent).
    VNBuiltViews built = VNArrangement::makeViews(pages, allAppsCache_, VNAppIconView::Look::later);
    for (const auto& tile : built.views) {
        if (auto folder = std::dynamic_pointer_cast<VNFolderIconView>(tile)) {
            attachFolderCallbacks(folder);
        }
    }
    lookMaker_->tilesBuilt(built.views);
    gridModel->replaceTiles(std::move(built.views), built.pageSizes);
}

void VNOverlayView::arrangeContent(const ContentBuild& build) {
    VNArrangement arrangement = VNArrangement::shared();
    allAppsCache_ = arrangement.loadApps();
    if (build.rerunsActiveSearch && isSearchActive()) {
        searchController->noteAppsChangedDuringSearch();
        searchTextDidChange(topBarView_->currentSearchText());
        return;
    }
    std::optional<VNStoredLayout> layout = arrangement.arrangedLayout(allAppsCache_, build.fallback);
    if (!layout) {
        if (build.fallback == VNLayoutFallback::memory) {
            showTilesOnScreen();
        }
        return;
    }
    replaceContent(layout->pages);
    didInitializeFolderContent_ = false;
    if (build.keepsPageShown) {
        normalizePageBreaks();
    } else {
        gridModel->applyStoredPage(layout->currentPage);
        pagingController->setScrollOffsetX(-currentPage() * bounds().size.width);
    }
    layoutIcons();
    // The page shown and the pages a slide shows at once have their looks for the first frame; the
    // others follow on the turns after it (after the opening's time when nothing draws the window),
    // or as soon as anything shows or reads them.
    VNLookMaker::makeLooks(gridModel->tilesOfPages(currentPage() - 1, currentPage() + 1));
    platform::RunLoop::main().postAfter(
        kOverlayShowDuration, platform::weakly(lookMaker_, [](VNLookMaker& looks) { looks.frameDrawn(); }));
}

void VNOverlayView::showTilesOnScreen() {
    gridModel->setCurrentPage(0);
    pagingController->setScrollOffsetX(0);
    layoutIcons();
    if (!isSearchActive()) {
        saveFromViews();
    }
}

void VNOverlayView::buildContent() {
    updateLayoutMetrics();
    arrangeContent(kFirstBuild);
    interactionCoordinator_ = std::make_shared<VNInteractionCoordinator>(std::make_unique<PressHost>(weakSelf()));
    refreshPageIndicator();
    startAppWatchers();
    prepareSearchIndex();
}

void VNOverlayView::startAppWatchers() {
    // Each new overlay view restarts the watchers; those of a view that has gone call nothing.
    VNArrangement::shared().loader().startWatching(
        platform::weakly(weakSelf(), [](VNOverlayView& self) { self.appsDidChange(); }));
}

void VNOverlayView::appsDidChange() {
    // A report while a folder is open is dropped, not deferred.
    if (isFolderModeVisible()) {
        return;
    }
    // A drag or a flight acts on the tiles it knows; the rebuild waits until they are done.
    if (rebuildGate->deferWhileBusy(
            "apps", platform::weakly(weakSelf(), [](VNOverlayView& self) { self.runDeferredAppsChange(); }))) {
        return;
    }
    arrangeContent(kRebuildOnChange);
}

void VNOverlayView::runDeferredAppsChange() {
    // The drag that held the change back may have left a folder open: the change was already taken,
    // so it waits for the folder to close instead of being dropped.
    if (isFolderModeVisible()) {
        appsChangeWaitsForFolder = true;
        return;
    }
    appsChangeWaitsForFolder = false;
    appsDidChange();
}

void VNOverlayView::folderModeEnded() {
    if (appsChangeWaitsForFolder) {
        runDeferredAppsChange();
    }
}

void VNOverlayView::reloadContent() {
    if (rebuildGate->deferWhileBusy(
            "reload", platform::weakly(weakSelf(), [](VNOverlayView& self) { self.reloadContent(); }))) {
        return;
    }
    // The refresh loads the applications anew: a change that waited for a folder is part of it.
    appsChangeWaitsForFolder = false;
    // The refresh replaces the tiles. A search would keep a backup of tiles that are gone and an open
    // folder would leave folder mode on for a folder that is gone (with its typed name): both end
    // first, the folder without its closing animation but with its name committed.
    exitSearch();
    if (isFolderModeVisible()) {
        commitFolderNameEditing();
        if (auto folder = expandedFolder()) {
            applyFolderExpanded(folder, false);
        } else {
            folderController->setFolderModeVisible(false);
        }
    }
    arrangeContent(kRefreshOnReshow);
    prepareSearchIndex();
}

void VNOverlayView::prepareSearchIndex() {
    // Off the keystroke path and off the show's: the index of the list just loaded is made once the
    // opening has drawn its frames, so the first key typed finds it ready. A key typed before then
    // makes it itself.
    platform::RunLoop::main().postAfter(kSearchIndexDelay, platform::weakly(weakSelf(), [](VNOverlayView& self) {
        self.searchController->prepareIndex(self.allAppsCache_);
        // At the same moment, the pages the next save keeps: a grid just built from the file is
        // what the store holds, so the save at the end of the first page change or move encodes
        // only what that changed.
        if (!self.isSearchActive()) self.gridModel->prepareSave(VNArrangement::shared().storage());
    }));
}

void VNOverlayView::saveFromViews() {
    // A name typed into the folder's editor but not yet committed is saved with the folder.
    if (folderController) {
        folderController->applyEditorText();
    }
    gridModel->save(VNArrangement::shared().storage());
}

void VNOverlayView::attachFolderCallbacks(const std::shared_ptr<VNFolderIconView>& folder) {
    auto weak = weakSelf();
    std::weak_ptr<VNFolderIconView> weakFolder = folder;
    folder->onExpandedStateChanged = [weak, weakFolder](bool expanded) {
        // Rebuilds wait for the opening or closing, which takes in what flights left on the overlay
        // when it ends; a rebuild before that would leave them there with the folder gone. It counts
        // while a search has taken its tiles out of the grid too.
        if (auto self = weak.lock()) {
            self->rebuildGate->holdWhile([weakFolder] {
                auto toggling = weakFolder.lock();
                return toggling && (toggling->state == VNFolderIconView::State::expanding ||
                                    toggling->state == VNFolderIconView::State::collapsing);
            });
        }
        // Folder mode follows on the next turn, once the folder's own state change has settled.
        platform::RunLoop::main().post([weak, weakFolder, expanded] {
            auto self = weak.lock();
            auto target = weakFolder.lock();
            if (self && target) {
                self->applyFolderExpanded(target, expanded);
            }
        });
    };
    folder->onExpandedStateSettled = platform::weakly(weak, [](VNOverlayView& self) { self.rebuildGate->runDeferredWorkSoon(); });
    folder->onExpandedPagingChanged = platform::weakly(weak, [weakFolder](VNOverlayView& self, int, int) {
        if (auto target = weakFolder.lock()) self.keyboardSelectionController->clearSelection(target.get());
    });
}

// ---- geometry and layout

void VNOverlayView::updateLayoutMetrics() {
    VNGridGeometry::updateLayoutMetrics(VNLayoutMetrics::shared(), bounds().size);
}

int VNOverlayView::indexWithinPage(int index) const {
    return gridModel->indexWithinPage(index);
}

Rect VNOverlayView::slotFrame(int index, bool isFolder) {
    updateLayoutMetrics();
    VNGridGeometry geometry(bounds().size, VNLayoutMetrics::shared().normalIconSide);
    return geometry.slotFrame(pageBreakStarts(), index, isFolder);
}

void VNOverlayView::placePagesContainer() {
    VNGridGeometry geometry(bounds().size, VNLayoutMetrics::shared().normalIconSide);
    pagesContainer_->layer()->removeAllAnimations();
    pagesContainer_->setFrame(geometry.pagesContainerFrame(scrollOffsetX(), totalPages()));
}

std::optional<std::vector<std::shared_ptr<platform::View>>> VNOverlayView::pageTilesOnScreen() const {
    const auto& shownIn = pagesContainer_->subviewsInRect();
    if (!shownIn) return std::nullopt;
    const Rect screen = bounds();
    const Rect now = screen.offsetBy(-pagesContainer_->presentationFrame().origin.x, 0);
    const Rect headed = screen.offsetBy(-pagesContainer_->frame().origin.x, 0);
    return shownIn(now.unionWith(headed));
}

void VNOverlayView::layoutIcons() {
    updateLayoutMetrics();
    VNGridGeometry geometry(bounds().size, VNLayoutMetrics::shared().normalIconSide);

    int pageAtEntry = currentPage();
    if (pagingController) pagingController->landRunningSlide();
    auto position = geometry.clampedPosition(scrollOffsetX(), totalPages());
    if (pagingController) pagingController->setScrollOffsetX(position.scrollOffsetX);
    gridModel->setCurrentPage(position.currentPage);

    pagesContainer_->addSubviewsInOrder(contentViews());
    // Every tile goes to its slot, those of the pages in reach now and the others as their pages
    // come into reach (drawn, hit, slid to): a drop costs what the pages on screen cost.
    layoutPass_ = ++VNIconView::layoutPasses;
    // The first pass after a build also fills the folders' previews, each once it is placed.
    if (!didInitializeFolderContent_) previewsFilledInPass_ = layoutPass_;
    didInitializeFolderContent_ = true;
    placeTilesOfPages(currentPage() - 1, currentPage() + 1);
    // Under an open folder the other tiles stay faded out, also those just laid out again.
    if (auto open = expandedFolder(); open && isFolderModeVisible()) {
        for (const auto& tile : contentViews()) {
            if (tile != open && tile->superview() == pagesContainer_.get()) tile->setAlpha(0);
        }
    }

    placePagesContainer();
    refreshPageIndicator();
    if (currentPage() != pageAtEntry) {
        clearKeyboardSelection();
    } else {
        // Tiles that went away may leave the selection past the end of the page: no halo over nothing.
        keyboardSelectionController->clearSelectionIfStale();
    }
}

void VNOverlayView::placeTilesOfPages(int first, int last) {
    const auto& tiles = contentViews();
    first = std::max(first, 0);
    last = std::min(last, static_cast<int>(pageBreakStarts().size()) - 1);
    if (first > last || tiles.empty()) return;
    const int begin = gridModel->pageRange(first).begin;
    const int end = std::max(gridModel->pageRange(last).end, begin);
    std::optional<VNGridGeometry> geometry;
    const auto open = expandedFolder();
    const bool fadedUnderFolder = open && isFolderModeVisible();
    for (int index = begin; index < end; ++index) {
        VNIconView& tile = *tiles[static_cast<std::size_t>(index)];
        // A tile made since the pass is placed by whoever made it, as before a pass.
        if (tile.placedInPass == layoutPass_ || tile.madeInPass >= layoutPass_) continue;
        const bool fillPreview = tile.madeInPass < previewsFilledInPass_ && tile.placedInPass < previewsFilledInPass_;
        tile.placedInPass = layoutPass_;
        if (!geometry) geometry.emplace(bounds().size, VNLayoutMetrics::shared().normalIconSide);
        // A tile taken elsewhere since (held, in a folder) is put back by whoever takes it back.
        const bool here = tile.superview() == pagesContainer_.get();
        if (auto* folder = dynamic_cast<VNFolderIconView*>(&tile)) {
            folder->originalFrame = geometry->slotFrame(pageBreakStarts(), index, true);
            if (here && !folder->isExpanded) folder->setFrame(folder->originalFrame);
            if (fillPreview) folder->refreshCollapsedPreview();
        } else if (auto* app = dynamic_cast<VNAppIconView*>(&tile); app && here) {
            app->applyNormalLayout(geometry->slotFrame(pageBreakStarts(), index, false).origin);
        }
        if (fadedUnderFolder && here && &tile != open.get()) tile.setAlpha(0);
    }
}

void VNOverlayView::placeEveryTile() { placeTilesOfPages(0, static_cast<int>(pageBreakStarts().size()) - 1); }

std::optional<std::vector<std::shared_ptr<platform::View>>> VNOverlayView::tilesShownIn(const Rect& rect) {
    // A drawn frame (a hit follows one) lets the looks of the other pages be made on the turns
    // after it.
    lookMaker_->frameDrawn();
    const double pageWidth = pagesContainer_->bounds().width() / std::max(totalPages(), 1);
    if (!(pageWidth > 0) || !std::isfinite(rect.minX()) || !std::isfinite(rect.maxX())) {
        placeEveryTile();
        return std::nullopt;
    }
    const double pageCount = static_cast<double>(pageBreakStarts().size());
    const int first = static_cast<int>(std::clamp(std::floor(rect.minX() / pageWidth) - 1, -1.0, pageCount));
    const int last = static_cast<int>(std::clamp(std::floor(rect.maxX() / pageWidth) + 1, -1.0, pageCount));
    auto tiles = gridModel->tilesOfPages(first, last);
    VNLookMaker::makeLooks(tiles);
    if (pagesContainer_->subviews().size() > contentViews().size()) {
        placeEveryTile();
        return std::nullopt;
    }
    placeTilesOfPages(first, last);
    return tiles;
}

void VNOverlayView::refreshPageIndicator() {
    if (isFolderModeVisible() || isSearchActive()) {
        normalPageIndicator_->setHidden(true);
        return;
    }
    normalPageIndicator_->setHidden(false);
    normalPageIndicator_->update(totalPages(), currentPage());
}

// ---- keyboard selection

void VNOverlayView::keyDown(const platform::Event& event) {
    if (handleSelectionKey(event) || handleTypeToSearch(event)) return;
    platform::View::keyDown(event);
}

bool VNOverlayView::handleSelectionKey(const platform::Event& event) {
    return keyboardSelectionController->handleSelectionKey(event);
}

bool VNOverlayView::handleTypeToSearch(const platform::Event& event) {
    return keyboardSelectionController->handleTypeToSearch(event);
}

VNKeyboardSelectionController::SelectionItems VNOverlayView::currentSelectionItems() const {
    return keyboardSelectionController->currentSelectionItems();
}

std::vector<std::shared_ptr<VNIconView>> VNOverlayView::currentPageItems() const {
    return keyboardSelectionController->currentPageItems();
}

void VNOverlayView::placeSelectionView(const std::shared_ptr<platform::View>& container) {
    keyboardSelectionController->placeSelectionView(container);
}

void VNOverlayView::clearKeyboardSelection() { keyboardSelectionController->clearSelection(); }

const std::optional<int>& VNOverlayView::selectionIndex() const { return keyboardSelectionController->selectionIndex(); }

const std::weak_ptr<VNFolderIconView>& VNOverlayView::selectionContextFolder() const {
    return keyboardSelectionController->selectionContextFolder();
}

const std::shared_ptr<platform::View>& VNOverlayView::selectionView() const {
    return keyboardSelectionController->selectionView();
}

// ---- page breaks

void VNOverlayView::normalizePageBreaks() {
    const VNPageModel::Range shown = gridModel->pageRange(currentPage());
    const std::vector<int> startsBefore = pageBreakStarts();
    gridModel->normalizePageBreaks();
    if (!shown.empty() && gridModel->pageOf(shown.begin) != currentPage()) {
        keepTilesOnScreen(startsBefore, gridModel->pageOf(shown.begin));
    }
    if (currentPage() >= totalPages()) {
        scrollToPage(totalPages() - 1);
    }
}

void VNOverlayView::keepTilesOnScreen(const std::vector<int>& startsBefore, int page) {
    // Every tile whose page took a lower number moves left by as many pages while the pages move
    // right by as many: nothing moves on screen. A tile still sliding to its slot lands there.
    const double width = bounds().width();
    const auto& tiles = contentViews();
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const auto& tile = tiles[i];
        const int index = static_cast<int>(i);
        const int pagesDown = VNPageModel::pageOf(startsBefore, index) - gridModel->pageOf(index);
        if (pagesDown == 0 || tile->superview() != pagesContainer().get()) continue;
        const double dx = -pagesDown * width;
        if (tile->layer()) tile->layer()->removeAnimation("position");
        tile->setFrame(tile->frame().offsetBy(dx, 0));
        if (auto* folder = dynamic_cast<VNFolderIconView*>(tile.get())) folder->originalFrame = folder->originalFrame.offsetBy(dx, 0);
    }
    pagingController->showPageAtOnce(page);
}

void VNOverlayView::shiftPageBreaks(int removedAt, int insertedAt, bool keepBoundary) {
    gridModel->shiftPageBreaks(removedAt, insertedAt, keepBoundary);
}

std::optional<int> VNOverlayView::removeFromContent(const VNIconView* tile) {
    return gridModel->removeFromContent(tile);
}

void VNOverlayView::splitOverfullPages() { gridModel->splitOverfullPages(); }

// ---- paging

double VNOverlayView::scrollOffsetX() const { return pagingController ? pagingController->scrollOffsetX() : 0; }

void VNOverlayView::scrollToPage(int page) { pagingController->scrollToPage(page); }

void VNOverlayView::finishScrollToPage(double targetOffset) { pagingController->finishScrollToPage(targetOffset); }

// ---- top bar

void VNOverlayView::handleGearTapped() {
    // Nothing here refers to the view: the overlay is gone by the time the settings open.
    if (onHideForSettings) onHideForSettings();
    platform::RunLoop::main().post([] {
        if (auto shell = VNOverlayShell::installed()) {
            shell->showSettingsWindow();
        }
    });
}

void VNOverlayView::updateGearBadge() {
    auto shell = VNOverlayShell::installed();
    topBarView_->gearBadgeView->setHidden(!(shell && shell->shouldShowUpdateBadge()));
}

// ---- search, folders and drags: each forwards to the controller of its concern

void VNOverlayView::searchTextDidChange(const std::string& text) { searchController->searchTextDidChange(text); }

void VNOverlayView::exitSearch() { searchController->exitSearch(); }

bool VNOverlayView::isFolderModeVisible() const { return folderController && folderController->isFolderModeVisible(); }

bool VNOverlayView::isSearchActive() const { return searchController && searchController->isSearchActive(); }

void VNOverlayView::applyFolderExpanded(const std::shared_ptr<VNFolderIconView>& folder, bool expanded) {
    folderController->applyFolderExpanded(folder, expanded);
}

void VNOverlayView::fadeOtherIcons(bool expanded, const VNFolderIconView* except) {
    folderController->fadeOtherIcons(expanded, except);
}

void VNOverlayView::setTopBarVisible(bool visible) { folderController->setTopBarVisible(visible); }

void VNOverlayView::beginFolderNameEditing(const std::shared_ptr<VNFolderIconView>& folder) {
    folderController->beginFolderNameEditing(folder);
}

void VNOverlayView::commitFolderNameEditing() { folderController->commitFolderNameEditing(); }

void VNOverlayView::layoutFolderNameEditor() { folderController->layoutFolderNameEditor(); }

bool VNOverlayView::dissolveFolderIfNeeded(const std::shared_ptr<VNFolderIconView>& folder) {
    return folderDropController->dissolveFolderIfNeeded(folder);
}

const std::vector<int>& VNOverlayView::folderIndices() const { return gridModel->folderIndices(); }

std::vector<std::shared_ptr<VNFolderIconView>> VNOverlayView::expandedFolders() const {
    std::vector<std::shared_ptr<VNFolderIconView>> open;
    for (int index : folderIndices()) {
        const auto& tile = contentViews()[index];
        if (static_cast<const VNFolderIconView*>(tile.get())->isExpanded) {
            open.push_back(std::static_pointer_cast<VNFolderIconView>(tile));
        }
    }
    return open;
}

std::shared_ptr<VNFolderIconView> VNOverlayView::expandedFolder() const {
    // Asked on every move of a drag: only the folder tiles are looked at, and no reference is taken
    // for those that are not it.
    for (int index : folderIndices()) {
        const auto& tile = contentViews()[index];
        if (static_cast<const VNFolderIconView*>(tile.get())->isExpanded) {
            return std::static_pointer_cast<VNFolderIconView>(tile);
        }
    }
    return nullptr;
}

std::shared_ptr<VNIconView> VNOverlayView::iconView(Point point) {
    constexpr double kMinimumVisibleAlpha = 0.01;
    auto isHit = [this, point](const platform::View& tile) {
        return tile.superview() && !tile.isHidden() && tile.alpha() > kMinimumVisibleAlpha &&
               tile.bounds().contains(tile.convertPointFrom(point, this));
    };
    // An open folder covers the grid: only its own members shown inside its box can be pressed then;
    // those of its other pages lie beside the box, clipped away.
    if (auto folder = expandedFolder()) {
        const Point inFolder = folder->convertPointFrom(point, this);
        if (!folder->bounds().contains(inFolder)) {
            return nullptr;
        }
        return folder->appIconView(inFolder);
    }
    // Only a tile of the page under the point or of either page beside it can lie there.
    const auto& tiles = contentViews();
    const auto near = gridModel->tilesAround(pagesContainer_->convertPointFrom(point, this).x, bounds().width());
    for (int i = near.end; i-- > near.begin;) {
        const auto& tile = tiles[static_cast<std::size_t>(i)];
        if (tile->superview() == pagesContainer_.get() && isHit(*tile)) {
            return tile;
        }
    }
    return nullptr;
}

void VNOverlayView::beginIconDrag(const std::shared_ptr<VNIconView>& tile, Point point) {
    dragController->beginIconDrag(tile, point);
}

void VNOverlayView::updateIconDrag(const std::shared_ptr<VNIconView>& tile, Point point) {
    dragController->updateIconDrag(tile, point);
}

void VNOverlayView::endIconDrag(const std::shared_ptr<VNIconView>& tile, Point point) {
    dragController->endIconDrag(tile, point);
}

void VNOverlayView::animateGridRelayout(const VNIconView* excluded) { dragController->animateGridRelayout(excluded); }

void VNOverlayView::resetReorderState() { dragController->resetReorderState(); }

bool VNOverlayView::isTileDragInProgress() const {
    return dragController && (dragController->isDragging() || dragController->isReorderActive());
}

void VNOverlayView::releaseHeldTile() {
    if (dragController) dragController->releaseSurface();
}
