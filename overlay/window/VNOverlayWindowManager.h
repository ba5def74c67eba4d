#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "overlay/window/VNOverlayWindow.h"
#include "platform/base/Geometry.h"
#include "platform/ui/Screen.h"

class VNOverlayWindow;

// The one owner of the overlay window. Every request to show or hide the launcher (status item, URL
// commands, the overlay's settings button, the pinch recogniser) comes here. Requests are serialised
// on the main queue; an ordinary show makes a fresh window on the screen under the pointer, a pinch
// released without showing keeps its window for the next pinch, and overlay windows that are no
// longer the current one are swept away. Main thread state; the deferred blocks hold the manager
// weakly.
class VNOverlayWindowManager : public VNOverlayWindowHolder, public std::enable_shared_from_this<VNOverlayWindowManager> {
public:
    static VNOverlayWindowManager& shared();

    void closeStrayOverlayWindows();
    void show();
    void showOnMain(platform::Point pointer);
    void hide() override;
    void toggle();
    void setInteractiveProgress(double progress);
    void beginInteractiveShow(double progress);
    void ensureInteractiveWindow(double progress, platform::Point pointer);
    void hideImmediately();
    void overlayWindowDidClose(const std::shared_ptr<VNOverlayWindow>& window) override;
    // Readies every screen's first show (see VNOverlayWindow::prepareFirstShow), once the launcher
    // has started; skipped while any overlay window exists, which has readied it already.
    void prepareFirstShow();

    // The screen whose frame is the best one for `point`; none without screens.
    static platform::ScreenRef screen(platform::Point point);
    // The first frame containing `point` (half-open), else the one whose centre is nearest (the
    // earlier on a tie); none for an empty list.
    static std::optional<platform::Rect> bestScreenFrame(platform::Point point,
                                                         const std::vector<platform::Rect>& frames);
    // A kept (hidden) window is rebuilt when it no longer covers the screen within a point.
    static bool windowNeedsRebuild(bool isVisible, const platform::Rect& windowFrame,
                                   const platform::Rect& screenFrame);

    bool isShowing = false;
    // Published: `onVisibilityChanged` hears every change.
    bool isVisible() const { return isVisible_; }
    std::function<void(bool visible)> onVisibilityChanged;
    std::shared_ptr<VNOverlayWindow> overlayWindow;

    // How many close reports of windows the manager has handled.
    int closeReportCountForTesting() const { return closeReportCount_; }

    // A fresh manager in place of the shared one, for tests that need a clean start.
    static void resetSharedForTesting();

    VNOverlayWindowManager() = default;
    VNOverlayWindowManager(const VNOverlayWindowManager&) = delete;
    VNOverlayWindowManager& operator=(const VNOverlayWindowManager&) = delete;

private:
    void hideOnMain();
    void hideImmediatelyOnMain();
    void overlayWindowDidCloseOnMain(const std::shared_ptr<VNOverlayWindow>& window);
    void performOnMain(std::function<void()> block);
    void setVisible(bool visible);
    // A window that has begun to close is on its way out and never serves a new request.
    std::shared_ptr<VNOverlayWindow> liveCurrentWindow() const;
    std::weak_ptr<VNOverlayWindowManager> weakSelf() { return weak_from_this(); }

    // Keeps a window that is closing alive until it reports its close, once the manager no longer
    // holds it as its current window: its fade, its close and its report still have to run.
    void retainUntilClosed(const std::shared_ptr<VNOverlayWindow>& window);

    bool isVisible_ = false;
    std::vector<std::shared_ptr<VNOverlayWindow>> closingWindows_;
    int closeReportCount_ = 0;
};
