#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "overlay/VNDefine.h"
#include "platform/ui/Event.h"

class VNFolderIconView;
class VNGridModel;
class VNIconView;
class VNOverlayView;

namespace platform {
class View;
}

// The grid from the keyboard: the arrow keys move a halo over the tiles of the page on screen (or
// of the open folder's page), Return or the keypad's Enter launches the selected application or
// opens the selected folder, and a printable key starts a search with what it types. Escape never
// comes here: the overlay window's key monitor takes it. The selection itself (`selectionIndex`,
// `selectionContextFolder`, `selectionView`) is the view's; this controller holds the view and the
// grid model weakly and does nothing once they are gone.
class VNKeyboardSelectionController {
public:
    // The halo reaches this far past the tile and its name on every side.
    static constexpr double kHaloOutset = 10;
    // Up and down move a whole row.
    static constexpr int kRowLength = kGridColumns;
    // Control, Option, Command and Function: a key held with any of them is a shortcut, not text.
    static constexpr uint64_t kShortcutModifiers = platform::modifier::kControl | platform::modifier::kOption |
                                                   platform::modifier::kCommand | platform::modifier::kFunction;

    // The tiles the keyboard works on, the view they lie in and the open folder they belong to
    // (null for the grid page).
    struct SelectionItems {
        std::vector<std::shared_ptr<VNIconView>> items;
        std::shared_ptr<platform::View> container;
        std::shared_ptr<VNFolderIconView> contextFolder;
    };

    VNKeyboardSelectionController(std::weak_ptr<VNOverlayView> view, std::weak_ptr<VNGridModel> model);

    // True when the key was an arrow, Return or keypad Enter and the grid took it.
    bool handleSelectionKey(const platform::Event& event);
    // True when the key typed text that went into the search field and started the search.
    bool handleTypeToSearch(const platform::Event& event);

    SelectionItems currentSelectionItems() const;
    std::vector<std::shared_ptr<VNIconView>> currentPageItems() const;
    // Puts the halo into `container`, below all of its tiles.
    void placeSelectionView(const std::shared_ptr<platform::View>& container);
    void clearSelection();
    // Clears the selection when it belongs to `folder` (its page or page count changed).
    void clearSelection(const VNFolderIconView* folder);
    // Clears a selection that no longer names a tile shown in its context.
    void clearSelectionIfStale();

    // The index an arrow key selects among `count` items in rows of seven, without wrapping or
    // leaving the page. `selected` is the valid selection, or nothing: then left and up take the
    // last item and right and down the first.
    static int arrowTarget(std::optional<int> selected, uint16_t keyCode, int count);
    static bool isArrowKey(uint16_t keyCode);
    static bool isActivationKey(uint16_t keyCode);

    // Whether typed text may start a search: the search replaces the grid's tiles, so not under a
    // folder that is open or opening, nor under a tile that is held or dragged, nor while the pages
    // are dragged.
    bool mayStartSearch() const;

private:
    // The stored index when it belongs to `context` and lies inside the `count` items shown; an index
    // left past the end by tiles that went away counts as no selection.
    std::optional<int> validSelection(const VNFolderIconView* context, int count) const;
    // Keys leave the grid alone while a text is edited, a search runs or something is being dragged.
    bool isKeyboardBlocked() const;
    bool isDragActive() const;

    std::weak_ptr<VNOverlayView> view_;
    std::weak_ptr<VNGridModel> model_;
};
