#pragma once

#include <memory>
#include <optional>

#include "overlay/model/VNDefine.h"
#include "platform/base/Geometry.h"
#include "platform/ui/Event.h"
#include "platform/ui/EventMonitor.h"

class VNIconView;

namespace platform {
class View;
}

// What the press tracking asks of the overlay it tracks presses in.
class VNPressHost {
public:
    virtual ~VNPressHost() = default;
    // The overlay's own view: events are read in its coordinates and a member lifted out of an open
    // folder goes into it.
    virtual platform::View* surface() const = 0;
    // The topmost visible tile under `point` (surface coordinates).
    virtual std::shared_ptr<VNIconView> iconAt(platform::Point point) const = 0;
    virtual bool isSearchActive() const = 0;
    virtual void beginIconDrag(const std::shared_ptr<VNIconView>& tile, platform::Point point) = 0;
    virtual void updateIconDrag(const std::shared_ptr<VNIconView>& tile, platform::Point point) = 0;
    virtual void endIconDrag(const std::shared_ptr<VNIconView>& tile, platform::Point point) = 0;
    // A click that took nothing: the overlay goes.
    virtual void dismiss() = 0;
};

// Tracks one press on a grid tile from mouse-down to mouse-up: dims the pressed tile, takes the
// following drag and release events for itself through a local monitor, tells a click from a drag
// (6 points), lifts the tile above everything when a drag starts, and on release ends the drag or
// launches the application or opens the folder. One per overlay view; not used while a search is
// active (the search press rules below serve the view then, and keep the result pressed here as
// well). Main thread only.
class VNInteractionCoordinator : public std::enable_shared_from_this<VNInteractionCoordinator> {
public:
    static constexpr double kPressedAlpha = 0.7;
    static constexpr double kRestingAlpha = 1.0;
    // Left-mouse-dragged and left-mouse-up.
    static constexpr platform::EventMask kPressMonitorMask =
        platform::eventMaskFor(platform::EventType::LeftMouseDragged) |
        platform::eventMaskFor(platform::EventType::LeftMouseUp);

    explicit VNInteractionCoordinator(std::unique_ptr<VNPressHost> host);
    ~VNInteractionCoordinator();
    VNInteractionCoordinator(const VNInteractionCoordinator&) = delete;
    VNInteractionCoordinator& operator=(const VNInteractionCoordinator&) = delete;

    // True when a tile was pressed; the view then leaves that mouse-down alone.
    bool beginPress(const platform::Event& event);
    bool handleDrag(const platform::Event& event);
    bool handleRelease(const platform::Event& event);
    void promoteIcon(const std::shared_ptr<VNIconView>& icon);

    // The tile pressed, from the press to the release; null between presses.
    const std::shared_ptr<VNIconView>& pressedIcon() const { return pressedIcon_; }
    // The press moved far enough to drag the tile.
    bool isDragging() const { return isDragging_; }
    // The dragged tile was lifted above the others.
    bool isPromoted() const { return isPromoted_; }
    // The press's drag and release are taken through a local monitor.
    bool isMonitoringPress() const { return eventMonitor_.has_value(); }

    // Presses while a search is active, tracked apart from the tile presses.
    void beginSearchPress(platform::Point point);
    // A page drag took the press over: the tile is no longer pressed.
    void cancelSearchPress();
    // A release without a page drag: launches or toggles the pressed tile when the release is inside
    // it, dismisses the overlay when nothing was pressed.
    void endSearchPress(platform::Point point);
    // A release that ended a page drag: the result is no longer pressed.
    void forgetSearchPress() { searchPressedIcon_.reset(); }
    // The search ends: a result still pressed shows at full strength again.
    void releaseSearchPress();
    std::shared_ptr<VNIconView> searchPressedIcon() const { return searchPressedIcon_.lock(); }

    // A tile that can launch looks pressed; one that cannot (a miniature) does not change.
    static void applyPressedAlpha(VNIconView& icon);
    static void restoreAlpha(VNIconView& icon);
    // Launches an application tile or opens or closes a folder tile.
    static void activate(VNIconView& icon);

    const double dragThreshold = kDragThreshold;

private:
    friend class VNInteractionCoordinatorTestAPI;

    void removeEventMonitor();

    std::unique_ptr<VNPressHost> host_;
    std::shared_ptr<VNIconView> pressedIcon_;
    platform::Point pressedPoint_;
    bool isDragging_ = false;
    std::optional<platform::MonitorToken> eventMonitor_;
    bool isPromoted_ = false;
    std::weak_ptr<VNIconView> searchPressedIcon_;
};
