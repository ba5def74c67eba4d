#pragma once

#include <xcb/xcb.h>

#include <functional>

#include "platform/runloop/ScopedTimer.h"

namespace platform::x11 {

// Paces a display's frames on a fixed clock of 60 a second. A frame asked for after a quiet spell
// (nothing drawn for a whole interval) is drawn at once, so a show or a key answers without delay;
// every later one waits for the next tick, the ticks lying on one fixed grid of absolute times, so
// that a frame drawn late takes the next free tick and nothing drifts. The ticks come from a timer
// on the real clock's grid; the Present extension's completion events for the screen's next refresh
// are understood (handleEvent) once usesPresent() is set up, with a made-up tick by the timer should
// the server never send one.
class X11FrameClock {
public:
    static constexpr double kInterval = 1.0 / 60;

    // `onTick` runs on the main loop at each tick asked for.
    X11FrameClock(xcb_connection_t* connection, xcb_window_t root, std::function<void()> onTick);
    ~X11FrameClock();
    X11FrameClock(const X11FrameClock&) = delete;
    X11FrameClock& operator=(const X11FrameClock&) = delete;

    bool usesPresent() const { return presentOpcode_ != 0; }
    // Whether a frame may be drawn now, at `now` (seconds of the real clock): none was drawn during
    // the last interval.
    bool mayDrawNow(double now) const;
    // A frame was begun at `now`: a frame begun after a quiet spell starts the timer's grid there;
    // one brought by a tick keeps the grid, also when it begins late.
    void frameDrawn(double now);
    // Asks for one tick, the next one; nothing when one is already asked for.
    void requestTick();
    // Whether `event` is one of this clock's Present events; such an event is handled here.
    bool handleEvent(const xcb_generic_event_t* event);
    // No more ticks (the connection is gone).
    void stop();

    // The next tick of the grid that starts at `origin`, strictly after `now`.
    static double nextTick(double origin, double now);

private:
    void tick();

    xcb_connection_t* connection_;
    xcb_window_t root_;
    std::function<void()> onTick_;
    uint8_t presentOpcode_ = 0;
    uint32_t eventId_ = 0;
    uint32_t serial_ = 0;
    bool waiting_ = false;
    bool stopped_ = false;
    double origin_ = 0;
    double lastFrame_ = -1;
    double lastTick_ = -1;  // when the last tick came, until a frame is drawn
    ScopedTimer timer_;
};

}  // namespace platform::x11
