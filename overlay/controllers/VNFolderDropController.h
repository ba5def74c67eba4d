#pragma once

#include <memory>
#include <optional>

#include "overlay/controllers/VNTileMoveHost.h"
#include "platform/base/Geometry.h"
#include "platform/base/Image.h"
#include "platform/runloop/ScopedTimer.h"

class VNAppIconView;
class VNDragSession;
class VNFolderIconView;
class VNGridModel;
class VNIconView;
class VNRebuildGate;

namespace platform {
class View;
}

// What the folder drops ask of the grid beyond moving its tiles: folders made for it and folder
// mode ended when the open folder goes.
class VNFolderDropHost : public VNTileMoveHost {
public:
    // A folder just made gets the grid's callbacks for its opening and closing.
    virtual void attachFolderCallbacks(const std::shared_ptr<VNFolderIconView>& folder) = 0;
    // The open folder `folder` is dissolved: folder mode ends at once (the other tiles come back,
    // the name being edited is applied, the page dots return) instead of when it has closed.
    virtual void endFolderModeAtOnce(const VNFolderIconView* folder) = 0;
};

// Folders made and filled while an application tile is dragged over the grid. Resting the tile on
// another tile highlights that tile after 0.2 s, pulses it from 0.6 s and opens it for the drag at
// 1.0 s: a folder opens in place, an application tile is replaced by a new open folder holding it.
// Released on a tile before that, the tile makes a folder of the two (on an application) or joins
// the folder. A member dragged out of an open folder becomes a grid tile again, and a folder left
// with one member or none is dissolved, its last member taking its slot.
//
// Every operation changes the arrangement at once; the flights of 0.3 s only show the change, so a
// save in between (a dismiss) already holds it. Every timer and completion holds the controller and
// the tiles weakly and checks that they are still where it expects them. The grid's arrangement is
// the model's, held weakly; the grid's views are reached through the host, the drag under way
// through its session.
class VNFolderDropController : public std::enable_shared_from_this<VNFolderDropController> {
public:
    static constexpr double kHighlightDelay = 0.2;
    static constexpr double kPulseDelay = 0.4;
    static constexpr double kPulseDuration = 0.4;
    static constexpr double kFlightDuration = 0.3;
    static constexpr double kHighlightedFolderAlpha = 0.45;
    static constexpr double kAppHighlightAlpha = 0.2;
    static constexpr double kAppHighlightCornerRadius = 28;
    static constexpr double kAppHighlightOutset = 1;
    static constexpr const char* kPulseKey = "hoverPulse";
    static constexpr const char* kQuickDropFadeKey = "quickDropFade";

    VNFolderDropController(std::unique_ptr<VNFolderDropHost> host, std::weak_ptr<VNGridModel> model,
                           std::shared_ptr<VNRebuildGate> gate, std::weak_ptr<VNDragSession> drag);

    // ---- the hover's and the drop's state
    // The tile the dragged one rests on, and the dragged one, while a hover runs.
    std::shared_ptr<VNIconView> hoverTarget() const { return folderHoverTargetIcon_.lock(); }
    std::shared_ptr<VNAppIconView> hoverDraggedApp() const { return folderHoverDraggedApp_.lock(); }
    // The halo over an application tile the hover highlights; null while none shows.
    const std::shared_ptr<platform::View>& hoverHighlight() const { return folderHoverHighlightView_; }
    // The folder the hover opened for the drag, which a release drops into.
    std::shared_ptr<VNFolderIconView> dragTarget() const { return dragTargetFolder_.lock(); }
    // The folder closing to be dissolved after a member was dragged out of it.
    std::shared_ptr<VNFolderIconView> pendingDissolve() const { return pendingDissolveFolder_.lock(); }

    // ---- hover
    bool updateFolderHover(const std::shared_ptr<VNAppIconView>& dragged, platform::Point point);
    void cancelFolderHover();

    // ---- drops
    void createFolder(const std::shared_ptr<VNAppIconView>& dragged, const std::shared_ptr<VNAppIconView>& target);
    void quickDrop(const std::shared_ptr<VNAppIconView>& dragged, const std::shared_ptr<VNFolderIconView>& folder);
    void finishDrop(const std::shared_ptr<VNAppIconView>& dragged, const std::shared_ptr<VNFolderIconView>& folder);
    std::shared_ptr<VNFolderIconView> folderUnderPoint(platform::Point point) const;

    // ---- into and out of the open folder during a drag
    void moveDraggedIconIntoFolder(const std::shared_ptr<VNAppIconView>& dragged,
                                   const std::shared_ptr<VNFolderIconView>& folder, platform::Point point);
    void moveDraggedAppOutOfFolder(const std::shared_ptr<VNAppIconView>& dragged, platform::Point point);

    // ---- dissolve
    // Dissolves a folder left with one member or none; true when it does.
    bool dissolveFolderIfNeeded(const std::shared_ptr<VNFolderIconView>& folder);

    // The folder the hover opened is no longer the drop's target.
    void clearDragTarget();

private:
    void startFolderHoverHighlightTimer(const std::shared_ptr<VNIconView>& target);
    void showFolderHoverHighlight(const std::shared_ptr<VNIconView>& target);
    void clearFolderHoverHighlight();
    void startFolderHoverTimer(const std::shared_ptr<VNIconView>& target);
    void playFolderHoverPulse();
    void commitFolderHover();
    void createFolderFromHover(const std::shared_ptr<VNAppIconView>& target);
    static platform::ImageRef snapshotImage(const VNAppIconView& tile);
    void closeFolderForDissolve(const std::shared_ptr<VNFolderIconView>& folder,
                                const std::shared_ptr<VNAppIconView>& keeping, int index);
    void completeFolderDissolve(const std::shared_ptr<VNFolderIconView>& folder,
                                const std::shared_ptr<VNAppIconView>& keeping, int index);
    // Normalises the page starts, slides the grid into place, ends the reorder and saves.
    void finishFolderChange();

    VNTileMoveGrid grid() const { return {*host_, model_}; }

    using HoverStep = void (*)(VNFolderDropController& self, const std::shared_ptr<VNIconView>& target);
    // Starts `timer` afresh: after `delay`, `step` runs unless the drag has left `target` meanwhile.
    void scheduleHoverStep(platform::ScopedTimer& timer, double delay, const std::shared_ptr<VNIconView>& target,
                           HoverStep step);
    std::shared_ptr<VNFolderIconView> makeFolder(const platform::Rect& targetFrame);
    void setDragTarget(const std::shared_ptr<VNFolderIconView>& folder);

    const std::unique_ptr<VNFolderDropHost> host_;
    const std::weak_ptr<VNGridModel> model_;
    const std::shared_ptr<VNRebuildGate> gate_;
    const std::weak_ptr<VNDragSession> drag_;

    platform::ScopedTimer folderHoverTimer_;
    platform::ScopedTimer folderHoverHighlightTimer_;
    std::weak_ptr<VNIconView> folderHoverTargetIcon_;
    std::weak_ptr<VNAppIconView> folderHoverDraggedApp_;
    std::shared_ptr<platform::View> folderHoverHighlightView_;
    std::weak_ptr<VNFolderIconView> folderHoverHighlightedFolder_;
    std::weak_ptr<VNFolderIconView> dragTargetFolder_;
    std::weak_ptr<VNFolderIconView> pendingDissolveFolder_;
};
