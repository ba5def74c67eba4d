#include "platform/x11/X11Keys.h"

#include <xkbcommon/xkbcommon.h>

#include <unordered_map>

namespace platform::x11 {

namespace {

const std::unordered_map<uint32_t, uint16_t>& table() {
    static const std::unordered_map<uint32_t, uint16_t> codes = {
        {XKB_KEY_a, 0},  {XKB_KEY_s, 1},  {XKB_KEY_d, 2},  {XKB_KEY_f, 3},  {XKB_KEY_h, 4},  {XKB_KEY_g, 5},
        {XKB_KEY_z, 6},  {XKB_KEY_x, 7},  {XKB_KEY_c, 8},  {XKB_KEY_v, 9},  {XKB_KEY_b, 11}, {XKB_KEY_q, 12},
        {XKB_KEY_w, 13}, {XKB_KEY_e, 14}, {XKB_KEY_r, 15}, {XKB_KEY_y, 16}, {XKB_KEY_t, 17}, {XKB_KEY_o, 31},
        {XKB_KEY_u, 32}, {XKB_KEY_i, 34}, {XKB_KEY_p, 35}, {XKB_KEY_l, 37}, {XKB_KEY_j, 38}, {XKB_KEY_k, 40},
        {XKB_KEY_n, 45}, {XKB_KEY_m, 46},
        {XKB_KEY_1, 18}, {XKB_KEY_2, 19}, {XKB_KEY_3, 20}, {XKB_KEY_4, 21}, {XKB_KEY_6, 22}, {XKB_KEY_5, 23},
        {XKB_KEY_9, 25}, {XKB_KEY_7, 26}, {XKB_KEY_8, 28}, {XKB_KEY_0, 29},
        {XKB_KEY_exclam, 18}, {XKB_KEY_at, 19}, {XKB_KEY_numbersign, 20}, {XKB_KEY_dollar, 21},
        {XKB_KEY_asciicircum, 22}, {XKB_KEY_percent, 23}, {XKB_KEY_parenleft, 25}, {XKB_KEY_ampersand, 26},
        {XKB_KEY_asterisk, 28}, {XKB_KEY_parenright, 29},
        {XKB_KEY_equal, 24}, {XKB_KEY_plus, 24}, {XKB_KEY_minus, 27}, {XKB_KEY_underscore, 27},
        {XKB_KEY_bracketright, 30}, {XKB_KEY_braceright, 30}, {XKB_KEY_bracketleft, 33}, {XKB_KEY_braceleft, 33},
        {XKB_KEY_apostrophe, 39}, {XKB_KEY_quotedbl, 39}, {XKB_KEY_semicolon, 41}, {XKB_KEY_colon, 41},
        {XKB_KEY_backslash, 42}, {XKB_KEY_bar, 42}, {XKB_KEY_comma, 43}, {XKB_KEY_less, 43},
        {XKB_KEY_slash, 44}, {XKB_KEY_question, 44}, {XKB_KEY_period, 47}, {XKB_KEY_greater, 47},
        {XKB_KEY_grave, 50}, {XKB_KEY_asciitilde, 50},
        {XKB_KEY_Return, 36}, {XKB_KEY_Tab, 48}, {XKB_KEY_ISO_Left_Tab, 48}, {XKB_KEY_space, 49},
        {XKB_KEY_BackSpace, 51}, {XKB_KEY_Escape, 53},
        {XKB_KEY_Super_L, 55}, {XKB_KEY_Super_R, 54}, {XKB_KEY_Shift_L, 56}, {XKB_KEY_Caps_Lock, 57},
        {XKB_KEY_Alt_L, 58}, {XKB_KEY_Control_L, 59}, {XKB_KEY_Shift_R, 60}, {XKB_KEY_Alt_R, 61},
        {XKB_KEY_ISO_Level3_Shift, 61}, {XKB_KEY_Control_R, 62},
        {XKB_KEY_KP_Decimal, 65}, {XKB_KEY_KP_Multiply, 67}, {XKB_KEY_KP_Add, 69}, {XKB_KEY_Clear, 71},
        {XKB_KEY_KP_Divide, 75}, {XKB_KEY_KP_Enter, 76}, {XKB_KEY_KP_Subtract, 78}, {XKB_KEY_KP_Equal, 81},
        {XKB_KEY_KP_0, 82}, {XKB_KEY_KP_1, 83}, {XKB_KEY_KP_2, 84}, {XKB_KEY_KP_3, 85}, {XKB_KEY_KP_4, 86},
        {XKB_KEY_KP_5, 87}, {XKB_KEY_KP_6, 88}, {XKB_KEY_KP_7, 89}, {XKB_KEY_KP_8, 91}, {XKB_KEY_KP_9, 92},
        {XKB_KEY_KP_Home, 115}, {XKB_KEY_KP_End, 119}, {XKB_KEY_KP_Prior, 116}, {XKB_KEY_KP_Next, 121},
        {XKB_KEY_KP_Left, 123}, {XKB_KEY_KP_Right, 124}, {XKB_KEY_KP_Down, 125}, {XKB_KEY_KP_Up, 126},
        {XKB_KEY_KP_Delete, 117},
        {XKB_KEY_F1, 122}, {XKB_KEY_F2, 120}, {XKB_KEY_F3, 99}, {XKB_KEY_F4, 118}, {XKB_KEY_F5, 96},
        {XKB_KEY_F6, 97}, {XKB_KEY_F7, 98}, {XKB_KEY_F8, 100}, {XKB_KEY_F9, 101}, {XKB_KEY_F10, 109},
        {XKB_KEY_F11, 103}, {XKB_KEY_F12, 111}, {XKB_KEY_F13, 105}, {XKB_KEY_F14, 107}, {XKB_KEY_F15, 113},
        {XKB_KEY_Help, 114}, {XKB_KEY_Insert, 114}, {XKB_KEY_Home, 115}, {XKB_KEY_Prior, 116},
        {XKB_KEY_Delete, 117}, {XKB_KEY_End, 119}, {XKB_KEY_Next, 121},
        {XKB_KEY_Left, 123}, {XKB_KEY_Right, 124}, {XKB_KEY_Down, 125}, {XKB_KEY_Up, 126},
    };
    return codes;
}

}  // namespace

std::optional<uint16_t> virtualKeyCodeForKeysym(uint32_t keysym) {
    const auto& codes = table();
    auto it = codes.find(keysym);
    if (it == codes.end()) it = codes.find(xkb_keysym_to_lower(keysym));
    if (it == codes.end()) return std::nullopt;
    return it->second;
}

bool isModifierKeysym(uint32_t keysym) {
    switch (keysym) {
    case XKB_KEY_Shift_L: case XKB_KEY_Shift_R: case XKB_KEY_Control_L: case XKB_KEY_Control_R:
    case XKB_KEY_Alt_L: case XKB_KEY_Alt_R: case XKB_KEY_Super_L: case XKB_KEY_Super_R:
    case XKB_KEY_Meta_L: case XKB_KEY_Meta_R: case XKB_KEY_Caps_Lock: case XKB_KEY_ISO_Level3_Shift:
        return true;
    default:
        return false;
    }
}

}  // namespace platform::x11
