#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalogue/VNAppInfo.h"
#include "overlay/VNGridModel.h"
#include "overlay/VNSearchIndex.h"

class VNAppIconView;
class VNOverlayView;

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
        double scrollOffsetX = 0;
        bool temporaryBlankPageCreated = false;
        bool didInitializeFolderContent = false;
    };

    explicit VNSearchController(std::weak_ptr<VNOverlayView> view);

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

    std::optional<SearchBackup> searchBackup;
    // The applications changed while searching: the grid put back on leaving is rebuilt at once, so
    // an application installed meanwhile is not missing from it (nor from the saved arrangement).
    bool appsChangedDuringSearch = false;

private:
    std::shared_ptr<VNAppIconView> resultTile(const VNAppInfo& app);

    std::weak_ptr<VNOverlayView> view_;
    // The results of the last query, and every result tile made during this search by path: the
    // next keystroke takes a tile it already has instead of making it again.
    std::vector<VNAppInfo> results_;
    std::unordered_map<std::string, std::shared_ptr<VNAppIconView>> resultTiles_;
};
