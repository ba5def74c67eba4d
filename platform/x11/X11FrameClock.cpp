#include "platform/x11/X11FrameClock.h"

#include <xcb/present.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/runloop/Clock.h"

namespace platform::x11 {

namespace {

// Refreshes older than this (before the newest one) no longer count towards the phase.
constexpr double kPhaseWindow = 0.5;
// A request for a refresh notice left unanswered this long is given up for a new one.
constexpr double kAnswerTimeout = 0.25;
// How much earlier than the request for it a refresh may be said to be: the server answers at its
// next refresh, but a simulated one fires on a timer of whole milliseconds, up to one early.
constexpr double kEarliestRefresh = 2e-3;

}  // namespace

X11FrameClock::X11FrameClock(xcb_connection_t* connection, xcb_window_t root, std::function<void()> onTick)
    : X11FrameClock(findPresent(connection, root), std::move(onTick)) {}

X11FrameClock::X11FrameClock(Present present, std::function<void()> onTick)
    : present_(std::move(present)), onTick_(std::move(onTick)) {
    if (!present_.askForRefresh) present_.opcode = 0;
    // The server sends the answers to every client's requests for the root to every client that
    // listens there, each with the serial its asker gave: serials from the clock's own event id on
    // are no other's.
    serial_ = present_.eventId;
}

X11FrameClock::~X11FrameClock() { stop(); }

X11FrameClock::Present X11FrameClock::findPresent(xcb_connection_t* connection, xcb_window_t root) {
    Present present;
    if (!connection) return present;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_present_id);
    if (!extension || !extension->present) return present;
    auto* version = xcb_present_query_version_reply(connection, xcb_present_query_version(connection, 1, 2), nullptr);
    const bool known = version && version->major_version >= 1;
    std::free(version);
    if (!known) return present;
    // The refreshes of the root's screen (a server reports them for any window on it).
    const uint32_t eventId = xcb_generate_id(connection);
    xcb_generic_error_t* error = xcb_request_check(
        connection,
        xcb_present_select_input_checked(connection, eventId, root, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY));
    if (error) {
        std::free(error);
        return present;
    }
    present.opcode = extension->major_opcode;
    present.eventId = eventId;
    // The answer comes at the server's next refresh after the request: divisor 1, remainder 0.
    // The request goes out with the next flush, before the main loop waits.
    present.askForRefresh = [connection, root](uint32_t serial) {
        xcb_present_notify_msc(connection, root, serial, 0, 1, 0);
    };
    return present;
}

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
    askForRefresh(now);
    // On the server's phase once it is known, no sooner than half an interval after the last
    // frame: the first tick after a frame drawn at once off that phase moves onto it.
    const double slot = phase_ ? nextTick(*phase_, std::max(now, lastFrame_ + kInterval / 2)) : nextTick(origin_, now);
    timer_ = Timer::scheduledOneShot(slot - now, [this] { tick(); }, TimerMode::Common);
}

void X11FrameClock::askForRefresh(double now) {
    if (!usesPresent() || (asking_ && now - askedAt_ < kAnswerTimeout)) return;
    asking_ = true;
    askedAt_ = now;
    present_.askForRefresh(++serial_);
}

bool X11FrameClock::handleEvent(const xcb_generic_event_t* event) {
    if (!usesPresent() || (event->response_type & 0x7f) != XCB_GE_GENERIC) return false;
    const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
    if (generic->extension != present_.opcode) return false;
    if (generic->event_type == XCB_PRESENT_EVENT_COMPLETE_NOTIFY) {
        const auto* complete = reinterpret_cast<const xcb_present_complete_notify_event_t*>(event);
        if (complete->event == present_.eventId && complete->kind == XCB_PRESENT_COMPLETE_KIND_NOTIFY_MSC) {
            refreshSeen(complete->serial, complete->ust, complete->msc);
        }
    }
    return true;
}

void X11FrameClock::refreshSeen(uint32_t serial, uint64_t ust, uint64_t msc) {
    // Only the answer to the request outstanding: one given up on may be of any age.
    if (!asking_ || serial != serial_) return;
    asking_ = false;
    const double askedAt = askedAt_;
    const double now = Clock::now();
    // While frames run, every refresh is asked for.
    if (waiting_ && !stopped_) askForRefresh(now);
    // The server's times are microseconds of the monotonic clock, the real clock's. The refresh lies
    // between the request and its answer; one that does not is no refresh of this screen (or comes
    // from a server on another machine, whose clock is not this one's).
    const double at = static_cast<double>(ust) * 1e-6;
    if (at > now || at < askedAt - kEarliestRefresh) return;
    // The count goes up with every refresh; one that went back (or did not move) within the window
    // is out of order. Once the window is empty any count is taken (the screen was set up anew).
    if (!refreshes_.empty() && refreshes_.back().at >= at - kPhaseWindow && msc <= refreshes_.back().msc) return;
    refreshes_.push_back({at, msc, at - static_cast<double>(msc) * kInterval});
    while (refreshes_.front().at < at - kPhaseWindow) refreshes_.pop_front();
    // A refresh reported late only ever makes its offset larger: the earliest is the phase.
    phase_ = std::min_element(refreshes_.begin(), refreshes_.end(), [](const Refresh& a, const Refresh& b) {
                 return a.offset < b.offset;
             })->offset;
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
