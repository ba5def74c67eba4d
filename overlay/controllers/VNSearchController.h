#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalogue/VNAppInfo.h"
#include "overlay/model/VNGridModel.h"
#include "overlay/model/VNSearchIndex.h"

class VNAppIconView;

// What the view shows of the grid besides its model: put aside with the model while a search shows
// its results, and shown again when the search ends.
struct VNSearchShownGrid {
    double scrollOffsetX = 0;
    bool temporaryBlankPageCreated = false;
    bool didInitializeFolderContent = false;
};

// What the search asks of the grid it shows its results in.
class VNSearchHost {
public:
    virtual ~VNSearchHost() = default;
    // The applications as last loaded: what a query searches.
    virtual const std::vector<VNAppInfo>& apps() const = 0;
    // What the view shows of the grid now; a page change still sliding is landed first, so what is
    // put aside stands on the page the slide goes to.
    virtual VNSearchShownGrid shownGrid() = 0;
    virtual void showGrid(const VNSearchShownGrid& shown) = 0;
    // The drag's blank page no longer counts as made by the drag (the results replace the pages).
    virtual void forgetTemporaryBlankPage() = 0;
    // Sets the pages' offset without placing them (a layout pass places them).
    virtual void setScrollOffsetX(double offset) = 0;
    virtual void clearKeyboardSelection() = 0;
    virtual void clearSearchField() = 0;
    // A press held on a result ends: the result shows again at full strength.
    virtual void releaseSearchPress() = 0;
    virtual void showPagesContainer() = 0;
    // Takes every tile of the model shown out of the view tree.
    virtual void removeTilesFromSuperviews() = 0;
    virtual void layoutIcons() = 0;
    virtual void refreshPageIndicator() = 0;
    // Puts a result tile made late into the pages, at the slot of `index`.
    virtual void placeResultTile(const std::shared_ptr<VNAppIconView>& tile, int index) = 0;
    // The applications changed: the grid is built again.
    virtual void appsDidChange() = 0;
};

// Search mode of the grid: a non-empty query puts the grid's tiles aside and shows one launchable
// tile for every application that matches, 35 to a page from page 0; an empty query or Escape puts
// the grid back exactly as it was (tiles, page starts, page and scroll position). Every query is a
// full search of the applications last loaded; the index of an unchanged list is kept, which gives
// the same results faster.
class VNSearchController {
public:
    // The grid as it was when search mode began: its model, put aside whole while the results'
    // model is in its place, and what the view showed of it.
    struct SearchBackup {
        VNGridModel grid;
        VNSearchShownGrid shown;
    };

    VNSearchController(std::unique_ptr<VNSearchHost> host, std::weak_ptr<VNGridModel> model);

    // A query is shown in place of the grid.
    bool isSearchActive() const { return isSearchActive_; }
    // The grid is put aside while a search shows its results.
    bool hasBackup() const { return searchBackup_.has_value(); }
    // The applications changed while searching: the grid put back on leaving is rebuilt at once, so
    // an application installed meanwhile is not missing from it (nor from the saved arrangement).
    void noteAppsChangedDuringSearch() { appsChangedDuringSearch_ = true; }

    void searchTextDidChange(const std::string& text);
    void exitSearch();
    void enterSearchMode();
    void restoreFromSearchBackup();
    std::vector<VNAppInfo> searchApps(const std::string& query, const std::vector<VNAppInfo>& apps);
    void showSearchResults(std::vector<VNAppInfo> results);
    // Makes the result tiles of the pages up to the one after `page`, which paging may bring on
    // screen; the tiles of pages further on are made only when paging gets near them.
    void showResultTilesThrough(int page);
    // Indexes the applications now, so that the first keystroke finds the index made; the index is
    // shared by every overlay view and kept while the applications stay the same.
    void prepareIndex(const std::vector<VNAppInfo>& apps);

private:
    friend class VNSearchTestAPI;

    std::shared_ptr<VNAppIconView> resultTile(const VNAppInfo& app);

    std::unique_ptr<VNSearchHost> host_;
    std::weak_ptr<VNGridModel> model_;
    bool isSearchActive_ = false;
    std::optional<SearchBackup> searchBackup_;
    bool appsChangedDuringSearch_ = false;
    // The results of the last query, and every result tile made during this search by path: the
    // next keystroke takes a tile it already has instead of making it again.
    std::vector<VNAppInfo> results_;
    std::unordered_map<std::string, std::shared_ptr<VNAppIconView>> resultTiles_;
};
