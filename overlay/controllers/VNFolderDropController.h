#pragma once

#include <memory>
#include <optional>

#include "platform/base/Geometry.h"
#include "platform/base/Image.h"
#include "platform/runloop/ScopedTimer.h"

class VNAppIconView;
class VNFolderIconView;
class VNIconView;
class VNOverlayView;
class VNRebuildGate;

namespace platform {
class View;
}

// Folders made and filled while an application tile is dragged over the grid. Resting the tile on
// another tile highlights that tile after 0.2 s, pulses it from 0.6 s and opens it for the drag at
// 1.0 s: a folder opens in place, an application tile is replaced by a new open folder holding it.
// Released on a tile before that, the tile makes a folder of the two (on an application) or joins
// the folder. A member dragged out of an open folder becomes a grid tile again, and a folder left
// with one member or none is dissolved, its last member taking its slot.
//
// Every operation changes the arrangement at once; the flights of 0.3 s only show the change, so a
// save in between (a dismiss) already holds it. Every timer and completion holds the view and its
// tiles weakly and checks that they are still where it expects them.
class VNFolderDropController {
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

    VNFolderDropController(std::weak_ptr<VNOverlayView> view, std::shared_ptr<VNRebuildGate> gate)
        : view_(std::move(view)), gate_(std::move(gate)) {}

    // ---- hover
    bool updateFolderHover(const std::shared_ptr<VNAppIconView>& dragged, platform::Point point);
    void cancelFolderHover();
    void startFolderHoverHighlightTimer(const std::shared_ptr<VNIconView>& target);
    void showFolderHoverHighlight(const std::shared_ptr<VNIconView>& target);
    void clearFolderHoverHighlight();
    void startFolderHoverTimer(const std::shared_ptr<VNIconView>& target);
    void playFolderHoverPulse();
    void commitFolderHover();
    void createFolderFromHover(const std::shared_ptr<VNAppIconView>& target);
    static platform::ImageRef snapshotImage(const VNAppIconView& tile);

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
    bool dissolveFolderIfNeeded(const std::shared_ptr<VNFolderIconView>& folder);
    void closeFolderForDissolve(const std::shared_ptr<VNFolderIconView>& folder,
                                const std::shared_ptr<VNAppIconView>& keeping, int index);
    void completeFolderDissolve(const std::shared_ptr<VNFolderIconView>& folder,
                                const std::shared_ptr<VNAppIconView>& keeping, int index);

    // The folder the hover opened is no longer the drop's target.
    void clearDragTarget();
    // Normalises the page starts, slides the grid into place, ends the reorder and saves.
    void finishFolderChange();

    platform::ScopedTimer folderHoverTimer;
    platform::ScopedTimer folderHoverHighlightTimer;
    std::weak_ptr<VNIconView> folderHoverTargetIcon;
    std::weak_ptr<VNAppIconView> folderHoverDraggedApp;
    std::shared_ptr<platform::View> folderHoverHighlightView;
    std::weak_ptr<VNFolderIconView> folderHoverHighlightedFolder;
    std::weak_ptr<VNFolderIconView> dragTargetFolder;
    std::weak_ptr<VNFolderIconView> pendingDissolveFolder;

private:
    using HoverStep = void (*)(VNFolderDropController& self, const std::shared_ptr<VNIconView>& target);
    // Starts `timer` afresh: after `delay`, `step` runs unless the drag has left `target` meanwhile.
    void scheduleHoverStep(platform::ScopedTimer& timer, double delay, const std::shared_ptr<VNIconView>& target,
                           HoverStep step);
    std::shared_ptr<VNFolderIconView> makeFolder(const platform::Rect& targetFrame);
    void setDragTarget(const std::shared_ptr<VNFolderIconView>& folder);

    std::weak_ptr<VNOverlayView> view_;
    const std::shared_ptr<VNRebuildGate> gate_;
};
