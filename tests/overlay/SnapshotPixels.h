#pragma once

#include <cairo.h>

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace vntest {

struct Rgb {
    int r, g, b;
    int brightness() const { return (r + g + b) / 3; }
};

// A pixel of a painted window by the toolkit's coordinates: y upwards from the window's bottom.
inline Rgb pixelAt(cairo_surface_t* surface, double x, double y) {
    const int height = cairo_image_surface_get_height(surface);
    const int column = static_cast<int>(x);
    const int row = height - 1 - static_cast<int>(std::floor(y));
    const auto* line = cairo_image_surface_get_data(surface) + static_cast<std::ptrdiff_t>(row) * cairo_image_surface_get_stride(surface);
    const uint32_t p = reinterpret_cast<const uint32_t*>(line)[column];
    return {int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)};
}

}  // namespace vntest
