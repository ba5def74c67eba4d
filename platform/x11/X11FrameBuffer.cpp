#include "platform/x11/X11FrameBuffer.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>

namespace platform::x11 {

namespace {

// Room for a PutImage request's own fields within the largest request the server takes.
constexpr size_t kPutImageHeaderBytes = 64;
// The rows of the scratch pixmap a server's first read of a buffer goes into.
constexpr int kServerReadRows = 64;

}  // namespace

bool X11FrameBuffer::sharedMemoryAvailable(xcb_connection_t* connection) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_shm_id);
    if (!extension || !extension->present) return false;
    xcb_shm_query_version_reply_t* version =
        xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr);
    const bool available = version != nullptr;
    std::free(version);
    return available;
}

X11FrameBuffer::X11FrameBuffer(xcb_connection_t* connection, int width, int height, bool sharedMemory)
    : connection_(connection), width_(std::max(width, 1)), height_(std::max(height, 1)) {
    stride_ = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width_);
    const size_t bytes = static_cast<size_t>(stride_) * static_cast<size_t>(height_);
    if (!sharedMemory || !attachSharedMemory(bytes)) {
        pixels_ = static_cast<unsigned char*>(std::calloc(bytes, 1));
        if (!pixels_) return;
    }
    surface_ = cairo_image_surface_create_for_data(pixels_, CAIRO_FORMAT_ARGB32, width_, height_, stride_);
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface_);
        surface_ = nullptr;
    }
}

bool X11FrameBuffer::attachSharedMemory(size_t bytes) {
    sharedId_ = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (sharedId_ < 0) return false;
    void* memory = shmat(sharedId_, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
        shmctl(sharedId_, IPC_RMID, nullptr);
        sharedId_ = -1;
        return false;
    }
    const xcb_shm_seg_t segment = xcb_generate_id(connection_);
    xcb_generic_error_t* error =
        xcb_request_check(connection_, xcb_shm_attach_checked(connection_, segment, sharedId_, /*read_only=*/1));
    // Marked for removal at once: the segment goes when both sides have let go of it, even if this
    // process ends without tidying up.
    shmctl(sharedId_, IPC_RMID, nullptr);
    if (error) {
        // A display on another machine cannot see this memory.
        std::free(error);
        shmdt(memory);
        sharedId_ = -1;
        return false;
    }
    segment_ = segment;
    pixels_ = static_cast<unsigned char*>(memory);
    return true;
}

X11FrameBuffer::~X11FrameBuffer() {
    if (surface_) {
        cairo_surface_finish(surface_);
        cairo_surface_destroy(surface_);
    }
    if (segment_) {
        if (connection_) {
            // The server may still be reading the last frame: it detaches after that.
            xcb_shm_detach(connection_, segment_);
            xcb_flush(connection_);
        }
        shmdt(pixels_);
    } else {
        std::free(pixels_);
    }
}

void X11FrameBuffer::letServerRead(uint8_t depth) {
    if (!segment_ || !connection_) return;
    // A band at a time, so that the scratch pixmap stays small.
    const int band = std::min(height_, kServerReadRows);
    const auto width = static_cast<uint16_t>(width_);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    const xcb_pixmap_t scratch = xcb_generate_id(connection_);
    xcb_create_pixmap(connection_, depth, scratch, root, width, static_cast<uint16_t>(band));
    const xcb_gcontext_t gc = xcb_generate_id(connection_);
    xcb_create_gc(connection_, gc, scratch, 0, nullptr);
    for (int row = 0; row < height_; row += band) {
        xcb_shm_put_image(connection_, scratch, gc, width, static_cast<uint16_t>(height_), 0,
                          static_cast<uint16_t>(row), width, static_cast<uint16_t>(std::min(band, height_ - row)), 0,
                          0, depth, XCB_IMAGE_FORMAT_Z_PIXMAP, /*send_event=*/0, segment_, 0);
    }
    xcb_free_gc(connection_, gc);
    xcb_free_pixmap(connection_, scratch);
    xcb_flush(connection_);
}

cairo_surface_t* X11FrameBuffer::surface() {
    if (fence_ && connection_) std::free(xcb_get_input_focus_reply(connection_, *fence_, nullptr));
    fence_.reset();
    if (surface_) cairo_surface_flush(surface_);
    return surface_;
}

void X11FrameBuffer::put(xcb_drawable_t drawable, xcb_gcontext_t gc, uint8_t depth) {
    if (!surface_ || !connection_) return;
    cairo_surface_flush(surface_);
    const auto width = static_cast<uint16_t>(width_);
    if (segment_) {
        xcb_shm_put_image(connection_, drawable, gc, width, static_cast<uint16_t>(height_), 0, 0, width,
                          static_cast<uint16_t>(height_), 0, 0, depth, XCB_IMAGE_FORMAT_Z_PIXMAP,
                          /*send_event=*/0, segment_, 0);
        fence_ = xcb_get_input_focus(connection_);
        return;
    }
    // Without shared memory: as many rows a request as the server takes.
    const size_t maximum = static_cast<size_t>(xcb_get_maximum_request_length(connection_)) * 4;
    const int rowsPerRequest = std::max(1, static_cast<int>((maximum - kPutImageHeaderBytes) / stride_));
    for (int row = 0; row < height_; row += rowsPerRequest) {
        const int rows = std::min(rowsPerRequest, height_ - row);
        xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, gc, width, static_cast<uint16_t>(rows), 0,
                      static_cast<int16_t>(row), 0, depth, static_cast<uint32_t>(rows) * stride_,
                      pixels_ + static_cast<size_t>(row) * stride_);
    }
}

}  // namespace platform::x11
