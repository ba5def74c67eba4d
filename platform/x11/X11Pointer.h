#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/base/Geometry.h"
#include "platform/ui/Event.h"

struct xcb_input_button_press_event_t;

namespace platform {
class Window;
}

namespace platform::x11 {

class ScrollTranslator;
class X11Atoms;

// The pointer: buttons, motion and scrolling of the launcher's windows through XInput 2 (smooth
// scrolling from the devices' scroll valuators, touchpads told apart from wheels), or the core
// protocol where the server lacks it; clicks counted into double and triple clicks; presses
// elsewhere on the screen handed to the global monitors.
class X11Pointer {
public:
    static constexpr double kDoubleClickInterval = 0.5;
    static constexpr int kDoubleClickDistance = 4;

    // What the pointer needs of the display.
    struct Host {
        // The launcher's window that X window `id` shows, and that window's height in pixels; null
        // when it is none of the launcher's.
        std::function<std::shared_ptr<Window>(xcb_window_t id, int& height)> windowFor;
        // A point of the root window in the global space.
        std::function<Point(double rootX, double rootY)> toGlobal;
        // Where the pointer is now, in the global space.
        std::function<std::optional<Point>()> location;
        // Whether a point of the global space lies in one of the launcher's windows on screen.
        std::function<bool(Point)> insideOwnWindow;
        // An event for a window of the launcher, and one for the global monitors.
        std::function<void(const Event&)> dispatch;
        std::function<void(const Event&)> dispatchGlobal;
        // A key pressed anywhere (XInput 2 reports it with the pointer's raw events).
        std::function<void(uint32_t keycode)> rawKeyPress;
    };

    X11Pointer(xcb_connection_t* connection, xcb_window_t root, X11Atoms& atoms, Host host);
    ~X11Pointer();
    X11Pointer(const X11Pointer&) = delete;
    X11Pointer& operator=(const X11Pointer&) = delete;

    // Asks for XInput 2's raw presses anywhere and device changes, and reads the devices.
    void setUp();
    bool hasInput2() const { return hasInput2_; }
    // Asks for a new window's pointer events (XInput 2; the core ones come with its event mask).
    void selectWindowInput(xcb_window_t window);
    // Handles a pointer event (core or XInput 2) or a device change; whether `event` was one.
    bool handleEvent(xcb_generic_event_t* event);

private:
    // A pointer event's window and positions, from XInput 2 or the core protocol alike.
    struct Input {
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

    void handleInputEvent(xcb_ge_generic_event_t* event);
    void queryDevices();
    void button(const Input& input, uint32_t button, bool press, bool emulated);
    void motion(const Input& input);
    void scrollValuators(const xcb_input_button_press_event_t* event, const Input& input);

    xcb_connection_t* connection_;
    xcb_window_t root_;
    X11Atoms& atoms_;
    Host host_;
    uint8_t inputOpcode_ = 0;
    bool hasInput2_ = false;
    std::map<uint16_t, Device> devices_;
    std::unique_ptr<ScrollTranslator> scroll_;
    bool scrolledByValuators_ = false;

    // Click counting.
    int lastButton_ = 0;
    double lastPressTime_ = -1;
    double lastPressX_ = 0;
    double lastPressY_ = 0;
    int clickCount_ = 0;
    int buttonsDown_ = 0;
};

}  // namespace platform::x11
