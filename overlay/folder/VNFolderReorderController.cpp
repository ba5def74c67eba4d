/*
 * Reorders members inside an open folder while one of them is dragged. begin or beginDraggingApp
 * records the dragged tile's flat index. updateCandidate turns the pointer into a target index and
 * arms a one-shot timer whose firing calls execute, which moves the tile in the pages model and
 * animates the other members to their slots. drop flies the tile into its slot and, when that
 * flight ends, clears the drag state. The folder is reached only through the host interface, and
 * dropToken lets a finished flight tell whether a newer drag has begun since.
 */
#include "overlay/folder/VNFolderReorderController.h"

#include <algorithm>
#include <cmath>

#include "overlay/controllers/VNRelayout.h"
#include "overlay/views/VNAppIconView.h"
#include "overlay/model/VNDefine.h"
#include "overlay/model/VNDragRules.h"
#include "platform/ui/Layer.h"
#include "platform/ui/View.h"
#include "platform/base/Weak.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/AnimationContext.h"
#include "platform/ui/Transaction.h"

using platform::Point;
using platform::Rect;

namespace {
const char* flag(bool value) { return value ? "true" : "false"; }

// The frame is set inside a transaction with actions disabled, so the view jumps there instead of
// animating.
void setFrameWithoutAnimation(platform::View& view, const Rect& frame) {
    platform::Transaction::begin();
    platform::Transaction::setDisableActions(true);
    view.setFrame(frame);
    platform::Transaction::commit();
}
}  // namespace

void VNFolderReorderController::log(const std::string& message) const {
    folder_.reorderLog(message);
}

// A full-size tile square placed at the host's origin for that page and slot.
Rect VNFolderReorderController::slotFrame(int page, int slot) const {
    double side = VNLayoutMetrics::shared().normalIconSide;
    Point origin = folder_.slotOrigin(page, slot);
    return {origin.x, origin.y, side, side};
}

// A reorder starts only in an open folder that holds the tile. Bumping dropToken makes any flight
// from an earlier drop stale, so its completion leaves this drag's state alone. Clearing the start
// point makes the next updateCandidate measure its dead zone from there.
void VNFolderReorderController::begin(const std::shared_ptr<VNAppIconView>& tile) {
    if (!folder_.isOpen() || !tile) {
        return;
    }
    auto index = pages_.flatIndexOf(tile);
    if (!index) {
        return;
    }
    ++dropToken;
    folderReorderSourceIndex = *index;
    isFolderReorderActive = true;
    folderReorderDragStartPoint.reset();
    log("begin sourceIndex=" + std::to_string(*index) + " pageCounts=[" + pages_.pageCountsDescription() + "]");
}

void VNFolderReorderController::beginDraggingApp(const std::shared_ptr<VNAppIconView>& tile) {
    if (!tile) {
        return;
    }
    // A tile that is not yet a member is added first: in an open folder at the end of the page
    // shown, in a closed one at the end.
    if (!pages_.contains(tile)) {
        if (folder_.isOpen()) {
            const auto& pages = pages_.pages();
            int after = 0;
            if (!pages.empty()) {
                // The current page is clamped to the last page, so a page index past the end still
                // yields a valid place. The index after that page's last member is used.
                int visible = std::min(pages_.currentPage(), static_cast<int>(pages.size()) - 1);
                after = pages_.flatIndex(visible, static_cast<int>(pages[visible].size()));
            }
            pages_.insertBalanced(tile, after, false, [this](const std::string& line) { log(line); });
        } else {
            pages_.append(tile);
        }
    }
    if (folder_.isOpen()) {
        // The insert may have added a page, so pages are recounted before the layout and the
        // paging notice.
        pages_.countPages();
        // The tile stays under the pointer while the others take their slots.
        folder_.layoutExpandedPages(tile.get());
        folder_.notifyPaging();
    }
    begin(tile);
}

// Clears the pending target and its timer, so nothing moves until a new target is found.
void VNFolderReorderController::cancelCandidate() {
    folderReorderTimer.reset();
    folderReorderCandidateIndex.reset();
    folderReorderKeepBoundaryAsPageStart = false;
}

void VNFolderReorderController::updateCandidate(Point centre) {
    if (!isFolderReorderActive || !folderReorderSourceIndex) {
        return;
    }
    const int source = *folderReorderSourceIndex;
    const int visible = pages_.visiblePage();
    const double side = VNLayoutMetrics::shared().normalIconSide;

    // The first centre of a drag becomes its start point; until the centre is kDeadZoneFraction of
    // a tile side away from it, no target is kept. For a side of 60 and a fraction of 0.5, any
    // move under 30 points cancels.
    if (!folderReorderDragStartPoint) {
        folderReorderDragStartPoint = centre;
    }
    Point start = *folderReorderDragStartPoint;
    if (std::hypot(centre.x - start.x, centre.y - start.y) < kDeadZoneFraction * side) {
        cancelCandidate();
        return;
    }
    const platform::View* container = &folder_.pagesView();
    // The centre arrives in box coordinates while member frames are in the container's, so it is
    // converted before the hit test.
    const Point q = container->convertPointFrom(centre, &folder_.box());
    // The members of the page shown are the candidates.
    std::vector<std::optional<Rect>> frames;
    frames.reserve(static_cast<std::size_t>(pages_.memberCount()));
    // One entry per member in flat order, empty for members off the page shown or outside the
    // container (such as a lifted dragged tile), so edgeHit's indices stay flat indices.
    for (std::size_t page = 0; page < pages_.pages().size(); ++page) {
        for (const auto& member : pages_.pages()[page]) {
            if (static_cast<int>(page) == visible && member->superview() == container) {
                frames.emplace_back(member->frame());
            } else {
                frames.emplace_back();
            }
        }
    }
    // edgeHit finds the member and the side that the point hits; folderReorderTarget turns that
    // into a flat target and a flag for keeping a page boundary as a page start. No hit or no
    // target cancels the pending move.
    auto hit = VNDragRules::edgeHit(source, q, frames, true);
    auto found = hit ? VNDragRules::folderReorderTarget(source, *hit, pages_.memberCount(),
                                                        PageModel::pageStarts(pages_.pages()))
                     : std::nullopt;
    if (!found) {
        cancelCandidate();
        return;
    }
    const int target = found->index;
    const bool keep = found->keepBoundaryAsPageStart;
    // With the same target, the timer already running is kept so the delay does not restart; only
    // the boundary flag is refreshed.
    if (folderReorderCandidateIndex == target) {
        folderReorderKeepBoundaryAsPageStart = keep;
        return;
    }
    folderReorderCandidateIndex = target;
    folderReorderKeepBoundaryAsPageStart = keep;
    log("candidate source=" + std::to_string(source) + " hit=" + std::to_string(hit->index) +
        " side=" + std::to_string(hit->side) + " target=" + std::to_string(target) +
        " keepBoundaryAsPageStart=" + flag(keep) + " pageCounts=[" + pages_.pageCountsDescription() + "]");
    // The move happens only after kReorderDelay of hovering on one target. The timer holds the
    // host weakly, so a folder gone by then runs nothing. Assigning replaces the timer armed for
    // an earlier target.
    folderReorderTimer = platform::Timer::scheduledOneShot(
        VNDragRules::kReorderDelay,
        platform::weakly(folder_.weakHost(), [](VNOpenFolderHost& folder) { folder.reorder().execute(); }),
        platform::TimerMode::Common);
}

// If countPages reports false, nothing else is done. Otherwise the offset is put on the current
// page (page 2 in a box 700 wide gives -1400), and the owner and the container follow.
void VNFolderReorderController::syncPageCount() {
    if (!pages_.countPages()) {
        return;
    }
    folder_.setPagesOffset(-pages_.currentPage() * folder_.box().bounds().width());
    folder_.notifyPaging();
    folder_.resetPagesContainer();
}

void VNFolderReorderController::execute() {
    if (!folderReorderSourceIndex || !folderReorderCandidateIndex) {
        return;
    }
    const int source = *folderReorderSourceIndex;
    const int candidate = *folderReorderCandidateIndex;
    // Nothing happens when the tile already sits at the target or the source no longer names a
    // member.
    if (source == candidate || source >= pages_.memberCount() || source < 0) {
        return;
    }
    auto place = pages_.pageAndSlot(source);
    auto moved = pages_.pages()[place.page][place.slot];
    log("execute start source=" + std::to_string(source) + " target=" + std::to_string(candidate) +
        " keepBoundaryAsPageStart=" + flag(folderReorderKeepBoundaryAsPageStart) + " before=[" +
        pages_.pageCountsDescription() + "]");
    pages_.remove(moved);
    int remaining = pages_.memberCount();
    // Removing the tile shifts later indices down by one, so a forward target drops by one, and
    // both cases are capped at the remaining count. Source 2, candidate 5 among 8 members: 7
    // remain and adjusted is 4. Source 5, candidate 2: adjusted is 2.
    int adjusted = source < candidate ? std::min(candidate - 1, remaining) : std::min(candidate, remaining);
    log("execute adjustedTarget=" + std::to_string(adjusted) + " afterRemove=[" + pages_.pageCountsDescription() +
        "]");
    pages_.insertBalanced(moved, adjusted, folderReorderKeepBoundaryAsPageStart,
                          [this](const std::string& line) { log(line); });
    // Later candidates are measured from the tile's new index, and the candidate is used up so the
    // same move is not repeated.
    folderReorderSourceIndex = adjusted;
    folderReorderCandidateIndex.reset();
    folderReorderKeepBoundaryAsPageStart = false;
    if (auto found = pages_.flatIndexOf(moved)) {
        auto at = pages_.pageAndSlot(*found);
        log("execute done movedIndex=" + std::to_string(*found) + " movedPage=" + std::to_string(at.page) +
            " movedSlot=" + std::to_string(at.slot) + " after=[" + pages_.pageCountsDescription() + "]");
    } else {
        log("execute done movedIndex=not_found after=[" + pages_.pageCountsDescription() + "]");
    }
    syncPageCount();
    // The moved tile is left out of the animation because it stays under the pointer.
    animateRelayout(moved.get());
}

// Builds one move to its slot frame for every member except excluded, marking those on the page
// shown, and hands them to VNRelayout with the folder settings.
void VNFolderReorderController::animateRelayout(const VNAppIconView* excluded) {
    const int shown = pages_.currentPage();
    std::vector<VNRelayout::Move> moves;
    for (std::size_t page = 0; page < pages_.pages().size(); ++page) {
        for (std::size_t slot = 0; slot < pages_.pages()[page].size(); ++slot) {
            const auto& member = pages_.pages()[page][slot];
            if (member.get() != excluded) {
                moves.push_back({member.get(), slotFrame(static_cast<int>(page), static_cast<int>(slot)),
                                 static_cast<int>(page) == shown});
            }
        }
    }
    VNRelayout::run(VNRelayout::kFolder, moves);
}

void VNFolderReorderController::relayoutExpandedPagesAndNotify() {
    if (folder_.isOpen()) {
        folder_.layoutExpandedPages(nullptr);
        folder_.notifyPaging();
    }
}

void VNFolderReorderController::drop(const std::shared_ptr<VNAppIconView>& tile, std::function<void()> landed) {
    folderReorderTimer.reset();
    // Without a tile or a source index that names a member, the drop only clears the state, lays
    // out an open folder and still calls landed.
    if (!tile || !folderReorderSourceIndex || *folderReorderSourceIndex >= pages_.memberCount() ||
        *folderReorderSourceIndex < 0) {
        reset();
        relayoutExpandedPagesAndNotify();
        if (landed) landed();
        return;
    }
    auto sourcePlace = pages_.pageAndSlot(*folderReorderSourceIndex);
    if (sourcePlace.page != pages_.visiblePage()) {
        // The tile belongs to another page than the one shown (an edge switch without a reorder step
        // there): it ends the page shown, or on a full page takes its last slot.
        pages_.moveToPageShown(tile);
        folderReorderSourceIndex = pages_.flatIndexOf(tile);
        pages_.removeTrailingEmptyPages();
        syncPageCount();
    }
    // value_or(0) covers a tile that was not found again after the move.
    auto place = pages_.pageAndSlot(folderReorderSourceIndex.value_or(0));
    const Rect target = slotFrame(place.page, place.slot);

    platform::View& container = folder_.pagesView();
    Rect shownContainer = container.presentationFrame();
    // A gap larger than kSlidingTolerance between the container's shown x and its frame x means a
    // page slide is still running.
    if (std::abs(shownContainer.minX() - container.frame().minX()) > kSlidingTolerance) {
        // The pages are still sliding: they stop where they are shown before the tile flies in.
        platform::Transaction::begin();
        platform::Transaction::setDisableActions(true);
        container.layer()->removeAllAnimations();
        container.setFrameOrigin({shownContainer.minX(), 0});
        platform::Transaction::commit();
        folder_.setPagesOffset(shownContainer.minX());
    }

    // The flight starts where the tile is shown, not at its model frame, so it does not jump. A
    // tile lifted into another view flies to the slot converted into that view's coordinates.
    const Rect from = tile->presentationFrame();
    platform::View* parent = tile->superview();
    const bool lifted = parent && parent != &container;
    const Rect flightTarget = lifted ? parent->convertRectFrom(target, &container) : target;
    if (tile->frame() != from) {
        setFrameWithoutAnimation(*tile, from);
    }
    tile->layer()->removeAllAnimations();

    // The token taken now is compared in the completion to detect a newer drag.
    const unsigned long long token = dropToken;
    std::weak_ptr<VNAppIconView> weakTile = tile;
    platform::AnimationContext::runAnimationGroup(
        [tile, flightTarget](platform::AnimationContext& context) {
            context.setDuration(kDropFlightDuration);
            context.setTimingFunction(platform::TimingFunction::easeOut());
            tile->animator().setFrame(flightTarget);
        },
        [weak = folder_.weakHost(), weakTile, lifted, token, onLanded = std::move(landed)] {
            // The destructor calls the completion whenever this block is left, by any return, so
            // landed runs once whether or not the folder still exists.
            struct Landed {
                const std::function<void()>& call;
                ~Landed() {
                    if (call) call();
                }
            } tellWhenDone{onLanded};
            auto folder = weak.lock();
            if (!folder) {
                return;
            }
            auto& self = folder->reorder();
            auto landed = weakTile.lock();
            // A newer drag may have begun during the flight; its state and its tile are left alone.
            bool newerDrag = token != self.dropToken;
            if (landed && self.pages_.contains(landed) && !folder->isFullyOpen()) {
                // The folder closed during the flight: the tile joins its preview, now or when the
                // closing ends.
                if (folder->isClosed()) {
                    folder->refreshCollapsedPreview();
                }
            } else if (landed && self.pages_.contains(landed) && lifted &&
                (!newerDrag || !self.isFolderReorderActive || self.pages_.flatIndexOf(landed) !=
                                                                      self.folderReorderSourceIndex)) {
                auto at = self.pages_.pageAndSlot(self.pages_.flatIndexOf(landed).value_or(0));
                landed->removeFromSuperview();
                folder->pagesView().addSubview(landed);
                setFrameWithoutAnimation(*landed, self.slotFrame(at.page, at.slot));
                landed->layer()->removeAllAnimations();
            }
            // Only the drag that made this flight clears the reorder state and lays out the open
            // folder again.
            if (newerDrag) {
                return;
            }
            self.reset();
            if (folder->isFullyOpen()) {
                folder->layoutExpandedPages(nullptr);
            }
        });
}

// Clears all drag state. A blank page added for an edge switch is dropped, and in an open folder
// the page count, the owner and the container are updated.
void VNFolderReorderController::reset() {
    folderReorderTimer.reset();
    folderReorderSourceIndex.reset();
    folderReorderCandidateIndex.reset();
    isFolderReorderActive = false;
    folderReorderDragStartPoint.reset();
    folderReorderKeepBoundaryAsPageStart = false;
    if (pages_.dropBlankPage()) {
        if (folder_.isOpen()) {
            pages_.countPages();
            folder_.notifyPaging();
            folder_.resetPagesContainer();
        }
    }
}

// Stops the target timer and the edge switcher's timer but keeps the rest of the drag state.
void VNFolderReorderController::stopTimers() {
    folderReorderTimer.reset();
    edgeSwitcher_.stopTimer();
}

void VNFolderReorderController::updateEdgeSwitch(double x) {
    if (folder_.isOpen()) {
        // In a closed folder the edge switcher gets no positions, so it turns no page.
        edgeSwitcher_.update(x);
    }
}

// The edge switcher measures its edges against the box width and reads the page count and current
// page from the pages model.
double VNFolderReorderController::edgeSpan() const { return folder_.box().bounds().width(); }
int VNFolderReorderController::currentPage() const { return pages_.currentPage(); }
int VNFolderReorderController::pageCount() const { return pages_.totalPages(); }
// A folder that began to close while a member was held at its edge takes no blank page: one added
// now would stay in the closed folder.
bool VNFolderReorderController::hasBlankPage() const {
    return pages_.hasBlankPage() || !folder_.isFullyOpen();
}

// Adds the page the edge switcher turns to, then updates the dots, the owner and the container.
void VNFolderReorderController::addBlankPage() {
    pages_.addBlankPage();
    folder_.notifyPaging();
    folder_.resetPagesContainer();
}

void VNFolderReorderController::turnToPage(int page) { folder_.setExpandedPage(page); }
