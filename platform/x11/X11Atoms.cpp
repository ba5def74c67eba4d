#include "platform/x11/X11Atoms.h"

#include <cstring>

namespace platform::x11 {

xcb_atom_t X11Atoms::operator()(const char* name, bool onlyIfExists) {
    if (auto it = atoms_.find(name); it != atoms_.end()) return it->second;
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, onlyIfExists, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr));
    const xcb_atom_t value = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    if (value != XCB_ATOM_NONE || !onlyIfExists) atoms_[name] = value;
    return value;
}

}  // namespace platform::x11
