#include "platform/services/IconReader.h"

// The library's header has no C++ linkage block of its own.
extern "C" {
#include <icns.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform {

namespace {

constexpr int kGenericIconPixels = 128;
constexpr double kGenericCornerRatio = 0.2;
constexpr Color kGenericFill = Color::white(0.78);
constexpr uint8_t kOpaque = 255;

// Largest first, so the first one present is the one we want.
constexpr icns_type_t kImageTypes[] = {
    ICNS_1024x1024_32BIT_ARGB_DATA, ICNS_512x512_32BIT_ARGB_DATA, ICNS_256x256_32BIT_ARGB_DATA,
    ICNS_128X128_32BIT_DATA,        ICNS_48x48_32BIT_DATA,        ICNS_32x32_32BIT_DATA,
    ICNS_16x16_32BIT_DATA,
};

void silenceLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { icns_set_print_errors(0); });
}

ImageRef toImage(const icns_image_t& raw) {
    const size_t w = raw.imageWidth;
    const size_t h = raw.imageHeight;
    const size_t needed = w * h * 4;
    if (w == 0 || h == 0 || raw.imageChannels != 4 || raw.imagePixelDepth != 8 || raw.imageData == nullptr ||
        raw.imageDataSize < needed) {
        return nullptr;
    }
    std::vector<uint8_t> rgba(needed);
    for (size_t i = 0; i < needed; i += 4) {
        // The library hands out straight RGBA; our images carry premultiplied pixels.
        const unsigned a = raw.imageData[i + 3];
        for (size_t c = 0; c < 3; ++c) {
            rgba[i + c] = static_cast<uint8_t>((raw.imageData[i + c] * a + 127) / 255);
        }
        rgba[i + 3] = static_cast<uint8_t>(a);
    }
    return std::make_shared<Image>(static_cast<int>(w), static_cast<int>(h), std::move(rgba),
                                   Size(kIconPointSize, kIconPointSize));
}

}  // namespace

ImageRef readIcnsFile(const std::string& path) {
    silenceLibrary();
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        return nullptr;
    }
    icns_family_t* family = nullptr;
    const int rc = icns_read_family_from_file(file, &family);
    std::fclose(file);
    if (rc != ICNS_STATUS_OK || family == nullptr) {
        std::free(family);
        return nullptr;
    }
    ImageRef best;
    for (icns_type_t type : kImageTypes) {
        icns_element_t* element = nullptr;
        if (icns_get_element_from_family(family, type, &element) != ICNS_STATUS_OK || element == nullptr) {
            continue;
        }
        std::free(element);
        icns_image_t raw{};
        if (icns_get_image32_with_mask_from_family(family, type, &raw) == ICNS_STATUS_OK) {
            best = toImage(raw);
        }
        icns_free_image(&raw);
        if (best) {
            break;
        }
    }
    std::free(family);
    return best;
}

ImageRef genericApplicationIcon() {
    static const ImageRef icon = [] {
        const int n = kGenericIconPixels;
        const double r = n * kGenericCornerRatio;
        std::vector<uint8_t> rgba(static_cast<size_t>(n) * n * 4, 0);
        const auto level = static_cast<uint8_t>(std::lround(kGenericFill.red * 255));
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                // Distance from the nearest corner centre decides whether a pixel lies in the rounding.
                const double cx = std::clamp(x + 0.5, r, n - r);
                const double cy = std::clamp(y + 0.5, r, n - r);
                if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) > r) {
                    continue;
                }
                uint8_t* p = &rgba[(static_cast<size_t>(y) * n + x) * 4];
                p[0] = p[1] = p[2] = level;
                p[3] = kOpaque;
            }
        }
        return std::make_shared<const Image>(n, n, std::move(rgba), Size(kIconPointSize, kIconPointSize));
    }();
    return icon;
}

}  // namespace platform
