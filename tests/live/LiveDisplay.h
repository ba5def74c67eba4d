#pragma once

#include <cairo.h>
#include <sys/types.h>
#include <xcb/xcb.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/AppTreeFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Environment.h"

namespace vntest {

// An Xvfb server of the test's own, on a free display number picked at random from :100-:899, so
// a test never touches a display it did not start; or an Xephyr server nested in one, for setups
// Xvfb cannot make. Stopped (by its pid) when the object goes.
class XvfbServer {
public:
    struct WindowInfo {
        xcb_window_t id = 0;
        int x = 0, y = 0, width = 0, height = 0;
        bool overrideRedirect = false;
    };

    // Whether the server program (Xvfb, Xephyr) can be run on this machine.
    static bool installed(const std::string& program = "Xvfb");

    XvfbServer() = default;
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // One screen of `width` by `height`; `folder` holds the server's log. False when it did not
    // come up in time.
    bool start(int width, int height, const std::filesystem::path& folder, int depth = 24);
    // An Xephyr server in the display DISPLAY names, with one X screen per size, joined left to
    // right by Xinerama into one root window.
    bool startNested(const std::vector<std::pair<int, int>>& screens, const std::filesystem::path& folder);
    // Ends the server, as a display that goes away.
    void stop();
    bool running() const { return connection_ != nullptr; }
    // ":<number>"
    const std::string& display() const { return display_; }

    // Top-level windows that are mapped and viewable, bottom to top.
    std::vector<WindowInfo> viewableWindows();
    // Whether another client holds both the pointer and the keyboard grabbed, as a menu does once
    // the launcher has seen it mapped. Asking takes each grab for a moment when it is free.
    bool inputGrabbedByAnother();
    // Publishes a desktop picture of one colour (0xRRGGBB) on the root window, as wallpaper
    // setters do: a new pixmap named by the root's _XROOTPMAP_ID property.
    bool publishRootPicture(uint32_t rgb);
    // Draws the whole screen in one colour (0xRRGGBB) as a desktop's background, as every screen of
    // a session has been drawn before its programs start: a new server has not yet written its
    // screen's memory, and the first program to draw there would pay for it.
    bool drawDesktop(uint32_t rgb);
    // The root window's pixels in a rectangle, read back from the server.
    std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> capture(int x, int y, int width, int height);

private:
    bool launch(const std::string& program, std::vector<std::string> arguments, const std::filesystem::path& folder);
    bool launchOn(int number, const std::string& program, std::vector<std::string> arguments,
                  const std::filesystem::path& folder);

    std::unique_ptr<Child> process_;
    std::string display_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
};

// Points the launcher about to start at the example desktop picture, away from the headless
// display and the UI-test mode, and stores settings that keep the first show's guide and the login
// item out of the way (these tests are about the grid and the desktop, not the guide).
void prepareLiveProfile(const AppTreeFixture& tree, ScopedEnvironment& env);

// Whether a launcher started with `tree`'s profile has written GStreamer's plugin registry into its
// cache folder: for a new user the launcher's start-up ends with that, off its main thread.
bool mediaRegistryWritten(const AppTreeFixture& tree);

// Clock ticks the process `pid` has spent running so far; -1 when it cannot be read.
long cpuTicks(pid_t pid);

// Mean difference per colour channel (0...255) of two surfaces of one size; infinity otherwise.
double meanDifference(cairo_surface_t* a, cairo_surface_t* b);
// Whether two captures show the same pixels.
bool samePixels(cairo_surface_t* a, cairo_surface_t* b);

}  // namespace vntest
