/*
 * Routes keys to the grid: handleSelectionKey moves or uses a halo selection, and
 * handleTypeToSearch sends typed text into the top bar's search field. currentSelectionItems
 * decides what the keys work on, either the open folder's current page of members inside its pages
 * container or the grid's current page inside the view's pagesContainer. The selection is stored
 * on the view as an index plus the folder it belongs to and is read only through validSelection,
 * so a changed context or a shrunken page reads as no selection rather than a bad index. Each
 * entry point locks the weak view or model first and does nothing once they are gone.
 */
#include "overlay/VNKeyboardSelectionController.h"

#include "overlay/VNAppIconView.h"
#include "overlay/VNDragController.h"
#include "overlay/VNFolderIconView.h"
#include "overlay/VNGridModel.h"
#include "overlay/VNInteractionCoordinator.h"
#include "overlay/VNOverlayView.h"
#include "overlay/VNPagingController.h"
#include "overlay/VNTopBarView.h"
#include "platform/base/Utf8.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

using platform::Event;
using platform::Rect;
namespace keycode = platform::keycode;

namespace {

// The C0 and C1 controls and DEL: what a key such as Backspace or Delete "types".
bool isControlScalar(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// True as soon as one decoded scalar is not a control. Backspace yields only a control and an
// empty string yields nothing, so both return false.
bool typesText(const std::string& characters) {
    for (char32_t c : platform::utf8::decode(characters)) {
        if (!isControlScalar(c)) return true;
    }
    return false;
}

// The halo's frame in `container`: the tile with its name label, grown on every side.
Rect haloFrame(const VNIconView& tile, const platform::View& container) {
    // The label lies outside the tile's bounds, so the halo is the union of both.
    Rect area = tile.bounds();
    if (const auto* app = dynamic_cast<const VNAppIconView*>(&tile)) {
        area = area.unionWith(app->textlabel->frame());
    } else if (const auto* folder = dynamic_cast<const VNFolderIconView*>(&tile)) {
        area = area.unionWith(folder->textlabel->frame());
    }
    const double outset = VNKeyboardSelectionController::kHaloOutset;
    // A negative inset grows every side: bounds 0,0,80,80 with a label at 0,80,80,20 give
    // 0,0,80,100, then -10,-10,100,120 with an outset of 10, converted into the container's
    // coordinates.
    return container.convertRectFrom(area.insetBy(-outset, -outset), &tile);
}

}  // namespace

VNKeyboardSelectionController::VNKeyboardSelectionController(std::weak_ptr<VNOverlayView> view,
                                                             std::weak_ptr<VNGridModel> model)
    : view_(std::move(view)), model_(std::move(model)) {}

bool VNKeyboardSelectionController::isArrowKey(uint16_t keyCode) {
    // Every code from kLeftArrow through kUpArrow counts as an arrow.
    return keyCode >= keycode::kLeftArrow && keyCode <= keycode::kUpArrow;
}

bool VNKeyboardSelectionController::isActivationKey(uint16_t keyCode) {
    return keyCode == keycode::kReturn || keyCode == keycode::kKeypadEnter;
}

// With rows of seven and 10 items, Down from 2 goes to 9 while Down from 5 stays at 5 because 12
// is past the end. Left from 0 and Right from the last item also stay put.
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
    auto model = model_.lock();
    if (!model) return {};
    const auto range = model->pageRange(model->currentPage());
    if (range.empty()) return {};
    // The model's tiles are in grid order, so the current page is the slice from range.begin to
    // range.end.
    return {model->contentViews().begin() + range.begin, model->contentViews().begin() + range.end};
}

VNKeyboardSelectionController::SelectionItems VNKeyboardSelectionController::currentSelectionItems() const {
    auto view = view_.lock();
    if (!view) return {};
    // While a folder is open, its members on its current page replace the grid page, and the
    // folder becomes the context.
    if (auto folder = view->expandedFolder()) {
        const auto members = folder->currentExpandedPageApps();
        return {{members.begin(), members.end()}, folder->expandedPagesContainer, folder};
    }
    return {currentPageItems(), view->pagesContainer, nullptr};
}

std::optional<int> VNKeyboardSelectionController::validSelection(const VNFolderIconView* context, int count) const {
    auto view = view_.lock();
    if (!view || !view->selectionIndex) return std::nullopt;
    // A null context stands for the grid page, so a selection made inside a folder is invalid on
    // the grid and the other way round.
    if (view->selectionContextFolder.lock().get() != context) return std::nullopt;
    const int index = *view->selectionIndex;
    if (index < 0 || index >= count) return std::nullopt;
    return index;
}

bool VNKeyboardSelectionController::isDragActive() const {
    auto view = view_.lock();
    if (!view) return false;
    const auto& paging = *view->pagingController;
    // A page dragged by mouse or trackpad, or a tile being dragged, each count.
    return paging.isMouseDraggingPage() || paging.isTrackpadDraggingPage() || view->isTileDragInProgress();
}

bool VNKeyboardSelectionController::mayStartSearch() const {
    auto view = view_.lock();
    if (!view) return false;
    if (view->isFolderModeVisible || view->expandedFolder() || isDragActive()) return false;
    // A tile held in the coordinator also blocks starting a search.
    return !(view->interactionCoordinator && view->interactionCoordinator->pressedIcon);
}

bool VNKeyboardSelectionController::isKeyboardBlocked() const {
    auto view = view_.lock();
    // A missing view counts as blocked, so nothing acts on the keys.
    if (!view) return true;
    if (view->isSearchActive) return true;
    // A field editor as first responder means some text field is being edited, and the keys belong
    // to it.
    if (const platform::Window* window = view->window();
        window && dynamic_cast<const platform::FieldEditor*>(window->firstResponder())) {
        return true;
    }
    return isDragActive();
}

// ---- arrows, Return and Enter

bool VNKeyboardSelectionController::handleSelectionKey(const Event& event) {
    auto view = view_.lock();
    if (!view || isKeyboardBlocked()) return false;
    if (!isArrowKey(event.keyCode) && !isActivationKey(event.keyCode)) return false;
    const SelectionItems current = currentSelectionItems();
    const int count = static_cast<int>(current.items.size());
    // An empty page still takes the key, so arrows do not fall through to anything else.
    if (count == 0) return true;

    const std::optional<int> selected = validSelection(current.contextFolder.get(), count);
    if (isActivationKey(event.keyCode)) {
        // A selection left over from another folder or from tiles that went away selects nothing.
        if (selected) VNInteractionCoordinator::activate(*current.items[*selected]);
        return true;
    }
    const int index = arrowTarget(selected, event.keyCode, count);
    // An arrow always stores both index and context, replacing a selection from another context.
    view->selectionIndex = index;
    view->selectionContextFolder = current.contextFolder;
    // The halo is moved into the container first because its frame is computed in that container's
    // coordinates.
    placeSelectionView(current.container);
    view->selectionView->setFrame(haloFrame(*current.items[index], *current.container));
    view->selectionView->setHidden(false);
    return true;
}

void VNKeyboardSelectionController::placeSelectionView(const std::shared_ptr<platform::View>& container) {
    auto view = view_.lock();
    if (!view || !container) return;
    const auto& halo = view->selectionView;
    // Already in place, it is neither removed nor reordered.
    if (halo->superview() == container.get()) return;
    halo->removeFromSuperview();
    // Inserting below the first tile in subview order keeps the halo behind the tiles; with no
    // tiles it goes on top.
    for (const auto& subview : container->subviews()) {
        if (dynamic_cast<const VNIconView*>(subview.get())) {
            container->addSubview(halo, platform::WindowOrdering::Below, subview.get());
            return;
        }
    }
    container->addSubview(halo);
}

void VNKeyboardSelectionController::clearSelection() {
    auto view = view_.lock();
    if (!view) return;
    view->selectionIndex.reset();
    view->selectionContextFolder.reset();
    view->selectionView->setHidden(true);
    // Detaching the halo as well as hiding it keeps it out of a folder container that may go away.
    view->selectionView->removeFromSuperview();
}

void VNKeyboardSelectionController::clearSelection(const VNFolderIconView* folder) {
    auto view = view_.lock();
    // Only a selection made inside this folder is cleared; a null folder clears nothing.
    if (view && folder && view->selectionContextFolder.lock().get() == folder) clearSelection();
}

void VNKeyboardSelectionController::clearSelectionIfStale() {
    auto view = view_.lock();
    if (!view || !view->selectionIndex) return;
    const SelectionItems current = currentSelectionItems();
    // The selection is checked against whatever is on screen now, so a folder closing or a page
    // shrinking clears it.
    if (!validSelection(current.contextFolder.get(), static_cast<int>(current.items.size()))) clearSelection();
}

// ---- typing starts a search

bool VNKeyboardSelectionController::handleTypeToSearch(const Event& event) {
    auto view = view_.lock();
    if (!view) return false;
    // Any shortcut modifier leaves the key to menus and shortcuts.
    if (event.modifierFlags & kShortcutModifiers) return false;
    // Navigation keys never start a search, even where they produce characters.
    if (isArrowKey(event.keyCode) || isActivationKey(event.keyCode) || event.keyCode == keycode::kTab ||
        event.keyCode == keycode::kEscape) {
        return false;
    }
    if (!typesText(event.characters)) return false;
    if (!mayStartSearch()) return false;
    platform::Window* window = view->window();
    if (!window) return false;

    const auto& field = view->topBarView->searchField;
    // The field is focused only when its editor is not already first responder, so text already
    // typed is kept.
    if (!field->currentEditor() || window->firstResponder() != field->currentEditor()) {
        window->makeFirstResponder(field.get());
        // Focusing selects the field's text; the key goes after what is there instead of over it.
        if (auto* editor = field->currentEditor()) editor->setString(std::string(editor->string()));
    }
    const auto& topBar = *view->topBarView;
    if (auto* editor = field->currentEditor()) {
        // The editor handles the key as typing would, including its characters and any input
        // method.
        editor->interpretKeyEvents({event});
        // The editor reports its change to the top bar, which has run the search with this text.
        const std::string text = topBar.currentSearchText();
        // The view is told only when the text differs from the query the top bar last ran, so the
        // same search is not started twice.
        if (text != topBar.lastPolledSearchQuery) view->searchTextDidChange(text);
        return true;
    }
    // Without an editor, the characters are appended directly and the field is focused afterwards.
    field->setStringValue(field->stringValue() + event.characters);
    window->makeFirstResponder(field.get());
    view->searchTextDidChange(topBar.currentSearchText());
    return true;
}
