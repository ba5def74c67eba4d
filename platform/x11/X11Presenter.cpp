#include "platform/x11/X11Presenter.h"

#include <cairo-xcb.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "platform/x11/X11FrameBuffer.h"
#include "platform/x11/X11Surface.h"

namespace platform::x11 {

X11Presenter::X11Presenter(xcb_connection_t* connection, Formats formats,
                           std::function<ImageRef(const Rect&)> desktopPicture)
    : connection_(connection), formats_(formats), desktopPicture_(std::move(desktopPicture)) {}

X11Presenter::~X11Presenter() {
    if (device_) {
        cairo_device_finish(device_);
        cairo_device_destroy(device_);
    }
}

bool X11Presenter::putsDirectly(const X11Surface& surface) const {
    return surface.argb ? formats_.argbPutsDirectly : formats_.rootPutsDirectly;
}

void X11Presenter::attach(X11Surface& surface, xcb_visualtype_t* visual) {
    surface.target = cairo_xcb_surface_create(connection_, surface.id, visual, surface.width, surface.height);
    if (!device_) {
        if (cairo_device_t* device = cairo_surface_get_device(surface.target)) device_ = cairo_device_reference(device);
    }
    if (putsDirectly(surface)) {
        surface.gc = xcb_generate_id(connection_);
        xcb_create_gc(connection_, surface.gc, surface.id, 0, nullptr);
    }
}

void X11Presenter::prepareDevice(xcb_drawable_t drawable, xcb_visualtype_t* visual) {
    if (device_ || lost_ || !visual) return;
    cairo_surface_t* surface = cairo_xcb_surface_create(connection_, drawable, visual, 1, 1);
    if (cairo_device_t* device = cairo_surface_get_device(surface)) device_ = cairo_device_reference(device);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
}

void X11Presenter::detach(X11Surface& surface) {
    for (auto& buffer : surface.buffers) {
        if (buffer && lost_) buffer->connectionLost();
        keepSpare(std::move(buffer));
    }
    surface.hasFrame = false;
    if (surface.gc && !lost_) xcb_free_gc(connection_, surface.gc);
    surface.gc = 0;
    if (surface.target) {
        cairo_surface_finish(surface.target);
        cairo_surface_destroy(surface.target);
        surface.target = nullptr;
    }
}

void X11Presenter::connectionLost() {
    lost_ = true;
    spareBuffers_.clear();
}

void X11Presenter::prepare(View& content, const Rect& frame, int width, int height, bool argb) {
    const int pointsWide = static_cast<int>(std::lround(frame.width()));
    const int pointsHigh = static_cast<int>(std::lround(frame.height()));
    if (pointsWide <= 0 || pointsHigh <= 0) return;
    // Frames are drawn at one pixel per point by this painter, so what this draws is what the
    // window's frames will find in its caches.
    if (ImageRef picture = desktopPicture_(frame)) painter_.images().surface(picture);
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pointsWide, pointsHigh);
    if (cairo_surface_status(scratch) == CAIRO_STATUS_SUCCESS) {
        cairo_t* cr = cairo_create(scratch);
        painter_.paintRoot(cr, content, frame.size, 1);
        cairo_destroy(cr);
    }
    cairo_surface_destroy(scratch);

    // The window's first frames would otherwise make both of its buffers, and the first write
    // into each one costs the kernel a fresh page for every 4 KiB of it: made and written to now,
    // they wait among the spares, which is where every later show finds them anyway.
    const bool shared = formats_.sharedMemory && (argb ? formats_.argbPutsDirectly : formats_.rootPutsDirectly);
    size_t ready = 0;
    for (const auto& spare : spareBuffers_) {
        if (spare->width() == width && spare->height() == height && spare->isShared() == shared) ++ready;
    }
    for (; ready < kSpareBuffers; ++ready) {
        auto buffer = std::make_unique<X11FrameBuffer>(connection_, width, height, shared);
        if (!buffer->isValid()) return;
        cairo_surface_t* pixels = buffer->surface();
        cairo_surface_flush(pixels);
        std::memset(cairo_image_surface_get_data(pixels), 0,
                    static_cast<size_t>(cairo_image_surface_get_stride(pixels)) * static_cast<size_t>(height));
        cairo_surface_mark_dirty(pixels);
        // The server pays for its first read of each page of a new buffer (some 3 ms a frame
        // buffer): done now, a show's first frames cost it what later ones do.
        if (buffer->isShared()) buffer->letServerRead(argb ? 32 : formats_.rootDepth);
        keepSpare(std::move(buffer));
    }
}

X11FrameBuffer* X11Presenter::backBuffer(X11Surface& surface) {
    auto& buffer = surface.buffers[surface.front == 0 ? 1 : 0];
    const bool shared = formats_.sharedMemory && putsDirectly(surface);
    if (buffer && buffer->width() == surface.width && buffer->height() == surface.height) return buffer.get();
    keepSpare(std::move(buffer));
    // Every show makes a new window of the screen's size: the buffers the last one left serve it.
    for (auto it = spareBuffers_.begin(); it != spareBuffers_.end(); ++it) {
        if ((*it)->width() == surface.width && (*it)->height() == surface.height && (*it)->isShared() == shared) {
            buffer = std::move(*it);
            spareBuffers_.erase(it);
            return buffer.get();
        }
    }
    buffer = std::make_unique<X11FrameBuffer>(connection_, surface.width, surface.height, shared);
    if (!buffer->isValid()) buffer.reset();
    return buffer.get();
}

void X11Presenter::keepSpare(std::unique_ptr<X11FrameBuffer> buffer) {
    if (!buffer || lost_) return;
    spareBuffers_.insert(spareBuffers_.begin(), std::move(buffer));
    if (spareBuffers_.size() > kSpareBuffers) spareBuffers_.resize(kSpareBuffers);
}

void X11Presenter::putFrame(X11Surface& surface, X11FrameBuffer& buffer) {
    if (putsDirectly(surface) && surface.gc) {
        buffer.put(surface.id, surface.gc, surface.argb ? 32 : formats_.rootDepth);
    } else {
        upload(surface, buffer.surface());
    }
}

bool X11Presenter::presentAgain(X11Surface& surface) {
    if (!surface.hasFrame || !surface.buffers[surface.front]) return false;
    putFrame(surface, *surface.buffers[surface.front]);
    return true;
}

void X11Presenter::forgetFrames(X11Surface& surface) {
    surface.hasFrame = false;
    for (auto& buffer : surface.buffers) keepSpare(std::move(buffer));
}

void X11Presenter::present(X11Surface& surface, Window& window, bool waitForServer) {
    if (!surface.target) return;
    const auto started = std::chrono::steady_clock::now();
    // Frames are drawn into one of two buffers in turn, never into the one the server may still
    // be reading, and no frame allocates one of its own.
    X11FrameBuffer* buffer = backBuffer(surface);
    if (!buffer) return;
    cairo_t* cr = cairo_create(buffer->surface());
    // Without a compositor nothing shows through: a see-through window is laid over the desktop
    // picture, which is what lies under it on an empty desktop.
    const bool overDesktop = !surface.argb && (window.presentationAlpha() < 1 || !window.isOpaque());
    cairo_surface_t* desktop = nullptr;
    if (overDesktop) {
        if (ImageRef picture = desktopPicture_(window.frame())) desktop = painter_.images().surface(picture);
    }
    painter_.paintWindowOnDisplay(cr, window, 1, overDesktop, desktop);
    cairo_destroy(cr);
    putFrame(surface, *buffer);
    surface.front = surface.front == 0 ? 1 : 0;
    surface.hasFrame = true;
    if (waitForServer) {
        // Someone times the frames: the server has this one once it answers a request sent after it.
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    lastFrameSeconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ++framesPresented_;
}

void X11Presenter::upload(X11Surface& surface, cairo_surface_t* frame) {
    if (!surface.target || !frame) return;
    cairo_t* cr = cairo_create(surface.target);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, frame, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface.target);
}

}  // namespace platform::x11
