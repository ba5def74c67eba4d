#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace platform::x11 {

// A reply of the server, freed with it.
template <typename T>
struct ReplyDeleter {
    void operator()(T* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, ReplyDeleter<T>>;

// The server's atoms by name, each asked for once.
class X11Atoms {
public:
    explicit X11Atoms(xcb_connection_t* connection) : connection_(connection) {}
    X11Atoms(const X11Atoms&) = delete;
    X11Atoms& operator=(const X11Atoms&) = delete;

    // The atom of `name`, made when the server has none; with `onlyIfExists`, XCB_ATOM_NONE then
    // (asked again next time, since it may exist by then).
    xcb_atom_t operator()(const char* name, bool onlyIfExists = false);

private:
    xcb_connection_t* connection_;
    std::map<std::string, xcb_atom_t> atoms_;
};

}  // namespace platform::x11
