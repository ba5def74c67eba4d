#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "catalogue/VNAppInfo.h"

#include "overlay/controllers/VNDragController.h"
#include "overlay/controllers/VNInteractionCoordinator.h"
#include "overlay/controllers/VNKeyboardSelectionController.h"
#include "overlay/controllers/VNSearchController.h"
#include "overlay/folder/VNFolderIconView.h"
#include "overlay/views/VNOverlayView.h"

class VNFolderIconView;

// A blank page as a drag held at the open folder's edge adds it.
class VNFolderIconViewTestAPI {
public:
    static void addBlankPage(VNFolderIconView& folder) { folder.pages_.addBlankPage(); }
};

// What tests set inside the keyboard selection that no key sets directly: a selection left over
// from tiles or a folder that changed since.
class VNKeyboardSelectionTestAPI {
public:
    static void setSelectionIndex(VNKeyboardSelectionController& selection, std::optional<int> index) {
        selection.selectionIndex_ = index;
    }
    static void setSelectionContextFolder(VNKeyboardSelectionController& selection,
                                          const std::shared_ptr<VNFolderIconView>& folder) {
        selection.selectionContextFolder_ = folder;
    }
};

// The search's state set without a query: the grid marked as showing results while it shows its own
// tiles, for what depends on that mark alone.
class VNSearchTestAPI {
public:
    static void setSearchActive(VNSearchController& search, bool active) { search.isSearchActive_ = active; }
};

// A press the coordinator forgets without its release, as if it had never been tracked.
class VNInteractionCoordinatorTestAPI {
public:
    static void forgetPress(VNInteractionCoordinator& coordinator) { coordinator.pressedIcon_.reset(); }
};

// The overlay view's controllers, its model and its rebuild gate, which the view keeps to itself, and
// the state tests set without a load from disk.
class VNOverlayViewTestAPI {
public:
    static const std::shared_ptr<VNGridModel>& gridModel(const VNOverlayView& view) { return view.gridModel; }
    static const std::shared_ptr<VNRebuildGate>& rebuildGate(const VNOverlayView& view) { return view.rebuildGate; }
    static const std::shared_ptr<VNPagingController>& pagingController(const VNOverlayView& view) {
        return view.pagingController;
    }
    static const std::shared_ptr<VNSearchController>& searchController(const VNOverlayView& view) {
        return view.searchController;
    }
    static const std::shared_ptr<VNDragController>& dragController(const VNOverlayView& view) {
        return view.dragController;
    }
    static const std::shared_ptr<VNFolderDropController>& folderDropController(const VNOverlayView& view) {
        return view.folderDropController;
    }
    static const std::shared_ptr<VNFolderController>& folderController(const VNOverlayView& view) {
        return view.folderController;
    }
    static const std::shared_ptr<VNKeyboardSelectionController>& keyboardSelectionController(
        const VNOverlayView& view) {
        return view.keyboardSelectionController;
    }
    static bool appsChangeWaitsForFolder(const VNOverlayView& view) { return view.appsChangeWaitsForFolder; }
    static void setAllAppsCache(VNOverlayView& view, std::vector<VNAppInfo> apps) { view.allAppsCache_ = std::move(apps); }
    static void setDidInitializeFolderContent(VNOverlayView& view, bool built) {
        view.didInitializeFolderContent_ = built;
    }
};

// The reorder step a drag has lined up, which no frame shows until its timer fires.
class VNDragControllerTestAPI {
public:
    static std::optional<int> reorderCandidate(const VNDragController& drag) { return drag.reorderCandidateIndex_; }
};
