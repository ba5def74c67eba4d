#include "overlay/folder/VNFolderReorderController.h"

#include <algorithm>
#include <cmath>

#include "overlay/controllers/VNRelayout.h"
#include "overlay/views/VNAppIconView.h"
#include "overlay/model/VNDefine.h"
#include "overlay/model/VNDragRules.h"
#include "overlay/folder/VNFolderIconView.h"
#include "platform/base/Weak.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/AnimationContext.h"
#include "platform/ui/Transaction.h"

using platform::Point;
using platform::Rect;

namespace {
const char* flag(bool value) { return value ? "true" : "false"; }

void setFrameWithoutAnimation(platform::View& view, const Rect& frame) {
    platform::Transaction::begin();
    platform::Transaction::setDisableActions(true);
    view.setFrame(frame);
    platform::Transaction::commit();
}
}  // namespace

void VNFolderReorderController::log(const std::string& message) const {
    if (folder_.enableFolderReorderDebugLog) {
        folder_.reorderDebugLog(message);
    }
}

Rect VNFolderReorderController::slotFrame(int page, int slot) const {
    double side = VNLayoutMetrics::shared().normalIconSide;
    Point origin =
        folder_.expandedSlotOrigin(page, slot, folder_.bounds().size, folder_.expandedGridDimensions().rows);
    return {origin.x, origin.y, side, side};
}

void VNFolderReorderController::begin(const std::shared_ptr<VNAppIconView>& tile) {
    if (!folder_.isExpanded || !tile) {
        return;
    }
    auto index = folder_.flatIndexOf(tile.get());
    if (!index) {
        return;
    }
    ++dropToken;
    folderReorderSourceIndex = *index;
    isFolderReorderActive = true;
    folderReorderDragStartPoint.reset();
    log("begin sourceIndex=" + std::to_string(*index) + " pageCounts=[" + folder_.pageCountsDescription() + "]");
}

void VNFolderReorderController::beginDraggingApp(const std::shared_ptr<VNAppIconView>& tile) {
    if (!tile) {
        return;
    }
    if (!folder_.containsApp(tile.get())) {
        if (folder_.isExpanded) {
            const auto& pages = folder_.pageGroups();
            int after = 0;
            if (!pages.empty()) {
                int visible = std::min(folder_.expandedCurrentPage(), static_cast<int>(pages.size()) - 1);
                after = folder_.flatIndex(visible, static_cast<int>(pages[visible].size()));
            }
            folder_.insertBalanced(tile, after, false);
        } else {
            folder_.appendApp(tile);
        }
    }
    if (folder_.isExpanded) {
        folder_.pages_.countPages();
        // The tile stays under the pointer while the others take their slots.
        folder_.layoutExpandedPages(tile.get());
        folder_.notifyPaging();
    }
    begin(tile);
}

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
    const int visible = folder_.visiblePageIndex();
    const double side = VNLayoutMetrics::shared().normalIconSide;

    if (!folderReorderDragStartPoint) {
        folderReorderDragStartPoint = centre;
    }
    Point start = *folderReorderDragStartPoint;
    if (std::hypot(centre.x - start.x, centre.y - start.y) < kDeadZoneFraction * side) {
        cancelCandidate();
        return;
    }
    const platform::View* container = folder_.expandedPagesContainer.get();
    const Point q = container->convertPointFrom(centre, &folder_);
    // The members of the page shown are the candidates.
    std::vector<std::optional<Rect>> frames;
    frames.reserve(static_cast<std::size_t>(folder_.memberCount()));
    for (std::size_t page = 0; page < folder_.pageGroups().size(); ++page) {
        for (const auto& member : folder_.pageGroups()[page]) {
            if (static_cast<int>(page) == visible && member->superview() == container) {
                frames.emplace_back(member->frame());
            } else {
                frames.emplace_back();
            }
        }
    }
    auto hit = VNDragRules::edgeHit(source, q, frames, true);
    auto found = hit ? VNDragRules::folderReorderTarget(source, *hit, folder_.memberCount(),
                                                        VNFolderIconView::PageModel::pageStarts(folder_.pageGroups()))
                     : std::nullopt;
    if (!found) {
        cancelCandidate();
        return;
    }
    const int target = found->index;
    const bool keep = found->keepBoundaryAsPageStart;
    if (folderReorderCandidateIndex == target) {
        folderReorderKeepBoundaryAsPageStart = keep;
        return;
    }
    folderReorderCandidateIndex = target;
    folderReorderKeepBoundaryAsPageStart = keep;
    log("candidate source=" + std::to_string(source) + " hit=" + std::to_string(hit->index) +
        " side=" + std::to_string(hit->side) + " target=" + std::to_string(target) +
        " keepBoundaryAsPageStart=" + flag(keep) + " pageCounts=[" + folder_.pageCountsDescription() + "]");
    folderReorderTimer = platform::Timer::scheduledOneShot(
        VNDragRules::kReorderDelay,
        platform::weakly(folder_.weakSelf(), [](VNFolderIconView& folder) { folder.reorder().execute(); }),
        platform::TimerMode::Common);
}

void VNFolderReorderController::syncPageCount() {
    if (!folder_.pages_.countPages()) {
        return;
    }
    folder_.expandedScrollOffsetX = -folder_.expandedCurrentPage() * folder_.bounds().width();
    folder_.notifyPaging();
    folder_.resetPagesContainer();
}

void VNFolderReorderController::execute() {
    if (!folderReorderSourceIndex || !folderReorderCandidateIndex) {
        return;
    }
    const int source = *folderReorderSourceIndex;
    const int candidate = *folderReorderCandidateIndex;
    if (source == candidate || source >= folder_.memberCount() || source < 0) {
        return;
    }
    auto place = folder_.pageAndSlot(source);
    auto moved = folder_.pageGroups()[place.page][place.slot];
    log("execute start source=" + std::to_string(source) + " target=" + std::to_string(candidate) +
        " keepBoundaryAsPageStart=" + flag(folderReorderKeepBoundaryAsPageStart) + " before=[" +
        folder_.pageCountsDescription() + "]");
    folder_.removeApp(moved.get());
    int remaining = folder_.memberCount();
    int adjusted = source < candidate ? std::min(candidate - 1, remaining) : std::min(candidate, remaining);
    log("execute adjustedTarget=" + std::to_string(adjusted) + " afterRemove=[" + folder_.pageCountsDescription() +
        "]");
    folder_.insertBalanced(moved, adjusted, folderReorderKeepBoundaryAsPageStart);
    folderReorderSourceIndex = adjusted;
    folderReorderCandidateIndex.reset();
    folderReorderKeepBoundaryAsPageStart = false;
    if (auto found = folder_.flatIndexOf(moved.get())) {
        auto at = folder_.pageAndSlot(*found);
        log("execute done movedIndex=" + std::to_string(*found) + " movedPage=" + std::to_string(at.page) +
            " movedSlot=" + std::to_string(at.slot) + " after=[" + folder_.pageCountsDescription() + "]");
    } else {
        log("execute done movedIndex=not_found after=[" + folder_.pageCountsDescription() + "]");
    }
    syncPageCount();
    animateRelayout(moved.get());
}

void VNFolderReorderController::animateRelayout(const VNAppIconView* excluded) {
    const int shown = folder_.expandedCurrentPage();
    std::vector<VNRelayout::Move> moves;
    for (std::size_t page = 0; page < folder_.pageGroups().size(); ++page) {
        for (std::size_t slot = 0; slot < folder_.pageGroups()[page].size(); ++slot) {
            const auto& member = folder_.pageGroups()[page][slot];
            if (member.get() != excluded) {
                moves.push_back({member.get(), slotFrame(static_cast<int>(page), static_cast<int>(slot)),
                                 static_cast<int>(page) == shown});
            }
        }
    }
    VNRelayout::run(VNRelayout::kFolder, moves);
}

void VNFolderReorderController::relayoutExpandedPagesAndNotify() {
    if (folder_.isExpanded) {
        folder_.layoutExpandedPages();
        folder_.notifyPaging();
    }
}

void VNFolderReorderController::drop(const std::shared_ptr<VNAppIconView>& tile, std::function<void()> landed) {
    folderReorderTimer.reset();
    if (!tile || !folderReorderSourceIndex || *folderReorderSourceIndex >= folder_.memberCount() ||
        *folderReorderSourceIndex < 0) {
        reset();
        relayoutExpandedPagesAndNotify();
        if (landed) landed();
        return;
    }
    auto sourcePlace = folder_.pageAndSlot(*folderReorderSourceIndex);
    if (sourcePlace.page != folder_.pageModel().visiblePage()) {
        // The tile belongs to another page than the one shown (an edge switch without a reorder step
        // there): it ends the page shown, or on a full page takes its last slot.
        folder_.pages_.moveToPageShown(tile);
        folderReorderSourceIndex = folder_.flatIndexOf(tile.get());
        folder_.removeTrailingEmptyPages();
        syncPageCount();
    }
    auto place = folder_.pageAndSlot(folderReorderSourceIndex.value_or(0));
    const Rect target = slotFrame(place.page, place.slot);

    platform::View& container = *folder_.expandedPagesContainer;
    Rect shownContainer = container.presentationFrame();
    if (std::abs(shownContainer.minX() - container.frame().minX()) > kSlidingTolerance) {
        // The pages are still sliding: they stop where they are shown before the tile flies in.
        platform::Transaction::begin();
        platform::Transaction::setDisableActions(true);
        container.layer()->removeAllAnimations();
        container.setFrameOrigin({shownContainer.minX(), 0});
        platform::Transaction::commit();
        folder_.expandedScrollOffsetX = shownContainer.minX();
    }

    const Rect from = tile->presentationFrame();
    platform::View* parent = tile->superview();
    const bool lifted = parent && parent != &container;
    const Rect flightTarget = lifted ? parent->convertRectFrom(target, &container) : target;
    if (tile->frame() != from) {
        setFrameWithoutAnimation(*tile, from);
    }
    tile->layer()->removeAllAnimations();

    const unsigned long long token = dropToken;
    std::weak_ptr<VNAppIconView> weakTile = tile;
    platform::AnimationContext::runAnimationGroup(
        [tile, flightTarget](platform::AnimationContext& context) {
            context.setDuration(kDropFlightDuration);
            context.setTimingFunction(platform::TimingFunction::easeOut());
            tile->animator().setFrame(flightTarget);
        },
        [weak = folder_.weakSelf(), weakTile, lifted, token, onLanded = std::move(landed)] {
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
            if (landed && folder->containsApp(landed.get()) && folder->state != VNFolderIconView::State::expanded) {
                // The folder closed during the flight: the tile joins its preview, now or when the
                // closing ends.
                if (folder->state == VNFolderIconView::State::collapsed) {
                    folder->refreshCollapsedPreview();
                }
            } else if (landed && folder->containsApp(landed.get()) && lifted &&
                (!newerDrag || !self.isFolderReorderActive || folder->flatIndexOf(landed.get()) !=
                                                                      self.folderReorderSourceIndex)) {
                auto at = folder->pageAndSlot(folder->flatIndexOf(landed.get()).value_or(0));
                landed->removeFromSuperview();
                folder->expandedPagesContainer->addSubview(landed);
                setFrameWithoutAnimation(*landed, self.slotFrame(at.page, at.slot));
                landed->layer()->removeAllAnimations();
            }
            if (newerDrag) {
                return;
            }
            self.reset();
            if (folder->state == VNFolderIconView::State::expanded) {
                folder->layoutExpandedPages();
            }
        });
}

void VNFolderReorderController::reset() {
    folderReorderTimer.reset();
    folderReorderSourceIndex.reset();
    folderReorderCandidateIndex.reset();
    isFolderReorderActive = false;
    folderReorderDragStartPoint.reset();
    folderReorderKeepBoundaryAsPageStart = false;
    if (folder_.pages_.dropBlankPage()) {
        if (folder_.isExpanded) {
            folder_.pages_.countPages();
            folder_.notifyPaging();
            folder_.resetPagesContainer();
        }
    }
}

void VNFolderReorderController::stopTimers() {
    folderReorderTimer.reset();
    edgeSwitcher_.stopTimer();
}

void VNFolderReorderController::updateEdgeSwitch(double x) {
    if (folder_.isExpanded) {
        edgeSwitcher_.update(x);
    }
}

double VNFolderReorderController::edgeSpan() const { return folder_.bounds().width(); }
int VNFolderReorderController::currentPage() const { return folder_.expandedCurrentPage(); }
int VNFolderReorderController::pageCount() const { return folder_.expandedTotalPages(); }
// A folder that began to close while a member was held at its edge takes no blank page: one added
// now would stay in the closed folder.
bool VNFolderReorderController::hasBlankPage() const {
    return folder_.folderTemporaryBlankPageCreated() || folder_.state != VNFolderIconView::State::expanded;
}

void VNFolderReorderController::addBlankPage() {
    folder_.pages_.addBlankPage();
    folder_.notifyPaging();
    folder_.resetPagesContainer();
}

void VNFolderReorderController::turnToPage(int page) { folder_.setExpandedPage(page); }
