#pragma once

#include <xcb/xcb.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/runloop/RunLoop.h"
#include "platform/ui/Pasteboard.h"

namespace platform::x11 {

// The X CLIPBOARD and PRIMARY selections behind the pasteboards: text set here is offered to every
// program that asks (as UTF-8, Latin-1 or the list of targets) until another program takes the
// selection; text asked for is converted from its owner, or answered at once when this program owns
// it. An owner that does not answer within a second, or answers in pieces (INCR), gives no text.
// Works through a small input-only window of its own. Main thread only.
class X11Selections : public Pasteboard::Owner {
public:
    static constexpr double kReplyTimeout = 1.0;

    X11Selections(xcb_connection_t* connection, xcb_window_t root);
    ~X11Selections() override;
    X11Selections(const X11Selections&) = delete;
    X11Selections& operator=(const X11Selections&) = delete;

    // Takes the selection events; false for every other event.
    bool handleEvent(xcb_generic_event_t* event);

    void setString(Pasteboard::Kind kind, const std::string& text) override;
    void requestString(Pasteboard::Kind kind, Pasteboard::Reply reply) override;

private:
    struct Selection {
        xcb_atom_t atom = XCB_ATOM_NONE;
        xcb_atom_t property = XCB_ATOM_NONE;
        std::optional<std::string> owned;
        std::vector<Pasteboard::Reply> waiting;
        // The target asked for by the conversion under way (UTF8_STRING first, then STRING).
        xcb_atom_t asked = XCB_ATOM_NONE;
        WorkItemRef timeout;
    };

    xcb_atom_t intern(const char* name);
    Selection* selectionFor(xcb_atom_t atom);
    void convert(Selection& selection, xcb_atom_t target);
    void answer(Selection& selection, std::optional<std::string> text);
    void serve(const xcb_selection_request_event_t& request);
    void received(const xcb_selection_notify_event_t& notify);

    xcb_connection_t* connection_;
    xcb_window_t window_ = 0;
    xcb_atom_t targets_ = XCB_ATOM_NONE;
    xcb_atom_t utf8_ = XCB_ATOM_NONE;
    xcb_atom_t text_ = XCB_ATOM_NONE;
    xcb_atom_t incr_ = XCB_ATOM_NONE;
    std::array<Selection, 2> selections_;
};

}  // namespace platform::x11
