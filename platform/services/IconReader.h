#pragma once

#include <optional>
#include <string>

#include "platform/base/Image.h"

namespace platform {

// Reads the largest 32-bit image of an .icns file (up to 1024 pixels). Nothing when the file is
// missing, malformed or holds no 32-bit image; a damaged file never takes the process down.
// The file is read only when it is a regular file of a sane size, without blocking.
ImageRef readIcnsFile(const std::string& path);
// The same for the bytes of an .icns file.
ImageRef readIcnsData(const std::string& bytes);

// The bytes rebuilt from the elements whose lengths fit their types; nothing when the element
// table itself is broken. Exposed for tests.
std::optional<std::string> sanitizedIcnsData(const std::string& bytes);

// The icon shown for a file that has none of its own: a plain rounded tile, made once.
ImageRef genericApplicationIcon();

// Icons are presented at this size in points whatever their pixel count.
inline constexpr double kIconPointSize = 128.0;

}  // namespace platform
