#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/live/LiveDisplay.h"
#include "tests/live/LiveSession.h"
#include "tests/support/Identity.h"

class VNOverlayWindow;
class VennicApp;

namespace platform {
class Window;
namespace x11 {
class X11Display;
}
}  // namespace platform

namespace vntest {

// The launcher run inside this process as it runs in its own (started through the program's own
// start-up, VennicApp::start, and the main run loop on the real clock), on an Xvfb server of its own
// of 1440 x 900, in the English locale a desktop has, over the applications under `systemRoot`.
// Its home, settings and runtime folders and its server are a LiveSession's, which goes with the
// object. One at a time in a process.
class LiveLauncher {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    static constexpr int kScreenWidth = 1440;
    static constexpr int kScreenHeight = 900;
    static constexpr const char* kLocale = "en_US.UTF-8";

    // Whose launcher it is: a user who has seen the first-show guide (it stays out of the way of
    // the grid), or a new user, with no settings and an empty cache folder (so the guide shows on
    // the first show and GStreamer has no plugin registry yet).
    enum class Profile { SeenGuide, NewUser };

    // `layout`, when given, is a layout file an earlier launcher saved, put in place before the
    // start as a usual start finds it; without it the start is the user's very first (the first
    // show builds the first-use layout).
    explicit LiveLauncher(const std::filesystem::path& systemRoot, Profile profile = Profile::SeenGuide,
                          const std::filesystem::path& layout = {});
    ~LiveLauncher();
    LiveLauncher(const LiveLauncher&) = delete;
    LiveLauncher& operator=(const LiveLauncher&) = delete;

    // Empty when the launcher runs; else what failed.
    const std::string& error() const { return error_; }
    platform::x11::X11Display& display() { return *display_; }
    // The Xvfb server the launcher shows its windows on.
    XvfbServer& server() { return session_.xvfb(); }
    // The folder of the launcher's session (its logs and the logs of helpers started beside it).
    const std::filesystem::path& folder() const { return session_.tree().dir().path(); }
    // The folder that holds the launcher's settings and layout (XDG_DATA_HOME).
    std::filesystem::path dataHome() const { return session_.tree().dataHome(); }
    // The layout file the launcher reads and saves.
    std::filesystem::path layoutFile() const;

    // What one show measured: times from the request sent on the launcher's socket.
    struct Show {
        bool complete = false;
        double firstFrameMs = 0;    // to the first frame on the server (the overlay still at alpha 0)
        double firstVisibleMs = 0;  // to the first frame with the overlay showing at all
        double worstFrameMs = 0;    // the dearest frame of the opening animation
        double firstVisibleFrameMs = 0;
        int frames = 0;
        // When each frame of the opening was on the server, the first visible one first.
        std::vector<TimePoint> presented;
    };
    // Sends a show request as the trigger does and runs the launcher until the opening animation
    // has drawn its last frame; the overlay stays shown.
    Show show();
    // Closes the overlay and lets the closing pass.
    void hide();
    // The overlay window on screen; null when none.
    std::shared_ptr<VNOverlayWindow> overlay() const;

    // Runs `act` (which starts something on the shown overlay) in a turn of the run loop, then the
    // launcher until the overlay's window stops animating, and answers when each frame put on the server meanwhile was
    // there. Empty when it still animated after `timeout` seconds.
    std::vector<TimePoint> framesOf(const std::function<void()>& act, double timeout = 10);
    // Runs `act`, then the launcher for `seconds`, and answers when each overlay frame put on the
    // server meanwhile was there.
    std::vector<TimePoint> framesDuring(double seconds, const std::function<void()>& act = [] {});

    // What each frame collected last cost the display, from the start of its painting until the
    // server had it, in milliseconds.
    const std::vector<double>& lastFrameCostsMs() const { return frameCostsMs_; }

private:
    std::vector<TimePoint> collectFrames(const std::function<void()>& act, const std::function<bool()>& done,
                                         double timeout);

    ScopedProgramIdentity identity_{launcherIdentity()};
    // The folders, the environment and the server, which go after the launcher.
    LiveSession session_;
    std::unique_ptr<VennicApp> app_;
    platform::x11::X11Display* display_ = nullptr;
    std::string error_;
    std::vector<double> frameCostsMs_;
};

// Gaps between successive times, in milliseconds.
std::vector<double> gapsMs(const std::vector<LiveLauncher::TimePoint>& times);
// The value at `fraction` (0...1) of the sorted values; 0 for none.
double percentile(std::vector<double> values, double fraction);

}  // namespace vntest
