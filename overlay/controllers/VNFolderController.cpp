/*
 * Drives folder mode over the grid, with applyFolderExpanded as its entry point. Opening fades the
 * other tiles and the top bar out and puts a name editor near the open folder. Closing commits the
 * typed name, fades the bar back and saves unless a search is active, then tells the host. The
 * fade completions read isFolderModeVisible_, so a folder closed or reopened during a fade decides
 * what stays hidden. The editor and the weak folder it names live in two fields, which
 * commitFolderNameEditing clears before it ends the edit.
 */
#include "overlay/controllers/VNFolderController.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "catalogue/VNLocalizedText.h"
#include "overlay/model/VNDragRules.h"
#include "overlay/folder/VNFolderIconView.h"
#include "overlay/folder/VNFolderNameTextField.h"
#include "overlay/model/VNGridModel.h"
#include "overlay/views/VNTopBarView.h"
#include "platform/base/Weak.h"
#include "platform/ui/AnimationContext.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Window.h"

using platform::Rect;

namespace {

// Every folder-mode fade uses kFadeDuration (0.22 s) with ease-out, and the completion runs when
// the group ends.
template <typename Changes, typename Completion>
void fade(Changes changes, Completion completion) {
    platform::AnimationContext::runAnimationGroup(
        [changes](platform::AnimationContext& context) {
            context.setDuration(VNFolderController::kFadeDuration);
            context.setTimingFunction(platform::TimingFunction::easeOut());
            changes();
        },
        completion);
}

// While a field editor is attached it holds the live typed text, so a name typed but not yet ended
// is read from there.
std::string editorText(const VNFolderNameTextField& editor) {
    if (auto* fieldEditor = editor.currentEditor()) {
        return fieldEditor->string();
    }
    return editor.stringValue();
}

}  // namespace

VNFolderController::VNFolderController(std::unique_ptr<VNFolderModeHost> host, std::weak_ptr<VNGridModel> model)
    : host_(std::move(host)), model_(std::move(model)) {}

void VNFolderController::applyFolderExpanded(const std::shared_ptr<VNFolderIconView>& folder, bool expanded) {
    platform::View* view = host_->surface();
    if (!view || !folder) {
        return;
    }
    // Set before any fade is started, because the fade completions read it to decide whether to
    // hide tiles and the bar.
    isFolderModeVisible_ = expanded;
    fadeOtherIcons(expanded, folder.get());
    host_->refreshPageIndicator();
    host_->clearKeyboardSelection();
    if (expanded) {
        // The search field fades out with the top bar; the keys go to the grid, whose arrows then
        // select the folder's members.
        VNTopBarView* bar = host_->topBar();
        // The keys are taken back from the search field only while it is editing; otherwise the
        // first responder is left as it is.
        if (auto* window = view->window(); window && bar && bar->searchField->isEditing()) {
            window->makeFirstResponder(view);
        }
        setTopBarVisible(false);
        beginFolderNameEditing(folder);
        return;
    }
    // The name is committed before the save below, so the grid is written with the new folder
    // name.
    commitFolderNameEditing();
    setTopBarVisible(true);
    if (!host_->isSearchActive()) {
        host_->saveFromViews();
    }
    host_->folderModeEnded();
}

// Sorts the grid's tiles into those that fade and those set at once. The open folder (`except`) is
// skipped, and so is any tile not on the pages container unless it is settling. For example, a
// tile on a page beside the screen is hidden with alpha 0 at once on opening, while a tile on the
// visible page animates to alpha 0 and is hidden only when the fade ends.
void VNFolderController::fadeOtherIcons(bool expanded, const VNFolderIconView* except) {
    platform::View* view = host_->surface();
    auto model = model_.lock();
    auto pages = host_->pagesContainer();
    if (!view || !model || !pages) {
        return;
    }
    // A tile lifted for a drag is left alone; one settling after its drop (still on the overlay,
    // about to return to the pages) fades with the others. Only the tiles of the pages on screen
    // fade: those of the other pages take their end state at once.
    auto dragged = host_->draggedTile();
    const auto onScreen = host_->pageTilesOnScreen();
    std::unordered_set<const platform::View*> shown;
    if (onScreen) {
        for (const auto& tile : *onScreen) shown.insert(tile.get());
    }
    std::vector<std::shared_ptr<VNIconView>> tiles;
    for (const auto& tile : model->contentViews()) {
        const platform::View* parent = tile->superview();
        // A tile on the overlay that is not the one being dragged counts as settling after its
        // drop.
        const bool settling = parent == view && tile != dragged;
        if (tile.get() == except || (parent != pages.get() && !settling)) continue;
        // When the host cannot tell which tiles are on screen (nullopt), every page tile fades.
        if (settling || !onScreen || shown.contains(tile.get())) {
            tiles.push_back(tile);
        } else {
            // Off screen: faded out (and hidden) or back at once.
            if (const auto& layer = tile->layer()) layer->removeAnimation("opacity");
            tile->setAlpha(expanded ? 0 : 1);
            tile->setHidden(expanded);
        }
    }
    if (expanded) {
        // Unhidden first, since a tile hidden by an earlier off-screen step would not be seen to
        // fade.
        for (const auto& tile : tiles) {
            tile->setHidden(false);
        }
        // Weak copies keep the completion from holding tiles that leave the grid during the fade.
        std::vector<std::weak_ptr<VNIconView>> faded(tiles.begin(), tiles.end());
        fade([tiles] { for (const auto& tile : tiles) tile->animator().setAlpha(0); },
             platform::weakly(weak_from_this(), [faded](VNFolderController& self) {
                 // A folder closed within the fade shows the grid again; its tiles stay visible.
                 if (!self.isFolderModeVisible_ || !self.host_->surface()) {
                     return;
                 }
                 for (const auto& entry : faded) {
                     if (auto tile = entry.lock()) {
                         tile->setHidden(true);
                     }
                 }
             }));
    } else {
        // On closing each tile is made visible at alpha 0, so the fade always runs from 0 to 1,
        // even for tiles that were hidden.
        for (const auto& tile : tiles) {
            tile->setHidden(false);
            tile->setAlpha(0);
        }
        fade([tiles] { for (const auto& tile : tiles) tile->animator().setAlpha(1); }, [] {});
    }
    host_->refreshPageIndicator();
}

// Showing unhides the bar at alpha 0 and fades it to 1. Hiding fades it to 0 and sets it hidden
// only if folder mode is still visible when the fade ends, so a folder closed meanwhile leaves the
// bar shown.
void VNFolderController::setTopBarVisible(bool visible) {
    VNTopBarView* bar = host_->topBar();
    if (!host_->surface() || !bar) {
        return;
    }
    if (visible) {
        bar->setHidden(false);
        bar->setAlpha(0);
    }
    fade([bar, visible] { bar->animator().setAlpha(visible ? 1 : 0); },
         platform::weakly(weak_from_this(), [visible](VNFolderController& self) {
             VNTopBarView* shown = self.host_->topBar();
             if (!visible && self.isFolderModeVisible_ && shown) {
                 shown->setHidden(true);
             }
         }));
}

// Any editor already shown is committed first, so only one editor exists at a time. The field is
// centred on the expanded folder's midX, kEditorGap beyond its maxY. Its width is the fitting
// width capped at kMaximumShownWidth.
void VNFolderController::beginFolderNameEditing(const std::shared_ptr<VNFolderIconView>& folder) {
    platform::View* view = host_->surface();
    auto pages = host_->pagesContainer();
    if (!view || !pages || !folder) {
        return;
    }
    commitFolderNameEditing();
    Rect box = view->convertRectFrom(folder->expandedFrame(), pages.get());
    auto editor = VNFolderNameTextField::create(folder->folderName);
    editor->sizeToFit();
    platform::Size fitting = editor->fittingSize();
    double width = std::min(fitting.width, VNFolderNameTextField::kMaximumShownWidth);
    editor->setFrame({box.midX() - width / 2, box.maxY() + kEditorGap, width, fitting.height});
    const auto weakSelf = weak_from_this();
    // Both edit start and each text change relayout the field, so it widens to the typing minimum
    // as soon as editing begins.
    auto relayout = [](VNFolderController& self, platform::TextField&) { self.layoutFolderNameEditor(); };
    editor->onEditingBegan = platform::weakly(weakSelf, relayout);
    editor->onTextChanged = platform::weakly(weakSelf, relayout);
    // Ending the edit in any way commits the name, which is the same path a folder close takes.
    editor->onEditingEnded = platform::weakly(
        weakSelf, [](VNFolderController& self, platform::TextField&) { self.commitFolderNameEditing(); });
    view->addSubview(editor, platform::WindowOrdering::Above, pages.get());
    // A tile dragged on the overlay itself stays above the editor.
    if (auto dragged = host_->draggedTile(); dragged && dragged->superview() == view) {
        // Adding the dragged tile again puts it last among the overlay's subviews, above the
        // editor that was just inserted.
        view->addSubview(dragged);
    }
    folderNameEditor_ = editor;
    folderNameEditorTarget_ = folder;
    fade([editor] { editor->animator().setAlpha(1); }, [] {});
}

// While typing the width is max(fitting, min(0.6 × folder width, kMaximumShownWidth)), with no
// upper cap on the fitting width. For example, with a 500-wide folder and a maximum of at least
// 300, the minimum is 300, so a field fitting 120 is laid out 300 wide. If the folder is gone the
// box is empty: the minimum is 0 and the field sits at the origin.
void VNFolderController::layoutFolderNameEditor() {
    platform::View* view = host_->surface();
    auto pages = host_->pagesContainer();
    if (!view || !pages || !folderNameEditor_) {
        return;
    }
    auto target = folderNameEditorTarget_.lock();
    Rect box = target ? view->convertRectFrom(target->expandedFrame(), pages.get()) : Rect{};
    double minimum = std::min(kTypingMinimumWidthFraction * box.width(), VNFolderNameTextField::kMaximumShownWidth);
    folderNameEditor_->sizeToFit();
    platform::Size fitting = folderNameEditor_->fittingSize();
    double width = std::max(fitting.width, minimum);
    folderNameEditor_->setFrame({box.midX() - width / 2, box.maxY() + kEditorGap, width, fitting.height});
}

// Uses the same fallback to the untitled name as a commit, but leaves the editor and its target in
// place.
void VNFolderController::applyEditorText() {
    auto target = folderNameEditorTarget_.lock();
    if (!folderNameEditor_ || !target) {
        return;
    }
    target->setFolderName(VNFolderRules::committedFolderName(editorText(*folderNameEditor_), untitledFolderName()));
}

// The final name, with the untitled fallback applied, goes to the folder and back into the field,
// and the field is refitted to it under the width cap. It then fades out and is removed from its
// superview when the fade ends.
void VNFolderController::commitFolderNameEditing() {
    platform::View* view = host_->surface();
    auto pages = host_->pagesContainer();
    if (!view || !pages || !folderNameEditor_) {
        return;
    }
    // The local reference keeps the field alive for the fade after the members below are cleared.
    auto editor = folderNameEditor_;
    if (auto target = folderNameEditorTarget_.lock()) {
        std::string name = VNFolderRules::committedFolderName(editorText(*editor), untitledFolderName());
        target->setFolderName(name);
        Rect box = view->convertRectFrom(target->expandedFrame(), pages.get());
        editor->setStringValue(name);
        editor->sizeToFit();
        platform::Size fitting = editor->fittingSize();
        double width = std::min(fitting.width, VNFolderNameTextField::kMaximumShownWidth);
        editor->setFrame({box.midX() - width / 2, box.maxY() + kEditorGap, width, fitting.height});
    }
    // Cleared first: ending the edit below reports back here, and must find nothing left to commit.
    folderNameEditor_.reset();
    folderNameEditorTarget_.reset();
    // Taking first responder back ends the edit, which calls onEditingEnded and so this method
    // again; that call returns at once because folderNameEditor_ is already null.
    if (auto* window = editor->window(); window && editor->isEditing()) {
        window->makeFirstResponder(view);
    }
    fade([editor] { editor->animator().setAlpha(0); },
         platform::weakly(editor, [](VNFolderNameTextField& shown) { shown.removeFromSuperview(); }));
}
