/*
 * Runs one press on a tile from mouse-down to mouse-up. beginPress hit-tests the overlay, dims the
 * tile and installs a local monitor that swallows the following left-drag and left-up events and
 * hands them to handleDrag and handleRelease. handleDrag turns the press into a tile drag once the
 * pointer has moved dragThreshold points, promoting the tile before calling the overlay's
 * beginIconDrag and then updateIconDrag. handleRelease removes the monitor and either ends the
 * drag or activates the tile, then clears the per-press fields pressedIcon, isDragging and
 * isPromoted. The static search-press functions keep their state in the view's searchPressedIcon
 * instead.
 */
#include "overlay/VNInteractionCoordinator.h"

#include <cmath>

#include "overlay/VNAppIconView.h"
#include "overlay/VNFolderIconView.h"
#include "overlay/VNOverlayView.h"

using platform::Point;

namespace {

// A null view casts to null, so a missing parent or grandparent simply counts as not a folder.
bool isFolder(const platform::View* view) { return dynamic_cast<const VNFolderIconView*>(view) != nullptr; }

}  // namespace

VNInteractionCoordinator::VNInteractionCoordinator(std::weak_ptr<VNOverlayView> overlayView)
    : overlayView(std::move(overlayView)) {}

// Removing the monitor here stops drag and release events from being swallowed for a coordinator
// that no longer exists.
VNInteractionCoordinator::~VNInteractionCoordinator() { removeEventMonitor(); }

void VNInteractionCoordinator::removeEventMonitor() {
    // Resetting the token makes a second call do nothing.
    if (eventMonitor) {
        platform::EventMonitor::removeMonitor(*eventMonitor);
        eventMonitor.reset();
    }
}

// ---- tile looks and actions

void VNInteractionCoordinator::applyPressedAlpha(VNIconView& icon) {
    // Only application tiles change alpha; folder tiles keep their look.
    if (auto* app = dynamic_cast<VNAppIconView*>(&icon)) {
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
        // An application tile that cannot launch on click, or has no application, does nothing.
        if (app->canLaunchOnClick && app->app) {
            app->launchApp();
        }
    } else if (auto* folder = dynamic_cast<VNFolderIconView*>(&icon)) {
        folder->toggleExpanded();
    }
}

// ---- one press

bool VNInteractionCoordinator::beginPress(const platform::Event& event) {
    auto view = overlayView.lock();
    if (!view) {
        return false;
    }
    // The event's window location is converted into overlay coordinates.
    const Point point = view->convertPointFrom(event.locationInWindow, nullptr);
    auto icon = view->iconView(point);
    if (!icon) {
        // Clearing here keeps a tile from an earlier press from being taken for this one.
        pressedIcon.reset();
        return false;
    }
    pressedIcon = icon;
    pressedPoint = point;
    isDragging = false;
    isPromoted = false;
    applyPressedAlpha(*icon);

    // Any monitor from a press whose release never arrived is dropped first, so only one is ever
    // installed.
    removeEventMonitor();
    // The drag and the release of this press belong to the coordinator, wherever the pointer goes.
    eventMonitor = platform::EventMonitor::addLocalMonitor(
        kPressMonitorMask,
        [weak = weak_from_this()](const platform::Event& next) -> std::optional<platform::Event> {
            auto self = weak.lock();
            if (!self) {
                // With the coordinator gone, events pass through untouched.
                return next;
            }
            if (next.type == platform::EventType::LeftMouseDragged) {
                self->handleDrag(next);
                // Returning nothing swallows the event so no other view acts on it.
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
    auto view = overlayView.lock();
    if (!view) {
        return false;
    }
    // During a search a held tile still swallows the drag, but nothing moves.
    if (!pressedIcon || view->isSearchActive()) {
        return pressedIcon != nullptr;
    }
    const Point point = view->convertPointFrom(event.locationInWindow, nullptr);
    auto icon = pressedIcon;
    if (!isDragging) {
        // Pressed at (100, 100) and now at (103, 104), the distance is 5, which stays a click
        // while dragThreshold is above 5.
        if (std::hypot(point.x - pressedPoint.x, point.y - pressedPoint.y) < dragThreshold) {
            return true;
        }
        isDragging = true;
        // Promotion comes first so the overlay's drag starts with the tile already in its final
        // parent.
        promoteIcon(icon);
        view->beginIconDrag(icon, point);
    }
    view->updateIconDrag(icon, point);
    return true;
}

void VNInteractionCoordinator::promoteIcon(const std::shared_ptr<VNIconView>& icon) {
    auto view = overlayView.lock();
    // isPromoted limits this to once per press.
    if (isPromoted || !view || !icon) {
        return;
    }
    platform::View* parent = icon->superview();
    if (!parent) {
        return;
    }
    if (isFolder(parent) || isFolder(parent->superview())) {
        // A member of an open folder leaves the folder for the overlay, staying where it is on screen.
        const platform::Rect frameInOverlay = view->convertRectFrom(icon->frame(), parent);
        icon->removeFromSuperview();
        view->addSubview(icon);
        icon->setFrame(frameInOverlay);
    } else {
        // Re-adding the tile to its own parent is how it is lifted in front of its siblings.
        parent->addSubview(icon);
    }
    isPromoted = true;
}

bool VNInteractionCoordinator::handleRelease(const platform::Event& event) {
    // The monitor goes first, even when the overlay is gone, so a finished press captures no
    // further events.
    removeEventMonitor();
    auto view = overlayView.lock();
    if (!view || !pressedIcon) {
        return false;
    }
    const Point point = view->convertPointFrom(event.locationInWindow, nullptr);
    auto icon = pressedIcon;
    // Alpha is restored before the drag ends or the tile acts, whichever follows.
    restoreAlpha(*icon);
    if (isDragging) {
        view->endIconDrag(icon, point);
    } else {
        // A release anywhere counts as the click: the press did not move far enough to be a drag.
        activate(*icon);
    }
    pressedIcon.reset();
    isDragging = false;
    isPromoted = false;
    return true;
}

// ---- presses among search results

void VNInteractionCoordinator::beginSearchPress(VNOverlayView& view, Point point) {
    // A miss is stored too, so endSearchPress sees no pressed tile and dismisses.
    auto icon = view.iconView(point);
    view.searchPressedIcon = icon;
    if (icon) {
        applyPressedAlpha(*icon);
    }
}

void VNInteractionCoordinator::cancelSearchPress(VNOverlayView& view) {
    if (auto icon = view.searchPressedIcon.lock()) {
        restoreAlpha(*icon);
    }
    view.searchPressedIcon.reset();
}

void VNInteractionCoordinator::endSearchPress(VNOverlayView& view, Point point) {
    auto icon = view.searchPressedIcon.lock();
    // Cleared before anything else runs, so the view holds no press afterwards on either path.
    view.searchPressedIcon.reset();
    if (!icon) {
        if (view.onDismiss) {
            view.onDismiss();
        }
        return;
    }
    restoreAlpha(*icon);
    // The release is tested against the tile's own bounds; releasing outside drops the click
    // without dismissing.
    if (icon->bounds().contains(icon->convertPointFrom(point, &view))) {
        activate(*icon);
    }
}
