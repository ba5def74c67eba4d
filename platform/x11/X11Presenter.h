#pragma once

#include <cairo.h>
#include <xcb/xcb.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/base/Geometry.h"
#include "platform/base/Image.h"
#include "platform/paint/Painter.h"

namespace platform {
class View;
class Window;
}  // namespace platform

namespace platform::x11 {

class X11FrameBuffer;
struct X11Surface;

// Puts the launcher's windows on their X windows: each frame is painted into one of a window's two
// buffers in turn (never the one the server may still be reading) and sent whole, straight from
// shared memory where the window's pixels have the frame's layout, through cairo-xcb otherwise.
// Buffers of windows that closed or went out of sight wait as spares for the next window of their
// size, so no show allocates its own. One painter, whose caches serve every frame.
class X11Presenter {
public:
    // How the screen's windows take pixels.
    struct Formats {
        uint8_t rootDepth = 24;
        // Whether a window of the root's visual, or of the 32-bit one, takes the frame's pixels as
        // they are (32 bits a pixel, RGB from the top, host byte order).
        bool rootPutsDirectly = false;
        bool argbPutsDirectly = false;
        // Whether the server shares memory with us.
        bool sharedMemory = false;
    };
    // `desktopPicture` gives the desktop picture under a global rectangle, or null.
    X11Presenter(xcb_connection_t* connection, Formats formats, std::function<ImageRef(const Rect&)> desktopPicture);
    ~X11Presenter();
    X11Presenter(const X11Presenter&) = delete;
    X11Presenter& operator=(const X11Presenter&) = delete;

    Painter& painter() { return painter_; }
    // Whether the window's depth takes the frame's pixels as they are, so they need no conversion.
    bool putsDirectly(const X11Surface& surface) const;
    // The cairo target (and the graphics context, for frames put directly) of a new X window.
    void attach(X11Surface& surface, xcb_visualtype_t* visual);
    // Lets go of what attach made and of the window's frames (their buffers become spares).
    void detach(X11Surface& surface);

    // Paints `window`'s frame now and puts it on the surface's X window; with `waitForServer`,
    // returns once the server has it. Without a compositor (a window of the root's visual) a
    // see-through window is laid over the desktop picture, which is what lies under it on an empty
    // desktop; a 32-bit window goes to the compositor as it is.
    void present(X11Surface& surface, Window& window, bool waitForServer);
    // Puts the last frame on the window again (it was exposed); false when it holds none.
    bool presentAgain(X11Surface& surface);
    // Frames no longer shown (the window was resized or went out of sight): its buffers become spares.
    void forgetFrames(X11Surface& surface);
    // Paints `content` once at the size and place of a borderless window about to be made at `frame`
    // (`width` by `height` pixels, of the 32-bit visual with `argb`), so that its first frame finds
    // the painter's caches filled and buffers among the spares.
    void prepare(View& content, const Rect& frame, int width, int height, bool argb);
    // Sets up cairo's state for the connection (its first surface asks the server for its formats
    // and extensions, round trips a first window would otherwise wait for), with a surface of
    // `drawable` (of `visual`) that is let go at once.
    void prepareDevice(xcb_drawable_t drawable, xcb_visualtype_t* visual);
    // The server went away: nothing more is sent, and buffers are let go without asking it.
    void connectionLost();

    // How many frames were put on screen, and what the last one took (seconds from the start of its
    // painting until it was sent, or until the server had it).
    unsigned long long framesPresented() const { return framesPresented_; }
    double lastFrameSeconds() const { return lastFrameSeconds_; }

private:
    // The buffer the next frame of `surface` is drawn into; null when none can be made.
    X11FrameBuffer* backBuffer(X11Surface& surface);
    void putFrame(X11Surface& surface, X11FrameBuffer& buffer);
    void keepSpare(std::unique_ptr<X11FrameBuffer> buffer);
    void upload(X11Surface& surface, cairo_surface_t* frame);

    xcb_connection_t* connection_;
    Formats formats_;
    std::function<ImageRef(const Rect&)> desktopPicture_;
    Painter painter_;
    // Buffers of windows closed or out of sight, for the next window of their size.
    static constexpr size_t kSpareBuffers = 2;
    std::vector<std::unique_ptr<X11FrameBuffer>> spareBuffers_;
    unsigned long long framesPresented_ = 0;
    double lastFrameSeconds_ = 0;
    bool lost_ = false;
    // Cairo's state for this connection, which it keeps in a process-wide list until finished: a
    // later connection at the same address would otherwise be taken for this one.
    cairo_device_t* device_ = nullptr;
};

}  // namespace platform::x11
