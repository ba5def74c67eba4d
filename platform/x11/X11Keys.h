#pragma once

#include <cstdint>
#include <optional>

namespace platform::x11 {

// The launcher's events carry the virtual key codes of the keyboard it was designed for; X hands
// out keysyms. One table turns a keysym (letters in either case) into such a code; keys the table
// does not know give nothing.
std::optional<uint16_t> virtualKeyCodeForKeysym(uint32_t keysym);

// Whether the keysym is a modifier key (its press or release only changes the modifier flags).
bool isModifierKeysym(uint32_t keysym);

}  // namespace platform::x11
