#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <set>

#include "platform/ui/Event.h"

struct xkb_context;
struct xkb_keymap;
struct xkb_state;
struct xkb_compose_table;
struct xkb_compose_state;

namespace platform {
class Window;
}

namespace platform::x11 {

// The keyboard through xkbcommon: the user's layout as the server has it (followed when it
// changes), the modifier state, compose sequences of the user's locale, and held keys told apart
// from repeats. Turns the server's key codes into the launcher's key events.
class X11Keyboard {
public:
    // The key code of keys the launcher's keyboard has no code for.
    static constexpr uint16_t kUnknownKeyCode = 0xFFFF;

    explicit X11Keyboard(xcb_connection_t* connection) : connection_(connection) {}
    ~X11Keyboard();
    X11Keyboard(const X11Keyboard&) = delete;
    X11Keyboard& operator=(const X11Keyboard&) = delete;

    // Reads the keymap and asks for the notices that change it; without the server's keyboard
    // extension, says so and reads no keys.
    void setUp();
    // Follows the server's keyboard notices (a new keymap, the modifier state); whether `event`
    // was one.
    bool handleEvent(const xcb_generic_event_t* event);
    // The event of a key pressed or released for `window`: a key, or a change of the modifier
    // flags; nothing while a compose sequence is under way or without a keymap.
    std::optional<Event> keyEvent(const xcb_key_press_event_t& event, bool press, Window* window);
    // A key pressed while another program has the keyboard, as a global monitor sees it; nothing
    // for keys the launcher's keyboard has no code for.
    std::optional<Event> globalKeyDown(uint32_t code) const;
    // The modifier flags of the keyboard's state now.
    uint64_t modifierFlags() const;

private:
    xcb_connection_t* connection_;
    uint8_t eventBase_ = 0;
    int32_t device_ = -1;
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
    xkb_compose_table* composeTable_ = nullptr;
    xkb_compose_state* composeState_ = nullptr;
    std::set<uint8_t> keysDown_;
};

// The launcher's modifier flags for the server's core modifier mask.
uint64_t flagsFromCoreMask(uint32_t mask);

}  // namespace platform::x11
