#include "platform/x11/X11FrameClock.h"

#include <xcb/present.h>

#include <cmath>
#include <cstdlib>

#include "platform/runloop/Clock.h"

namespace platform::x11 {

namespace {

// A Present tick that has not come this many intervals after its slot is made up by the timer.
constexpr double kMissedTickIntervals = 3;

}  // namespace

X11FrameClock::X11FrameClock(xcb_connection_t* connection, xcb_window_t root, std::function<void()> onTick)
    : connection_(connection), root_(root), onTick_(std::move(onTick)) {
    // The server's Present completion events could serve as the ticks (usesPresent()), but on
    // Xvfb they come a refresh late when the server is busy, which halves the rate: the timer's
    // grid keeps the rate there.
}

X11FrameClock::~X11FrameClock() { stop(); }

double X11FrameClock::nextTick(double origin, double now) {
    const double slots = std::floor((now - origin) / kInterval) + 1;
    return origin + slots * kInterval;
}

bool X11FrameClock::mayDrawNow(double now) const { return lastFrame_ < 0 || now - lastFrame_ >= kInterval; }

void X11FrameClock::frameDrawn(double now) {
    // A frame a tick brought lies on the grid, however late the loop woke for it; only one drawn at
    // once after a quiet spell starts a new grid.
    const bool broughtByTick = lastTick_ >= 0 && now - lastTick_ < kInterval;
    if (!broughtByTick && mayDrawNow(now) && !waiting_) origin_ = now;
    lastTick_ = -1;
    lastFrame_ = now;
}

void X11FrameClock::requestTick() {
    if (waiting_ || stopped_) return;
    waiting_ = true;
    const double now = Clock::now();
    const double slot = nextTick(origin_, now);
    double delay = slot - now;
    if (usesPresent()) {
        // The server answers at its next refresh after the request: divisor 1, remainder 0.
        xcb_present_notify_msc(connection_, root_, ++serial_, 0, 1, 0);
        xcb_flush(connection_);
        delay += kMissedTickIntervals * kInterval;
    }
    timer_ = Timer::scheduledOneShot(delay, [this] { tick(); }, TimerMode::Common);
}

bool X11FrameClock::handleEvent(const xcb_generic_event_t* event) {
    if (!usesPresent() || (event->response_type & 0x7f) != XCB_GE_GENERIC) return false;
    const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
    if (generic->extension != presentOpcode_) return false;
    if (generic->event_type == XCB_PRESENT_EVENT_COMPLETE_NOTIFY) {
        const auto* complete = reinterpret_cast<const xcb_present_complete_notify_event_t*>(event);
        // Only the answer to the last request is a tick; an older one was made up already.
        if (complete->event == eventId_ && complete->serial == serial_ && waiting_) {
            // The server's refresh is the grid from now on.
            origin_ = Clock::now();
            tick();
        }
    }
    return true;
}

void X11FrameClock::tick() {
    if (!waiting_ || stopped_) return;
    waiting_ = false;
    lastTick_ = Clock::now();
    timer_.reset();
    if (onTick_) onTick_();
}

void X11FrameClock::stop() {
    stopped_ = true;
    waiting_ = false;
    timer_.reset();
}

}  // namespace platform::x11
