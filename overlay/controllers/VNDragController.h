#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "overlay/controllers/VNEdgeSwitcher.h"
#include "platform/base/Geometry.h"
#include "platform/runloop/ScopedTimer.h"

class VNAppIconView;
class VNFolderIconView;
class VNIconView;
class VNOverlayView;
class VNRebuildGate;

namespace platform {
class View;
}

// A tile dragged through the grid: it floats above the pages under the pointer, the other tiles
// make room once it has rested 0.15 s next to a tile edge, the grid pages while the pointer is held
// at the left or right edge of the screen (past the last page one blank page is added per drag),
// and on release the tile settles into its slot and the arrangement is saved. A member of an open
// folder is dragged inside the folder, out of it onto the grid, and an application tile into an
// open folder; what happens to folders on the way is the folder drop controller's.
//
// The arrangement is changed at once by every step; flights and settling only show it. The view's
// rebuild gate keeps rebuilds of the grid waiting while a tile is dragged and while a settling or a
// flight into an open folder is under way. Every timer and completion holds the view weakly.
class VNDragController : private VNEdgeSwitchHost {
public:
    static constexpr double kSettleDuration = 0.2;

    VNDragController(std::weak_ptr<VNOverlayView> view, std::shared_ptr<VNRebuildGate> gate)
        : view_(std::move(view)), gate_(std::move(gate)), edgeSwitcher_(*this, VNEdgeSwitchNumbers{}) {}

    // ---- entry points of the press tracking
    void beginIconDrag(const std::shared_ptr<VNIconView>& tile, platform::Point point);
    void updateIconDrag(const std::shared_ptr<VNIconView>& tile, platform::Point point);
    void endIconDrag(const std::shared_ptr<VNIconView>& tile, platform::Point point);

    // ---- edge page switching
    void updateEdgeSwitch(double x) { edgeSwitcher_.update(x); }
    void cancelEdgeSwitch() { edgeSwitcher_.cancel(); }
    void performEdgeSwitch() { edgeSwitcher_.perform(); }
    VNEdgeSwitcher& edgeSwitcher() { return edgeSwitcher_; }

    // ---- reordering
    void updateReorderCandidate(const std::shared_ptr<VNIconView>& tile, platform::Point point);
    // The dragged tile's index in `contentViews`, checked by identity.
    std::optional<int> currentReorderSourceIndex() const;
    void performPendingReorder();
    // Slides the tiles to their slots, all but `excluded`. Only tiles on the page shown animate;
    // the others, off screen, move at once.
    void animateGridRelayout(const VNIconView* excluded);
    void finishReorder(const std::shared_ptr<VNIconView>& tile);
    void resetReorderState();
    void cancelReorderCandidate();

    // Starts a new drag generation; a late completion of an earlier drag leaves a newer one alone.
    unsigned long long dragGeneration() const { return dragGeneration_; }

    // Ends the drag state after a drop (the fields only; the tile has been placed).
    void finishDragState();
    // Puts the blank page added by edge switching away again unless the tile ended on it.
    void cleanUpBlankPage(int pageOfTile);
    // Gives the lifted tile back to the pages when a drop left it nowhere.
    void returnStrayTile(const std::shared_ptr<VNIconView>& tile);

    std::shared_ptr<platform::View> draggingIconParent;
    platform::Point draggingGrabOffset;
    std::weak_ptr<VNAppIconView> draggingFolderAppIcon;
    std::weak_ptr<VNIconView> activeDraggedIcon;
    bool hasTransitionedFromFolderDrag = false;
    platform::ScopedTimer reorderTimer;
    std::optional<int> reorderSourceIndex;
    std::optional<int> reorderCandidateIndex;
    bool isReorderActive = false;
    bool reorderWasExecuted = false;
    bool reorderKeepBoundaryAsPageStart = false;
    bool temporaryBlankPageCreated = false;

private:
    // The open folder a member is dragged in: the open one holding it, else the first open one.
    std::shared_ptr<VNFolderIconView> openFolderHolding(const VNAppIconView& app) const;
    void dropFolderMember(const std::shared_ptr<VNAppIconView>& tile, const std::shared_ptr<VNFolderIconView>& folder);

    // VNEdgeSwitchHost: the grid's pages, turned by the pointer at the screen's edges.
    double edgeSpan() const override;
    int currentPage() const override;
    int pageCount() const override;
    bool hasBlankPage() const override { return temporaryBlankPageCreated; }
    void addBlankPage() override;
    void turnToPage(int page) override;

    std::weak_ptr<VNOverlayView> view_;
    const std::shared_ptr<VNRebuildGate> gate_;
    VNEdgeSwitcher edgeSwitcher_;
    unsigned long long dragGeneration_ = 0;
};
