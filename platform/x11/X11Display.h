#pragma once

#include <xcb/xcb.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Image.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/DisplayBackend.h"
#include "platform/ui/Event.h"
#include "platform/x11/X11FrameClock.h"
#include "platform/x11/X11Pointer.h"
#include "platform/x11/X11Presenter.h"
#include "platform/x11/X11Screens.h"

namespace platform::x11 {

class X11Atoms;
class X11FrameBuffer;
class X11Keyboard;
class X11Pointer;
class X11Presenter;
class X11RootPicture;
class X11Selections;
struct X11Surface;

// The live display on an X server. Every window the layer orders in becomes an X window: a
// borderless panel an override-redirect window above everything that takes the keyboard while it
// is key, a titled window an ordinary managed top-level window. The painter draws each frame into
// an image that is put on the window whole. Frames follow the clock: after a turn of the run loop
// that did something, and at the display's rate while an animation runs; nothing is drawn while
// nothing changes. Input comes through XInput 2 (buttons, motion, smooth scrolling) and
// xkbcommon (the user's layout and compose sequences); RandR monitors become the screens.
//
// A display connection that breaks (the server went away) takes every screen away, so that open
// windows close as they do when their screen goes, and then ends the application. X errors are
// written to standard error and never end the process.
//
// The display keeps the windows and hands the rest to its parts: the keyboard (X11Keyboard), the
// pointer (X11Pointer), the frames (X11Presenter) and the desktop picture (X11RootPicture).
class X11Display : public DisplayBackend {
public:
    static constexpr double kFrameInterval = X11FrameClock::kInterval;

    // Connects to $DISPLAY and installs the display; null (and nothing installed) when there is no
    // display to connect to.
    static X11Display* installFromEnvironment();
    static void uninstall();
    static X11Display* shared();

    ~X11Display() override;
    X11Display(const X11Display&) = delete;
    X11Display& operator=(const X11Display&) = delete;

    const std::string& displayName() const { return displayName_; }
    bool hasCompositor();
    xcb_connection_t* connection() const { return connection_; }
    xcb_window_t rootWindow() const { return root_; }
    // The X window showing `window`; 0 when it has none.
    xcb_window_t windowIdFor(const Window& window) const;
    // The desktop picture the server publishes on the root window, cut to a global rectangle;
    // null when no wallpaper setter published one.
    ImageRef rootPicture(const Rect& globalFrame);
    const RootCoordinates& coordinates() const { return coordinates_; }
    // How many frames were put on screen since the display was installed.
    unsigned long long framesPresented() const;
    // Called after each frame put on screen (benchmarks and tests time it).
    std::function<void(Window&)> onFramePresented;
    // Seconds the last frame took, from the start of its painting until it was sent (until the
    // server had it, while onFramePresented is set).
    double lastFrameSeconds() const;
    // What paces the frames; null before the display is installed.
    const X11FrameClock* frameClock() const { return frameClock_.get(); }

    // DisplayBackend
    void windowOrderedIn(Window& window) override;
    void windowOrderedOut(Window& window) override;
    void windowChanged(Window& window) override;
    void windowBecameKey(Window& window) override;
    void windowClosed(Window& window) override;
    void windowDestroyed(Window* window) override;
    std::optional<Point> pointerLocation() override;
    void beep() override;
    void prepareContent(View& content, const Rect& frame) override;

private:
    using Surface = X11Surface;

    X11Display(xcb_connection_t* connection, int screenNumber, std::string name);
    bool setUp();
    // Picks the root's and the 32-bit visual and how windows of each take frames; false when the
    // screen cannot show the launcher's pictures.
    bool chooseVisuals();
    void refreshScreens();

    Surface* surfaceFor(const Window& window);
    Surface* surfaceForId(xcb_window_t id);
    Surface* ensureSurface(Window& window);
    void setWindowProperties(Surface& surface, const Window& window);
    void destroySurface(Surface& surface);
    void configure(Surface& surface);
    void restack();
    void updateTitle(Surface& surface);
    void grabKeyboard(Surface& surface);
    void releaseKeyboard(Surface& surface);
    void grabPointer(Surface& surface);
    // Notes a grab that succeeded, or tries it again a little later (a window not yet viewable,
    // another client holding it), a bounded number of times.
    void grabbed(Surface& surface, bool success, bool& held, int& attempts, const char* what,
                 void (X11Display::*again)(Surface&));
    void releasePointer(Surface& surface);

    void readEvents();
    void handleEvent(xcb_generic_event_t* event);
    void logError(const xcb_generic_error_t& error);
    // The notices of the launcher's own windows (exposed, mapped, moved, focused, asked to close).
    void handleWindowEvent(xcb_generic_event_t* event);
    void handleKey(const xcb_key_press_event_t& event, bool press);
    void globalKey(uint32_t code);
    void dispatch(const Event& event);
    void dispatchGlobal(const Event& event);
    X11Pointer::Host pointerHost();
    bool focusInside();
    void connectionLost();

    void beforeWaiting();
    // Handles the events waiting in the connection's queue; whether there were any.
    bool drainQueuedEvents();
    void paintFrames();
    void scheduleFrame();

    xcb_connection_t* connection_;
    int screenNumber_;
    std::string displayName_;
    xcb_screen_t* screen_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_visualtype_t* rootVisual_ = nullptr;
    xcb_visualtype_t* argbVisual_ = nullptr;
    xcb_colormap_t argbColormap_ = 0;
    X11Presenter::Formats formats_;
    std::unique_ptr<X11Atoms> atoms_;
    FdSourceRef source_;
    RootCoordinates coordinates_;
    std::vector<Monitor> monitors_;

    uint8_t randrEventBase_ = 0;
    bool hasRandr_ = false;
    bool hasXinerama_ = false;
    std::unique_ptr<X11Keyboard> keyboard_;
    std::unique_ptr<X11Pointer> pointer_;
    std::unique_ptr<X11RootPicture> rootPicture_;
    std::unique_ptr<X11Presenter> presenter_;
    std::shared_ptr<X11Selections> selections_;

    std::vector<std::unique_ptr<Surface>> surfaces_;
    std::unique_ptr<X11FrameClock> frameClock_;
    // A tick of the frame clock came: the next wait draws the frames.
    bool frameDue_ = false;
    unsigned long long lastRanCount_ = 0;
    unsigned long long quietRuns_ = 0;
    bool lost_ = false;
    bool exposed_ = false;
    unsigned long long dispatchedCount_ = 0;
    int errorCount_ = 0;
};

}  // namespace platform::x11
