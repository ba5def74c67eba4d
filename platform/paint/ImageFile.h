#pragma once

#include <string>

#include "platform/base/Image.h"

namespace platform {

// Reads a picture file in any format gdk-pixbuf reads (PNG, JPEG, WebP, ...), turned upright as
// its orientation tag says, one point per pixel; null when the file is missing or not a picture.
// A file read again unchanged (the same file, contents and change times) gives the image decoded
// the last time; the last two pictures are kept.
ImageRef loadImageFile(const std::string& path);

}  // namespace platform
