#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/VNAppInfo.h"
#include "overlay/VNGridModel.h"
#include "overlay/VNSearchIndex.h"

class VNOverlayView;

// Search mode of the grid: a non-empty query puts the grid's tiles aside and shows one launchable
// tile for every application that matches, 35 to a page from page 0; an empty query or Escape puts
// the grid back exactly as it was (tiles, page starts, page and scroll position). Every query is a
// full search of the applications last loaded; the index of an unchanged list is kept, which gives
// the same results faster.
class VNSearchController {
public:
    // The grid as it was when search mode began.
    struct SearchBackup {
        VNGridModel::Tiles contentViews;
        std::vector<int> pageBreakStarts;
        int totalPages = 1;
        int currentPage = 0;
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
    void showSearchResults(const std::vector<VNAppInfo>& results);
    // Indexes the applications now, so that the first keystroke finds the index made.
    void prepareIndex(const std::vector<VNAppInfo>& apps);

    std::optional<SearchBackup> searchBackup;
    // The applications changed while searching: the grid put back on leaving is rebuilt at once, so
    // an application installed meanwhile is not missing from it (nor from the saved arrangement).
    bool appsChangedDuringSearch = false;

private:
    std::weak_ptr<VNOverlayView> view_;
    VNSearchCatalogue catalogue_;
};
