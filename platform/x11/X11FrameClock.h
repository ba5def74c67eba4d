#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

#include "platform/runloop/ScopedTimer.h"

namespace platform::x11 {

// Paces a display's frames on a fixed clock of 60 a second. A frame asked for after a quiet spell
// (nothing drawn for a whole interval) is drawn at once, so a show or a key answers without delay;
// every later one waits for the next tick, the ticks lying on one fixed grid of absolute times, so
// that a frame drawn late takes the next free tick and nothing drifts. The ticks always come from
// a timer, so the rate never depends on how soon the server says anything.
//
// Where the server has the Present extension, the grid's phase is the server's: while frames run
// the clock asks for a notice of the screen's next refresh (never waiting for it), and from the
// times and counts of the recent refreshes (not from when their notices arrive) it learns where
// the refreshes lie; the ticks then lie just after them. A server that makes its refreshes up may
// report one late when it is busy, never early, so the phase is the earliest the recent refreshes
// allow; refreshes older than half a second no longer count, so a screen a little slower or faster
// than 60 a second is followed. Without Present (or until the first notice) the grid starts at the
// first frame after a quiet spell.
class X11FrameClock {
public:
    static constexpr double kInterval = 1.0 / 60;

    // The server's Present extension as the clock uses it.
    struct Present {
        uint8_t opcode = 0;    // the extension's major opcode; 0 when the server has none
        uint32_t eventId = 0;  // the id the clock's refresh notices carry
        // Asks for a notice of the next refresh, carrying `serial`.
        std::function<void(uint32_t serial)> askForRefresh;
    };

    // `onTick` runs on the main loop at each tick asked for. Looks for Present on `connection`
    // (none without a connection) and has it report the refreshes of the screen of `root`.
    X11FrameClock(xcb_connection_t* connection, xcb_window_t root, std::function<void()> onTick);
    // A clock told what the server's Present is (a server simulated in tests).
    X11FrameClock(Present present, std::function<void()> onTick);
    ~X11FrameClock();
    X11FrameClock(const X11FrameClock&) = delete;
    X11FrameClock& operator=(const X11FrameClock&) = delete;

    bool usesPresent() const { return present_.opcode != 0; }
    // A time (seconds of the real clock) on the grid of the server's refreshes, once learnt.
    std::optional<double> refreshPhase() const { return phase_; }
    // Whether a frame may be drawn now, at `now` (seconds of the real clock): none was drawn during
    // the last interval.
    bool mayDrawNow(double now) const;
    // A frame was begun at `now`: a frame begun after a quiet spell starts the timer's grid there;
    // one brought by a tick keeps the grid, also when it begins late.
    void frameDrawn(double now);
    // Asks for one tick, the next one; nothing when one is already asked for.
    void requestTick();
    // Whether `event` is one of the Present extension's; a notice of a refresh this clock asked
    // for teaches it the server's phase.
    bool handleEvent(const xcb_generic_event_t* event);
    // No more ticks (the connection is gone).
    void stop();

    // The next tick of the grid that starts at `origin`, strictly after `now`.
    static double nextTick(double origin, double now);

private:
    struct Refresh {
        double at;      // when it was, on the real clock
        uint64_t msc;   // the server's count of refreshes
        double offset;  // `at` less `msc` intervals: the same for every refresh on time
    };

    static Present findPresent(xcb_connection_t* connection, xcb_window_t root);
    void tick();
    void askForRefresh(double now);
    void refreshSeen(uint32_t serial, uint64_t ust, uint64_t msc);

    Present present_;
    std::function<void()> onTick_;
    bool waiting_ = false;
    bool stopped_ = false;
    double origin_ = 0;
    double lastFrame_ = -1;
    double lastTick_ = -1;  // when the last tick came, until a frame is drawn
    // The request for a refresh notice not answered yet, if any.
    uint32_t serial_ = 0;
    bool asking_ = false;
    double askedAt_ = 0;
    std::deque<Refresh> refreshes_;  // the recent ones, oldest first
    std::optional<double> phase_;
    ScopedTimer timer_;
};

}  // namespace platform::x11
