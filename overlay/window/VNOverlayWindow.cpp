/*
 * Builds and drives one overlay window per screen. create makes the panel, and then setUp, once
 * the window has a shared owner, wires up the grid view, the backdrop, and the event and screen
 * observers, all of which hold the window weakly. show refits the window to its screen and then
 * either posts the scale-and-fade opening or snaps the grid to identity. setInteractiveProgress
 * maps a pinch value to scale and alpha. Every close sets isClosing first, saves unless a search
 * is active, and removes the observers; it ends in close, releaseGridView and a report to the
 * holder.
 */
#include "overlay/window/VNOverlayWindow.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "catalogue/VNAppLoader.h"
#include "catalogue/VNLayoutStorage.h"
#include "overlay/views/VNOverlayLaunchGuideView.h"
#include "overlay/views/VNOverlayView.h"
#include "overlay/controllers/VNDragController.h"
#include "overlay/model/VNGridGeometry.h"
#include "overlay/views/VNTopBarView.h"
#include "overlay/window/VNWallpaperSnapshot.h"
#include "platform/base/Weak.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/AnimationContext.h"
#include "platform/ui/DisplayBackend.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/VisualEffectView.h"

using platform::Rect;
using platform::Transform;

namespace {

// Width and height both follow the superview, so each backdrop layer tracks the content view's
// size.
constexpr unsigned kFillsSuperview = platform::autoresizing::kWidthSizable | platform::autoresizing::kHeightSizable;

constexpr platform::EventMask kKeyDownMask = platform::eventMaskFor(platform::EventType::KeyDown);
// Both left and right presses count as clicks outside the window.
constexpr platform::EventMask kMouseDownMask = platform::eventMaskFor(platform::EventType::LeftMouseDown) |
                                               platform::eventMaskFor(platform::EventType::RightMouseDown);

// fabs of a NaN difference is NaN, which compares false with anything, so NaN is counted as a
// difference explicitly. With a tolerance of 1, values 10 and 10.5 do not differ, but 10 and 11
// do.
bool differsBy(double a, double b, double tolerance) {
    double difference = std::fabs(a - b);
    return std::isnan(difference) || difference >= tolerance;
}

// The content view and its direct subviews are refitted when they drifted from the screen's size.
bool needsContentRefit(const Rect& frame, const platform::Size& size) {
    // Sizes must match within kFrameTolerance, and the origin must lie within 0.1 of zero. A view
    // at origin (0.2, 0) is refitted even when its size matches.
    return std::fabs(frame.size.width - size.width) > kFrameTolerance ||
           std::fabs(frame.size.height - size.height) > kFrameTolerance ||
           std::fabs(frame.origin.x) > VNOverlayWindow::kContentOriginTolerance ||
           std::fabs(frame.origin.y) > VNOverlayWindow::kContentOriginTolerance;
}

// Never destroyed: windows may still report while the process winds down.
std::weak_ptr<VNOverlayWindowHolder>& windowHolder() {
    // Set by setHolder. reportClosed and the settings-hide closure lock it each time, so a holder
    // that has gone is simply skipped.
    static auto* holder = new std::weak_ptr<VNOverlayWindowHolder>;
    return *holder;
}

}  // namespace

std::shared_ptr<VNOverlayWindow> VNOverlayWindow::create(const platform::ScreenRef& screen) {
    // A null screen also yields no window.
    if (!screen) {
        return nullptr;
    }
    const Rect frame = screen->frame();
    // Written as !(> 0) so that a NaN width or height is rejected along with zero and negative
    // ones.
    if (!(frame.size.width > 0) || !(frame.size.height > 0)) {
        return nullptr;
    }
    // Passkey is private, so only create can construct a window, and it always has a shared owner
    // before setUp asks for weakSelf.
    auto window = std::make_shared<VNOverlayWindow>(Passkey{}, screen, frame);
    // The grid, the monitors and the observer all hold the window weakly, so they are made once it
    // is owned.
    window->setUp();
    return window;
}

// targetScreenFrame keeps the frame the screen had at creation. refitToScreen reads the screen's
// live frame instead.
VNOverlayWindow::VNOverlayWindow(Passkey, const platform::ScreenRef& screen, const Rect& frame)
    : platform::Panel(frame, kStyleMask), targetScreen(screen), targetScreenFrame(frame) {}

VNOverlayWindow::~VNOverlayWindow() {
    // Observers are removed here too, for a window dropped without a close. removeObservers skips
    // tokens already reset, so calling it again after a close does nothing.
    removeObservers();
    if (vennicView) {
        vennicView->removeFromSuperview();
    }
}

std::weak_ptr<VNOverlayWindow> VNOverlayWindow::weakSelf() {
    return platform::weakFrom(*this);
}

void VNOverlayWindow::setUp() {
    const Rect frame = targetScreenFrame;
    const Rect local{0, 0, frame.size.width, frame.size.height};
    auto weak = weakSelf();

    setLevel(kWindowLevel);
    setOpaque(true);
    setBackgroundColor(platform::Color::clear());
    setHasShadow(false);
    setCollectionBehavior(platform::collectionbehavior::kCanJoinAllSpaces |
                          platform::collectionbehavior::kFullScreenAuxiliary);
    setIgnoresMouseEvents(false);
    setAcceptsMouseMovedEvents(false);
    setReleasedWhenClosed(false);
    // The window starts transparent. The opening fade or setInteractiveProgress raises the alpha
    // later.
    setAlpha(0);
    // The origin, content size and frame are all set to the screen's frame, so the panel covers
    // the whole screen from the start.
    setFrameOrigin(frame.origin);
    setContentSize(frame.size);
    setFrame(frame, true);

    vennicView = VNOverlayView::create(local);
    // A grid dismissal is ignored once the window is closing. A window that has gone does nothing.
    vennicView->onDismiss = platform::weakly(weak, [](VNOverlayWindow& self) {
        if (!self.isClosing) {
            self.dismiss();
        }
    });
    // The grid polls this while the opening runs. A window that has gone counts as not opening.
    vennicView->isOpening = [weak] {
        auto self = weak.lock();
        return self && self->isShowAnimationInProgress;
    };
    // The request goes to the holder rather than to this window, so the holder chooses what to
    // hide. With no holder set, nothing happens.
    vennicView->onHideForSettings = [] {
        if (auto holder = windowHolder().lock()) holder->hide();
    };

    // The backdrop comes first and the grid is added last, so the grid draws above the wallpaper
    // and the blur.
    auto content = makeBackdrop(*targetScreen, local);
    content->addSubview(vennicView);
    setContentView(content);

    // Observers are installed last, after the grid exists, because the key handler reads
    // vennicView.
    installObservers();
}

platform::ViewRef VNOverlayWindow::makeBackdrop(const platform::Screen& screen, const Rect& local) {
    auto content = std::make_shared<platform::View>(local);
    content->setAutoresizingMask(kFillsSuperview);

    auto wallpaper = std::make_shared<platform::ImageView>(local);
    wallpaper->setAutoresizingMask(kFillsSuperview);
    // The image is centred and scaled on each axis independently, so the snapshot fills the view
    // even when its aspect ratio differs.
    wallpaper->setImageAlignment(platform::ImageAlignment::Center);
    wallpaper->setImageScaling(platform::ImageScaling::AxesIndependently);
    // Without a snapshot the image view stays empty and only the blur shows.
    if (auto image = VNWallpaperSnapshot::wallpaperImage(screen)) {
        wallpaper->setImage(std::move(image));
    }
    content->addSubview(wallpaper);

    auto blur = std::make_shared<platform::VisualEffectView>(local);
    blur->setAutoresizingMask(kFillsSuperview);
    blur->setMaterial(platform::VisualEffectView::Material::Popover);
    // Blends with the wallpaper view inside the window, which matters because the panel is opaque.
    blur->setBlendingMode(platform::VisualEffectView::BlendingMode::WithinWindow);
    blur->setState(platform::VisualEffectView::State::Active);
    content->addSubview(blur);
    return content;
}

namespace {

// The applications of the saved layout's page shown last, as far as the start-up's scan knows them.
std::vector<VNAppInfo> appsOnTheOpeningPage() {
    std::vector<VNAppInfo> apps;
    const auto layout = VNLayoutStorage::shared().peekLayout();
    if (!layout || layout->pages.empty()) return apps;
    // currentPage is clamped into the page range. With 3 pages, a saved 7 opens page 2 and a saved
    // -1 opens page 0.
    const auto last = static_cast<std::int64_t>(layout->pages.size()) - 1;
    const auto& page = layout->pages[static_cast<size_t>(std::clamp<std::int64_t>(layout->currentPage, 0, last))];
    // Each app path gets its order on the page as its slot. A duplicate path fails to emplace and
    // takes no new number, so slots stay dense from 0 to n-1.
    std::unordered_map<std::string, size_t> slots;
    for (const auto& item : page) {
        if (item.isApp()) slots.emplace(item.path, slots.size());
    }
    // Filled from the loader's scan but kept in page order. A path the scan does not know stays
    // null and is dropped. If the scan lists a path twice, the later entry wins.
    std::vector<const VNAppInfo*> found(slots.size(), nullptr);
    for (const auto& app : VNAppLoader::shared().apps) {
        if (auto slot = slots.find(app.path); slot != slots.end()) found[slot->second] = &app;
    }
    for (const auto* app : found) {
        if (app) apps.push_back(*app);
    }
    return apps;
}

}  // namespace

void VNOverlayWindow::prepareFirstShow(const platform::ScreenRef& screen) {
    auto* display = platform::DisplayBackend::current();
    if (!display || !screen) {
        return;
    }
    const Rect frame = screen->frame();
    if (!(frame.size.width > 0) || !(frame.size.height > 0)) {
        return;
    }
    // The same backdrop a window on this screen builds (a snapshot of its own, which only warms
    // what the window's snapshot will read), the top bar and tiles over it: drawn once, the
    // desktop picture is decoded and blurred and the fonts of the search field and of the tiles'
    // names are found and loaded, so the first show only looks them up.
    const Rect local{0, 0, frame.size.width, frame.size.height};
    // This builds the same backdrop a window on this screen would build.
    auto content = makeBackdrop(*screen, local);
    content->addSubview(std::make_shared<VNTopBarView>(VNGridGeometry::topBarFrame(local.size)));
    // The tiles of the page the saved layout opens on, as a window on this screen lays them out:
    // their names are shaped and their icons drawn now. Only a look ahead: the show builds its grid
    // from its own scan and the layout file as they are then.
    VNGridGeometry::updateLayoutMetrics(VNLayoutMetrics::shared(), local.size);
    const VNGridGeometry geometry(local.size, VNLayoutMetrics::shared().normalIconSide);
    const std::vector<VNAppInfo> apps = appsOnTheOpeningPage();
    for (size_t i = 0; i < apps.size(); ++i) {
        auto tile = VNAppIconView::create();
        tile->configure(apps[i]);
        // Tile i takes slot i, so tiles are placed by their order on the page, not by any saved
        // position.
        tile->applyNormalLayout(geometry.slotFrame(0, static_cast<int>(i), false).origin);
        content->addSubview(tile);
    }
    if (apps.empty()) {
        // No saved layout (the first start): a named tile still loads the font of the names.
        auto tile = VNAppIconView::create();
        tile->applyNormalLayout(geometry.slotFrame(0, 0, false).origin);
        tile->textlabel()->setStringValue("Vennic");
        content->addSubview(tile);
    }
    // A user who has not seen the guide gets it on that show: its panel's shadow is blurred now.
    if (!platform::UserDefaults::standard().boolForKey(VNOverlayView::kLaunchGuideShownKey)) {
        content->addSubview(VNOverlayLaunchGuideView::makePanelLook(VNOverlayLaunchGuideView::frameFor(local.size)));
    }
    // The tree is drawn once for the screen's frame. content is local and is released when this
    // returns.
    display->prepareContent(*content, frame);
}

void VNOverlayWindow::installObservers() {
    auto weak = weakSelf();
    // The local monitor sees key-downs sent to this application and can swallow them. Once the
    // window has gone, it passes every event on unchanged.
    eventMonitor = platform::EventMonitor::addLocalMonitor(
        kKeyDownMask, [weak](const platform::Event& event) -> std::optional<platform::Event> {
            auto self = weak.lock();
            if (!self) {
                return event;
            }
            return self->handleLocalKeyDown(event);
        });
    // The global monitors only observe events sent to other applications, so their handlers return
    // nothing and cannot swallow.
    globalKeyMonitor = platform::EventMonitor::addGlobalMonitor(
        kKeyDownMask,
        platform::weakly(weak, [](VNOverlayWindow& self, const platform::Event& event) { self.handleGlobalKeyDown(event); }));
    mouseClickMonitor = platform::EventMonitor::addGlobalMonitor(
        kMouseDownMask, platform::weakly(weak, [](VNOverlayWindow& self, const platform::Event& event) {
            self.handleGlobalMouseDown(event);
        }));
    // Any change to the screen arrangement re-checks whether this window's screen still exists.
    screenChangeObserver = platform::Screen::addScreensChangedObserver(
        platform::weakly(weak, [](VNOverlayWindow& self) { self.handleScreenParametersChange(); }));
}

void VNOverlayWindow::removeObservers() {
    if (screenChangeObserver) {
        platform::Screen::removeScreensChangedObserver(*screenChangeObserver);
        screenChangeObserver.reset();
    }
    // Each token is removed once and then reset, so dismiss followed by the destructor removes
    // nothing twice.
    for (auto* monitor : {&eventMonitor, &globalKeyMonitor, &mouseClickMonitor}) {
        if (*monitor) {
            platform::EventMonitor::removeMonitor(**monitor);
            monitor->reset();
        }
    }
}

// ---- event handlers

std::optional<platform::Event> VNOverlayWindow::handleLocalKeyDown(const platform::Event& event) {
    // Any key other than Escape, and every key while closing, passes through untouched.
    if (isClosing || event.keyCode != kEscapeKeyCode) {
        return event;
    }
    // Visibility is not asked on purpose: a window kept hidden after a pinch still takes Escape
    // pressed in another window of the launcher and closes for good.
    if (vennicView && vennicView->isSearchActive()) {
        vennicView->exitSearch();
    } else {
        dismiss();
    }
    // Escape is swallowed in both cases.
    return std::nullopt;
}

void VNOverlayWindow::handleGlobalKeyDown(const platform::Event& event) {
    // Unlike the local monitor, this handler requires the window to be visible, so a hidden, kept
    // window ignores Escape pressed in other applications.
    if (!isClosing && isVisible() && event.keyCode == kEscapeKeyCode) {
        dismiss();
    }
}

void VNOverlayWindow::handleGlobalMouseDown(const platform::Event&) {
    if (isClosing || !isVisible()) {
        return;
    }
    // A press anywhere outside this window's frame dismisses it, including a press on another
    // screen.
    if (!frame().contains(platform::Event::mouseLocation())) {
        dismiss();
    }
}

void VNOverlayWindow::handleScreenParametersChange() {
    if (isClosing || !isVisible()) {
        return;
    }
    // The window stays while any screen still has the frame it was made for, within
    // kFrameTolerance. If none does (the screen was removed, moved or resized), it closes without
    // animation.
    for (const auto& screen : platform::Screen::screens()) {
        if (!framesDiffer(screen->frame(), targetScreenFrame, kFrameTolerance)) {
            return;
        }
    }
    if (!isClosing) {
        closeImmediately();
    }
}

// ---- showing

void VNOverlayWindow::show(bool animated) {
    if (isClosing) {
        return;
    }
    // Off the main thread, the call reposts itself and returns. The weak capture drops it if the
    // window has gone by then.
    if (!platform::RunLoop::isMainThread()) {
        platform::RunLoop::main().post(
            platform::weakly(weakSelf(), [animated](VNOverlayWindow& self) { self.show(animated); }));
        return;
    }
    if (didShowOnce) {
        if (vennicView) {
            // Every show after the first rebuilds the grid's content before the window is
            // displayed.
            vennicView->reloadContent();
        }
    } else {
        // The first show uses the content the grid built when it was made.
        didShowOnce = true;
    }
    setLevel(kWindowLevel);
    refitToScreen();

    // Ordered front at alpha 0, so nothing flashes before the fade starts. The non-animated path
    // leaves alpha at 0, and setInteractiveProgress raises it.
    setAlpha(0);
    makeKeyAndOrderFront();
    if (vennicView) {
        // The grid becomes first responder so that typing and keys reach it.
        makeFirstResponder(vennicView.get());
    }
    // Asked once per window, on its first show, however often the window is shown again.
    if (!didRequestOnboardingGuide) {
        didRequestOnboardingGuide = true;
        // The guide decides itself whether this user has seen it.
        if (vennicView) {
            vennicView->showOnboardingGuideIfNeeded();
        }
    }

    // An opening still queued from an earlier show is cancelled, so two quick shows play one
    // animation.
    if (pendingShowAnimationWorkItem) {
        pendingShowAnimationWorkItem->cancel();
        pendingShowAnimationWorkItem.reset();
    }
    isShowAnimationInProgress = false;

    if (animated) {
        // The flag is raised before posting, so the grid's isOpening already reports true while
        // the item waits in the queue.
        isShowAnimationInProgress = true;
        auto item = std::make_shared<platform::WorkItem>(platform::weakly(weakSelf(), [](VNOverlayWindow& self) {
            if (!self.isClosing) {
                self.playShowAnimation();
            }
        }));
        pendingShowAnimationWorkItem = item;
        // The item is posted through a shared pointer, so a cancel from dismiss or a later show
        // stops it even once it is queued.
        platform::RunLoop::main().post([item] { item->perform(); });
        return;
    }
    // Without animation, any leftover scale is dropped at once with implicit actions off, leaving
    // the grid at identity.
    if (vennicView && vennicView->layer()) {
        platform::Transaction::begin();
        platform::Transaction::setDisableActions(true);
        vennicView->layer()->removeAllAnimations();
        vennicView->layer()->setTransform(Transform::identity());
        platform::Transaction::commit();
    }
}

void VNOverlayWindow::refitToScreen() {
    // The screen's live frame, which may have changed since creation. Only the window itself is
    // compared with kFrameTolerance.
    const Rect screenFrame = targetScreen->frame();
    if (framesDiffer(frame(), screenFrame, kFrameTolerance)) {
        setFrameOrigin(screenFrame.origin);
        setContentSize(screenFrame.size);
        setFrame(screenFrame, true);
    }
    const auto& content = contentView();
    if (!content) {
        return;
    }
    const Rect local{0, 0, screenFrame.size.width, screenFrame.size.height};
    if (needsContentRefit(content->frame(), screenFrame.size)) {
        content->setFrame(local);
    }
    // Only direct subviews are checked: the wallpaper, the blur and the grid are each meant to
    // cover the content view, so a drifted one is set to the full rect.
    for (const auto& subview : content->subviews()) {
        if (needsContentRefit(subview->frame(), screenFrame.size)) {
            subview->setFrame(local);
        }
    }
}

void VNOverlayWindow::playShowAnimation() {
    // A close that arrived before the posted item ran clears the flags and plays nothing.
    if (isClosing) {
        isShowAnimationInProgress = false;
        pendingShowAnimationWorkItem.reset();
        return;
    }
    pendingShowAnimationWorkItem.reset();
    setAlpha(0);

    auto weak = weakSelf();
    // With no layer, only the fade runs, and the flag is cleared when that group completes.
    if (!vennicView || !vennicView->layer()) {
        platform::AnimationContext::runAnimationGroup(
            [this](platform::AnimationContext&) { animateAlpha(1, kShowFadeDuration); },
            platform::weakly(weak, [](VNOverlayWindow& self) { self.isShowAnimationInProgress = false; }));
        return;
    }

    // The grid is brought to the content bounds first, because its bounds give the centre of the
    // scale.
    if (contentView() && vennicView->frame() != contentView()->bounds()) {
        vennicView->setFrame(contentView()->bounds());
    }
    const auto& layer = vennicView->layer();
    const Transform enlarged = scaleAboutCentre(kRevealScale, vennicView->bounds());
    // The layer is set to 1.05 before the transaction, so the first frame already shows the
    // enlarged grid.
    layer->setTransform(enlarged);

    platform::Transaction::begin();
    platform::Transaction::setAnimationDuration(kShowTransactionDuration);
    platform::Transaction::setAnimationTimingFunction(platform::TimingFunction::easeInEaseOut());
    // The explicit animation goes from 1.05 to 1 over 0.2 s. Forwards fill and no removal hold its
    // end value until the timed removal below.
    platform::BasicAnimation scaleDown("transform");
    scaleDown.fromValue = enlarged;
    scaleDown.toValue = Transform::identity();
    scaleDown.duration = kShowScaleDuration;
    scaleDown.fillMode = platform::FillMode::Forwards;
    scaleDown.removedOnCompletion = false;
    layer->addAnimation(scaleDown, kScaleDownAnimationKey);
    // The model value is set to identity, so the layer stays at 1 once the held animation is
    // removed.
    layer->setTransform(Transform::identity());
    // The fade runs inside the same transaction, so the scale and the fade start together.
    platform::AnimationContext::runAnimationGroup(
        [this](platform::AnimationContext&) { animateAlpha(1, kShowFadeDuration); });
    platform::Transaction::commit();

    // After 0.2 s the held animation is removed and the flag cleared. This timer, not a completion
    // block, marks the end of the opening.
    platform::RunLoop::main().postAfter(kShowScaleDuration, platform::weakly(weak, [](VNOverlayWindow& self) {
        if (self.vennicView && self.vennicView->layer()) {
            self.vennicView->layer()->removeAnimation(kScaleDownAnimationKey);
        }
        self.isShowAnimationInProgress = false;
    }));
}

void VNOverlayWindow::animateAlpha(double alpha, double duration) {
    // With no current context, no duration or timing is set, but the alpha still goes through
    // animator().
    if (auto* context = platform::AnimationContext::current()) {
        context->setDuration(duration);
        context->setTimingFunction(platform::TimingFunction::easeInEaseOut());
    }
    animator().setAlpha(alpha);
}

void VNOverlayWindow::setInteractiveProgress(double progress) {
    // Clamped to [0, 1] before the thread hop, so a reposted call already carries a clean value.
    double p = std::min(progress, 1.0);
    if (!(p >= 0)) {
        p = 0;  // below zero, and NaN, hide the window
    }
    if (!platform::RunLoop::isMainThread()) {
        platform::RunLoop::main().post(
            platform::weakly(weakSelf(), [p](VNOverlayWindow& self) { self.setInteractiveProgress(p); }));
        return;
    }
    if (vennicView && vennicView->layer()) {
        // scale = 1 + (1 - p) * 0.05. p = 0 gives 1.05, p = 0.6 gives 1.02 and p = 1 gives 1.
        const double scale = 1 + (1 - p) * (kRevealScale - 1);
        platform::Transaction::begin();
        platform::Transaction::setDisableActions(true);
        // Any running opening or closing animation is dropped, so the pinch sets the scale
        // directly.
        vennicView->layer()->removeAllAnimations();
        vennicView->layer()->setTransform(scaleAboutCentre(scale, vennicView->bounds()));
        platform::Transaction::commit();
    }
    // Above kProgressEpsilon, the window shows at alpha p and takes clicks. At or below it, the
    // window is ordered out and ignores the mouse but is not closed, so a later pinch can reuse
    // it.
    if (p > kProgressEpsilon) {
        setAlpha(p);
        setIgnoresMouseEvents(false);
        orderFrontRegardless();
    } else {
        setAlpha(0);
        setIgnoresMouseEvents(true);
        orderOut();
    }
}

// Hides without closing: the grid, the observers and isClosing are left as they are.
void VNOverlayWindow::hideImmediately() {
    if (!platform::RunLoop::isMainThread()) {
        platform::RunLoop::main().post(
            platform::weakly(weakSelf(), [](VNOverlayWindow& self) { self.hideImmediately(); }));
        return;
    }
    setAlpha(0);
    setIgnoresMouseEvents(true);
    orderOut();
}

// ---- closing

void VNOverlayWindow::saveLayoutUnlessSearching() {
    if (vennicView && !vennicView->isSearchActive()) {
        vennicView->saveFromViews();
    }
}

void VNOverlayWindow::dismiss() {
    if (isClosing) {
        return;
    }
    // isClosing is set first, so the grid's onDismiss, the handlers and any repeated call ignore
    // further requests.
    isClosing = true;
    isShowAnimationInProgress = false;
    if (pendingShowAnimationWorkItem) {
        pendingShowAnimationWorkItem->cancel();
        pendingShowAnimationWorkItem.reset();
    }
    // The save and the observer removal happen now, before any animation, so an Escape or a click
    // during the fade cannot dismiss again or save twice.
    saveLayoutUnlessSearching();
    removeObservers();
    // The hide animation is posted to a later pass of the loop rather than run inside the caller's
    // event.
    platform::RunLoop::main().post(platform::weakly(weakSelf(), [](VNOverlayWindow& self) { self.playHideAnimation(); }));
}

void VNOverlayWindow::playHideAnimation() {
    auto weak = weakSelf();
    auto finish = platform::weakly(weak, [](VNOverlayWindow& self) { self.finishClose(); });
    if (!vennicView || !vennicView->layer()) {
        platform::AnimationContext::runAnimationGroup(
            [this](platform::AnimationContext&) { animateAlpha(0, kHideFadeDuration); }, finish);
        return;
    }
    const auto& layer = vennicView->layer();

    // A still-running opening is dropped and the layer snapped to identity without animating, so
    // the close always grows from 1.
    platform::Transaction::begin();
    platform::Transaction::setDisableActions(true);
    layer->removeAllAnimations();
    layer->setTransform(Transform::identity());
    platform::Transaction::commit();

    platform::Transaction::begin();
    platform::Transaction::setAnimationDuration(kHideScaleDuration);
    platform::Transaction::setAnimationTimingFunction(platform::TimingFunction::easeInEaseOut());
    // This completion only removes the held scaleUp animation. Closing the window waits on the
    // fade group's completion instead.
    platform::Transaction::setCompletionBlock(platform::weakly(weak, [](VNOverlayWindow& self) {
        if (self.vennicView && self.vennicView->layer()) {
            self.vennicView->layer()->removeAnimation(kScaleUpAnimationKey);
        }
    }));
    const Transform enlarged = scaleAboutCentre(kRevealScale, vennicView->bounds());
    platform::BasicAnimation scaleUp("transform");
    scaleUp.fromValue = Transform::identity();
    scaleUp.toValue = enlarged;
    scaleUp.fillMode = platform::FillMode::Forwards;
    scaleUp.removedOnCompletion = false;
    layer->addAnimation(scaleUp, kScaleUpAnimationKey);
    // The model value is set to the end value, so the layer stays enlarged after the animation is
    // removed.
    layer->setTransform(enlarged);
    // The fade takes 0.3 s, longer than the 0.2 s scale, so finishClose runs after the grid has
    // already reached 1.05.
    platform::AnimationContext::runAnimationGroup(
        [this](platform::AnimationContext&) { animateAlpha(0, kHideFadeDuration); }, finish);
    platform::Transaction::commit();
}

void VNOverlayWindow::releaseGridView() {
    if (vennicView) {
        // A tile held mid-drag is let go before the grid is detached.
        vennicView->releaseHeldTile();
        vennicView->removeFromSuperview();
        vennicView.reset();
    }
    // Dropping the content view releases the backdrop along with the grid.
    setContentView(nullptr);
}

void VNOverlayWindow::setHolder(std::weak_ptr<VNOverlayWindowHolder> holder) { windowHolder() = std::move(holder); }

void VNOverlayWindow::reportClosed() {
    if (auto holder = windowHolder().lock()) {
        // Passes a shared pointer to this window, which the holder compares with the windows it
        // keeps.
        holder->overlayWindowDidClose(std::static_pointer_cast<VNOverlayWindow>(shared_from_this()));
    }
}

void VNOverlayWindow::finishClose() {
    // The panel is closed and its views released before the holder hears of it.
    close();
    releaseGridView();
    reportClosed();
}

// Does the same steps as dismiss with no animation: ordered out, closed, released and reported
// within this call.
void VNOverlayWindow::closeImmediately() {
    if (isClosing) {
        return;
    }
    isClosing = true;
    saveLayoutUnlessSearching();
    removeObservers();
    orderOut();
    close();
    releaseGridView();
    reportClosed();
}

// Like closeImmediately, but the window is not ordered out here, and the close itself runs on a
// later pass of the loop.
void VNOverlayWindow::closeDeferred() {
    if (isClosing) {
        return;
    }
    isClosing = true;
    saveLayoutUnlessSearching();
    removeObservers();
    platform::RunLoop::main().post(platform::weakly(weakSelf(), [](VNOverlayWindow& self) { self.finishClose(); }));
}

// ---- geometry helpers

Transform VNOverlayWindow::scaleAboutCentre(double scale, const Rect& bounds) {
    // The scale is about the centre. At 1.05 on bounds of 1000×800 at origin 0, the point (500,
    // 400) stays put and the edges move out by 25 and 20.
    return Transform::scale(scale, scale, bounds.center());
}

bool VNOverlayWindow::framesDiffer(const Rect& a, const Rect& b, double tolerance) {
    // A gap equal to the tolerance already counts, so with a tolerance of 1, widths of 1000 and
    // 1001 differ.
    return differsBy(a.origin.x, b.origin.x, tolerance) || differsBy(a.origin.y, b.origin.y, tolerance) ||
           differsBy(a.size.width, b.size.width, tolerance) || differsBy(a.size.height, b.size.height, tolerance);
}
