/*
 * Opens and closes a folder on the overlay, with applyFolderExpanded as the entry point. Opening
 * fades the other tiles and the top bar out and starts a name editor. Closing commits the name,
 * fades everything back and saves unless a search is active. Every fade goes through one ease-out
 * helper. Completions recheck the overlay's isFolderModeVisible flag, so a folder closed mid-fade
 * leaves no tile or bar hidden. The editor and its target folder stay in the controller's two
 * public members between begin and commit.
 */
#include "overlay/VNFolderController.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "catalogue/VNLocalizedText.h"
#include "overlay/VNDragController.h"
#include "overlay/VNDragRules.h"
#include "overlay/VNFolderIconView.h"
#include "overlay/VNFolderNameTextField.h"
#include "overlay/VNOverlayView.h"
#include "overlay/VNTopBarView.h"
#include "platform/base/Weak.h"
#include "platform/ui/AnimationContext.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Window.h"

using platform::Rect;

namespace {

// The changes closure runs inside the animation group, so animator() calls in it take the shared
// duration and easing. The completion runs once the group ends.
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

// Prefers the text of the active field editor and falls back to the field's own value when no edit
// is in progress.
std::string editorText(const VNFolderNameTextField& editor) {
    if (auto* fieldEditor = editor.currentEditor()) {
        return fieldEditor->string();
    }
    return editor.stringValue();
}

}  // namespace

void VNFolderController::applyFolderExpanded(const std::shared_ptr<VNFolderIconView>& folder, bool expanded) {
    auto view = view_.lock();
    if (!view || !folder) {
        return;
    }
    // The flag is set before the fades start, because their completions read it to decide whether
    // to hide anything.
    view->isFolderModeVisible = expanded;
    fadeOtherIcons(expanded, folder.get());
    view->refreshPageIndicator();
    view->clearKeyboardSelection();
    if (expanded) {
        // The search field fades out with the top bar; the keys go to the grid, whose arrows then
        // select the folder's members.
        const auto& field = view->topBarView->searchField;
        // Moving first responder to the overlay ends any search editing before the bar fades.
        if (auto* window = view->window(); window && field->isEditing()) {
            window->makeFirstResponder(view.get());
        }
        setTopBarVisible(false);
        beginFolderNameEditing(folder);
        return;
    }
    // The name is committed before the save, so the saved folder carries the edited name.
    commitFolderNameEditing();
    setTopBarVisible(true);
    if (!view->isSearchActive()) {
        view->saveFromViews();
    }
    view->folderModeEnded();
}

void VNFolderController::fadeOtherIcons(bool expanded, const VNFolderIconView* except) {
    auto view = view_.lock();
    if (!view) {
        return;
    }
    // A tile lifted for a drag is left alone; one settling after its drop (still on the overlay,
    // about to return to the pages) fades with the others. Only the tiles of the pages on screen
    // fade: those of the other pages take their end state at once.
    auto dragged = view->dragController->activeDraggedIcon.lock();
    // The tiles on screen come back as an optional set. When it is empty of value, every eligible
    // tile is animated.
    const auto onScreen = view->pageTilesOnScreen();
    std::unordered_set<const platform::View*> shown;
    if (onScreen) {
        for (const auto& tile : *onScreen) shown.insert(tile.get());
    }
    std::vector<std::shared_ptr<VNIconView>> tiles;
    for (const auto& tile : view->contentViews) {
        const platform::View* parent = tile->superview();
        const bool settling = parent == view.get() && tile != dragged;
        // Only tiles in the pages container, or settling on the overlay, take part. The folder
        // itself is always skipped.
        if (tile.get() == except || (parent != view->pagesContainer.get() && !settling)) continue;
        if (settling || !onScreen || shown.contains(tile.get())) {
            tiles.push_back(tile);
        } else {
            // Off screen: faded out (and hidden) or back at once.
            if (const auto& layer = tile->layer()) layer->removeAnimation("opacity");
            // Removing the pending opacity animation first stops an earlier fade from overriding
            // this immediate value.
            tile->setAlpha(expanded ? 0 : 1);
            tile->setHidden(expanded);
        }
    }
    if (expanded) {
        for (const auto& tile : tiles) {
            tile->setHidden(false);
        }
        // Weak references let the completion skip tiles destroyed during the fade.
        std::vector<std::weak_ptr<VNIconView>> faded(tiles.begin(), tiles.end());
        fade([tiles] { for (const auto& tile : tiles) tile->animator().setAlpha(0); },
             platform::weakly(view_, [faded](VNOverlayView& self) {
                 // A folder closed within the fade shows the grid again; its tiles stay visible.
                 if (!self.isFolderModeVisible) {
                     return;
                 }
                 for (const auto& entry : faded) {
                     if (auto tile = entry.lock()) {
                         tile->setHidden(true);
                     }
                 }
             }));
    } else {
        for (const auto& tile : tiles) {
            tile->setHidden(false);
            // Tiles start from alpha 0 even if they were visible, so all of them fade in together.
            tile->setAlpha(0);
        }
        fade([tiles] { for (const auto& tile : tiles) tile->animator().setAlpha(1); }, [] {});
    }
    view->refreshPageIndicator();
}

void VNFolderController::setTopBarVisible(bool visible) {
    auto view = view_.lock();
    if (!view) {
        return;
    }
    auto bar = view->topBarView;
    // Showing starts from a hidden, transparent bar. Hiding only sets hidden after the fade, and
    // only if a folder is still open.
    if (visible) {
        bar->setHidden(false);
        bar->setAlpha(0);
    }
    fade([bar, visible] { bar->animator().setAlpha(visible ? 1 : 0); },
         platform::weakly(view_, [visible](VNOverlayView& self) {
             if (!visible && self.isFolderModeVisible) {
                 self.topBarView->setHidden(true);
             }
         }));
}

void VNFolderController::beginFolderNameEditing(const std::shared_ptr<VNFolderIconView>& folder) {
    auto view = view_.lock();
    if (!view || !folder) {
        return;
    }
    // Any previous editor is committed first, so at most one editor exists at a time.
    commitFolderNameEditing();
    // The open folder's frame is converted to overlay coordinates. The field is centred on its
    // midX and sits kEditorGap past its maxY edge, capped at kMaximumShownWidth.
    Rect box = view->convertRectFrom(folder->expandedFrame(), view->pagesContainer.get());
    auto editor = VNFolderNameTextField::create(folder->folderName);
    editor->sizeToFit();
    platform::Size fitting = editor->fittingSize();
    double width = std::min(fitting.width, VNFolderNameTextField::kMaximumShownWidth);
    editor->setFrame({box.midX() - width / 2, box.maxY() + kEditorGap, width, fitting.height});
    // Beginning an edit and each text change re-lay out the field. The end of an edit commits it,
    // with the overlay held weakly.
    auto relayout = [](VNOverlayView& self, platform::TextField&) { self.folderController->layoutFolderNameEditor(); };
    editor->onEditingBegan = platform::weakly(view_, relayout);
    editor->onTextChanged = platform::weakly(view_, relayout);
    editor->onEditingEnded = platform::weakly(
        view_, [](VNOverlayView& self, platform::TextField&) { self.folderController->commitFolderNameEditing(); });
    view->addSubview(editor, platform::WindowOrdering::Above, view->pagesContainer.get());
    // A tile dragged on the overlay itself stays above the editor.
    if (auto dragged = view->dragController->activeDraggedIcon.lock(); dragged && dragged->superview() == view.get()) {
        // Re-adding the dragged tile moves it above the newly added editor.
        view->addSubview(dragged);
    }
    folderNameEditor = editor;
    folderNameEditorTarget = folder;
    fade([editor] { editor->animator().setAlpha(1); }, [] {});
}

void VNFolderController::layoutFolderNameEditor() {
    auto view = view_.lock();
    if (!view || !folderNameEditor) {
        return;
    }
    auto target = folderNameEditorTarget.lock();
    Rect box = target ? view->convertRectFrom(target->expandedFrame(), view->pagesContainer.get()) : Rect{};
    // While typing, the width is at least 0.6 of the folder's width (capped at kMaximumShownWidth)
    // but may grow past the cap to fit the text. A 500-wide folder gives a minimum of min(300,
    // cap). A lost target gives an empty box, so the minimum is 0.
    double minimum = std::min(kTypingMinimumWidthFraction * box.width(), VNFolderNameTextField::kMaximumShownWidth);
    folderNameEditor->sizeToFit();
    platform::Size fitting = folderNameEditor->fittingSize();
    double width = std::max(fitting.width, minimum);
    folderNameEditor->setFrame({box.midX() - width / 2, box.maxY() + kEditorGap, width, fitting.height});
}

void VNFolderController::applyEditorText() {
    auto target = folderNameEditorTarget.lock();
    if (!folderNameEditor || !target) {
        return;
    }
    // No-op without an editor or a live target.
    target->setFolderName(VNFolderRules::committedFolderName(editorText(*folderNameEditor), untitledFolderName()));
}

void VNFolderController::commitFolderNameEditing() {
    auto view = view_.lock();
    if (!view || !folderNameEditor) {
        return;
    }
    auto editor = folderNameEditor;
    if (auto target = folderNameEditorTarget.lock()) {
        std::string name = VNFolderRules::committedFolderName(editorText(*editor), untitledFolderName());
        target->setFolderName(name);
        Rect box = view->convertRectFrom(target->expandedFrame(), view->pagesContainer.get());
        // The committed name, such as the untitled name for blank input, is written back into the
        // field and resized, so the fading field shows what was applied.
        editor->setStringValue(name);
        editor->sizeToFit();
        platform::Size fitting = editor->fittingSize();
        double width = std::min(fitting.width, VNFolderNameTextField::kMaximumShownWidth);
        editor->setFrame({box.midX() - width / 2, box.maxY() + kEditorGap, width, fitting.height});
    }
    // Cleared first: ending the edit below reports back here, and must find nothing left to commit.
    folderNameEditor.reset();
    folderNameEditorTarget.reset();
    // Resigning by making the overlay first responder ends the edit, which calls back into this
    // method and finds nothing to commit.
    if (auto* window = editor->window(); window && editor->isEditing()) {
        window->makeFirstResponder(view.get());
    }
    // The field is removed only after its fade-out, and only if it still exists then.
    fade([editor] { editor->animator().setAlpha(0); },
         platform::weakly(editor, [](VNFolderNameTextField& shown) { shown.removeFromSuperview(); }));
}
