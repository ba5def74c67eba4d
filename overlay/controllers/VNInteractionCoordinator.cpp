/*
 * Implements the press tracking declared in its header. beginPress finds the tile under the
 * mouse-down, dims it and installs a local monitor that takes the following left-drag and left-up
 * events and routes them to handleDrag and handleRelease. handleDrag waits until the pointer has
 * moved dragThreshold from the press point, then lifts the tile once and hands it to the host's
 * drag calls. handleRelease removes the monitor, restores the tile's alpha and either ends the
 * drag or activates the tile. Search presses keep their own weak pointer and never install the
 * monitor.
 */
#include "overlay/controllers/VNInteractionCoordinator.h"

#include <cmath>

#include "overlay/views/VNAppIconView.h"
#include "overlay/folder/VNFolderIconView.h"

using platform::Point;

namespace {

// A null view gives false, which lets promoteIcon pass parent->superview() without checking it
// first.
bool isFolder(const platform::View* view) { return dynamic_cast<const VNFolderIconView*>(view) != nullptr; }

}  // namespace

VNInteractionCoordinator::VNInteractionCoordinator(std::unique_ptr<VNPressHost> host) : host_(std::move(host)) {}

VNInteractionCoordinator::~VNInteractionCoordinator() { removeEventMonitor(); }

void VNInteractionCoordinator::removeEventMonitor() {
    if (eventMonitor_) {
        platform::EventMonitor::removeMonitor(*eventMonitor_);
        eventMonitor_.reset();
    }
}

// ---- tile looks and actions

void VNInteractionCoordinator::applyPressedAlpha(VNIconView& icon) {
    if (auto* app = dynamic_cast<VNAppIconView*>(&icon)) {
        // A tile that cannot launch on a click is set to the resting alpha, so it shows no press.
        app->setAlpha(app->canLaunchOnClick ? kPressedAlpha : kRestingAlpha);
    }
}

void VNInteractionCoordinator::restoreAlpha(VNIconView& icon) {
    if (auto* app = dynamic_cast<VNAppIconView*>(&icon)) {
        app->setAlpha(kRestingAlpha);
    }
}

void VNInteractionCoordinator::activate(VNIconView& icon) {
    if (auto* app = dynamic_cast<VNAppIconView*>(&icon)) {
        if (app->canLaunchOnClick && app->app) {
            app->launchApp();
        }
    } else if (auto* folder = dynamic_cast<VNFolderIconView*>(&icon)) {
        folder->toggleExpanded();
    }
}

// ---- one press

bool VNInteractionCoordinator::beginPress(const platform::Event& event) {
    platform::View* view = host_->surface();
    if (!view) {
        return false;
    }
    const Point point = view->convertPointFrom(event.locationInWindow, nullptr);
    auto icon = host_->iconAt(point);
    if (!icon) {
        pressedIcon_.reset();
        return false;
    }
    pressedIcon_ = icon;
    pressedPoint_ = point;
    isDragging_ = false;
    isPromoted_ = false;
    applyPressedAlpha(*icon);

    // Removing an earlier monitor first keeps at most one installed, even if a new mouse-down
    // comes before the previous release.
    removeEventMonitor();
    // The drag and the release of this press belong to the coordinator, wherever the pointer goes.
    eventMonitor_ = platform::EventMonitor::addLocalMonitor(
        kPressMonitorMask,
        [weak = weak_from_this()](const platform::Event& next) -> std::optional<platform::Event> {
            // The weak capture keeps the monitor from holding the coordinator alive; once it is
            // gone, events pass on untouched.
            auto self = weak.lock();
            if (!self) {
                return next;
            }
            if (next.type == platform::EventType::LeftMouseDragged) {
                self->handleDrag(next);
                // Returning nullopt consumes the event, so the window does not handle it as well.
                return std::nullopt;
            }
            if (next.type == platform::EventType::LeftMouseUp) {
                self->handleRelease(next);
                return std::nullopt;
            }
            return next;
        });
    return true;
}

bool VNInteractionCoordinator::handleDrag(const platform::Event& event) {
    platform::View* view = host_->surface();
    if (!view) {
        return false;
    }
    if (!pressedIcon_ || host_->isSearchActive()) {
        // While a search is active, a held press takes the drags without moving anything; true
        // still reports the press as handled.
        return pressedIcon_ != nullptr;
    }
    const Point point = view->convertPointFrom(event.locationInWindow, nullptr);
    auto icon = pressedIcon_;
    if (!isDragging_) {
        // This is the straight-line distance from the press point: a move of (3, 4) is 5 points.
        if (std::hypot(point.x - pressedPoint_.x, point.y - pressedPoint_.y) < dragThreshold) {
            return true;
        }
        isDragging_ = true;
        // Only the first drag past the threshold lifts the tile and begins the host's drag; every
        // later drag event only updates it.
        promoteIcon(icon);
        host_->beginIconDrag(icon, point);
    }
    host_->updateIconDrag(icon, point);
    return true;
}

void VNInteractionCoordinator::promoteIcon(const std::shared_ptr<VNIconView>& icon) {
    platform::View* view = host_->surface();
    if (isPromoted_ || !view || !icon) {
        return;
    }
    platform::View* parent = icon->superview();
    if (!parent) {
        return;
    }
    // Both the parent and its superview are checked, so a tile one or two levels below a folder
    // view counts as a folder member.
    if (isFolder(parent) || isFolder(parent->superview())) {
        // A member of an open folder leaves the folder for the overlay, staying where it is on screen.
        const platform::Rect frameInOverlay = view->convertRectFrom(icon->frame(), parent);
        icon->removeFromSuperview();
        view->addSubview(icon);
        icon->setFrame(frameInOverlay);
    } else {
        // The tile is added again to its own parent so that it draws above its siblings, while its
        // frame stays the same.
        parent->addSubview(icon);
    }
    isPromoted_ = true;
}

bool VNInteractionCoordinator::handleRelease(const platform::Event& event) {
    // The monitor goes first, so no further events reach this press while the host ends the drag.
    removeEventMonitor();
    platform::View* view = host_->surface();
    if (!view || !pressedIcon_) {
        return false;
    }
    const Point point = view->convertPointFrom(event.locationInWindow, nullptr);
    auto icon = pressedIcon_;
    restoreAlpha(*icon);
    if (isDragging_) {
        host_->endIconDrag(icon, point);
    } else {
        // A release anywhere counts as the click: the press did not move far enough to be a drag.
        activate(*icon);
    }
    // Clearing the state lets the next press start fresh, and pressedIcon() reads null between
    // presses.
    pressedIcon_.reset();
    isDragging_ = false;
    isPromoted_ = false;
    return true;
}

// ---- presses among search results

void VNInteractionCoordinator::beginSearchPress(Point point) {
    auto icon = host_->iconAt(point);
    searchPressedIcon_ = icon;
    if (icon) {
        applyPressedAlpha(*icon);
    }
}

void VNInteractionCoordinator::cancelSearchPress() {
    if (auto icon = searchPressedIcon_.lock()) {
        restoreAlpha(*icon);
    }
    searchPressedIcon_.reset();
}

void VNInteractionCoordinator::endSearchPress(Point point) {
    auto icon = searchPressedIcon_.lock();
    searchPressedIcon_.reset();
    if (!icon) {
        // A release with nothing pressed is a click on empty space.
        host_->dismiss();
        return;
    }
    restoreAlpha(*icon);
    // The release point is converted from surface coordinates into the tile's own; a release
    // outside it only restores the alpha.
    if (icon->bounds().contains(icon->convertPointFrom(point, host_->surface()))) {
        activate(*icon);
    }
}

void VNInteractionCoordinator::releaseSearchPress() {
    // Only application tiles are changed, and they are set straight to full alpha.
    if (auto pressed = std::dynamic_pointer_cast<VNAppIconView>(searchPressedIcon_.lock())) pressed->setAlpha(1);
    searchPressedIcon_.reset();
}
