/*
 * Handles what a dragged tile does with folders: hovering over a tile, dropping onto or into a
 * folder, leaving an open folder, and dissolving a folder left with too few members. Hovering runs
 * as a chain of one-shot timers: highlight after kHighlightDelay, pulse after kPulseDelay, then
 * commitFolderHover, which opens the folder or makes a new one. Each step checks that
 * folderHoverTargetIcon_ still names its target. Flights and dissolves hold gate work, so grid
 * rebuilds wait for them. Changes to the grid's content end in finishFolderChange, which
 * normalizes page breaks, relayouts the grid and saves unless searching. dragTargetFolder_ records
 * which folder got one extra slot of room for an incoming tile.
 */
#include "overlay/controllers/VNFolderDropController.h"

#include <algorithm>
#include <functional>

#include "overlay/views/VNAppIconView.h"
#include "overlay/model/VNDefine.h"
#include "overlay/controllers/VNDragSession.h"
#include "overlay/model/VNDragRules.h"
#include "overlay/controllers/VNFlight.h"
#include "overlay/folder/VNFolderIconView.h"
#include "overlay/model/VNGridGeometry.h"
#include "overlay/model/VNGridModel.h"
#include "overlay/controllers/VNRebuildGate.h"
#include "platform/base/Weak.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/AnimationContext.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Transaction.h"

using platform::Color;
using platform::Point;
using platform::Rect;

namespace {

// Tiles at or below this alpha count as invisible, so tiles faded out for folder mode are never
// hover or drop targets.
constexpr double kMinimumVisibleAlpha = 0.01;

double side() { return VNLayoutMetrics::shared().normalIconSide; }

// Changes made inside run without implicit animation.
template <typename F>
void withoutActions(F&& changes) {
    // Property changes made inside a transaction with actions disabled take effect at once instead
    // of animating implicitly.
    platform::Transaction::begin();
    platform::Transaction::setDisableActions(true);
    changes();
    platform::Transaction::commit();
}

// Sets the folder's box tint at once; the white level stays kBoxWhite and only the alpha changes.
void setBoxColor(VNFolderIconView& folder, double alpha) {
    withoutActions([&] { folder.layer()->setBackgroundColor(Color::white(VNFolderIconView::kBoxWhite, alpha)); });
}

// Shows a member at full size at `origin` of its superview, its icon layer reset to the new side.
void restoreFullSize(VNAppIconView& tile, Point origin) {
    // Animations on both layers are removed first, so a thumbnail flight still running cannot
    // shrink the icon again. The icon layer is then set to s × s, centred at (s/2, s/2). For
    // example, with s = 80 its position is (40, 40).
    double s = side();
    tile.canLaunchOnClick = true;
    tile.layer()->removeAllAnimations();
    tile.imageLayer()->removeAllAnimations();
    withoutActions([&] {
        tile.imageLayer()->setBounds({0, 0, s, s});
        tile.imageLayer()->setPosition({s / 2, s / 2});
    });
    tile.imageLayer()->setNeedsDisplay();
    tile.applyNormalLayout(origin);
    tile.textlabel()->setAlpha(1);
}

// Lays out a folder again after its members changed: open, its pages; closed, its preview; while it
// opens or closes, the animation's end lays it out.
void refreshFolder(VNFolderIconView& folder) {
    if (folder.state == VNFolderIconView::State::expanded) {
        folder.enterExpandedPagedMode();
    } else if (folder.state == VNFolderIconView::State::collapsed) {
        folder.refreshCollapsedPreview();
    } else {
        // While the folder opens or closes, members with no superview are added hidden, so the
        // layout at the end of the animation finds them inside the folder.
        for (const auto& page : folder.pageGroups()) {
            for (const auto& member : page) {
                if (!member->superview()) {
                    member->setHidden(true);
                    folder.addSubview(member);
                }
            }
        }
    }
}

}  // namespace

VNFolderDropController::VNFolderDropController(std::unique_ptr<VNFolderDropHost> host, std::weak_ptr<VNGridModel> model,
                                               std::shared_ptr<VNRebuildGate> gate, std::weak_ptr<VNDragSession> drag)
    : host_(std::move(host)), model_(std::move(model)), gate_(std::move(gate)), drag_(std::move(drag)) {}

// ---- hover

bool VNFolderDropController::updateFolderHover(const std::shared_ptr<VNAppIconView>& dragged, Point point) {
    // Returns true while the dragged tile's frame covers more than half of some visible grid tile,
    // and starts the hover sequence when that tile differs from the current target. Any failed
    // check except a zero-area frame also cancels the hover.
    auto g = grid();
    if (!g || !dragged) {
        return false;
    }
    const double width = g.surface->bounds().width();
    // Points within kEdgeZoneWidth of either side of the surface never hover.
    if (point.x <= VNDragRules::kEdgeZoneWidth || point.x >= width - VNDragRules::kEdgeZoneWidth) {
        cancelFolderHover();
        return false;
    }
    const Rect draggedFrame = dragged->frame();
    // A zero-area frame reports no hover but leaves the current hover and its timers running.
    if (draggedFrame.width() * draggedFrame.height() <= 0) {
        return false;
    }
    const auto containerRef = host_->pagesContainer();
    const platform::View* container = containerRef.get();
    const auto& tiles = g.model->contentViews();
    const Point centre = container->convertPointFrom({draggedFrame.midX(), draggedFrame.midY()}, g.surface.get());
    // Only tiles in the range tilesAround returns for the dragged tile's centre are tested, not
    // the whole grid.
    const auto near = g.model->tilesAround(centre.x, width);
    for (int i = near.begin; i < near.end; ++i) {
        const auto& tile = tiles[i];
        if (tile == dragged || tile->superview() != container || tile->isHidden() ||
            tile->alpha() <= kMinimumVisibleAlpha) {
            continue;
        }
        Rect target = g.surface->convertRectFrom(tile->frame(), container);
        if (!VNDragRules::coversMoreThanHalf(draggedFrame, target)) {
            continue;
        }
        // The same target keeps its timers running. A new target cancels the old sequence and
        // starts again from the highlight delay.
        if (folderHoverTargetIcon_.lock() != tile) {
            cancelFolderHover();
            folderHoverTargetIcon_ = tile;
            folderHoverDraggedApp_ = dragged;
            startFolderHoverHighlightTimer(tile);
        }
        return true;
    }
    cancelFolderHover();
    return false;
}

void VNFolderDropController::cancelFolderHover() {
    // folderHoverDraggedApp_ is not cleared here; clearing the target alone is enough to stop
    // commitFolderHover.
    folderHoverTimer_.reset();
    folderHoverHighlightTimer_.reset();
    clearFolderHoverHighlight();
    folderHoverTargetIcon_.reset();
}

// The new timer is stored in the caller's slot, so cancelFolderHover resetting that slot drops it.
// When it fires, the step runs only if the target is still alive and is still the hover target.
void VNFolderDropController::scheduleHoverStep(platform::ScopedTimer& timer, double delay,
                                               const std::shared_ptr<VNIconView>& target, HoverStep step) {
    timer = platform::Timer::scheduledOneShot(
        delay,
        platform::weakly(weak_from_this(),
                         [weakTarget = std::weak_ptr<VNIconView>(target), step](VNFolderDropController& self) {
                             auto tile = weakTarget.lock();
                             if (tile && self.folderHoverTargetIcon_.lock() == tile) {
                                 step(self, tile);
                             }
                         }),
        platform::TimerMode::Common);
}

void VNFolderDropController::startFolderHoverHighlightTimer(const std::shared_ptr<VNIconView>& target) {
    // After kHighlightDelay the target is highlighted and the pulse timer starts, so the pulse
    // comes kHighlightDelay + kPulseDelay after the hover began.
    scheduleHoverStep(folderHoverHighlightTimer_, kHighlightDelay, target,
                      [](VNFolderDropController& self, const std::shared_ptr<VNIconView>& tile) {
                          self.showFolderHoverHighlight(tile);
                          self.startFolderHoverTimer(tile);
                      });
}

void VNFolderDropController::startFolderHoverTimer(const std::shared_ptr<VNIconView>& target) {
    scheduleHoverStep(folderHoverTimer_, kPulseDelay, target,
                      [](VNFolderDropController& self, const std::shared_ptr<VNIconView>&) { self.playFolderHoverPulse(); });
}

void VNFolderDropController::showFolderHoverHighlight(const std::shared_ptr<VNIconView>& target) {
    auto surface = host_->surface();
    if (!surface || !target) {
        return;
    }
    // A highlight left from an earlier target is removed first, so at most one highlight shows.
    clearFolderHoverHighlight();
    // A folder is highlighted by tinting its own box. An app gets a separate rounded view grown by
    // kAppHighlightOutset on every side, so a tile w wide becomes w + 2 × kAppHighlightOutset
    // wide.
    if (auto folder = std::dynamic_pointer_cast<VNFolderIconView>(target)) {
        folderHoverHighlightedFolder_ = folder;
        setBoxColor(*folder, kHighlightedFolderAlpha);
        return;
    }
    const auto container = host_->pagesContainer();
    Rect frame = surface->convertRectFrom(target->frame(), container.get());
    frame = {frame.minX() - kAppHighlightOutset, frame.minY() - kAppHighlightOutset,
             frame.width() + 2 * kAppHighlightOutset, frame.height() + 2 * kAppHighlightOutset};
    auto highlight = std::make_shared<platform::View>(frame);
    highlight->setWantsLayer(true);
    highlight->layer()->setCornerRadius(kAppHighlightCornerRadius);
    highlight->layer()->setBackgroundColor(Color::white(1, kAppHighlightAlpha));
    // Above the pages, below the dragged tile.
    surface->addSubview(highlight, platform::WindowOrdering::Above, container.get());
    folderHoverHighlightView_ = highlight;
}

void VNFolderDropController::clearFolderHoverHighlight() {
    if (folderHoverHighlightView_) {
        folderHoverHighlightView_->removeFromSuperview();
        folderHoverHighlightView_.reset();
    }
    if (auto folder = folderHoverHighlightedFolder_.lock()) {
        setBoxColor(*folder, VNFolderIconView::kBoxAlpha);
    }
    folderHoverHighlightedFolder_.reset();
}

void VNFolderDropController::playFolderHoverPulse() {
    auto pulse = [](double low, double high) {
        platform::KeyframeAnimation animation("backgroundColor");
        // Five keyframes at 0, 0.25, 0.5, 0.75 and 1 give two flashes over kPulseDuration, ending
        // at the low alpha.
        for (double alpha : {low, high, low, high, low}) {
            animation.values.emplace_back(Color::white(1, alpha));
        }
        animation.keyTimes = {0, 0.25, 0.5, 0.75, 1};
        animation.duration = kPulseDuration;
        animation.fillMode = platform::FillMode::Forwards;
        animation.removedOnCompletion = true;
        return animation;
    };
    if (auto folder = folderHoverHighlightedFolder_.lock()) {
        std::weak_ptr<VNFolderIconView> weakFolder = folder;
        platform::Transaction::begin();
        // The transaction's completion block runs when the pulse ends. It restores the folder's
        // box tint and commits the hover, so the folder opens only after the pulse has been seen.
        platform::Transaction::setCompletionBlock(
            platform::weakly(weak_from_this(), [weakFolder](VNFolderDropController& self) {
                if (auto shown = weakFolder.lock()) {
                    setBoxColor(*shown, VNFolderIconView::kBoxAlpha);
                }
                self.folderHoverHighlightedFolder_.reset();
                self.commitFolderHover();
            }));
        folder->layer()->addAnimation(pulse(kHighlightedFolderAlpha, 0.75), kPulseKey);
        platform::Transaction::commit();
        return;
    }
    if (folderHoverHighlightView_ && folderHoverHighlightView_->layer()) {
        platform::Transaction::begin();
        platform::Transaction::setCompletionBlock(platform::weakly(weak_from_this(), [](VNFolderDropController& self) {
            self.clearFolderHoverHighlight();
            self.commitFolderHover();
        }));
        folderHoverHighlightView_->layer()->addAnimation(pulse(kAppHighlightAlpha, 0.65), kPulseKey);
        platform::Transaction::commit();
        return;
    }
    // With neither a tinted folder nor a highlight view there is nothing to pulse, and the hover
    // commits at once.
    commitFolderHover();
}

void VNFolderDropController::setDragTarget(const std::shared_ptr<VNFolderIconView>& folder) {
    // Only a folder being replaced loses its extra room; setting the same folder again keeps its
    // count.
    auto previous = dragTargetFolder_.lock();
    if (previous && previous != folder) {
        previous->expandedSizingAdditionalCount = 0;
    }
    dragTargetFolder_ = folder;
}

void VNFolderDropController::clearDragTarget() {
    if (auto folder = dragTargetFolder_.lock()) {
        folder->expandedSizingAdditionalCount = 0;
    }
    dragTargetFolder_.reset();
}

// Consumes the hover: both weak pointers are cleared before acting, so a second commit from a late
// timer or completion does nothing.
void VNFolderDropController::commitFolderHover() {
    auto target = folderHoverTargetIcon_.lock();
    auto dragged = folderHoverDraggedApp_.lock();
    if (!target || !dragged) {
        return;  // the hover was cancelled during the pulse
    }
    folderHoverTargetIcon_.reset();
    folderHoverDraggedApp_.reset();
    if (auto folder = std::dynamic_pointer_cast<VNFolderIconView>(target)) {
        // One folder is open at a time: a hover that ends while another one is open opens nothing.
        if (auto open = host_->surface() ? host_->expandedFolder() : nullptr; open && open != folder) {
            return;
        }
        // A folder that is already open is left alone, and it does not become the drag target
        // here.
        if (!folder->isExpanded) {
            // Room for one more member: the dragged tile is about to join.
            folder->expandedSizingAdditionalCount = 1;
            folder->toggleExpanded();
            setDragTarget(folder);
        }
        return;
    }
    if (auto app = std::dynamic_pointer_cast<VNAppIconView>(target)) {
        createFolderFromHover(app);
    }
}

platform::ImageRef VNFolderDropController::snapshotImage(const VNAppIconView& tile) {
    // What the tile shows is its icon; the label is faded out for the flight anyway.
    return tile.iconDelegate()->image();
}

std::shared_ptr<VNFolderIconView> VNFolderDropController::makeFolder(const Rect& targetFrame) {
    // The folder is centred in the app's slot. With s = 80 and a folder side of 64, it starts 8
    // points in on each axis.
    double s = side();
    double f = VNGridGeometry::folderSide(s);
    auto folder = VNFolderIconView::create(
        {targetFrame.minX() + (s - f) / 2, targetFrame.minY() + (s - f) / 2, f, f});
    host_->attachFolderCallbacks(folder);
    host_->pagesContainer()->addSubview(folder);
    return folder;
}

// Turns a hovered app into a folder that holds it, opened at once, with the dragged tile still
// free to drop in. The app joins the folder right away. A snapshot of its icon flies from where it
// shows to slot (0, 0) of the open folder's grid, and the real tile stays hidden until the
// snapshot lands.
void VNFolderDropController::createFolderFromHover(const std::shared_ptr<VNAppIconView>& target) {
    auto g = grid();
    if (!g || !target) {
        return;
    }
    auto index = g.model->indexOf(target.get());
    const auto containerRef = host_->pagesContainer();
    platform::View* container = containerRef.get();
    if (!index || target->superview() != container) {
        return;
    }
    // The presentation frame is where the tile is drawn now, which may differ from its model frame
    // during a grid relayout.
    const Rect shown = target->presentationFrame();
    const Rect start = g.surface->convertRectFrom(shown, container);
    auto image = snapshotImage(*target);

    auto folder = makeFolder(target->frame());
    g.model->replaceTile(*index, folder);
    target->removeFromSuperview();
    folder->addApp(target, 0, true);
    target->layer()->removeAllAnimations();
    // Keeps the member where it was shown, in the folder's coordinates, so nothing jumps before
    // the folder opens.
    target->applyNormalLayout({shown.minX() - folder->frame().minX(), shown.minY() - folder->frame().minY()});
    folder->expandedSizingAdditionalCount = 1;

    // The flight ends on the first slot of the open folder's grid.
    const double s = side();
    const Rect expanded = folder->expandedFrame();
    const Point slot = folder->expandedSlotOrigin(0, 0, expanded.size, folder->expandedGridDimensions().rows);
    const Rect flightEnd =
        g.surface->convertRectFrom({expanded.minX() + slot.x, expanded.minY() + slot.y, s, s}, container);

    auto flying = std::make_shared<platform::ImageView>(Rect{start.minX(), start.minY(), s, s});
    flying->setImage(image);
    flying->setImageScaling(platform::ImageScaling::ProportionallyUpOrDown);
    flying->setWantsLayer(true);
    // Copies the tile's corner radius so the snapshot matches its look, using 0 when the tile has
    // no layer.
    flying->layer()->setCornerRadius(target->layer() ? target->layer()->cornerRadius() : 0);
    g.surface->addSubview(flying, platform::WindowOrdering::Above, container);
    target->setHidden(true);
    target->layer()->removeAllAnimations();

    // The folder opens while the snapshot flies, so the landing slot appears as the snapshot
    // reaches it.
    folder->toggleExpanded();
    setDragTarget(folder);

    std::weak_ptr<platform::ImageView> weakFlying = flying;
    std::weak_ptr<VNAppIconView> weakTarget = target;
    std::weak_ptr<VNFolderIconView> weakFolder = folder;
    VNFlight::animate(kFlightDuration, [&] { flying->animator().setFrame(flightEnd); },
        [weakFlying, weakTarget, weakFolder] {
            if (auto shownImage = weakFlying.lock()) {
                shownImage->removeFromSuperview();
            }
            if (auto member = weakTarget.lock()) {
                member->setHidden(false);
            }
            if (auto opened = weakFolder.lock()) {
                // The extra room lasts only for the flight here; the landing sets it back to 0.
                opened->expandedSizingAdditionalCount = 0;
            }
        });
    // The grid is saved now, with the folder already in place, without waiting for the flight.
    host_->saveUnlessSearching();
}

// ---- drops

void VNFolderDropController::createFolder(const std::shared_ptr<VNAppIconView>& dragged,
                                          const std::shared_ptr<VNAppIconView>& target) {
    // Drops `dragged` onto `target` and makes a folder of both at once in the model: target first,
    // dragged second. The flights that follow only show this. The target is lifted onto the
    // surface at its shown frame, and on a later turn of the main run loop both tiles shrink into
    // preview slots 0 and 1.
    auto g = grid();
    if (!g || !dragged || !target) {
        return;
    }
    const auto containerRef = host_->pagesContainer();
    platform::View* container = containerRef.get();
    auto index = g.model->indexOf(target.get());
    if (!index || target->superview() != container) {
        return;
    }
    const Rect targetShown = g.surface->convertRectFrom(target->presentationFrame(), container);
    auto folder = makeFolder(target->frame());
    g.model->replaceTile(*index, folder);
    g.model->removeFromContent(dragged.get());
    // The folder holds both at once; the flights below only show it.
    folder->setPageGroups({{target, dragged}});
    host_->normalizePageBreaks();

    Rect slot = folder->frame();
    // The folder's index is read again after normalizing, because the page breaks may have moved
    // it. It then animates to the slot frame for that index.
    if (auto now = g.model->indexOf(folder.get())) {
        slot = host_->geometry().slotFrame(g.model->pageBreakStarts(), *now, true);
        folder->originalFrame = slot;
        VNFlight::animate(kFlightDuration, [&] { folder->animator().setFrame(slot); });
    }
    // Moved onto the surface at the same on-screen frame, so it can fly above the pages without a
    // visible jump.
    withoutActions([&] {
        target->removeFromSuperview();
        g.surface->addSubview(target, platform::WindowOrdering::Above, container);
        target->setFrame(targetShown);
    });
    const double mini = side() * VNAppIconView::kThumbnailFraction;
    auto previewRect = [&](int i) {
        Point p = folder->previewSlotOrigin(i);
        return g.surface->convertRectFrom({slot.minX() + p.x, slot.minY() + p.y, mini, mini}, container);
    };
    const Rect first = previewRect(0);
    const Rect second = previewRect(1);
    for (const auto& tile : {dragged, target}) {
        tile->textlabel()->setAlpha(0);
        tile->layer()->removeAllAnimations();
    }

    std::weak_ptr<VNAppIconView> weakDragged = dragged;
    std::weak_ptr<VNAppIconView> weakTarget = target;
    std::weak_ptr<VNFolderIconView> weakFolder = folder;
    auto flyIntoPreview = [weakDragged, weakTarget, weakFolder, first, second,
                           work = gate_->beginWork()](VNFolderDropController& self) {
        auto d = weakDragged.lock();
        auto t = weakTarget.lock();
        auto f = weakFolder.lock();
        // If any of the three is gone by then, the work ends and nothing flies.
        if (!d || !t || !f) {
            work.end();
            return;
        }
        VNFlight::fly(
            work, kFlightDuration,
            [&] {
                d->animateToFolderThumbnailLayout(second.origin, false, kFlightDuration);
                t->animateToFolderThumbnailLayout(first.origin, false, kFlightDuration);
            },
            platform::weakly(self.weak_from_this(), [weakDragged, weakTarget, weakFolder](VNFolderDropController& drop) {
                auto d = weakDragged.lock();
                auto t = weakTarget.lock();
                auto f = weakFolder.lock();
                if (d && t && f) {
                    // On landing the folder is laid out again from its members without implicit
                    // animation, and the grid change is finished.
                    withoutActions([&] { refreshFolder(*f); });
                    drop.finishFolderChange();
                }
            }));
    };
    platform::RunLoop::main().post(platform::weakly(weak_from_this(), std::move(flyIntoPreview)));
}

// Drops a tile onto a closed folder's icon. The tile is a member from the start and flies to
// preview slot min(members, kVisiblePreviewCount − 1). Per the comment below, a fourth tile lands
// on slot 3, while a tenth lands on the last shown slot and fades out on the way.
void VNFolderDropController::quickDrop(const std::shared_ptr<VNAppIconView>& dragged,
                                       const std::shared_ptr<VNFolderIconView>& folder) {
    auto g = grid();
    const auto containerRef = g ? host_->pagesContainer() : nullptr;
    platform::View* container = containerRef.get();
    if (!g || !dragged || !folder || folder->superview() != container) {
        return;
    }
    folder->expandedSizingAdditionalCount = 0;
    // Pins the model frame to where the tile is drawn, so the flight starts from what is on
    // screen.
    dragged->setFrame(dragged->presentationFrame());
    g.model->removeFromContent(dragged.get());

    // The landing is computed from the folder's presentation origin, so it matches where the
    // folder is drawn during a relayout.
    const Point origin = folder->presentationFrame().origin;
    const int members = folder->memberCount();
    const Point preview = folder->previewSlotOrigin(std::min(members, VNFolderIconView::kVisiblePreviewCount - 1));
    const double mini = side() * VNAppIconView::kThumbnailFraction;
    const Rect landing = g.surface->convertRectFrom({origin.x + preview.x, origin.y + preview.y, mini, mini}, container);
    dragged->textlabel()->setAlpha(0);
    dragged->layer()->removeAllAnimations();
    // The folder holds the tile from now on; the flight only shows it.
    folder->appendApp(dragged);

    if (members >= VNFolderIconView::kVisiblePreviewCount) {
        // Only the first nine show in the preview: the tile fades out on its way to the ninth slot.
        platform::BasicAnimation fade("opacity");
        // The fade starts from the opacity drawn now, so it does not jump to 1 first.
        fade.fromValue = dragged->layer()->presentation().opacity;
        fade.toValue = 0.0;
        fade.duration = kFlightDuration;
        fade.timingFunction = platform::TimingFunction::easeOut();
        dragged->layer()->addAnimation(fade, kQuickDropFadeKey);
        // The model opacity is set to 0 as well, so the tile does not reappear in the instant
        // before the completion runs.
        withoutActions([&] { dragged->layer()->setOpacity(0); });
    }
    std::weak_ptr<VNAppIconView> weakDragged = dragged;
    std::weak_ptr<VNFolderIconView> weakFolder = folder;
    VNFlight::fly(
        *gate_, kFlightDuration, [&] { dragged->animateToFolderThumbnailLayout(landing.origin, false, kFlightDuration); },
        platform::weakly(weak_from_this(), [weakDragged, weakFolder](VNFolderDropController& self) {
            auto d = weakDragged.lock();
            auto f = weakFolder.lock();
            if (d && f) {
                withoutActions([&] {
                    // Opacity, alpha and hidden are all reset before the tile leaves the surface,
                    // so it shows normally when the folder displays it later.
                    d->layer()->removeAnimation(kQuickDropFadeKey);
                    d->layer()->setOpacity(1);
                    d->setAlpha(1);
                    d->setHidden(false);
                    // The folder is laid out again only if the tile is still a member when the
                    // flight lands.
                    if (f->containsApp(d.get())) {
                        d->removeFromSuperview();
                        refreshFolder(*f);
                    }
                });
                self.finishFolderChange();
            }
        }));
}

// Drops the dragged tile into the open folder at member index 0. If adding it gave the tile a
// holder view, the tile is put back on the surface at its drop point and flies to its new slot. On
// landing it returns to the holder at its home frame. finishFolderChange runs at once, not on
// landing.
void VNFolderDropController::finishDrop(const std::shared_ptr<VNAppIconView>& dragged,
                                        const std::shared_ptr<VNFolderIconView>& folder) {
    auto g = grid();
    if (!g || !dragged || !folder) {
        return;
    }
    // The drop point is read before addApp, because adding the tile may move it.
    const Point origin = dragged->frame().origin;
    g.model->removeFromContent(dragged.get());
    folder->expandedSizingAdditionalCount = 0;
    withoutActions([&] { folder->addApp(dragged, 0, true); });
    if (platform::View* holder = dragged->superview()) {
        // The flight ends at the slot addApp gave the tile, converted into surface coordinates.
        const Rect target = g.surface->convertRectFrom(dragged->frame(), holder);
        const Rect home = dragged->frame();
        std::weak_ptr<platform::View> weakHolder = holder->shared_from_this();
        const double s = side();
        withoutActions([&] {
            dragged->removeFromSuperview();
            g.surface->addSubview(dragged);
            dragged->setFrame({origin.x, origin.y, s, s});
            dragged->layer()->removeAllAnimations();
        });
        std::weak_ptr<VNAppIconView> weakDragged = dragged;
        std::weak_ptr<VNFolderIconView> weakFolder = folder;
        VNFlight::fly(*gate_, kFlightDuration, [&] { dragged->animator().setFrame(target); },
            platform::weakly(weak_from_this(), [weakDragged, weakFolder, weakHolder, home](VNFolderDropController& self) {
                auto d = weakDragged.lock();
                auto f = weakFolder.lock();
                auto h = weakHolder.lock();
                // A tile picked up again during the flight stays with its new drag.
                auto drag = self.drag_.lock();
                // A tile picked up again during the flight stays with its new drag.
                bool draggedAgain = drag && drag->draggedTile() == d;
                if (d && f && h && f->containsApp(d.get()) && !draggedAgain) {
                    withoutActions([&] {
                        if (f->state != VNFolderIconView::State::expanded) {
                            // The folder closed during the flight: the tile joins what it shows now.
                            d->removeFromSuperview();
                            refreshFolder(*f);
                            return;
                        }
                        d->removeFromSuperview();
                        h->addSubview(d);
                        d->setFrame(home);
                        d->layer()->removeAllAnimations();
                    });
                }
            }));
    }
    finishFolderChange();
}

// Finds a visible folder on the pages whose drawn frame holds `point`, in surface coordinates.
// Only the tilesAround range is searched, from its last index down to its first, and the first
// match wins.
std::shared_ptr<VNFolderIconView> VNFolderDropController::folderUnderPoint(Point point) const {
    auto g = grid();
    if (!g) {
        return nullptr;
    }
    const auto containerRef = host_->pagesContainer();
    const platform::View* container = containerRef.get();
    const auto& tiles = g.model->contentViews();
    // Only a tile of the page under the point or of either page beside it can be drawn there.
    const Point inContainer = container->convertPointFrom(point, g.surface.get());
    const auto near = g.model->tilesAround(inContainer.x, g.surface->bounds().width());
    for (int i = near.end; i-- > near.begin;) {
        auto folder = std::dynamic_pointer_cast<VNFolderIconView>(tiles[i]);
        if (!folder || folder->superview() != container || folder->isHidden() ||
            folder->alpha() <= kMinimumVisibleAlpha) {
            continue;
        }
        if (g.surface->convertRectFrom(folder->presentationFrame(), container).contains(point)) {
            return folder;
        }
    }
    return nullptr;
}

// Ends any change to the grid's content: page breaks are normalized and the grid relayouts around
// any tile still held. The reorder state is reset only when no drag is running, and the grid is
// saved unless searching.
void VNFolderDropController::finishFolderChange() {
    auto drag = drag_.lock();
    if (!grid() || !drag) {
        return;
    }
    host_->normalizePageBreaks();
    // A drag that began meanwhile keeps its tile under the pointer and its own reorder state.
    const bool dragging = drag->isDragging();
    auto dragged = dragging ? drag->draggedTile() : nullptr;
    drag->animateGridRelayout(dragged.get());
    if (!dragging) {
        drag->resetReorderState();
    }
    host_->saveUnlessSearching();
}

// ---- into and out of the open folder

void VNFolderDropController::moveDraggedIconIntoFolder(const std::shared_ptr<VNAppIconView>& dragged,
                                                       const std::shared_ptr<VNFolderIconView>& folder, Point point) {
    // Hands a tile dragged over the open folder to the folder. It leaves the grid's content at
    // once, the grid closes the gap, and the drag continues inside the folder. The grab offset is
    // kept as the pointer's offset from the tile's frame.
    auto g = grid();
    auto drag = drag_.lock();
    if (!g || !drag || !dragged || !folder) {
        return;
    }
    // The tile is inside the open folder now: a hover begun on the grid must not open another folder.
    cancelFolderHover();
    g.model->removeFromContent(dragged.get());
    host_->normalizePageBreaks();
    drag->animateGridRelayout(nullptr);
    // The extra room is no longer needed because the tile is now counted as a member.
    folder->expandedSizingAdditionalCount = 0;
    folder->beginDraggingApp(dragged);
    drag->continueDragInFolder(dragged, {point.x - dragged->frame().minX(), point.y - dragged->frame().minY()});
    folder->reapplyClipping();
}

// Takes the dragged member out of the open folder and onto the grid's end, still under the
// pointer. Floating is read in surface coordinates before the member leaves its holder, so it
// stays where it was drawn. If removeApp fails, the folder's reorder and edge state have already
// been reset and nothing else changes.
void VNFolderDropController::moveDraggedAppOutOfFolder(const std::shared_ptr<VNAppIconView>& dragged, Point point) {
    auto g = grid();
    auto drag = drag_.lock();
    auto folder = g && drag ? host_->expandedFolder() : nullptr;
    if (!folder || !dragged) {
        return;
    }
    const Rect floating =
        dragged->superview() ? g.surface->convertRectFrom(dragged->frame(), dragged->superview()) : dragged->frame();
    folder->cancelFolderEdgeSwitch();
    folder->resetFolderReorderState();
    folder->reapplyClipping();
    if (!folder->removeApp(dragged.get())) {
        return;
    }
    dragged->removeFromSuperview();
    if (folder->isExpanded) {
        folder->enterExpandedPagedMode();
    } else {
        folder->refreshCollapsedPreview();
    }
    // The folder being dissolved is remembered so a later request can tell it is pending. A folder
    // no longer dissolving clears that mark only if it is the one recorded.
    bool dissolving = dissolveFolderIfNeeded(folder);
    if (dissolving) {
        pendingDissolveFolder_ = folder;
    } else if (pendingDissolveFolder_.lock() == folder) {
        pendingDissolveFolder_.reset();
    }
    if (dragTargetFolder_.lock() == folder) {
        clearDragTarget();
    }
    // Appended after the last tile. Splitting and normalizing then decide which page it is on
    // before the relayout.
    g.model->appendTile(dragged);
    // A full last page hands its overflow on at once, so no page ever holds 36.
    host_->splitOverfullPages();
    host_->normalizePageBreaks();
    drag->animateGridRelayout(dragged.get());
    // A dissolving folder is collapsed by closeFolderForDissolve, with its own completion, so it
    // is not collapsed a second time here.
    if (!dissolving) {
        folder->collapse();
    }
    g.surface->addSubview(dragged);
    dragged->setFrame(floating);
    // The new grid index is passed so the drag continues as a grid tile from the index the append
    // gave.
    drag->continueDragFromFolder(dragged, {point.x - floating.minX(), point.y - floating.minY()},
                                 g.model->indexOf(dragged.get()));
}

// ---- dissolve

bool VNFolderDropController::dissolveFolderIfNeeded(const std::shared_ptr<VNFolderIconView>& folder) {
    // Returns true when the member count calls for a dissolve under VNFolderRules and the folder
    // is in the grid. The kept member is passed only when exactly one is left; an empty folder
    // passes null and is simply removed.
    auto g = grid();
    if (!g || !folder) {
        return false;
    }
    int members = folder->memberCount();
    if (!VNFolderRules::needsDissolve(members)) {
        return false;
    }
    auto index = g.model->indexOf(folder.get());
    if (!index) {
        return false;
    }
    closeFolderForDissolve(folder, members == 1 ? folder->firstMember() : nullptr, *index);
    return true;
}

void VNFolderDropController::closeFolderForDissolve(const std::shared_ptr<VNFolderIconView>& folder,
                                                    const std::shared_ptr<VNAppIconView>& keeping, int index) {
    if (!host_->surface()) {
        return;
    }
    if (dragTargetFolder_.lock() == folder) {
        clearDragTarget();
    }
    // Folder mode ends at once, before the collapse starts, for an open folder.
    if (folder->isExpanded) {
        host_->endFolderModeAtOnce(folder.get());
    }
    // One pending dissolve per folder: a second request replaces the first one's completion, ending
    // its work, so only the newer member and index count.
    std::weak_ptr<VNFolderIconView> weakFolder = folder;
    std::weak_ptr<VNAppIconView> weakKeeping = keeping;
    // The work begins now and ends after completeFolderDissolve has run, so rebuilds wait for the
    // whole collapse.
    folder->collapse([weak = weak_from_this(), weakFolder, weakKeeping, index, work = gate_->beginWork()] {
        auto self = weak.lock();
        auto closed = weakFolder.lock();
        if (self && closed) {
            self->completeFolderDissolve(closed, weakKeeping.lock(), index);
        }
        work.end();
    });
}

// Replaces the closed folder with its one member, or removes it when it is empty. It gives up if
// the folder has been refilled to more than one member or is no longer in the grid. Every path
// that does not give up removes the folder view, redraws and saves.
void VNFolderDropController::completeFolderDissolve(const std::shared_ptr<VNFolderIconView>& folder,
                                                    const std::shared_ptr<VNAppIconView>& keeping, int) {
    auto g = grid();
    auto drag = drag_.lock();
    if (!g || !drag || !folder) {
        return;
    }
    auto giveUp = [&] {
        if (pendingDissolveFolder_.lock() == folder) {
            pendingDissolveFolder_.reset();
        }
    };
    // A folder refilled during its collapse to more than one member stays a folder.
    if (folder->memberCount() > 1) {
        giveUp();
        return;
    }
    // The folder must still be in the grid: removing by a remembered index would take whatever tile
    // sits there now.
    auto index = g.model->indexOf(folder.get());
    if (!index) {
        giveUp();
        return;
    }
    // The member kept is the folder's own; one passed in that has left the folder since is in the
    // grid already and must not be added twice.
    auto member = folder->firstMember();
    if (!member && keeping && folder->containsApp(keeping.get())) {
        member = keeping;
    }
    const int k = *index;
    auto dragged = drag->isDragging() ? drag->draggedTile() : nullptr;
    const auto container = host_->pagesContainer();
    if (!member) {
        // The page starts are not shifted: the first tile of every later page moves up.
        g.model->removeTileKeepingStarts(k);
        host_->normalizePageBreaks();
        drag->animateGridRelayout(dragged.get());
    } else if (drag->draggedFolderMember() == member) {
        // The member is held by a drag inside the closing folder: it takes the folder's place in the
        // grid and stays under the pointer, dragged on from there as a tile of the grid.
        const Rect floating =
            member->superview() ? g.surface->convertRectFrom(member->frame(), member->superview()) : member->frame();
        // The pointer is rebuilt from the drag's grab offset, since the member is about to grow
        // from thumbnail to full size.
        const Point grab = drag->grabOffset();
        const Point pointer{floating.minX() + grab.x, floating.minY() + grab.y};
        folder->resetFolderReorderState();
        folder->cancelFolderEdgeSwitch();
        g.model->replaceTile(k, member);
        folder->removeApp(member.get());
        member->removeFromSuperview();
        g.surface->addSubview(member);
        restoreFullSize(*member, floating.origin);
        const Rect carried = member->frame();
        // The grab offset is clamped into the full-size frame. For example, an offset of 100 on an
        // 80-wide tile becomes 80, so the pointer stays on the tile.
        drag->continueDragFromFolder(member,
                                     {std::clamp(pointer.x - carried.minX(), 0.0, carried.width()),
                                      std::clamp(pointer.y - carried.minY(), 0.0, carried.height())},
                                     k);
    } else {
        g.model->replaceTile(k, member);
        if (folder->removeApp(member.get())) {
            member->removeFromSuperview();
            refreshFolder(*folder);
        }
        // Inserted just above the folder, so it takes the folder's place in the stacking order,
        // and is set at once to the slot frame for index k.
        container->addSubview(member, platform::WindowOrdering::Above, folder.get());
        Rect slot = host_->geometry().slotFrame(g.model->pageBreakStarts(), k, false);
        member->setFrame(slot);
        restoreFullSize(*member, slot.origin);
    }
    folder->removeFromSuperview();
    // The pending mark is cleared only if it still names this folder.
    giveUp();
    g.surface->setNeedsDisplay();
    container->setNeedsDisplay();
    host_->saveUnlessSearching();
}
