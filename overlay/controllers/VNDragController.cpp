/*
 * Moves tiles under the pointer and reorders the grid while they move. `beginIconDrag` lifts a
 * tile. A member of the open folder stays in the folder, which runs its own reorder. Any other
 * tile is moved onto the surface and tracked by its index in the model. `updateIconDrag` moves the
 * tile by its grab offset, then takes one of these paths: the folder reorder, leaving the folder,
 * entering the open folder, hovering on another tile to make a folder, or a delayed reorder step.
 * `endIconDrag` settles the drop: a folder made or filled through the drop controller, or
 * `finishReorder` flying the tile to its slot. `dragGeneration_` tells a settling flight whether a
 * newer drag has begun, and `gate_` holds rebuilds while flights run.
 */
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
#include "overlay/model/VNGridModel.h"
#include "overlay/controllers/VNRebuildGate.h"
#include "overlay/controllers/VNRelayout.h"
#include "platform/base/Weak.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/AnimationContext.h"

using platform::Point;
using platform::Rect;

namespace {

Point centreOf(const Rect& rect) { return {rect.midX(), rect.midY()}; }

}  // namespace

VNDragController::VNDragController(std::unique_ptr<VNDragHost> host, std::weak_ptr<VNGridModel> model,
                                   std::shared_ptr<VNRebuildGate> gate)
    : host_(std::move(host)),
      model_(std::move(model)),
      gate_(std::move(gate)),
      edgeSwitcher_(*this, VNEdgeSwitchNumbers{}) {}


void VNDragController::finishDragState() {
    // A reorder the last move asked for dies with the drag: after a drop into a folder it would move
    // whatever tile now stands at the dragged tile's old place.
    cancelReorderCandidate();
    draggingIconParent_.reset();
    draggingGrabOffset_ = {};
    draggingFolderAppIcon_.reset();
    activeDraggedIcon_.reset();
    // Work the gate deferred during the drag may now run.
    gate_->runDeferredWorkSoon();
}

// ---- drag start

void VNDragController::beginIconDrag(const std::shared_ptr<VNIconView>& tile, Point point) {
    auto g = grid();
    // A tile outside the view tree starts no drag.
    if (!g || !tile || !tile->superview()) {
        return;
    }
    // A new generation tells a previous drop's flight, when it completes, that a newer drag now
    // owns the state.
    ++dragGeneration_;
    activeDraggedIcon_ = tile;
    hasTransitionedFromFolderDrag_ = false;

    auto app = std::dynamic_pointer_cast<VNAppIconView>(tile);
    auto folder = host_->expandedFolder();
    if (app && folder && folder->containsApp(app.get())) {
        // A member of the open folder: the folder runs the reorder among its members.
        draggingFolderAppIcon_ = app;
        folder->reapplyClipping();
        draggingIconParent_ = tile->superview()->shared_from_this();
        Point inParent = draggingIconParent_->convertPointFrom(point, g.surface.get());
        // The grab offset is taken in the parent's coordinates, e.g. the pointer at (50, 40) in
        // the parent over a tile at (30, 20) gives (20, 20), which keeps that point of the tile
        // under the pointer.
        draggingGrabOffset_ = {inParent.x - tile->frame().minX(), inParent.y - tile->frame().minY()};
        folder->beginFolderReorder(app);
        return;
    }

    draggingFolderAppIcon_.reset();
    // The frame is converted to the surface before reparenting, so the tile floats above the pages
    // without a jump.
    Rect floating = g.surface->convertRectFrom(tile->frame(), tile->superview());
    tile->removeFromSuperview();
    g.surface->addSubview(tile);
    tile->setFrame(floating);
    draggingIconParent_ = g.surface;
    draggingGrabOffset_ = {point.x - floating.minX(), point.y - floating.minY()};
    // Reordering starts only for a tile the model lists; any other tile just follows the pointer.
    if (auto index = g.model->indexOf(tile.get())) {
        reorderSourceIndex_ = *index;
        isReorderActive_ = true;
    }
}

// ---- drag move

void VNDragController::updateIconDrag(const std::shared_ptr<VNIconView>& tile, Point point) {
    auto g = grid();
    auto drop = drop_.lock();
    if (!g || !tile || !drop) {
        return;
    }
    // Without a recorded parent the tile's current superview is used, and a detached tile is not
    // moved.
    platform::View* parent = draggingIconParent_ ? draggingIconParent_.get() : tile->superview();
    if (!parent) {
        return;
    }
    platform::View* surface = g.surface.get();
    Point inParent = parent->convertPointFrom(point, surface);
    // The tile's origin is the pointer minus the grab offset, in the parent's coordinates.
    tile->setFrameOrigin({inParent.x - draggingGrabOffset_.x, inParent.y - draggingGrabOffset_.y});

    auto app = std::dynamic_pointer_cast<VNAppIconView>(tile);
    if (app && draggingFolderAppIcon_.lock() == app) {
        auto folder = openFolderHolding(*app);
        if (!folder) {
            return;
        }
        // The tile's centre is taken into the folder's coordinates by way of the surface.
        Point centre =
            folder->convertPointFrom(surface->convertPointFrom(centreOf(tile->bounds()), tile.get()), surface);
        // Once the centre leaves the folder, its timers stop and the tile is moved out; the flag
        // lets that happen once per drag.
        if (!folder->bounds().contains(centre)) {
            folder->reorder().stopTimers();
            if (!hasTransitionedFromFolderDrag_) {
                drop->moveDraggedAppOutOfFolder(app, point);
                hasTransitionedFromFolderDrag_ = true;
            }
            return;
        }
        // Inside the folder the pointer drives the folder's page switch and the centre drives its
        // reorder.
        folder->updateFolderEdgeSwitch(folder->convertPointFrom(point, surface).x);
        folder->updateFolderReorderCandidate(centre);
        return;
    }

    auto open = host_->expandedFolder();
    // A grid app whose centre enters the open folder goes into it, unless that folder is waiting
    // to be dissolved.
    if (app && !draggingFolderAppIcon_.lock() && open && open != drop->pendingDissolve()) {
        Point centre = open->convertPointFrom(centreOf(tile->frame()), tile->superview());
        if (open->bounds().contains(centre)) {
            drop->moveDraggedIconIntoFolder(app, open, point);
            return;
        }
    }

    // Every move feeds the edge page switch, before any reorder.
    edgeSwitcher_.update(point.x);
    // A drag with no grid reorder shows no folder hover.
    if (!isReorderActive_) {
        drop->cancelFolderHover();
        return;
    }
    // Folder hover is for apps only, with no folder open and no drag target. Otherwise the move
    // only reorders.
    if (!app || open || drop->dragTarget()) {
        drop->cancelFolderHover();
        updateReorderCandidate(tile, point);
        return;
    }
    if (drop->updateFolderHover(app, point)) {
        // Resting on another tile: no reorder step may fire under it.
        reorderTimer_.reset();
        reorderCandidateIndex_.reset();
        return;
    }
    updateReorderCandidate(tile, point);
}

// ---- hand-overs from the folder drops

void VNDragController::continueDragInFolder(const std::shared_ptr<VNAppIconView>& member, Point grabOffset) {
    // A tile handed into the open folder becomes a folder-member drag: the grid reorder and the
    // edge timer stop, and moves are measured against the surface.
    resetReorderState();
    edgeSwitcher_.stopTimer();
    hasTransitionedFromFolderDrag_ = false;
    draggingFolderAppIcon_ = member;
    draggingIconParent_ = host_->surface();
    draggingGrabOffset_ = grabOffset;
}

void VNDragController::continueDragFromFolder(const std::shared_ptr<VNAppIconView>& tile, Point grabOffset,
                                              std::optional<int> index) {
    draggingIconParent_ = host_->surface();
    draggingFolderAppIcon_.reset();
    hasTransitionedFromFolderDrag_ = false;
    draggingGrabOffset_ = grabOffset;
    // With an index the tile is back in the grid list and reordering resumes from there, with no
    // step run yet.
    if (index) {
        reorderSourceIndex_ = *index;
        isReorderActive_ = true;
        reorderWasExecuted_ = false;
    }
}

// ---- edge page switching

double VNDragController::edgeSpan() const {
    auto surface = host_->surface();
    // Without a surface the span is 0.
    return surface ? surface->bounds().width() : 0;
}

int VNDragController::currentPage() const {
    auto model = model_.lock();
    return model ? model->currentPage() : 0;
}

int VNDragController::pageCount() const {
    auto model = model_.lock();
    return model ? model->totalPages() : 0;
}

void VNDragController::addBlankPage() {
    auto g = grid();
    if (!g) {
        return;
    }
    // The flag lets the drop remove the page again if the tile does not stay on it.
    temporaryBlankPageCreated_ = true;
    // The pages container and the page dots follow the page added.
    g.model->addBlankPage();
}

void VNDragController::turnToPage(int page) {
    // With no surface the page is not turned.
    if (host_->surface()) {
        host_->scrollToPage(page);
    }
}

// ---- reordering

std::optional<int> VNDragController::currentReorderSourceIndex() const {
    auto model = model_.lock();
    if (!model || !host_->surface() || !reorderSourceIndex_) {
        return std::nullopt;
    }
    const auto& tiles = model->contentViews();
    int index = *reorderSourceIndex_;
    auto dragged = activeDraggedIcon_.lock();
    // The stored index stands while it is in range and still holds the dragged tile, or when no
    // dragged tile is known.
    if (index >= 0 && index < static_cast<int>(tiles.size()) && (!dragged || tiles[index] == dragged)) {
        return index;
    }
    // The list changed under the drag: the tile is found by identity, never by a stale index.
    return dragged ? model->indexOf(dragged.get()) : std::nullopt;
}

void VNDragController::cancelReorderCandidate() {
    reorderTimer_.reset();
    reorderCandidateIndex_.reset();
    reorderKeepBoundaryAsPageStart_ = false;
}

void VNDragController::updateReorderCandidate(const std::shared_ptr<VNIconView>& tile, Point point) {
    auto g = grid();
    auto source = currentReorderSourceIndex();
    if (!g || !tile || !source) {
        return;
    }
    const double width = g.surface->bounds().width();
    // In the edge zones the candidate is dropped, so a page switch there never also reorders.
    if (point.x <= VNDragRules::kEdgeZoneWidth || point.x >= width - VNDragRules::kEdgeZoneWidth) {
        cancelReorderCandidate();
        return;
    }
    const auto container = host_->pagesContainer();
    // The centre is taken into the pages container, where the slot frames live.
    Point centre = container->convertPointFrom(centreOf(tile->frame()), tile->superview());
    const auto& tiles = g.model->contentViews();
    // Only the tiles around the centre are measured. A tile not in the container (the dragged one
    // on the surface, for one) gets an empty frame, so the rule ignores it.
    const auto near = g.model->tilesAround(centre.x, width);
    std::vector<std::optional<Rect>> frames;
    frames.reserve(static_cast<std::size_t>(near.size()));
    for (int i = near.begin; i < near.end; ++i) {
        if (tiles[i]->superview() == container.get()) {
            frames.emplace_back(tiles[i]->frame());
        } else {
            frames.emplace_back();
        }
    }
    // `near.begin` maps frame i to grid index near.begin + i.
    auto target = VNDragRules::reorderTarget(*source, centre, frames, g.model->pageBreakStarts(), near.begin,
                                             g.model->tileCount());
    if (!target) {
        cancelReorderCandidate();
        return;
    }
    // The same candidate keeps its running delay and only updates the page-start choice, so small
    // moves within a slot do not restart the wait.
    if (reorderCandidateIndex_ == target->index) {
        reorderKeepBoundaryAsPageStart_ = target->keepBoundaryAsPageStart;
        return;
    }
    reorderCandidateIndex_ = target->index;
    reorderKeepBoundaryAsPageStart_ = target->keepBoundaryAsPageStart;
    // A new candidate starts the wait; the step runs only if the controller still exists when the
    // delay ends.
    reorderTimer_ = platform::Timer::scheduledOneShot(
        VNDragRules::kReorderDelay,
        platform::weakly(weak_from_this(), [](VNDragController& self) { self.performPendingReorder(); }),
        platform::TimerMode::Common);
}

void VNDragController::performPendingReorder() {
    auto g = grid();
    auto source = currentReorderSourceIndex();
    // No step runs when source or candidate is missing or they are the same index.
    if (!g || !source || !reorderCandidateIndex_ || *source == *reorderCandidateIndex_) {
        return;
    }
    // The moved tile is taken before the list changes, since it is excluded from the relayout
    // below.
    auto moved = g.model->contentViews()[*source];
    const std::vector<int> startsBefore = g.model->pageBreakStarts();
    // `moveTile` returns where the tile ended, which becomes the new source for the next step.
    const int target = g.model->moveTile(*source, *reorderCandidateIndex_, reorderKeepBoundaryAsPageStart_);
    host_->splitOverfullPages();
    // The tiles between the two places shift by one; past them only a page start that moved moves a
    // tile.
    auto shifted = VNPageModel::indicesPlacedDifferently(startsBefore, g.model->pageBreakStarts(), g.model->tileCount());
    // E.g. a move from 3 to 7 relays indices 3 to 7 (range 3 to 8), plus any index whose page
    // changed.
    shifted.push_back({std::min(*source, target), std::max(*source, target) + 1});
    reorderSourceIndex_ = target;
    reorderCandidateIndex_.reset();
    reorderKeepBoundaryAsPageStart_ = false;
    reorderWasExecuted_ = true;
    relayoutTiles(moved.get(), std::move(shifted));
}

void VNDragController::animateGridRelayout(const VNIconView* excluded) {
    auto g = grid();
    if (!g) {
        return;
    }
    relayoutTiles(excluded, {{0, g.model->tileCount()}});
}

void VNDragController::relayoutTiles(const VNIconView* excluded, std::vector<VNPageModel::Range> ranges) {
    auto g = grid();
    if (!g) {
        return;
    }
    const VNGridGeometry geometry = host_->geometry();
    const auto& starts = g.model->pageBreakStarts();
    const int shown = g.model->currentPage();
    const auto& tiles = g.model->contentViews();
    const int count = static_cast<int>(tiles.size());
    // The pages on screen: the page shown and, while a slide may still bring one in, either
    // neighbour.
    for (int page = shown - 1; page <= shown + 1; ++page) {
        ranges.push_back(VNPageModel::pageRange(starts, page, count));
    }
    // Sorting by start lets the walk below visit indices in ascending order.
    std::sort(ranges.begin(), ranges.end(), [](const auto& a, const auto& b) { return a.begin < b.begin; });

    // The indices come in ascending order, so with ordered starts the page is found by walking on.
    const bool ordered = std::is_sorted(starts.begin(), starts.end());
    std::size_t page = 0;
    int next = 0;  // the first index not yet visited
    std::vector<VNRelayout::Move> moves;
    for (const auto& range : ranges) {
        // Starting at `next` keeps overlapping ranges from visiting an index twice; the end is
        // capped at the tile count.
        for (int index = std::max({range.begin, next, 0}); index < std::min(range.end, count); ++index) {
            const auto& tile = tiles[static_cast<std::size_t>(index)];
            if (ordered) {
                while (page + 1 < starts.size() && starts[page + 1] <= index) ++page;
            } else {
                page = static_cast<std::size_t>(VNPageModel::pageOf(starts, index));
            }
            if (tile.get() == excluded) {
                continue;
            }
            const int start = starts.empty() ? 0 : starts[page];
            auto* folder = dynamic_cast<VNFolderIconView*>(tile.get());
            // The slot is the index within its page, e.g. index 40 on a page starting at 35 is
            // slot 5.
            Rect slot = geometry.slotFrame(static_cast<int>(page), index - start, folder != nullptr);
            if (folder) {
                // An open folder's resting frame is kept up to date, but the folder itself is not
                // moved while it is expanded.
                folder->originalFrame = slot;
                if (folder->isExpanded) {
                    continue;
                }
            }
            // Each move records whether its tile is on the page shown.
            moves.push_back({tile.get(), slot, static_cast<int>(page) == shown});
        }
        next = std::max(next, range.end);
    }
    VNRelayout::run(VNRelayout::kGrid, moves);
}

void VNDragController::resetReorderState() {
    reorderTimer_.reset();
    reorderSourceIndex_.reset();
    reorderCandidateIndex_.reset();
    reorderKeepBoundaryAsPageStart_ = false;
    isReorderActive_ = false;
    reorderWasExecuted_ = false;
}

void VNDragController::returnStrayTile(const std::shared_ptr<VNIconView>& tile) {
    auto g = grid();
    // Only a tile left on the surface that the model no longer lists is taken off.
    if (g && tile && tile->superview() == g.surface.get() && !g.model->indexOf(tile.get())) {
        tile->removeFromSuperview();
    }
}

void VNDragController::cleanUpBlankPage(int pageOfTile) {
    auto g = grid();
    if (!g || !temporaryBlankPageCreated_) {
        return;
    }
    temporaryBlankPageCreated_ = false;
    // The blank page stays when the tile ended on it as the last page; otherwise the page starts
    // are normalized.
    if (pageOfTile != g.model->totalPages() - 1) {
        host_->normalizePageBreaks();
    }
}

void VNDragController::finishReorder(const std::shared_ptr<VNIconView>& tile) {
    auto g = grid();
    if (!g) {
        return;
    }
    // No reorder step may fire after the release.
    reorderTimer_.reset();
    auto found = currentReorderSourceIndex();
    // The index is checked against the tile itself and looked up again when the list changed.
    if (!found || g.model->contentViews()[*found] != tile) {
        found = g.model->indexOf(tile.get());
    }
    // A tile that is no longer listed gets no flight: its state is reset, the tile is taken off
    // and the grid laid out again.
    if (!found) {
        resetReorderState();
        returnStrayTile(tile);
        host_->layoutIcons();
        return;
    }
    int source = *found;
    reorderSourceIndex_ = source;
    const int sourcePage = g.model->pageOf(source);
    const bool samePage = sourcePage == g.model->currentPage();
    // On the page shown, a tile not coming from a folder relays only when no step ran, since each
    // step already relaid the grid.
    if (samePage && !hasTransitionedFromFolderDrag_) {
        if (!reorderWasExecuted_) {
            animateGridRelayout(tile.get());
        }
    } else if (!(samePage && hasTransitionedFromFolderDrag_ && reorderWasExecuted_)) {
        // The tile's place is on another page than the one shown: it ends the page shown.
        reorderSourceIndex_ = g.model->moveTileToPageShown(source);
        host_->splitOverfullPages();
        animateGridRelayout(tile.get());
    }

    const VNGridGeometry geometry = host_->geometry();
    const bool isFolder = dynamic_cast<VNFolderIconView*>(tile.get()) != nullptr;
    Rect slot = geometry.slotFrame(g.model->pageBreakStarts(), *reorderSourceIndex_, isFolder);
    // The slot is in container coordinates while the tile still sits on the surface, e.g. slot x
    // 2100 with the container at -2000 gives 100.
    slot.origin.x += host_->pagesContainer()->frame().minX();
    if (auto* folder = dynamic_cast<VNFolderIconView*>(tile.get())) {
        // A folder's resting frame stays in container coordinates.
        folder->originalFrame = geometry.slotFrame(g.model->pageBreakStarts(), *reorderSourceIndex_, true);
    }
    const unsigned long long generation = dragGeneration_;
    std::weak_ptr<VNIconView> weakTile = tile;
    VNFlight::fly(
        *gate_, kSettleDuration, [&tile, slot] { tile->animator().setFrame(slot); },
        platform::weakly(weak_from_this(), [weakTile, generation](VNDragController& drag) {
            auto now = drag.grid();
            if (!now) {
                return;
            }
            // For the same drag, or when no drag holds a parent now, the grid is normalized, laid
            // out and the reorder state reset.
            if (generation == drag.dragGeneration_ || !drag.draggingIconParent_) {
                drag.host_->normalizePageBreaks();
                drag.host_->layoutIcons();
                drag.resetReorderState();
            } else if (auto settled = weakTile.lock(); settled && settled->superview() == now.surface.get()) {
                // A newer drag began meanwhile: only this tile goes home; that drag's state stays.
                if (auto index = now.model->indexOf(settled.get())) {
                    // The settled tile is moved back into the container, its animations dropped
                    // and its frame set to its slot.
                    drag.host_->pagesContainer()->addSubview(settled);
                    settled->layer()->removeAllAnimations();
                    const bool settledIsFolder = dynamic_cast<VNFolderIconView*>(settled.get()) != nullptr;
                    settled->setFrame(
                        drag.host_->geometry().slotFrame(now.model->pageBreakStarts(), *index, settledIsFolder));
                }
            }
            // Either way the arrangement is saved, except during search.
            drag.host_->saveUnlessSearching();
        }));
}

// ---- drop

void VNDragController::endIconDrag(const std::shared_ptr<VNIconView>& tile, Point point) {
    auto g = grid();
    auto drop = drop_.lock();
    if (!g || !tile || !drop) {
        return;
    }
    auto app = std::dynamic_pointer_cast<VNAppIconView>(tile);
    const bool folderDrag = app && draggingFolderAppIcon_.lock() == app;
    // Edge page switching ends at the drop.
    edgeSwitcher_.cancel();

    // The cleanup reads the current page when it runs, not when it is made.
    auto blankPageCleanUp = [this, model = g.model] { cleanUpBlankPage(model->currentPage()); };
    if (!app) {
        drop->cancelFolderHover();
    } else {
        auto hoverTarget = drop->hoverTarget();
        // A grid app dropped while hovering on another tile: on an app a new folder is made, on a
        // folder the app goes in.
        if (!folderDrag && isReorderActive_ && drop->hoverDraggedApp() == app && hoverTarget) {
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
        auto target = drop->dragTarget();
        // A recorded drag target takes the app, through the full drop when it is open and the
        // quick drop when it is not.
        if (!folderDrag && isReorderActive_ && target) {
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
        // With no target recorded, the app goes into a closed folder under the pointer, or into
        // the open folder holding the tile's centre.
        if (!folderDrag && isReorderActive_) {
            auto open = host_->expandedFolder();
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
    if (isReorderActive_ && !folderDrag) {
        finishReorder(tile);
        // The blank page is cleaned up against the page the tile landed on, or the page shown when
        // the index is gone.
        int page = reorderSourceIndex_ ? g.model->pageOf(*reorderSourceIndex_) : g.model->currentPage();
        cleanUpBlankPage(page);
        // A page the tile left empty goes at the drop, not when its flight ends: a save in between
        // would keep an empty page.
        host_->normalizePageBreaks();
        finishDragState();
        return;
    }
    auto open = app ? openFolderHolding(*app) : nullptr;
    // A folder member is dropped back into its folder or out of it; any other tile that is not
    // listed is taken off the surface.
    if (folderDrag && open) {
        dropFolderMember(app, open);
    } else {
        returnStrayTile(tile);
    }
    finishDragState();
    hasTransitionedFromFolderDrag_ = false;
}

std::shared_ptr<VNFolderIconView> VNDragController::openFolderHolding(const VNAppIconView& app) const {
    if (!model_.lock()) {
        return nullptr;
    }
    // The open folder holding the app is preferred, then the first open folder. Null comes back
    // when none is open or the model is gone.
    const auto open = host_->expandedFolders();
    for (const auto& folder : open) {
        if (folder->containsApp(&app)) {
            return folder;
        }
    }
    return open.empty() ? nullptr : open.front();
}

void VNDragController::dropFolderMember(const std::shared_ptr<VNAppIconView>& tile,
                                        const std::shared_ptr<VNFolderIconView>& folder) {
    auto g = grid();
    auto drop = drop_.lock();
    if (!g || !drop) {
        return;
    }
    platform::View* surface = g.surface.get();
    // The folder's page switch stops before the drop is decided.
    folder->cancelFolderEdgeSwitch();
    Point centre = folder->convertPointFrom(surface->convertPointFrom(centreOf(tile->bounds()), tile.get()), surface);
    if (folder->bounds().contains(centre)) {
        // The flight into the slot keeps rebuilds waiting, like every flight of the grid.
        folder->endFolderReorder(tile, [work = gate_->beginWork()] { work.end(); });
        // Inside the folder the members are saved and the folder's clipping is applied again.
        host_->saveUnlessSearching();
        folder->reapplyClipping();
        return;
    }
    // Released outside the open folder: the tile leaves it for the end of the grid.
    folder->resetFolderReorderState();
    if (folder->removeApp(tile.get())) {
        tile->removeFromSuperview();
        // An open folder re-pages its remaining members; a closed one redraws its preview.
        if (folder->isExpanded) {
            folder->enterExpandedPagedMode();
        } else {
            folder->refreshCollapsedPreview();
        }
        // The folder may be dissolved here; it toggles its expanded state only when it still
        // stands.
        bool dissolved = drop->dissolveFolderIfNeeded(folder);
        g.model->appendTile(tile);
        // A full last page must not end up holding 36 tiles.
        host_->splitOverfullPages();
        // After splitting, the page starts are normalized and the grid laid out with the tile at
        // its end.
        host_->normalizePageBreaks();
        host_->layoutIcons();
        if (!dissolved) {
            folder->toggleExpanded();
        }
        host_->saveUnlessSearching();
    }
    folder->reapplyClipping();
}
