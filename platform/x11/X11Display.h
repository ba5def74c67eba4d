#pragma once

#include <xcb/xcb.h>

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "platform/base/Image.h"
#include "platform/paint/Painter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/DisplayBackend.h"
#include "platform/ui/Event.h"
#include "platform/x11/X11FrameClock.h"
#include "platform/x11/X11Screens.h"

struct xcb_input_button_press_event_t;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;
struct xkb_compose_table;
struct xkb_compose_state;

namespace platform::x11 {

class ScrollTranslator;
class X11FrameBuffer;
class X11Selections;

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
class X11Display : public DisplayBackend {
public:
    static constexpr double kFrameInterval = X11FrameClock::kInterval;
    static constexpr double kDoubleClickInterval = 0.5;
    static constexpr int kDoubleClickDistance = 4;
    // The key code of keys the launcher's keyboard has no code for.
    static constexpr uint16_t kUnknownKeyCode = 0xFFFF;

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
    unsigned long long framesPresented() const { return framesPresented_; }
    // Called after each frame put on screen (benchmarks and tests time it).
    std::function<void(Window&)> onFramePresented;
    // Seconds the last frame took, from the start of its painting until it was sent (until the
    // server had it, while onFramePresented is set).
    double lastFrameSeconds() const { return lastFrameSeconds_; }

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
    struct Surface;
    // A pointer event's window and positions, from XInput 2 or the core protocol alike.
    struct PointerInput {
        xcb_window_t window;
        double x, y;          // in the window, y downwards
        double rootX, rootY;  // on the root window
        uint64_t modifiers;
    };
    struct ScrollAxis {
        uint16_t number = 0;
        bool vertical = true;
        double increment = 1;
    };
    struct Device {
        std::vector<ScrollAxis> axes;
        std::map<uint16_t, double> lastValues;
        bool touchpad = false;
    };

    X11Display(xcb_connection_t* connection, int screenNumber, std::string name);
    bool setUp();
    xcb_atom_t atom(const char* name, bool onlyIfExists = false);
    void setUpInput();
    void setUpKeyboard();
    void queryDevices();
    void refreshScreens();
    void selectWindowInput(xcb_window_t window);

    Surface* surfaceFor(const Window& window);
    Surface* ensureSurface(Window& window);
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
    void handleInputEvent(xcb_ge_generic_event_t* event);
    void handleKey(xcb_key_press_event_t* event, bool press);
    void handleXkbEvent(xcb_generic_event_t* event);
    void dispatch(const Event& event);
    void pointerButton(const PointerInput& input, uint32_t button, bool press, bool emulated);
    void pointerMotion(const PointerInput& input);
    void scrollValuators(const xcb_input_button_press_event_t* event, const PointerInput& input);
    bool focusInside();
    ImageRef readPixmap(uint32_t pixmap);
    Surface* surfaceForId(xcb_window_t id);
    uint64_t modifierFlags() const;
    void connectionLost();

    void beforeWaiting();
    // Handles the events waiting in the connection's queue; whether there were any.
    bool drainQueuedEvents();
    void paintFrames();
    void present(Surface& surface);
    // The buffer the next frame of `surface` is drawn into; null when none can be made.
    X11FrameBuffer* backBuffer(Surface& surface);
    // Whether the window's depth takes the frame's pixels as they are, so they need no conversion.
    bool putsDirectly(const Surface& surface) const;
    void putFrame(Surface& surface, X11FrameBuffer& buffer);
    // Frames no longer shown: the window's buffers become spares.
    void forgetFrames(Surface& surface);
    void keepSpare(std::unique_ptr<X11FrameBuffer> buffer);
    // Spare buffers, written to once, for the frames of a borderless window about to be made at `frame`.
    void prepareBuffers(const Rect& frame);
    void upload(Surface& surface, cairo_surface_t* frame);
    void scheduleFrame();

    xcb_connection_t* connection_;
    int screenNumber_;
    std::string displayName_;
    xcb_screen_t* screen_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_visualtype_t* rootVisual_ = nullptr;
    xcb_visualtype_t* argbVisual_ = nullptr;
    xcb_colormap_t argbColormap_ = 0;
    bool sharedMemory_ = false;
    bool rootPutsDirectly_ = false;
    bool argbPutsDirectly_ = false;
    std::map<std::string, xcb_atom_t> atoms_;
    FdSourceRef source_;
    RootCoordinates coordinates_;
    std::vector<Monitor> monitors_;

    uint8_t randrEventBase_ = 0;
    bool hasRandr_ = false;
    bool hasXinerama_ = false;
    uint8_t inputOpcode_ = 0;
    bool hasInput2_ = false;
    uint8_t xkbEventBase_ = 0;
    int32_t keyboardDevice_ = -1;
    xkb_context* xkbContext_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* xkbState_ = nullptr;
    xkb_compose_table* composeTable_ = nullptr;
    xkb_compose_state* composeState_ = nullptr;
    std::set<uint8_t> keysDown_;
    std::map<uint16_t, Device> devices_;
    std::unique_ptr<ScrollTranslator> scroll_;
    std::shared_ptr<X11Selections> selections_;

    std::vector<std::unique_ptr<Surface>> surfaces_;
    // Buffers of windows closed or out of sight, for the next window of their size.
    static constexpr size_t kSpareBuffers = 2;
    std::vector<std::unique_ptr<X11FrameBuffer>> spareBuffers_;
    Painter painter_;
    std::unique_ptr<X11FrameClock> frameClock_;
    // A tick of the frame clock came: the next wait draws the frames.
    bool frameDue_ = false;
    unsigned long long lastRanCount_ = 0;
    unsigned long long quietRuns_ = 0;
    unsigned long long framesPresented_ = 0;
    double lastFrameSeconds_ = 0;
    bool lost_ = false;
    bool exposed_ = false;
    bool scrolledByValuators_ = false;
    unsigned long long dispatchedCount_ = 0;
    int errorCount_ = 0;

    // Click counting.
    int lastButton_ = 0;
    double lastPressTime_ = -1;
    double lastPressX_ = 0;
    double lastPressY_ = 0;
    int clickCount_ = 0;
    int buttonsDown_ = 0;

    // The root picture, read once per published pixmap.
    bool rootPictureRead_ = false;
    uint32_t rootPixmap_ = 0;
    // Counts the pictures published, so that each names its pixels apart from the last.
    unsigned long long rootGeneration_ = 0;
    ImageRef rootImage_;
    std::map<std::string, ImageRef> rootCrops_;
};

}  // namespace platform::x11
