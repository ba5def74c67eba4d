#pragma once

#include <cairo.h>
#include <xcb/xcb.h>

#include <memory>

#include "platform/x11/X11FrameBuffer.h"

namespace platform {
class Window;
}

namespace platform::x11 {

// The X window that shows one of the launcher's windows, and what the display keeps for it.
struct X11Surface {
    std::weak_ptr<Window> window;
    const Window* raw = nullptr;
    xcb_window_t id = 0;
    bool overrideRedirect = false;
    bool argb = false;
    bool mapped = false;
    bool viewable = false;
    bool wantsKeyboard = false;
    bool keyboardGrabbed = false;
    int grabAttempts = 0;
    // A pop-up menu takes every pointer event while it is shown, so a press beside it closes it.
    bool grabsPointer = false;
    bool pointerGrabbed = false;
    int pointerGrabAttempts = 0;
    int x = 0, y = 0, width = 0, height = 0;
    cairo_surface_t* target = nullptr;
    xcb_gcontext_t gc = 0;
    // The two frame buffers; `front` is the one last put on the window, which an exposure puts
    // there again while `hasFrame` says it holds what the window shows.
    std::unique_ptr<X11FrameBuffer> buffers[2];
    int front = 0;
    bool hasFrame = false;
};

}  // namespace platform::x11
