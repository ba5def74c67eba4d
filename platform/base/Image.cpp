/*
 * Builds and reads RGBA8 pixel buffers with four bytes per pixel, where row y starts at byte y
 * times width times four. The constructor accepts a buffer only when its length matches the
 * dimensions. filled() premultiplies a straight Color before storing it.
 */
#include "platform/base/Image.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {
constexpr int kChannels = 4;

uint8_t toByte(double v) {
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}
}  // namespace

Image::Image(int pixelWidth, int pixelHeight, std::vector<uint8_t> rgba, Size pointSize) {
    // On bad dimensions or a wrong-length buffer, the members are left as initialised rather than
    // failing.
    if (pixelWidth <= 0 || pixelHeight <= 0 ||
        rgba.size() != static_cast<size_t>(pixelWidth) * static_cast<size_t>(pixelHeight) * kChannels) {
        return;
    }
    pixelWidth_ = pixelWidth;
    pixelHeight_ = pixelHeight;
    pixels_ = std::move(rgba);
    size_ = pointSize;
}

Image Image::filled(int pixelWidth, int pixelHeight, Color color) {
    if (pixelWidth <= 0 || pixelHeight <= 0) {
        return {};
    }
    const double a = std::clamp(color.alpha, 0.0, 1.0);
    // Channels are multiplied by alpha before rounding: red 1 at alpha 0.5 stores 128, with an
    // alpha byte of 128.
    const uint8_t px[kChannels] = {toByte(color.red * a), toByte(color.green * a), toByte(color.blue * a), toByte(a)};
    std::vector<uint8_t> rgba(static_cast<size_t>(pixelWidth) * pixelHeight * kChannels);
    for (size_t i = 0; i < rgba.size(); i += kChannels) {
        std::copy(px, px + kChannels, rgba.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // One point per pixel.
    return Image(pixelWidth, pixelHeight, std::move(rgba), Size(pixelWidth, pixelHeight));
}

uint32_t Image::pixelAt(int x, int y) const {
    // Coordinates outside the image read as 0, the same value as a transparent black pixel.
    if (x < 0 || y < 0 || x >= pixelWidth_ || y >= pixelHeight_) {
        return 0;
    }
    const size_t i = (static_cast<size_t>(y) * pixelWidth_ + x) * kChannels;
    // Packs the pixel as 0xRRGGBBAA, with red in the top byte.
    return (uint32_t(pixels_[i]) << 24) | (uint32_t(pixels_[i + 1]) << 16) | (uint32_t(pixels_[i + 2]) << 8) |
           uint32_t(pixels_[i + 3]);
}

}  // namespace platform
