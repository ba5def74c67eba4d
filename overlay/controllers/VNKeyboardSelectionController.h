#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "overlay/model/VNDefine.h"
#include "platform/ui/Event.h"

class VNFolderIconView;
class VNGridModel;
class VNIconView;
class VNTopBarView;

namespace platform {
class View;
class Window;
}  // namespace platform

// What the keyboard selection asks of the grid it works on.
class VNKeyboardSelectionHost {
public:
    virtual ~VNKeyboardSelectionHost() = default;
    // The folder open over the grid, whose page the keys work on instead; null when none is.
    virtual std::shared_ptr<VNFolderIconView> expandedFolder() const = 0;
    // The view the grid's tiles lie in.
    virtual std::shared_ptr<platform::View> pagesContainer() const = 0;
    virtual bool isSearchActive() const = 0;
    // A folder is open, opening or closing.
    virtual bool isFolderModeVisible() const = 0;
    // The pages or a tile are being dragged.
    virtual bool isDragActive() const = 0;
    // A press rests on a tile.
    virtual bool isTilePressed() const = 0;
    // The window the grid is in, and its top bar with the search field; null when there is none.
    virtual platform::Window* window() const = 0;
    virtual VNTopBarView* topBar() const = 0;
    // Runs the search for the field's text.
    virtual void searchTextDidChange(const std::string& text) = 0;
};

// The grid from the keyboard: the arrow keys move a halo over the tiles of the page on screen (or
// of the open folder's page), Return or the keypad's Enter launches the selected application or
// opens the selected folder, and a printable key starts a search with what it types. Escape never
// comes here: the overlay window's key monitor takes it. The selection (the index, the folder it
// belongs to and the halo) is this controller's; it holds the grid model weakly and does nothing
// once it is gone.
class VNKeyboardSelectionController {
public:
    // The halo reaches this far past the tile and its name on every side.
    static constexpr double kHaloOutset = 10;
    static constexpr double kHaloCornerRadius = 24;
    static constexpr double kHaloAlpha = 0.28;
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

    VNKeyboardSelectionController(std::unique_ptr<VNKeyboardSelectionHost> host, std::weak_ptr<VNGridModel> model);

    // The index of the selected tile among the items the keys work on; nothing when none is selected.
    const std::optional<int>& selectionIndex() const { return selectionIndex_; }
    // The open folder the selection belongs to; expired for the grid page.
    const std::weak_ptr<VNFolderIconView>& selectionContextFolder() const { return selectionContextFolder_; }
    // The halo over the selected tile: hidden, and in no view until a key first selects.
    const std::shared_ptr<platform::View>& selectionView() const { return selectionView_; }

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

    friend class VNKeyboardSelectionTestAPI;

    std::unique_ptr<VNKeyboardSelectionHost> host_;
    std::weak_ptr<VNGridModel> model_;
    std::optional<int> selectionIndex_;
    std::weak_ptr<VNFolderIconView> selectionContextFolder_;
    const std::shared_ptr<platform::View> selectionView_;
};
