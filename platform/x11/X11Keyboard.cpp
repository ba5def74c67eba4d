#include "platform/x11/X11Keyboard.h"

#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/x11/X11Keys.h"

namespace platform::x11 {

namespace {

// Arrows, function keys and the keypad carry the flags the designed-for keyboard gives them.
uint64_t keyFlags(uint32_t keysym) {
    if ((keysym >= XKB_KEY_KP_Space && keysym <= XKB_KEY_KP_9) ) return modifier::kNumericPad;
    if (keysym >= XKB_KEY_Left && keysym <= XKB_KEY_Down) return modifier::kNumericPad | modifier::kFunction;
    if ((keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F35) || keysym == XKB_KEY_Home || keysym == XKB_KEY_End ||
        keysym == XKB_KEY_Prior || keysym == XKB_KEY_Next || keysym == XKB_KEY_Delete || keysym == XKB_KEY_Help) {
        return modifier::kFunction;
    }
    return 0;
}

std::string utf8ForKeysym(xkb_keysym_t keysym) {
    char buffer[16] = {};
    const int n = xkb_keysym_to_utf8(keysym, buffer, sizeof buffer);
    return n > 1 ? std::string(buffer) : std::string();
}

}  // namespace

uint64_t flagsFromCoreMask(uint32_t mask) {
    uint64_t flags = 0;
    if (mask & XCB_MOD_MASK_SHIFT) flags |= modifier::kShift;
    if (mask & XCB_MOD_MASK_LOCK) flags |= modifier::kCapsLock;
    if (mask & XCB_MOD_MASK_CONTROL) flags |= modifier::kControl;
    if (mask & XCB_MOD_MASK_1) flags |= modifier::kOption;
    if (mask & XCB_MOD_MASK_4) flags |= modifier::kCommand;
    return flags;
}

X11Keyboard::~X11Keyboard() {
    if (composeState_) xkb_compose_state_unref(composeState_);
    if (composeTable_) xkb_compose_table_unref(composeTable_);
    if (state_) xkb_state_unref(state_);
    if (keymap_) xkb_keymap_unref(keymap_);
    if (context_) xkb_context_unref(context_);
}

void X11Keyboard::setUp() {
    uint8_t eventBase = 0;
    if (!xkb_x11_setup_xkb_extension(connection_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &eventBase, nullptr)) {
        std::fprintf(stderr, "display: the X server offers no keyboard extension; keys are not read\n");
        return;
    }
    eventBase_ = eventBase;
    device_ = xkb_x11_get_core_keyboard_device_id(connection_);
    context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context_ || device_ < 0) return;
    keymap_ = xkb_x11_keymap_new_from_device(context_, connection_, device_, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (keymap_) state_ = xkb_x11_state_new_from_device(keymap_, connection_, device_);
    const char* locale = std::getenv("LC_ALL");
    if (!locale || !*locale) locale = std::getenv("LC_CTYPE");
    if (!locale || !*locale) locale = std::getenv("LANG");
    if (!locale || !*locale) locale = "C";
    composeTable_ = xkb_compose_table_new_from_locale(context_, locale, XKB_COMPOSE_COMPILE_NO_FLAGS);
    if (composeTable_) composeState_ = xkb_compose_state_new(composeTable_, XKB_COMPOSE_STATE_NO_FLAGS);

    const uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                            XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
    const uint16_t mapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                              XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                              XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                              XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    xcb_xkb_select_events(connection_, static_cast<xcb_xkb_device_spec_t>(device_), events, 0, events,
                          mapParts, mapParts, nullptr);
    // Held keys repeat as presses without releases in between, so a repeat can be told apart.
    const uint32_t detectable = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
    xcb_discard_reply(connection_, xcb_xkb_per_client_flags(connection_, XCB_XKB_ID_USE_CORE_KBD, detectable,
                                                            detectable, 0, 0, 0)
                                       .sequence);
}

bool X11Keyboard::handleEvent(const xcb_generic_event_t* event) {
    if (!eventBase_ || (event->response_type & 0x7f) != eventBase_) return false;
    struct Any {
        uint8_t responseType;
        uint8_t xkbType;
        uint16_t sequence;
        xcb_timestamp_t time;
        uint8_t deviceID;
    };
    const auto* any = reinterpret_cast<const Any*>(event);
    if (any->deviceID != device_) return true;
    if (any->xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || any->xkbType == XCB_XKB_MAP_NOTIFY) {
        xkb_keymap* keymap =
            xkb_x11_keymap_new_from_device(context_, connection_, device_, XKB_KEYMAP_COMPILE_NO_FLAGS);
        if (!keymap) return true;
        xkb_state* state = xkb_x11_state_new_from_device(keymap, connection_, device_);
        if (!state) {
            xkb_keymap_unref(keymap);
            return true;
        }
        if (state_) xkb_state_unref(state_);
        if (keymap_) xkb_keymap_unref(keymap_);
        keymap_ = keymap;
        state_ = state;
    } else if (any->xkbType == XCB_XKB_STATE_NOTIFY && state_) {
        const auto* state = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(event);
        xkb_state_update_mask(state_, state->baseMods, state->latchedMods, state->lockedMods,
                              static_cast<xkb_layout_index_t>(state->baseGroup),
                              static_cast<xkb_layout_index_t>(state->latchedGroup),
                              static_cast<xkb_layout_index_t>(state->lockedGroup));
    }
    return true;
}

uint64_t X11Keyboard::modifierFlags() const {
    if (!state_) return 0;
    uint64_t flags = 0;
    if (xkb_state_mod_name_is_active(state_, XKB_MOD_NAME_SHIFT, XKB_STATE_MODS_EFFECTIVE) > 0)
        flags |= modifier::kShift;
    if (xkb_state_mod_name_is_active(state_, XKB_MOD_NAME_CAPS, XKB_STATE_MODS_EFFECTIVE) > 0)
        flags |= modifier::kCapsLock;
    if (xkb_state_mod_name_is_active(state_, XKB_MOD_NAME_CTRL, XKB_STATE_MODS_EFFECTIVE) > 0)
        flags |= modifier::kControl;
    if (xkb_state_mod_name_is_active(state_, XKB_MOD_NAME_ALT, XKB_STATE_MODS_EFFECTIVE) > 0)
        flags |= modifier::kOption;
    if (xkb_state_mod_name_is_active(state_, XKB_MOD_NAME_LOGO, XKB_STATE_MODS_EFFECTIVE) > 0)
        flags |= modifier::kCommand;
    return flags;
}

std::optional<Event> X11Keyboard::keyEvent(const xcb_key_press_event_t& event, bool press, Window* window) {
    if (!state_) return std::nullopt;
    const xkb_keycode_t code = event.detail;
    xkb_keysym_t keysym = xkb_state_key_get_one_sym(state_, code);

    if (isModifierKeysym(keysym)) {
        // The server's state notice for this key comes after it; the flags already show the key.
        uint64_t flags = flagsFromCoreMask(event.state);
        uint64_t bit = 0;
        switch (keysym) {
        case XKB_KEY_Shift_L: case XKB_KEY_Shift_R: bit = modifier::kShift; break;
        case XKB_KEY_Control_L: case XKB_KEY_Control_R: bit = modifier::kControl; break;
        case XKB_KEY_Alt_L: case XKB_KEY_Alt_R: case XKB_KEY_Meta_L: case XKB_KEY_Meta_R: bit = modifier::kOption; break;
        case XKB_KEY_Super_L: case XKB_KEY_Super_R: bit = modifier::kCommand; break;
        case XKB_KEY_Caps_Lock: bit = modifier::kCapsLock; break;
        default: break;
        }
        flags = press ? (flags | bit) : (flags & ~bit);
        return Event::key(EventType::FlagsChanged, virtualKeyCodeForKeysym(keysym).value_or(0), {}, flags, window);
    }

    std::string characters;
    if (press && composeState_ && xkb_compose_state_feed(composeState_, keysym) == XKB_COMPOSE_FEED_ACCEPTED) {
        switch (xkb_compose_state_get_status(composeState_)) {
        case XKB_COMPOSE_COMPOSING:
            return std::nullopt;
        case XKB_COMPOSE_CANCELLED:
            xkb_compose_state_reset(composeState_);
            return std::nullopt;
        case XKB_COMPOSE_COMPOSED: {
            char buffer[64] = {};
            xkb_compose_state_get_utf8(composeState_, buffer, sizeof buffer);
            characters = buffer;
            const xkb_keysym_t composed = xkb_compose_state_get_one_sym(composeState_);
            if (composed != XKB_KEY_NoSymbol) keysym = composed;
            xkb_compose_state_reset(composeState_);
            break;
        }
        case XKB_COMPOSE_NOTHING:
            break;
        }
    }
    if (characters.empty()) {
        char buffer[64] = {};
        xkb_state_key_get_utf8(state_, code, buffer, sizeof buffer);
        characters = buffer;
    }
    // The key's own symbol, without the modifiers: the first level of the active layout.
    const xkb_layout_index_t layout = xkb_state_key_get_layout(state_, code);
    const xkb_keysym_t* plain = nullptr;
    const int plainCount = xkb_keymap_key_get_syms_by_level(keymap_, code, layout, 0, &plain);
    const xkb_keysym_t base = plainCount > 0 ? plain[0] : keysym;
    auto virtualCode = virtualKeyCodeForKeysym(keysym);
    if (!virtualCode) virtualCode = virtualKeyCodeForKeysym(base);
    if (!virtualCode) {
        // Letters of a non-Latin layout: the key's place in the first layout names it.
        const xkb_keysym_t* first = nullptr;
        if (xkb_keymap_key_get_syms_by_level(keymap_, code, 0, 0, &first) > 0) {
            virtualCode = virtualKeyCodeForKeysym(first[0]);
        }
    }
    const bool repeat = press && keysDown_.count(static_cast<uint8_t>(code)) > 0;
    if (press) keysDown_.insert(static_cast<uint8_t>(code));
    else keysDown_.erase(static_cast<uint8_t>(code));

    Event key = Event::key(press ? EventType::KeyDown : EventType::KeyUp, virtualCode.value_or(kUnknownKeyCode),
                           characters, modifierFlags() | keyFlags(keysym), window);
    key.charactersIgnoringModifiers = utf8ForKeysym(base);
    if (key.charactersIgnoringModifiers.empty()) key.charactersIgnoringModifiers = characters;
    key.isARepeat = repeat;
    return key;
}

std::optional<Event> X11Keyboard::globalKeyDown(uint32_t code) const {
    if (!state_) return std::nullopt;
    const xkb_keysym_t keysym = xkb_state_key_get_one_sym(state_, code);
    const auto virtualCode = virtualKeyCodeForKeysym(keysym);
    if (!virtualCode) return std::nullopt;
    return Event::key(EventType::KeyDown, *virtualCode, utf8ForKeysym(keysym), modifierFlags());
}

}  // namespace platform::x11
