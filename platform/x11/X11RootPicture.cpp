#include "platform/x11/X11RootPicture.h"

#include <cstring>
#include <memory>
#include <vector>

#include "platform/x11/X11Atoms.h"

namespace platform::x11 {

X11RootPicture::X11RootPicture(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t property,
                               std::string displayName)
    : connection_(connection), root_(root), property_(property), displayName_(std::move(displayName)) {}

bool X11RootPicture::handleEvent(const xcb_generic_event_t* event) {
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
    const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    if (e->window != root_ || e->atom != property_) return false;
    read_ = false;
    pixmap_ = 0;
    image_.reset();
    cuts_.clear();
    // A setter may draw a new picture into the pixmap it published before.
    ++generation_;
    return true;
}

ImageRef X11RootPicture::cut(int x, int y, int width, int height, Size size) {
    // The published pixmap is read once, and again only after the root window reported that the
    // property changed: a frame laid over the desktop never waits on the server for it.
    if (!read_) {
        read_ = true;
        pixmap_ = 0;
        image_.reset();
        cuts_.clear();
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, root_, property_, XCB_ATOM_PIXMAP, 0, 1), nullptr));
        if (reply && xcb_get_property_value_length(reply.get()) >= 4) {
            pixmap_ = *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
            if (pixmap_ != 0) image_ = readPixmap(pixmap_);
        }
    }
    if (!image_) return nullptr;
    if (width <= 0 || height <= 0) return nullptr;
    const std::string key = std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(width) + "x" +
                            std::to_string(height);
    if (auto it = cuts_.find(key); it != cuts_.end()) return it->second;
    // The server tiles a background pixmap that is smaller than the root; so does the cut.
    const Image& whole = *image_;
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (int row = 0; row < height; ++row) {
        const int sy = ((y + row) % whole.pixelHeight() + whole.pixelHeight()) % whole.pixelHeight();
        for (int col = 0; col < width; ++col) {
            const int sx = ((x + col) % whole.pixelWidth() + whole.pixelWidth()) % whole.pixelWidth();
            std::memcpy(&rgba[(static_cast<size_t>(row) * width + col) * 4],
                        &whole.pixels()[(static_cast<size_t>(sy) * whole.pixelWidth() + sx) * 4], 4);
        }
    }
    auto crop = std::make_shared<Image>(width, height, std::move(rgba), size);
    crop->setSourceIdentity("x11-root:" + displayName_ + "|" + std::to_string(pixmap_) + "|" +
                            std::to_string(generation_) + "|" + key);
    cuts_[key] = crop;
    return crop;
}

ImageRef X11RootPicture::readPixmap(uint32_t pixmap) {
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, pixmap), nullptr));
    if (!geometry || geometry->width == 0 || geometry->height == 0) return nullptr;
    if (geometry->depth != 24 && geometry->depth != 32) return nullptr;
    Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, 0, 0, geometry->width, geometry->height, ~0u),
        nullptr));
    if (!image) return nullptr;
    const int width = geometry->width, height = geometry->height;
    const size_t length = static_cast<size_t>(xcb_get_image_data_length(image.get()));
    if (length < static_cast<size_t>(width) * height * 4) return nullptr;
    const uint8_t* data = xcb_get_image_data(image.get());
    const size_t stride = length / height;
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    for (int row = 0; row < height; ++row) {
        const auto* src = reinterpret_cast<const uint32_t*>(data + row * stride);
        for (int col = 0; col < width; ++col) {
            const uint32_t pixel = src[col];
            uint8_t* out = &rgba[(static_cast<size_t>(row) * width + col) * 4];
            out[0] = static_cast<uint8_t>(pixel >> 16);
            out[1] = static_cast<uint8_t>(pixel >> 8);
            out[2] = static_cast<uint8_t>(pixel);
            out[3] = 0xFF;
        }
    }
    return std::make_shared<Image>(width, height, std::move(rgba),
                                   Size(static_cast<double>(width), static_cast<double>(height)));
}

}  // namespace platform::x11
