/*
 * Runs the grid's search mode by swapping models. On the first query the overlay's grid model is
 * copied into `searchBackup` and replaced by a model of result tiles. Each later keystroke
 * replaces only the results. `exitSearch` moves the backup back in and lays the grid out again.
 * Result tiles are kept by application path across keystrokes. Only the tiles of the first two
 * result pages are made up front; paging asks `showResultTilesThrough` for more as it nears them.
 */
#include "overlay/VNSearchController.h"

#include "overlay/VNAppIconView.h"
#include "overlay/VNDefine.h"
#include "overlay/VNDragController.h"
#include "overlay/VNInteractionCoordinator.h"
#include "overlay/VNOverlayView.h"
#include "overlay/VNPagingController.h"

VNSearchController::VNSearchController(std::weak_ptr<VNOverlayView> view) : view_(std::move(view)) {}

void VNSearchController::prepareIndex(const std::vector<VNAppInfo>& apps) { VNSearchCatalogue::shared().prepare(apps); }

std::vector<VNAppInfo> VNSearchController::searchApps(const std::string& query, const std::vector<VNAppInfo>& apps) {
    return VNSearchCatalogue::shared().search(query, apps);
}

void VNSearchController::searchTextDidChange(const std::string& text) {
    auto view = view_.lock();
    if (!view) return;
    // A query that is empty after trimming, whitespace only included, leaves search; `exitSearch`
    // does nothing when search is not active.
    const std::string query = vnTrimWhitespace(text);
    if (query.empty()) {
        exitSearch();
        return;
    }
    // Search mode is entered once; later keystrokes only swap the results.
    if (!view->isSearchActive) enterSearchMode();
    showSearchResults(searchApps(query, view->allAppsCache));
}

void VNSearchController::enterSearchMode() {
    auto view = view_.lock();
    if (!view) return;
    view->isSearchActive = true;
    view->clearKeyboardSelection();
    // The backup is taken only once per search, so it always holds the grid as it was before the
    // first query.
    if (!searchBackup) {
        // A search typed while the pages slide keeps the page they slide to.
        view->pagingController->landRunningSlide();
        // The grid model is copied whole, along with the offset and flags, which are taken after
        // the slide has landed.
        searchBackup = SearchBackup{*view->gridModel,
                                    view->scrollOffsetX(),
                                    view->dragController->temporaryBlankPageCreated,
                                    view->didInitializeFolderContent};
    }
    // The result pages never carry the blank page a drag may have added; its flag returns with the
    // backup.
    view->dragController->temporaryBlankPageCreated = false;
    view->pagesContainer->setHidden(false);
}

void VNSearchController::exitSearch() {
    auto view = view_.lock();
    if (!view || !view->isSearchActive) return;
    view->isSearchActive = false;
    view->clearKeyboardSelection();
    view->topBarView->searchField->setStringValue("");
    // The tile last pressed in the results gets its full opacity back.
    if (auto pressed = std::dynamic_pointer_cast<VNAppIconView>(view->searchPressedIcon.lock())) pressed->setAlpha(1);
    view->searchPressedIcon.reset();
    // The grid goes back before the result tiles are dropped, since the restore first takes the
    // tiles on screen out of the view tree.
    restoreFromSearchBackup();
    results_.clear();
    resultTiles_.clear();
    view->pagesContainer->setHidden(false);
    view->refreshPageIndicator();
    // App changes that arrived during search are applied only now, so the rebuild works on the
    // grid that was put back.
    if (appsChangedDuringSearch) {
        appsChangedDuringSearch = false;
        view->appsDidChange();
    }
}

void VNSearchController::restoreFromSearchBackup() {
    auto view = view_.lock();
    if (!view || !searchBackup) return;
    // The result tiles leave the view tree before the model that owns them is replaced.
    view->removeTilesFromSuperviews();
    // The backup is moved out and cleared first, so it can be restored only once.
    SearchBackup backup = std::move(*searchBackup);
    searchBackup.reset();
    *view->gridModel = std::move(backup.grid);
    view->pagingController->setScrollOffsetX(backup.scrollOffsetX);
    view->dragController->temporaryBlankPageCreated = backup.temporaryBlankPageCreated;
    view->didInitializeFolderContent = backup.didInitializeFolderContent;
    view->layoutIcons();
}

void VNSearchController::showSearchResults(std::vector<VNAppInfo> results) {
    auto view = view_.lock();
    if (!view) return;
    // The grid's own tiles stay alive in the backup; earlier results are kept for the next keys.
    view->removeTilesFromSuperviews();
    results_ = std::move(results);
    // Results always start on page 0.
    view->pagingController->setScrollOffsetX(0);
    // Only the first page is shown, and the next one is a drag away: the tiles of the pages after
    // them are made when paging gets near, so a query that matches everything costs what one that
    // fills two pages does.
    const std::size_t shown = std::min(results_.size(), static_cast<std::size_t>(2 * kPageCapacity));
    VNGridModel::Tiles tiles;
    tiles.reserve(shown);
    for (std::size_t i = 0; i < shown; ++i) tiles.push_back(resultTile(results_[i]));
    VNGridModel found;
    found.showResultPages(std::move(tiles), static_cast<int>(results_.size()));
    *view->gridModel = std::move(found);
    view->layoutIcons();
}

void VNSearchController::showResultTilesThrough(int page) {
    auto view = view_.lock();
    if (!view || !view->isSearchActive) return;
    const std::size_t wanted =
        std::min(results_.size(), static_cast<std::size_t>(std::max(page + 2, 0)) * static_cast<std::size_t>(kPageCapacity));
    // Counting from the tiles already there makes repeated calls add only what is missing. This
    // relies on the content list holding the result tiles in result order.
    for (std::size_t i = view->contentViews.size(); i < wanted; ++i) {
        auto tile = resultTile(results_[i]);
        view->gridModel->appendTile(tile);
        view->pagesContainer->addSubview(tile);
        // New tiles go straight to their slot, with no animation.
        tile->applyNormalLayout(view->slotFrame(static_cast<int>(i), false).origin);
    }
}

std::shared_ptr<VNAppIconView> VNSearchController::resultTile(const VNAppInfo& app) {
    // The reference is into the cache, so the tile made here is stored under the path.
    auto& tile = resultTiles_[app.path];
    // A cached tile is reused only while it still shows an equal application, so changed details
    // under the same path get a fresh tile.
    if (!tile || !tile->app || !(*tile->app == app)) {
        tile = std::make_shared<VNAppIconView>();
        tile->configure(app);
        tile->canLaunchOnClick = true;
    }
    return tile;
}
