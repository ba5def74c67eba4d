#include "overlay/controllers/VNDragController.h"

#include <algorithm>

#include "overlay/views/VNAppIconView.h"
#include "overlay/model/VNDefine.h"
#include "overlay/model/VNDragRules.h"
#include "overlay/controllers/VNFlight.h"
#include "overlay/controllers/VNFolderDropController.h"
#include "overlay/folder/VNFolderIconView.h"
#include "overlay/folder/VNFolderReorderController.h"
#include "overlay/model/VNGridGeometry.h"
#include "overlay/views/VNOverlayView.h"
#include "overlay/controllers/VNRebuildGate.h"
#include "platform/base/Weak.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/AnimationContext.h"

using platform::Point;
using platform::Rect;

namespace {

Point centreOf(const Rect& rect) { return {rect.midX(), rect.midY()}; }

void saveUnlessSearching(VNOverlayView& view) {
    if (!view.isSearchActive()) {
        view.saveFromViews();
    }
}

std::optional<int> indexByIdentity(const VNOverlayView& view, const VNIconView* tile) {
    const auto& tiles = view.contentViews;
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        if (tiles[i].get() == tile) {
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

}  // namespace

void VNDragController::finishDragState() {
    // A reorder the last move asked for dies with the drag: after a drop into a folder it would move
    // whatever tile now stands at the dragged tile's old place.
    cancelReorderCandidate();
    draggingIconParent.reset();
    draggingGrabOffset = {};
    draggingFolderAppIcon.reset();
    activeDraggedIcon.reset();
    gate_->runDeferredWorkSoon();
}

// ---- drag start

void VNDragController::beginIconDrag(const std::shared_ptr<VNIconView>& tile, Point point) {
    auto view = view_.lock();
    if (!view || !tile || !tile->superview()) {
        return;
    }
    ++dragGeneration_;
    activeDraggedIcon = tile;
    hasTransitionedFromFolderDrag = false;

    auto app = std::dynamic_pointer_cast<VNAppIconView>(tile);
    auto folder = view->expandedFolder();
    if (app && folder && folder->containsApp(app.get())) {
        // A member of the open folder: the folder runs the reorder among its members.
        draggingFolderAppIcon = app;
        folder->reapplyClipping();
        draggingIconParent = tile->superview()->shared_from_this();
        Point inParent = draggingIconParent->convertPointFrom(point, view.get());
        draggingGrabOffset = {inParent.x - tile->frame().minX(), inParent.y - tile->frame().minY()};
        folder->beginFolderReorder(app);
        return;
    }

    draggingFolderAppIcon.reset();
    Rect floating = view->convertRectFrom(tile->frame(), tile->superview());
    tile->removeFromSuperview();
    view->addSubview(tile);
    tile->setFrame(floating);
    draggingIconParent = view;
    draggingGrabOffset = {point.x - floating.minX(), point.y - floating.minY()};
    if (auto index = indexByIdentity(*view, tile.get())) {
        reorderSourceIndex = *index;
        isReorderActive = true;
    }
}

// ---- drag move

void VNDragController::updateIconDrag(const std::shared_ptr<VNIconView>& tile, Point point) {
    auto view = view_.lock();
    if (!view || !tile) {
        return;
    }
    platform::View* parent = draggingIconParent ? draggingIconParent.get() : tile->superview();
    if (!parent) {
        return;
    }
    Point inParent = parent->convertPointFrom(point, view.get());
    tile->setFrameOrigin({inParent.x - draggingGrabOffset.x, inParent.y - draggingGrabOffset.y});

    auto app = std::dynamic_pointer_cast<VNAppIconView>(tile);
    auto drop = view->folderDropController;
    if (app && draggingFolderAppIcon.lock() == app) {
        auto folder = openFolderHolding(*app);
        if (!folder) {
            return;
        }
        Point centre = folder->convertPointFrom(
            view->convertPointFrom(centreOf(tile->bounds()), tile.get()), view.get());
        if (!folder->bounds().contains(centre)) {
            folder->reorder().stopTimers();
            if (!hasTransitionedFromFolderDrag) {
                drop->moveDraggedAppOutOfFolder(app, point);
                hasTransitionedFromFolderDrag = true;
            }
            return;
        }
        folder->updateFolderEdgeSwitch(folder->convertPointFrom(point, view.get()).x);
        folder->updateFolderReorderCandidate(centre);
        return;
    }

    auto open = view->expandedFolder();
    if (app && !draggingFolderAppIcon.lock() && open && open != drop->pendingDissolveFolder.lock()) {
        Point centre = open->convertPointFrom(centreOf(tile->frame()), tile->superview());
        if (open->bounds().contains(centre)) {
            drop->moveDraggedIconIntoFolder(app, open, point);
            return;
        }
    }

    updateEdgeSwitch(point.x);
    if (!isReorderActive) {
        drop->cancelFolderHover();
        return;
    }
    if (!app || open || drop->dragTargetFolder.lock()) {
        drop->cancelFolderHover();
        updateReorderCandidate(tile, point);
        return;
    }
    if (drop->updateFolderHover(app, point)) {
        // Resting on another tile: no reorder step may fire under it.
        reorderTimer.reset();
        reorderCandidateIndex.reset();
        return;
    }
    updateReorderCandidate(tile, point);
}

// ---- edge page switching

double VNDragController::edgeSpan() const {
    auto view = view_.lock();
    return view ? view->bounds().width() : 0;
}

int VNDragController::currentPage() const {
    auto view = view_.lock();
    return view ? view->currentPage : 0;
}

int VNDragController::pageCount() const {
    auto view = view_.lock();
    return view ? view->totalPages : 0;
}

void VNDragController::addBlankPage() {
    auto view = view_.lock();
    if (!view) {
        return;
    }
    temporaryBlankPageCreated = true;
    view->gridModel->addBlankPage();
    view->pagesContainer->layer()->removeAllAnimations();
    double width = view->bounds().width();
    view->pagesContainer->setFrame(
        {view->scrollOffsetX(), 0, width * std::max(view->totalPages, 1), view->bounds().height()});
    view->refreshPageIndicator();
}

void VNDragController::turnToPage(int page) {
    if (auto view = view_.lock()) {
        view->scrollToPage(page);
    }
}

// ---- reordering

std::optional<int> VNDragController::currentReorderSourceIndex() const {
    auto view = view_.lock();
    if (!view || !reorderSourceIndex) {
        return std::nullopt;
    }
    const auto& tiles = view->contentViews;
    int index = *reorderSourceIndex;
    auto dragged = activeDraggedIcon.lock();
    if (index >= 0 && index < static_cast<int>(tiles.size()) && (!dragged || tiles[index] == dragged)) {
        return index;
    }
    // The list changed under the drag: the tile is found by identity, never by a stale index.
    return dragged ? indexByIdentity(*view, dragged.get()) : std::nullopt;
}

void VNDragController::cancelReorderCandidate() {
    reorderTimer.reset();
    reorderCandidateIndex.reset();
    reorderKeepBoundaryAsPageStart = false;
}

void VNDragController::updateReorderCandidate(const std::shared_ptr<VNIconView>& tile, Point point) {
    auto view = view_.lock();
    auto source = currentReorderSourceIndex();
    if (!view || !tile || !source) {
        return;
    }
    const double width = view->bounds().width();
    if (point.x <= VNDragRules::kEdgeZoneWidth || point.x >= width - VNDragRules::kEdgeZoneWidth) {
        cancelReorderCandidate();
        return;
    }
    const platform::View* container = view->pagesContainer.get();
    Point centre = container->convertPointFrom(centreOf(tile->frame()), tile->superview());
    std::vector<std::optional<Rect>> frames;
    frames.reserve(view->contentViews.size());
    for (const auto& candidate : view->contentViews) {
        if (candidate->superview() == container) {
            frames.emplace_back(candidate->frame());
        } else {
            frames.emplace_back();
        }
    }
    auto target = VNDragRules::reorderTarget(*source, centre, frames, view->pageBreakStarts);
    if (!target) {
        cancelReorderCandidate();
        return;
    }
    if (reorderCandidateIndex == target->index) {
        reorderKeepBoundaryAsPageStart = target->keepBoundaryAsPageStart;
        return;
    }
    reorderCandidateIndex = target->index;
    reorderKeepBoundaryAsPageStart = target->keepBoundaryAsPageStart;
    reorderTimer = platform::Timer::scheduledOneShot(
        VNDragRules::kReorderDelay,
        platform::weakly(view_, [](VNOverlayView& view) { view.dragController->performPendingReorder(); }),
        platform::TimerMode::Common);
}

void VNDragController::performPendingReorder() {
    auto view = view_.lock();
    auto source = currentReorderSourceIndex();
    if (!view || !source || !reorderCandidateIndex || *source == *reorderCandidateIndex) {
        return;
    }
    auto moved = view->contentViews[*source];
    const int target = view->gridModel->moveTile(*source, *reorderCandidateIndex, reorderKeepBoundaryAsPageStart);
    view->splitOverfullPages();
    reorderSourceIndex = target;
    reorderCandidateIndex.reset();
    reorderKeepBoundaryAsPageStart = false;
    reorderWasExecuted = true;
    animateGridRelayout(moved.get());
}

void VNDragController::animateGridRelayout(const VNIconView* excluded) {
    auto view = view_.lock();
    if (!view) {
        return;
    }
    view->updateLayoutMetrics();
    const double side = VNLayoutMetrics::shared().normalIconSide;
    VNGridGeometry geometry(view->bounds().size, side);
    const auto& starts = view->pageBreakStarts;
    const int shown = view->currentPage;
    platform::AnimationContext::runAnimationGroup([&](platform::AnimationContext& context) {
        context.setDuration(VNDragRules::kRelayoutDuration);
        context.setTimingFunction(platform::TimingFunction::easeOut());
        const auto& tiles = view->contentViews;
        for (std::size_t i = 0; i < tiles.size(); ++i) {
            const auto& tile = tiles[i];
            if (tile.get() == excluded) {
                continue;
            }
            int index = static_cast<int>(i);
            auto* folder = dynamic_cast<VNFolderIconView*>(tile.get());
            Rect slot = geometry.slotFrame(starts, index, folder != nullptr);
            if (folder) {
                folder->originalFrame = slot;
                if (folder->isExpanded) {
                    continue;
                }
            }
            if (tile->frame() == slot) {
                continue;
            }
            // Only what is on screen slides; tiles of other pages move at once.
            if (VNPageModel::pageOf(starts, index) == shown) {
                tile->animator().setFrame(slot);
            } else {
                tile->layer()->removeAllAnimations();
                tile->setFrame(slot);
            }
        }
    });
}

void VNDragController::resetReorderState() {
    reorderTimer.reset();
    reorderSourceIndex.reset();
    reorderCandidateIndex.reset();
    reorderKeepBoundaryAsPageStart = false;
    isReorderActive = false;
    reorderWasExecuted = false;
}

void VNDragController::returnStrayTile(const std::shared_ptr<VNIconView>& tile) {
    auto view = view_.lock();
    if (view && tile && tile->superview() == view.get() && !indexByIdentity(*view, tile.get())) {
        tile->removeFromSuperview();
    }
}

void VNDragController::cleanUpBlankPage(int pageOfTile) {
    auto view = view_.lock();
    if (!view || !temporaryBlankPageCreated) {
        return;
    }
    temporaryBlankPageCreated = false;
    if (pageOfTile != view->totalPages - 1) {
        view->normalizePageBreaks();
    }
}

void VNDragController::finishReorder(const std::shared_ptr<VNIconView>& tile) {
    auto view = view_.lock();
    if (!view) {
        return;
    }
    reorderTimer.reset();
    auto found = currentReorderSourceIndex();
    if (!found || view->contentViews[*found] != tile) {
        found = indexByIdentity(*view, tile.get());
    }
    if (!found) {
        resetReorderState();
        returnStrayTile(tile);
        view->layoutIcons();
        return;
    }
    int source = *found;
    reorderSourceIndex = source;
    const int sourcePage = view->gridModel->pageOf(source);
    const bool samePage = sourcePage == view->currentPage;
    if (samePage && !hasTransitionedFromFolderDrag) {
        if (!reorderWasExecuted) {
            animateGridRelayout(tile.get());
        }
    } else if (!(samePage && hasTransitionedFromFolderDrag && reorderWasExecuted)) {
        // The tile's place is on another page than the one shown: it ends the page shown.
        reorderSourceIndex = view->gridModel->moveTileToPageShown(source);
        view->splitOverfullPages();
        animateGridRelayout(tile.get());
    }

    view->updateLayoutMetrics();
    const bool isFolder = dynamic_cast<VNFolderIconView*>(tile.get()) != nullptr;
    Rect slot = view->slotFrame(*reorderSourceIndex, isFolder);
    slot.origin.x += view->pagesContainer->frame().minX();
    if (auto* folder = dynamic_cast<VNFolderIconView*>(tile.get())) {
        folder->originalFrame = view->slotFrame(*reorderSourceIndex, true);
    }
    const unsigned long long generation = dragGeneration_;
    std::weak_ptr<VNIconView> weakTile = tile;
    VNFlight::fly(
        *gate_, kSettleDuration, [&tile, slot] { tile->animator().setFrame(slot); },
        platform::weakly(view_, [weakTile, generation](VNOverlayView& view) {
            auto& drag = *view.dragController;
            if (generation == drag.dragGeneration() || !drag.draggingIconParent) {
                view.normalizePageBreaks();
                view.layoutIcons();
                drag.resetReorderState();
            } else if (auto settled = weakTile.lock(); settled && settled->superview() == &view) {
                // A newer drag began meanwhile: only this tile goes home; that drag's state stays.
                if (auto index = indexByIdentity(view, settled.get())) {
                    view.pagesContainer->addSubview(settled);
                    settled->layer()->removeAllAnimations();
                    settled->setFrame(view.slotFrame(*index, dynamic_cast<VNFolderIconView*>(settled.get())));
                }
            }
            saveUnlessSearching(view);
        }));
}

// ---- drop

void VNDragController::endIconDrag(const std::shared_ptr<VNIconView>& tile, Point point) {
    auto view = view_.lock();
    if (!view || !tile) {
        return;
    }
    auto drop = view->folderDropController;
    auto app = std::dynamic_pointer_cast<VNAppIconView>(tile);
    const bool folderDrag = app && draggingFolderAppIcon.lock() == app;
    cancelEdgeSwitch();

    auto blankPageCleanUp = [this, view] { cleanUpBlankPage(view->currentPage); };
    if (!app) {
        drop->cancelFolderHover();
    } else {
        auto hoverTarget = drop->folderHoverTargetIcon.lock();
        if (!folderDrag && isReorderActive && drop->folderHoverDraggedApp.lock() == app && hoverTarget) {
            drop->cancelFolderHover();
            if (auto targetApp = std::dynamic_pointer_cast<VNAppIconView>(hoverTarget)) {
                drop->createFolder(app, targetApp);
            } else if (auto targetFolder = std::dynamic_pointer_cast<VNFolderIconView>(hoverTarget)) {
                drop->quickDrop(app, targetFolder);
            }
            blankPageCleanUp();
            finishDragState();
            return;
        }
        drop->cancelFolderHover();
        auto target = drop->dragTargetFolder.lock();
        if (!folderDrag && isReorderActive && target) {
            if (target->isExpanded) {
                drop->finishDrop(app, target);
            } else {
                drop->quickDrop(app, target);
            }
            blankPageCleanUp();
            drop->clearDragTarget();
            finishDragState();
            return;
        }
        if (!folderDrag && isReorderActive) {
            auto open = view->expandedFolder();
            if (!open) {
                if (auto under = drop->folderUnderPoint(point)) {
                    drop->quickDrop(app, under);
                    blankPageCleanUp();
                    drop->clearDragTarget();
                    finishDragState();
                    return;
                }
            } else {
                Point centre = open->convertPointFrom(centreOf(tile->frame()), tile->superview());
                if (open->bounds().contains(centre)) {
                    drop->finishDrop(app, open);
                    blankPageCleanUp();
                    drop->clearDragTarget();
                    finishDragState();
                    return;
                }
            }
        }
    }

    drop->clearDragTarget();
    if (isReorderActive && !folderDrag) {
        finishReorder(tile);
        int page = reorderSourceIndex ? view->gridModel->pageOf(*reorderSourceIndex) : view->currentPage;
        cleanUpBlankPage(page);
        // A page the tile left empty goes at the drop, not when its flight ends: a save in between
        // would keep an empty page.
        view->normalizePageBreaks();
        finishDragState();
        return;
    }
    auto open = app ? openFolderHolding(*app) : nullptr;
    if (folderDrag && open) {
        dropFolderMember(app, open);
    } else {
        returnStrayTile(tile);
    }
    finishDragState();
    hasTransitionedFromFolderDrag = false;
}

std::shared_ptr<VNFolderIconView> VNDragController::openFolderHolding(const VNAppIconView& app) const {
    auto view = view_.lock();
    if (!view) {
        return nullptr;
    }
    for (const auto& tile : view->contentViews) {
        auto folder = std::dynamic_pointer_cast<VNFolderIconView>(tile);
        if (folder && folder->isExpanded && folder->containsApp(&app)) {
            return folder;
        }
    }
    return view->expandedFolder();
}

void VNDragController::dropFolderMember(const std::shared_ptr<VNAppIconView>& tile,
                                        const std::shared_ptr<VNFolderIconView>& folder) {
    auto view = view_.lock();
    folder->cancelFolderEdgeSwitch();
    Point centre = folder->convertPointFrom(view->convertPointFrom(centreOf(tile->bounds()), tile.get()), view.get());
    if (folder->bounds().contains(centre)) {
        // The flight into the slot keeps rebuilds waiting, like every flight of the grid.
        folder->endFolderReorder(tile, [work = gate_->beginWork()] { work.end(); });
        saveUnlessSearching(*view);
        folder->reapplyClipping();
        return;
    }
    // Released outside the open folder: the tile leaves it for the end of the grid.
    folder->resetFolderReorderState();
    if (folder->removeApp(tile.get())) {
        tile->removeFromSuperview();
        if (folder->isExpanded) {
            folder->enterExpandedPagedMode();
        } else {
            folder->refreshCollapsedPreview();
        }
        bool dissolved = view->folderDropController->dissolveFolderIfNeeded(folder);
        view->gridModel->appendTile(tile);
        // A full last page must not end up holding 36 tiles.
        view->splitOverfullPages();
        view->normalizePageBreaks();
        view->layoutIcons();
        if (!dissolved) {
            folder->toggleExpanded();
        }
        saveUnlessSearching(*view);
    }
    folder->reapplyClipping();
}
