#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "overlay/controllers/VNDragSession.h"
#include "overlay/controllers/VNEdgeSwitcher.h"
#include "overlay/controllers/VNTileMoveHost.h"
#include "overlay/model/VNPageModel.h"
#include "platform/base/Geometry.h"
#include "platform/runloop/ScopedTimer.h"

class VNAppIconView;
class VNFolderDropController;
class VNFolderIconView;
class VNGridModel;
class VNIconView;
class VNRebuildGate;

namespace platform {
class View;
}

// What a drag asks of the grid beyond moving its tiles: its pages, turned at the screen's edges.
class VNDragHost : public VNTileMoveHost {
public:
    virtual void scrollToPage(int page) = 0;
    // Lays every tile out in its slot and places the pages.
    virtual void layoutIcons() = 0;
};

// A tile dragged through the grid: it floats above the pages under the pointer, the other tiles
// make room once it has rested 0.15 s next to a tile edge, the grid pages while the pointer is held
// at the left or right edge of the screen (past the last page one blank page is added per drag),
// and on release the tile settles into its slot and the arrangement is saved. A member of an open
// folder is dragged inside the folder, out of it onto the grid, and an application tile into an
// open folder; what happens to folders on the way is the folder drop controller's.
//
// The arrangement is changed at once by every step; flights and settling only show it. The rebuild
// gate keeps rebuilds of the grid waiting while a tile is dragged and while a settling or a flight
// into an open folder is under way. Every timer and completion holds the controller weakly. The
// grid's arrangement is the model's, held weakly; the grid's views are reached through the host.
class VNDragController : public std::enable_shared_from_this<VNDragController>,
                         public VNDragSession,
                         private VNEdgeSwitchHost {
public:
    static constexpr double kSettleDuration = 0.2;

    VNDragController(std::unique_ptr<VNDragHost> host, std::weak_ptr<VNGridModel> model,
                     std::shared_ptr<VNRebuildGate> gate);

    // The folders made, filled and dissolved on the way.
    void setFolderDrop(std::weak_ptr<VNFolderDropController> drop) { drop_ = std::move(drop); }

    // ---- entry points of the press tracking
    void beginIconDrag(const std::shared_ptr<VNIconView>& tile, platform::Point point);
    void updateIconDrag(const std::shared_ptr<VNIconView>& tile, platform::Point point);
    void endIconDrag(const std::shared_ptr<VNIconView>& tile, platform::Point point);

    // ---- the drag's state
    // VNDragSession
    std::shared_ptr<VNIconView> draggedTile() const override { return activeDraggedIcon_.lock(); }
    bool isDragging() const override { return draggingIconParent_ != nullptr; }
    std::shared_ptr<VNAppIconView> draggedFolderMember() const override { return draggingFolderAppIcon_.lock(); }
    platform::Point grabOffset() const override { return draggingGrabOffset_; }
    // The dragged tile reorders the grid (it was lifted from the pages or joined them on the way).
    bool isReorderActive() const { return isReorderActive_; }
    // The blank page edge switching added past the last page during this drag.
    bool temporaryBlankPageCreated() const { return temporaryBlankPageCreated_; }
    // A search that takes the grid's place keeps the mark and gives it back when it ends.
    void setTemporaryBlankPageCreated(bool created) { temporaryBlankPageCreated_ = created; }
    // The overlay is closing: the held tile lets go of the grid it floats in, which would otherwise
    // keep itself alive through it.
    void releaseSurface() { draggingIconParent_.reset(); }

    // ---- hand-overs from the folder drops (VNDragSession)
    void continueDragInFolder(const std::shared_ptr<VNAppIconView>& member, platform::Point grabOffset) override;
    void continueDragFromFolder(const std::shared_ptr<VNAppIconView>& tile, platform::Point grabOffset,
                                std::optional<int> index) override;

    // ---- reordering
    // The reorder step the rest timer makes: the dragged tile moves to the candidate's place.
    void performPendingReorder();
    // Slides the tiles to their slots, all but `excluded`. Only tiles on the page shown animate;
    // the others, off screen, move at once.
    void animateGridRelayout(const VNIconView* excluded) override;
    void resetReorderState() override;

private:
    friend class VNDragControllerTestAPI;

    VNTileMoveGrid grid() const { return {*host_, model_}; }

    // ---- edge page switching (VNEdgeSwitchHost: the grid's pages, turned at the screen's edges)
    double edgeSpan() const override;
    int currentPage() const override;
    int pageCount() const override;
    bool hasBlankPage() const override { return temporaryBlankPageCreated_; }
    void addBlankPage() override;
    void turnToPage(int page) override;

    // Slides to their slots the tiles of `ranges` (flat indices, in any order) and those of the pages
    // on screen, all but `excluded`, as animateGridRelayout does; every other tile stays where it is.
    void relayoutTiles(const VNIconView* excluded, std::vector<VNPageModel::Range> ranges);
    void updateReorderCandidate(const std::shared_ptr<VNIconView>& tile, platform::Point point);
    // The dragged tile's index in the grid, checked by identity.
    std::optional<int> currentReorderSourceIndex() const;
    void finishReorder(const std::shared_ptr<VNIconView>& tile);
    void cancelReorderCandidate();
    // Ends the drag state after a drop (the fields only; the tile has been placed).
    void finishDragState();
    // Puts the blank page added by edge switching away again unless the tile ended on it.
    void cleanUpBlankPage(int pageOfTile);
    // Gives the lifted tile back to the pages when a drop left it nowhere.
    void returnStrayTile(const std::shared_ptr<VNIconView>& tile);
    // The open folder a member is dragged in: the open one holding it, else the first open one.
    std::shared_ptr<VNFolderIconView> openFolderHolding(const VNAppIconView& app) const;
    void dropFolderMember(const std::shared_ptr<VNAppIconView>& tile, const std::shared_ptr<VNFolderIconView>& folder);

    const std::unique_ptr<VNDragHost> host_;
    const std::weak_ptr<VNGridModel> model_;
    const std::shared_ptr<VNRebuildGate> gate_;
    std::weak_ptr<VNFolderDropController> drop_;
    VNEdgeSwitcher edgeSwitcher_;
    // Counts drags; a late completion of an earlier drag leaves a newer one alone.
    unsigned long long dragGeneration_ = 0;

    std::shared_ptr<platform::View> draggingIconParent_;
    platform::Point draggingGrabOffset_;
    std::weak_ptr<VNAppIconView> draggingFolderAppIcon_;
    std::weak_ptr<VNIconView> activeDraggedIcon_;
    bool hasTransitionedFromFolderDrag_ = false;
    platform::ScopedTimer reorderTimer_;
    std::optional<int> reorderSourceIndex_;
    std::optional<int> reorderCandidateIndex_;
    bool isReorderActive_ = false;
    bool reorderWasExecuted_ = false;
    bool reorderKeepBoundaryAsPageStart_ = false;
    bool temporaryBlankPageCreated_ = false;
};
