#include "overlay/window/VNOverlayWindowManager.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "overlay/model/VNDefine.h"
#include "overlay/window/VNOverlayWindow.h"
#include "platform/base/Weak.h"
#include "platform/foundation/Collation.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Event.h"

using platform::Point;
using platform::Rect;

namespace {

std::shared_ptr<VNOverlayWindowManager>& sharedInstance() {
    // Never destroyed: windows may still report to the manager while the process winds down.
    static auto* instance = [] {
        auto* made = new std::shared_ptr<VNOverlayWindowManager>(std::make_shared<VNOverlayWindowManager>());
        VNOverlayWindow::setHolder(*made);
        return made;
    }();
    return *instance;
}

double clampedProgress(double progress) {
    if (!(progress >= 0)) {
        return 0;  // NaN as well
    }
    return std::min(progress, 1.0);
}

}  // namespace

VNOverlayWindowManager& VNOverlayWindowManager::shared() { return *sharedInstance(); }

void VNOverlayWindowManager::resetSharedForTesting() {
    sharedInstance() = std::make_shared<VNOverlayWindowManager>();
    VNOverlayWindow::setHolder(sharedInstance());
}

void VNOverlayWindowManager::setVisible(bool visible) {
    if (isVisible_ == visible) {
        return;
    }
    isVisible_ = visible;
    if (onVisibilityChanged) {
        onVisibilityChanged(visible);
    }
}

void VNOverlayWindowManager::performOnMain(std::function<void()> block) {
    platform::RunLoop::main().post(
        platform::weakly(weakSelf(), [block = std::move(block)](VNOverlayWindowManager&) { block(); }));
}

std::shared_ptr<VNOverlayWindow> VNOverlayWindowManager::liveCurrentWindow() const {
    if (overlayWindow && overlayWindow->isClosing) {
        return nullptr;
    }
    return overlayWindow;
}

// ---- ordinary show and hide

void VNOverlayWindowManager::prepareFirstShow() {
    if (isShowing || overlayWindow || !closingWindows_.empty()) {
        return;
    }
    for (const auto& screen : platform::Screen::screens()) {
        VNOverlayWindow::prepareFirstShow(screen);
    }
    // The locale's collation rules, which the first-use layout sorts the names by and the search
    // index orders its keys with, are loaded once for the process: that is done now too.
    platform::Collator::forCurrentLocale();
}

void VNOverlayWindowManager::closeStrayOverlayWindows() {
    for (const auto& window : platform::Application::shared().windows()) {
        auto overlay = std::dynamic_pointer_cast<VNOverlayWindow>(window);
        if (!overlay || overlay == overlayWindow) {
            continue;
        }
        auto conceal = [](VNOverlayWindow& stray) {
            stray.setAlpha(0);
            stray.setIgnoresMouseEvents(true);
            stray.orderOut();
        };
        platform::RunLoop::main().performOnMain(platform::weakly(overlay, conceal));
        overlay->closeDeferred();
    }
}

void VNOverlayWindowManager::show() {
    if (isShowing) {
        return;
    }
    isShowing = true;
    // The pointer is read now: the screen is the one the user was at when asking.
    const Point pointer = platform::Event::mouseLocation();
    platform::RunLoop::main().post(
        platform::weakly(weakSelf(), [pointer](VNOverlayWindowManager& self) { self.showOnMain(pointer); }));
}

void VNOverlayWindowManager::showOnMain(Point pointer) {
    closeStrayOverlayWindows();
    if (overlayWindow && overlayWindow->isVisible()) {
        // A show request while the overlay is up closes it; a closing window ignores the dismissal.
        setVisible(false);
        overlayWindow->dismiss();
        isShowing = false;
        return;
    }
    if (overlayWindow) {
        // A window kept after a pinch is not reused by an ordinary show. It is closed now rather than
        // at a later sweep, so that its key monitor cannot dismiss it later and save its tiles over
        // the arrangement the new window shows. Its own save comes first and still matches the file.
        auto kept = std::move(overlayWindow);
        overlayWindow.reset();
        kept->hideImmediately();
        kept->closeDeferred();
        retainUntilClosed(kept);
    }
    if (auto target = screen(pointer)) {
        if (auto window = VNOverlayWindow::create(target)) {
            overlayWindow = window;
            window->show(true);
            setVisible(true);
        }
    }
    isShowing = false;
}

void VNOverlayWindowManager::hide() {
    platform::RunLoop::main().post(platform::weakly(weakSelf(), [](VNOverlayWindowManager& self) { self.hideOnMain(); }));
}

void VNOverlayWindowManager::hideOnMain() {
    closeStrayOverlayWindows();
    if (overlayWindow && overlayWindow->isVisible()) {
        setVisible(false);
        overlayWindow->dismiss();
    }
}

void VNOverlayWindowManager::toggle() {
    if (overlayWindow && overlayWindow->isVisible()) {
        hide();
    } else {
        show();
    }
}

// ---- the pinch

void VNOverlayWindowManager::hideImmediately() {
    performOnMain(platform::weakly(weakSelf(), [](VNOverlayWindowManager& self) { self.hideImmediatelyOnMain(); }));
}

void VNOverlayWindowManager::hideImmediatelyOnMain() {
    closeStrayOverlayWindows();
    if (overlayWindow) {
        overlayWindow->hideImmediately();
        setVisible(false);
    }
}

void VNOverlayWindowManager::beginInteractiveShow(double progress) {
    const Point pointer = platform::Event::mouseLocation();
    platform::RunLoop::main().performOnMain(
        platform::weakly(weakSelf(), [progress, pointer](VNOverlayWindowManager& self) {
            self.ensureInteractiveWindow(progress, pointer);
        }));
}

void VNOverlayWindowManager::ensureInteractiveWindow(double progress, Point pointer) {
    closeStrayOverlayWindows();
    if (!(progress > 0)) {
        return;
    }
    platform::ScreenRef target = screen(pointer);
    if (!target) {
        target = platform::Screen::mainScreen();
    }
    if (!target) {
        auto screens = platform::Screen::screens();
        if (screens.empty()) {
            return;
        }
        target = screens.front();
    }

    // A window that is fading out after a dismissal is about to go; the pinch gets a window of its own
    // instead of reviving one that will close under it.
    if (auto current = liveCurrentWindow()) {
        if (!windowNeedsRebuild(current->isVisible(), current->frame(), target->frame())) {
            if (!current->isVisible()) {
                current->show(false);
            }
            setVisible(true);
            return;
        }
        current->hideImmediately();
        current->closeDeferred();
        retainUntilClosed(current);
        overlayWindow.reset();
    }
    if (overlayWindow && overlayWindow->isClosing) {
        retainUntilClosed(overlayWindow);
    }

    auto window = VNOverlayWindow::create(target);
    if (!window) {
        return;
    }
    window->show(false);
    overlayWindow = window;
    setVisible(true);
}

void VNOverlayWindowManager::setInteractiveProgress(double progress) {
    if (!platform::RunLoop::isMainThread()) {
        platform::RunLoop::main().post(platform::weakly(
            weakSelf(), [progress](VNOverlayWindowManager& self) { self.setInteractiveProgress(progress); }));
        return;
    }
    if (overlayWindow) {
        overlayWindow->setInteractiveProgress(clampedProgress(progress));
    }
}

// ---- close reports

void VNOverlayWindowManager::overlayWindowDidClose(const std::shared_ptr<VNOverlayWindow>& window) {
    platform::RunLoop::main().post(platform::weakly(
        weakSelf(), [window](VNOverlayWindowManager& self) { self.overlayWindowDidCloseOnMain(window); }));
}

void VNOverlayWindowManager::retainUntilClosed(const std::shared_ptr<VNOverlayWindow>& window) {
    if (window && std::find(closingWindows_.begin(), closingWindows_.end(), window) == closingWindows_.end()) {
        closingWindows_.push_back(window);
    }
}

void VNOverlayWindowManager::overlayWindowDidCloseOnMain(const std::shared_ptr<VNOverlayWindow>& window) {
    ++closeReportCount_;
    closingWindows_.erase(std::remove(closingWindows_.begin(), closingWindows_.end(), window), closingWindows_.end());
    if (window && (window->isVisible() || window->alpha() > kProgressEpsilon || !window->ignoresMouseEvents())) {
        window->hideImmediately();
    }
    // A window that reports after a newer one became current leaves the newer one alone.
    if (!overlayWindow || overlayWindow == window) {
        overlayWindow.reset();
        setVisible(false);
    }
}

// ---- screen choice

platform::ScreenRef VNOverlayWindowManager::screen(Point point) {
    auto screens = platform::Screen::screens();
    std::vector<Rect> frames;
    frames.reserve(screens.size());
    for (const auto& candidate : screens) {
        frames.push_back(candidate->frame());
    }
    auto best = bestScreenFrame(point, frames);
    if (!best) {
        return nullptr;
    }
    for (const auto& candidate : screens) {
        if (!VNOverlayWindow::framesDiffer(candidate->frame(), *best, kFrameTolerance)) {
            return candidate;
        }
    }
    return nullptr;
}

std::optional<Rect> VNOverlayWindowManager::bestScreenFrame(Point point, const std::vector<Rect>& frames) {
    for (const auto& frame : frames) {
        if (frame.contains(point)) {
            return frame;
        }
    }
    std::optional<Rect> nearest;
    double nearestDistance = std::numeric_limits<double>::infinity();
    for (const auto& frame : frames) {
        const Point centre = frame.center();
        const double distance = std::hypot(centre.x - point.x, centre.y - point.y);
        if (!nearest || distance < nearestDistance) {
            nearest = frame;
            nearestDistance = distance;
        }
    }
    return nearest;
}

bool VNOverlayWindowManager::windowNeedsRebuild(bool isVisible, const Rect& windowFrame, const Rect& screenFrame) {
    if (isVisible) {
        return false;
    }
    return VNOverlayWindow::framesDiffer(windowFrame, screenFrame, kFrameTolerance);
}
