#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/media/QueuePlayer.h"
#include "platform/ui/Button.h"
#include "platform/ui/PlayerLayer.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"

// One looping, muted video with its title above it. A video file that cannot be found shows a
// short text in its place; one that cannot be decoded before its first picture does the same. A
// video that fails later stops on the last picture it showed. While the tile's window is hidden
// (a pinch that ended closed keeps it so) its video pauses, and goes on from there when the window
// shows again.
class VNGuideLoopVideoView : public platform::View {
public:
    explicit VNGuideLoopVideoView(const platform::Rect& frame);
    ~VNGuideLoopVideoView() override;

    void configure(const std::string& title, const std::string& videoName);
    // The video's file: in the resources' "Onboarding" folder, else at the resource root.
    static std::optional<std::string> videoURL(const std::string& name);
    void setFrameSize(platform::Size size) override;
    void viewDidMoveToWindow() override;
    void layoutContent();

    const std::shared_ptr<platform::Label> titleLabel;
    const std::shared_ptr<platform::Label> fallbackLabel;
    const std::shared_ptr<platform::PlayerLayer> playerLayer;
    std::shared_ptr<platform::QueuePlayer> queuePlayer;
    std::unique_ptr<platform::PlayerLooper> playerLooper;

private:
    void showFallback();
    void stopPlayer();
    // Plays while the tile is in no window or in a visible one; pauses in a hidden one.
    void followWindowVisibility();

    platform::ObserverToken windowVisibilityObserver_;
};

// The panel that explains, on the first show for a user, how to summon the launcher: a title, the
// two videos side by side, three steps and a close button. It stays until that button is pressed
// or the overlay window goes, and takes every press inside its frame.
class VNOverlayLaunchGuideView : public platform::View {
public:
    // Whether the tiles play their videos; a panel made only to be drawn plays none.
    enum class Videos { Play, None };
    explicit VNOverlayLaunchGuideView(const platform::Rect& frame, Videos videos = Videos::Play);

    // The panel's frame in an overlay of `area`: 70 % by 58 % of it within fixed limits, centred,
    // and never closer to the screen's edges than a margin, so a small screen shows all of it.
    static platform::Rect frameFor(platform::Size area);
    // The panel at `frame` as a first show draws it (its background, border and shadow, its texts
    // laid out, the tiles' backgrounds and titles) with no videos, for a display to draw ahead of a
    // first show: that finds and loads the fonts and shapes the texts the first frame then reuses.
    static platform::ViewRef makePanelLook(const platform::Rect& frame);

    void setFrameSize(platform::Size size) override;
    void layoutContent();
    void handleDismiss();

    // Presses on the panel stay with it, so nothing behind it launches or closes the overlay.
    void mouseDown(const platform::Event& event) override {}
    void mouseDragged(const platform::Event& event) override {}
    void mouseUp(const platform::Event& event) override {}
    bool acceptsFirstMouse(const platform::Event* event) const override { return true; }

    std::function<void()> onDismiss;
    const std::shared_ptr<platform::Label> titleLabel;
    const std::shared_ptr<VNGuideLoopVideoView> dockVideoView;
    const std::shared_ptr<VNGuideLoopVideoView> statusVideoView;
    const std::shared_ptr<platform::Label> stepOneLabel;
    const std::shared_ptr<platform::Label> stepTwoLabel;
    const std::shared_ptr<platform::Label> stepThreeLabel;
    const std::shared_ptr<platform::Button> closeButton;

private:
    static void applyPanelLook(platform::View& view);
};
