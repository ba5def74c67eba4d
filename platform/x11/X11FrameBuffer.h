#pragma once

#include <cairo.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <optional>

namespace platform::x11 {

// One frame's pixels on their way to a window: premultiplied ARGB32, which TrueColor windows of
// depth 24 and 32 at 32 bits a pixel take as they are. Where the server can read this process's
// memory (MIT-SHM on a local display) the pixels live in a shared segment and putting them on a
// window copies nothing through the socket; elsewhere they go in PutImage requests.
//
// The server reads a shared buffer some time after the request, so a buffer is never drawn into
// before the server has answered a request sent after its last put: surface() waits for that,
// which with two buffers in turn has long happened by the next frame.
class X11FrameBuffer {
public:
    // Whether the display offers shared memory that this process may attach.
    static bool sharedMemoryAvailable(xcb_connection_t* connection);

    X11FrameBuffer(xcb_connection_t* connection, int width, int height, bool sharedMemory);
    ~X11FrameBuffer();
    X11FrameBuffer(const X11FrameBuffer&) = delete;
    X11FrameBuffer& operator=(const X11FrameBuffer&) = delete;

    // False when no pixels could be allocated.
    bool isValid() const { return surface_ != nullptr; }
    bool isShared() const { return segment_ != 0; }
    int width() const { return width_; }
    int height() const { return height_; }

    // The pixels to draw the next frame into, once the server is done with the last put.
    cairo_surface_t* surface();
    // Sends the pixels to `drawable` (depth `depth`) at its origin.
    void put(xcb_drawable_t drawable, xcb_gcontext_t gc, uint8_t depth);
    // Has the server read every pixel of a shared buffer once, into a scratch pixmap of depth
    // `depth`: it maps the memory when it is attached but takes a page fault for each 4 KiB on its
    // first read, which would otherwise fall on the first frame put from the buffer.
    void letServerRead(uint8_t depth);
    // The connection is gone: nothing more is sent or waited for.
    void connectionLost() { connection_ = nullptr; }

private:
    bool attachSharedMemory(size_t bytes);

    xcb_connection_t* connection_;
    int width_;
    int height_;
    int stride_ = 0;
    unsigned char* pixels_ = nullptr;
    int sharedId_ = -1;
    xcb_shm_seg_t segment_ = 0;
    cairo_surface_t* surface_ = nullptr;
    std::optional<xcb_get_input_focus_cookie_t> fence_;
};

}  // namespace platform::x11
