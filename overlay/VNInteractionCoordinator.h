#pragma once

#include <memory>
#include <optional>

#include "overlay/VNDefine.h"
#include "platform/base/Geometry.h"
#include "platform/ui/Event.h"
#include "platform/ui/EventMonitor.h"

class VNIconView;
class VNOverlayView;

// Tracks one press on a grid tile from mouse-down to mouse-up: dims the pressed tile, takes the
// following drag and release events for itself through a local monitor, tells a click from a drag
// (6 points), lifts the tile above everything when a drag starts, and on release ends the drag or
// launches the application or opens the folder. One per overlay view; not used while a search is
// active (the search press rules below serve the view then). Main thread only.
class VNInteractionCoordinator : public std::enable_shared_from_this<VNInteractionCoordinator> {
public:
    static constexpr double kPressedAlpha = 0.7;
    static constexpr double kRestingAlpha = 1.0;
    // Left-mouse-dragged and left-mouse-up.
    static constexpr platform::EventMask kPressMonitorMask =
        platform::eventMaskFor(platform::EventType::LeftMouseDragged) |
        platform::eventMaskFor(platform::EventType::LeftMouseUp);

    explicit VNInteractionCoordinator(std::weak_ptr<VNOverlayView> overlayView);
    ~VNInteractionCoordinator();
    VNInteractionCoordinator(const VNInteractionCoordinator&) = delete;
    VNInteractionCoordinator& operator=(const VNInteractionCoordinator&) = delete;

    // True when a tile was pressed; the view then leaves that mouse-down alone.
    bool beginPress(const platform::Event& event);
    bool handleDrag(const platform::Event& event);
    bool handleRelease(const platform::Event& event);
    void promoteIcon(const std::shared_ptr<VNIconView>& icon);

    // Presses while a search is active: the view tracks them itself in `searchPressedIcon`.
    static void beginSearchPress(VNOverlayView& view, platform::Point point);
    // A page drag took the press over: the tile is no longer pressed.
    static void cancelSearchPress(VNOverlayView& view);
    // A release without a page drag: launches or toggles the pressed tile when the release is inside
    // it, dismisses the overlay when nothing was pressed.
    static void endSearchPress(VNOverlayView& view, platform::Point point);

    // A tile that can launch looks pressed; one that cannot (a miniature) does not change.
    static void applyPressedAlpha(VNIconView& icon);
    static void restoreAlpha(VNIconView& icon);
    // Launches an application tile or opens or closes a folder tile.
    static void activate(VNIconView& icon);

    std::weak_ptr<VNOverlayView> overlayView;
    std::shared_ptr<VNIconView> pressedIcon;
    platform::Point pressedPoint;
    bool isDragging = false;
    std::optional<platform::MonitorToken> eventMonitor;
    bool isPromoted = false;
    const double dragThreshold = kDragThreshold;

private:
    void removeEventMonitor();
};
