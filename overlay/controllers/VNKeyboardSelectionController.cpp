/*
 * Turns key events on the grid into a tile selection, an activation, or the start of a search.
 * handleSelectionKey gathers the tiles through currentSelectionItems: the open folder's page, or
 * else the grid's current page. It checks the stored index against them with validSelection, then
 * either activates the selected tile or moves the index with arrowTarget and puts the halo into
 * the tiles' container. The index and the folder it belongs to are always stored and cleared
 * together, and the clearSelection overloads drop them when the tiles change under them.
 * handleTypeToSearch focuses the top bar's search field, feeds it the key, and asks the host to
 * run the search when the text changed.
 */
#include "overlay/controllers/VNKeyboardSelectionController.h"

#include "overlay/views/VNAppIconView.h"
#include "overlay/folder/VNFolderIconView.h"
#include "overlay/model/VNGridModel.h"
#include "overlay/controllers/VNInteractionCoordinator.h"
#include "overlay/views/VNTopBarView.h"
#include "platform/base/Color.h"
#include "platform/base/Utf8.h"
#include "platform/ui/Layer.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

using platform::Event;
using platform::Rect;
namespace keycode = platform::keycode;

namespace {

// The C0 and C1 controls and DEL: what a key such as Backspace or Delete "types".
bool isControlScalar(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// True when at least one decoded scalar is not a control, so an empty string, or one holding only
// what Backspace or Delete produce, never starts a search.
bool typesText(const std::string& characters) {
    for (char32_t c : platform::utf8::decode(characters)) {
        if (!isControlScalar(c)) return true;
    }
    return false;
}

// The halo's frame in `container`: the tile with its name label, grown on every side.
Rect haloFrame(const VNIconView& tile, const platform::View& container) {
    // Other tile kinds add no label and keep only their bounds; both labels are unioned in the
    // tile's own coordinates before the single conversion below.
    Rect area = tile.bounds();
    if (const auto* app = dynamic_cast<const VNAppIconView*>(&tile)) {
        area = area.unionWith(app->textlabel()->frame());
    } else if (const auto* folder = dynamic_cast<const VNFolderIconView*>(&tile)) {
        area = area.unionWith(folder->textlabel->frame());
    }
    const double outset = VNKeyboardSelectionController::kHaloOutset;
    // A negative inset grows the area: with an outset of 10, a 100 by 120 area becomes 120 by 140,
    // then it is converted from the tile's coordinates into the container's.
    return container.convertRectFrom(area.insetBy(-outset, -outset), &tile);
}

}  // namespace

VNKeyboardSelectionController::VNKeyboardSelectionController(std::unique_ptr<VNKeyboardSelectionHost> host,
                                                             std::weak_ptr<VNGridModel> model)
    : host_(std::move(host)), model_(std::move(model)), selectionView_(std::make_shared<platform::View>()) {
    // The view is layer-backed so that the corner radius and translucent white apply; it stays
    // hidden until an arrow key first selects.
    selectionView_->setWantsLayer(true);
    selectionView_->setHidden(true);
    selectionView_->layer()->setCornerRadius(kHaloCornerRadius);
    selectionView_->layer()->setBackgroundColor(platform::Color::white(0, kHaloAlpha));
}

bool VNKeyboardSelectionController::isArrowKey(uint16_t keyCode) {
    // Relies on the four arrow key codes lying in one contiguous range from left to up.
    return keyCode >= keycode::kLeftArrow && keyCode <= keycode::kUpArrow;
}

bool VNKeyboardSelectionController::isActivationKey(uint16_t keyCode) {
    return keyCode == keycode::kReturn || keyCode == keycode::kKeypadEnter;
}

// Needs count > 0; with no items and no selection, left or up would give -1. With rows of 7 and 10
// items, up from 8 gives 1, down from 8 stays at 8 because 15 is past the end, and right from 9
// stays at 9.
int VNKeyboardSelectionController::arrowTarget(std::optional<int> selected, uint16_t keyCode, int count) {
    if (!selected) {
        return keyCode == keycode::kLeftArrow || keyCode == keycode::kUpArrow ? count - 1 : 0;
    }
    const int i = *selected;
    switch (keyCode) {
        case keycode::kLeftArrow: return i >= 1 ? i - 1 : i;
        case keycode::kRightArrow: return i < count - 1 ? i + 1 : i;
        case keycode::kDownArrow: return i + kRowLength < count ? i + kRowLength : i;
        case keycode::kUpArrow: return i - kRowLength >= 0 ? i - kRowLength : i;
        default: return i;
    }
}

// ---- what the keyboard works on

std::vector<std::shared_ptr<VNIconView>> VNKeyboardSelectionController::currentPageItems() const {
    // With the model gone, nothing is selectable.
    auto model = model_.lock();
    if (!model) return {};
    const auto range = model->pageRange(model->currentPage());
    if (range.empty()) return {};
    // The page range indexes the model's flat list of tiles, so this copies only the current
    // page's slice.
    return {model->contentViews().begin() + range.begin, model->contentViews().begin() + range.end};
}

VNKeyboardSelectionController::SelectionItems VNKeyboardSelectionController::currentSelectionItems() const {
    if (!model_.lock()) return {};
    // An open folder takes precedence: its current expanded page's apps, its pages container for
    // the halo, and the folder itself as the context the selection is checked against.
    if (auto folder = host_->expandedFolder()) {
        const auto members = folder->currentExpandedPageApps();
        return {{members.begin(), members.end()}, folder->expandedPagesContainer, folder};
    }
    // A folder still opening: the tiles behind it are fading away and its members are not yet
    // laid out, so nothing is there to select or open.
    if (host_->isFolderModeVisible()) return {};
    return {currentPageItems(), host_->pagesContainer(), nullptr};
}

std::optional<int> VNKeyboardSelectionController::validSelection(const VNFolderIconView* context, int count) const {
    if (!selectionIndex_) return std::nullopt;
    // The grid page's context is null and matches only a selection stored with an empty folder, so
    // a selection from another folder, or from the grid while a folder is open, is not used.
    if (selectionContextFolder_.lock().get() != context) return std::nullopt;
    const int index = *selectionIndex_;
    if (index < 0 || index >= count) return std::nullopt;
    return index;
}

bool VNKeyboardSelectionController::mayStartSearch() const {
    if (!model_.lock()) return false;
    if (host_->isFolderModeVisible() || host_->expandedFolder() || host_->isDragActive()) return false;
    return !host_->isTilePressed();
}

bool VNKeyboardSelectionController::isKeyboardBlocked() const {
    if (!model_.lock()) return true;
    if (host_->isSearchActive()) return true;
    // A field editor as first responder means some text is being edited, so the keys belong to it.
    if (const platform::Window* window = host_->window();
        window && dynamic_cast<const platform::FieldEditor*>(window->firstResponder())) {
        return true;
    }
    return host_->isDragActive();
}

// ---- arrows, Return and Enter

bool VNKeyboardSelectionController::handleSelectionKey(const Event& event) {
    if (isKeyboardBlocked()) return false;
    if (!isArrowKey(event.keyCode) && !isActivationKey(event.keyCode)) return false;
    const SelectionItems current = currentSelectionItems();
    const int count = static_cast<int>(current.items.size());
    // The key is still consumed when no tiles are shown, so an arrow never falls through to other
    // handlers.
    if (count == 0) return true;

    const std::optional<int> selected = validSelection(current.contextFolder.get(), count);
    if (isActivationKey(event.keyCode)) {
        // A selection left over from another folder or from tiles that went away selects nothing.
        if (selected) VNInteractionCoordinator::activate(*current.items[*selected]);
        return true;
    }
    // The index and its context are stored before the halo moves. The halo is placed into the
    // container before its frame is set, because haloFrame gives the frame in that container's
    // coordinates.
    const int index = arrowTarget(selected, event.keyCode, count);
    selectionIndex_ = index;
    selectionContextFolder_ = current.contextFolder;
    placeSelectionView(current.container);
    selectionView_->setFrame(haloFrame(*current.items[index], *current.container));
    selectionView_->setHidden(false);
    return true;
}

void VNKeyboardSelectionController::placeSelectionView(const std::shared_ptr<platform::View>& container) {
    if (!container) return;
    const auto& halo = selectionView_;
    // Already there means its place among the tiles is already right; only a change of container
    // reinserts it.
    if (halo->superview() == container.get()) return;
    halo->removeFromSuperview();
    // Inserting below the first tile in subview order puts it beneath every tile; with no tile in
    // the container it goes on top.
    for (const auto& subview : container->subviews()) {
        if (dynamic_cast<const VNIconView*>(subview.get())) {
            container->addSubview(halo, platform::WindowOrdering::Below, subview.get());
            return;
        }
    }
    container->addSubview(halo);
}

void VNKeyboardSelectionController::clearSelection() {
    selectionIndex_.reset();
    selectionContextFolder_.reset();
    selectionView_->setHidden(true);
    // Detaching the halo makes the next placeSelectionView insert it afresh in whatever container
    // is current.
    selectionView_->removeFromSuperview();
}

void VNKeyboardSelectionController::clearSelection(const VNFolderIconView* folder) {
    // A null folder never matches here, so a selection on the grid page is not cleared through
    // this overload.
    if (folder && selectionContextFolder_.lock().get() == folder) clearSelection();
}

void VNKeyboardSelectionController::clearSelectionIfStale() {
    if (!selectionIndex_) return;
    // The tiles are recomputed now: index 12 stored when the page shrank to 10 tiles, or a
    // selection from a folder that has since closed, is cleared.
    const SelectionItems current = currentSelectionItems();
    if (!validSelection(current.contextFolder.get(), static_cast<int>(current.items.size()))) clearSelection();
}

// ---- typing starts a search

bool VNKeyboardSelectionController::handleTypeToSearch(const Event& event) {
    // A key held with Control, Option, Command or Function is a shortcut and is left to others.
    if (event.modifierFlags & kShortcutModifiers) return false;
    // These keys are left to the selection handling and the window even when they carry
    // characters.
    if (isArrowKey(event.keyCode) || isActivationKey(event.keyCode) || event.keyCode == keycode::kTab ||
        event.keyCode == keycode::kEscape) {
        return false;
    }
    if (!typesText(event.characters)) return false;
    if (!mayStartSearch()) return false;
    platform::Window* window = host_->window();
    VNTopBarView* topBar = host_->topBar();
    if (!window || !topBar) return false;

    const auto& field = topBar->searchField;
    // The field is focused only when it is not already being edited, so a second typed key does
    // not refocus it.
    if (!field->currentEditor() || window->firstResponder() != field->currentEditor()) {
        window->makeFirstResponder(field.get());
        // Focusing selects the field's text; the key goes after what is there instead of over it.
        if (auto* editor = field->currentEditor()) editor->setString(std::string(editor->string()));
    }
    if (auto* editor = field->currentEditor()) {
        editor->interpretKeyEvents({event});
        // The editor reports its change to the top bar, which has run the search with this text.
        const std::string text = topBar->currentSearchText();
        // The host is asked only when the text differs from the last query the top bar polled.
        if (text != topBar->lastPolledSearchQuery) host_->searchTextDidChange(text);
        return true;
    }
    // Without an editor after focusing, the characters are appended to the field's value directly
    // and the search is run for the result.
    field->setStringValue(field->stringValue() + event.characters);
    window->makeFirstResponder(field.get());
    host_->searchTextDidChange(topBar->currentSearchText());
    return true;
}
