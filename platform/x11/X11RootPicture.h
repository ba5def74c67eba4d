#pragma once

#include <xcb/xcb.h>

#include <map>
#include <string>

#include "platform/base/Geometry.h"
#include "platform/base/Image.h"

namespace platform::x11 {

// The desktop picture a wallpaper setter publishes on the root window (a pixmap named by the root's
// _XROOTPMAP_ID property), read from the server once per published picture and cut to the places
// windows lie over. Each cut names its pixels apart from the last picture's, so caches keyed by an
// image's identity (blurs of the desktop) see a new picture as new.
class X11RootPicture {
public:
    // `property` is the atom of _XROOTPMAP_ID; `displayName` goes into the pictures' identities.
    X11RootPicture(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t property, std::string displayName);
    X11RootPicture(const X11RootPicture&) = delete;
    X11RootPicture& operator=(const X11RootPicture&) = delete;

    // The picture cut to `width` by `height` pixels at (x, y) of the root window, tiled as the
    // server tiles a smaller one, of `size` points; null when nobody published a picture.
    ImageRef cut(int x, int y, int width, int height, Size size);
    // Forgets the picture when the root reports that a new one was published; whether `event` was
    // that notice.
    bool handleEvent(const xcb_generic_event_t* event);

private:
    ImageRef readPixmap(uint32_t pixmap);

    xcb_connection_t* connection_;
    xcb_window_t root_;
    xcb_atom_t property_;
    std::string displayName_;
    // The picture, read once per published pixmap.
    bool read_ = false;
    uint32_t pixmap_ = 0;
    // Counts the pictures published, so that each names its pixels apart from the last.
    unsigned long long generation_ = 0;
    ImageRef image_;
    std::map<std::string, ImageRef> cuts_;
};

}  // namespace platform::x11
