#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "overlay/views/VNAppIconView.h"
#include "overlay/model/VNDefine.h"
#include "platform/runloop/WorkItem.h"
#include "platform/ui/EventMonitor.h"
#include "platform/ui/Screen.h"
#include "platform/base/Transform.h"
#include "platform/ui/Window.h"

class VNOverlayView;

class VNOverlayWindow;

// What an overlay window tells whoever holds the overlay windows: that it has closed, and that the
// overlay is to be hidden (the settings button asks).
class VNOverlayWindowHolder {
public:
    virtual ~VNOverlayWindowHolder() = default;
    virtual void overlayWindowDidClose(const std::shared_ptr<VNOverlayWindow>& window) = 0;
    virtual void hide() = 0;
};

// The borderless full-screen panel that shows the launcher on one screen: the wallpaper snapshot at
// the back, a blur over it and the grid on top. It plays the opening and closing animations, follows
// the pinch reveal, closes itself on Escape, on a click outside it and when its screen goes away,
// and saves the arrangement on every close unless a search is showing results. Only the window
// manager creates and holds windows; every callback into a window holds it weakly.
class VNOverlayWindow : public platform::Panel, public VNDismissingWindow {
    struct Passkey {};

public:
    static constexpr int kWindowLevel = platform::windowlevel::kPopUpMenu;
    static constexpr uint64_t kStyleMask = platform::windowstyle::kNonactivatingPanel;

    // Opening: the window fades in over 0.2 s while the grid shrinks from 1.05 to 1 over 0.2 s, in a
    // transaction whose own duration is 0.3 s. Closing: the grid grows back to 1.05 over 0.2 s while
    // the window fades out over 0.3 s; the window closes when the fade ends.
    static constexpr double kRevealScale = 1.05;
    static constexpr double kShowFadeDuration = 0.2;
    static constexpr double kShowScaleDuration = 0.2;
    static constexpr double kShowTransactionDuration = kOverlayShowDuration;
    static constexpr double kHideScaleDuration = 0.2;
    static constexpr double kHideFadeDuration = 0.3;
    static constexpr const char* kScaleDownAnimationKey = "scaleDown";

    // Whoever holds the overlay windows (the window manager, when it is made), held weakly.
    static void setHolder(std::weak_ptr<VNOverlayWindowHolder> holder);
    static constexpr const char* kScaleUpAnimationKey = "scaleUp";

    static constexpr double kContentOriginTolerance = 0.1;
    static constexpr uint16_t kEscapeKeyCode = platform::keycode::kEscape;

    // Null for a screen whose frame has no width or height.
    static std::shared_ptr<VNOverlayWindow> create(const platform::ScreenRef& screen);

    VNOverlayWindow(Passkey, const platform::ScreenRef& screen, const platform::Rect& frame);
    ~VNOverlayWindow() override;

    void show(bool animated);
    void setInteractiveProgress(double progress);
    void hideImmediately();
    void playShowAnimation();
    void dismiss() override;
    void playHideAnimation();
    // The body of every animation group of the window: fades its alpha to `alpha`.
    void animateAlpha(double alpha, double duration);
    void closeImmediately();
    void closeDeferred();
    void finishClose();

    // The local monitor answers the event to pass it on, or nothing to swallow it.
    std::optional<platform::Event> handleLocalKeyDown(const platform::Event& event);
    void handleGlobalKeyDown(const platform::Event& event);
    void handleGlobalMouseDown(const platform::Event& event);
    void handleScreenParametersChange();

    bool canBecomeKeyWindow() const override { return true; }
    bool canBecomeMainWindow() const override { return false; }

    // Readies what the first show on `screen` will need, at a time nobody waits for it (after
    // start-up): the window's backdrop and a tile's name are drawn once by the live display, which
    // keeps the decoded desktop picture, its blur and the loaded fonts. Nothing is shown or kept
    // here; a show still takes its own snapshot. Does nothing without a live display.
    static void prepareFirstShow(const platform::ScreenRef& screen);

    // A scale of `scale` about the centre of `bounds`, for a layer anchored at its lower left.
    static platform::Transform scaleAboutCentre(double scale, const platform::Rect& bounds);
    // Whether two frames differ by `tolerance` or more in an edge or a size (NaN differs).
    static bool framesDiffer(const platform::Rect& a, const platform::Rect& b, double tolerance);

    std::shared_ptr<VNOverlayView> vennicView;
    std::optional<platform::MonitorToken> eventMonitor;
    std::optional<platform::MonitorToken> globalKeyMonitor;
    std::optional<platform::MonitorToken> mouseClickMonitor;
    std::optional<uint64_t> screenChangeObserver;
    bool isClosing = false;
    const platform::ScreenRef targetScreen;
    const platform::Rect targetScreenFrame;
    bool didShowOnce = false;
    platform::WorkItemRef pendingShowAnimationWorkItem;
    bool isShowAnimationInProgress = false;
    bool didRequestOnboardingGuide = false;

private:
    void setUp();
    // Tells the holder of the overlay windows that this one has closed.
    void reportClosed();
    // The content view's bottom: the wallpaper snapshot of `screen` and the blur over it.
    static platform::ViewRef makeBackdrop(const platform::Screen& screen, const platform::Rect& local);
    void installObservers();
    void removeObservers();
    // A close while a search is active saves nothing, since the grid then shows search results.
    void saveLayoutUnlessSearching();
    void refitToScreen();
    void releaseGridView();
    std::weak_ptr<VNOverlayWindow> weakSelf();
};
