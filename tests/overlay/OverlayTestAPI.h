#pragma once

#include <memory>
#include <optional>

#include "overlay/controllers/VNInteractionCoordinator.h"
#include "overlay/controllers/VNKeyboardSelectionController.h"
#include "overlay/controllers/VNSearchController.h"

class VNFolderIconView;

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
