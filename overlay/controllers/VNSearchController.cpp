/*
 * Drives search mode through a host interface and a weakly held grid model. The first non-empty
 * trimmed query saves the model and the shown grid into a backup. Each query then replaces the
 * model with one built from tiles for the matching applications. An empty query restores the
 * backup and, if the applications changed meanwhile, asks the host to rebuild. Result tiles are
 * cached by application path for the whole search and made page by page; methods that touch the
 * model return early once it is gone.
 */
#include "overlay/controllers/VNSearchController.h"

#include <algorithm>

#include "overlay/views/VNAppIconView.h"
#include "overlay/model/VNDefine.h"

VNSearchController::VNSearchController(std::unique_ptr<VNSearchHost> host, std::weak_ptr<VNGridModel> model)
    : host_(std::move(host)), model_(std::move(model)) {}

void VNSearchController::prepareIndex(const std::vector<VNAppInfo>& apps) { VNSearchCatalogue::shared().prepare(apps); }

std::vector<VNAppInfo> VNSearchController::searchApps(const std::string& query, const std::vector<VNAppInfo>& apps) {
    return VNSearchCatalogue::shared().search(query, apps);
}

void VNSearchController::searchTextDidChange(const std::string& text) {
    if (!model_.lock()) return;
    const std::string query = vnTrimWhitespace(text);
    if (query.empty()) {
        exitSearch();
        return;
    }
    if (!isSearchActive_) enterSearchMode();
    showSearchResults(searchApps(query, host_->apps()));
}

void VNSearchController::enterSearchMode() {
    auto model = model_.lock();
    if (!model) return;
    isSearchActive_ = true;
    host_->clearKeyboardSelection();
    // The backup is taken only once per search, so entering again before leaving cannot save a
    // results model in place of the real grid.
    if (!searchBackup_) searchBackup_ = SearchBackup{*model, host_->shownGrid()};
    host_->forgetTemporaryBlankPage();
    host_->showPagesContainer();
}

void VNSearchController::exitSearch() {
    // Does nothing outside search mode, so an empty query there leaves the grid untouched.
    if (!model_.lock() || !isSearchActive_) return;
    isSearchActive_ = false;
    host_->clearKeyboardSelection();
    host_->clearSearchField();
    host_->releaseSearchPress();
    restoreFromSearchBackup();
    results_.clear();
    resultTiles_.clear();
    host_->showPagesContainer();
    host_->refreshPageIndicator();
    if (appsChangedDuringSearch_) {
        appsChangedDuringSearch_ = false;
        host_->appsDidChange();
    }
}

void VNSearchController::restoreFromSearchBackup() {
    auto model = model_.lock();
    if (!model || !searchBackup_) return;
    host_->removeTilesFromSuperviews();
    // The backup is moved out and reset before the model is replaced, so hasBackup is already
    // false while the host shows and lays out the grid again.
    SearchBackup backup = std::move(*searchBackup_);
    searchBackup_.reset();
    *model = std::move(backup.grid);
    host_->showGrid(backup.shown);
    host_->layoutIcons();
}

void VNSearchController::showSearchResults(std::vector<VNAppInfo> results) {
    auto model = model_.lock();
    if (!model) return;
    // The grid's own tiles stay alive in the backup; earlier results are kept for the next keys.
    host_->removeTilesFromSuperviews();
    results_ = std::move(results);
    host_->setScrollOffsetX(0);
    // Only the first page is shown, and the next one is a drag away: the tiles of the pages after
    // them are made when paging gets near, so a query that matches everything costs what one that
    // fills two pages does.
    const std::size_t shown = std::min(results_.size(), static_cast<std::size_t>(2 * kPageCapacity));
    VNGridModel::Tiles tiles;
    tiles.reserve(shown);
    for (std::size_t i = 0; i < shown; ++i) tiles.push_back(resultTile(results_[i]));
    VNGridModel found;
    found.showResultPages(std::move(tiles), static_cast<int>(results_.size()));
    *model = std::move(found);
    host_->layoutIcons();
}

void VNSearchController::showResultTilesThrough(int page) {
    auto model = model_.lock();
    if (!model || !isSearchActive_) return;
    // Results are made through the end of the page after `page`: page 1 wants min(results, 3C),
    // page 0 wants 2C, matching what showSearchResults made, and page −2 or below wants none. The
    // loop starts at the tiles the model already holds, so none is made twice.
    const std::size_t wanted =
        std::min(results_.size(), static_cast<std::size_t>(std::max(page + 2, 0)) * static_cast<std::size_t>(kPageCapacity));
    for (std::size_t i = model->contentViews().size(); i < wanted; ++i) {
        auto tile = resultTile(results_[i]);
        model->appendTile(tile);
        host_->placeResultTile(tile, static_cast<int>(i));
    }
}

std::shared_ptr<VNAppIconView> VNSearchController::resultTile(const VNAppInfo& app) {
    auto& tile = resultTiles_[app.path];
    // A cached tile is reused only while it still shows an equal application; otherwise a new tile
    // takes its place in the cache under the same path.
    if (!tile || !tile->app || !(*tile->app == app)) {
        tile = std::make_shared<VNAppIconView>();
        tile->configure(app);
        tile->canLaunchOnClick = true;
    }
    return tile;
}
