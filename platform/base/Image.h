#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Color.h"
#include "platform/base/Geometry.h"

namespace platform {

// A bitmap with a size in points. Pixels are RGBA, 8 bits each, premultiplied by alpha, rows top to
// bottom; the pixel grid may be finer than the point size (a 64-point icon from a 128-pixel image).
class Image {
public:
    Image() = default;
    // Pixels are taken as they are; a buffer of the wrong length leaves the image empty.
    Image(int pixelWidth, int pixelHeight, std::vector<uint8_t> rgba, Size pointSize);
    // A single colour filling `pixelWidth` by `pixelHeight`, one pixel per point.
    static Image filled(int pixelWidth, int pixelHeight, Color color);

    bool isEmpty() const { return pixelWidth_ == 0 || pixelHeight_ == 0; }
    int pixelWidth() const { return pixelWidth_; }
    int pixelHeight() const { return pixelHeight_; }
    Size size() const { return size_; }
    void setSize(Size size) { size_ = size; }
    const std::vector<uint8_t>& pixels() const { return pixels_; }
    // Pixels changed in place are no longer those their source named.
    std::vector<uint8_t>& mutablePixels() {
        sourceIdentity_.clear();
        return pixels_;
    }

    // Premultiplied RGBA of one pixel; zero outside the grid.
    uint32_t pixelAt(int x, int y) const;

    // What assistive technology reads for the image (e.g. a status item's symbol).
    const std::string& accessibilityDescription() const { return accessibilityDescription_; }
    void setAccessibilityDescription(std::string text) { accessibilityDescription_ = std::move(text); }

    // A template image is a shape: only its alpha counts, and the view that shows it fills that
    // shape with its tint colour (a symbol).
    bool isTemplate() const { return isTemplate_; }
    void setTemplate(bool flag) { isTemplate_ = flag; }

    // Where the pixels came from, when that names them for good: a picture file at one change of
    // its contents, a pixmap the desktop published. Two images with one identity hold the same
    // pixels, so what is made from them (a blur) can outlive the image and serve the next one.
    // Empty when the pixels have no such name. A copy keeps it; changing the pixels clears it.
    const std::string& sourceIdentity() const { return sourceIdentity_; }
    void setSourceIdentity(std::string identity) { sourceIdentity_ = std::move(identity); }

    // The named symbol the image shows ("square.grid.2x2"); empty for any other picture.
    const std::string& symbolName() const { return symbolName_; }
    void setSymbolName(std::string name) { symbolName_ = std::move(name); }

private:
    std::string sourceIdentity_;
    std::string accessibilityDescription_;
    std::string symbolName_;
    bool isTemplate_ = false;
    int pixelWidth_ = 0;
    int pixelHeight_ = 0;
    std::vector<uint8_t> pixels_;
    Size size_;
};

// Images are shared read-only between caches, tiles and layers.
using ImageRef = std::shared_ptr<const Image>;

}  // namespace platform
