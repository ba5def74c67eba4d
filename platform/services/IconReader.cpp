#include "platform/services/IconReader.h"

// The library's header has no C++ linkage block of its own.
extern "C" {
#include <icns.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>

#include "platform/foundation/FileRead.h"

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

constexpr std::size_t kHeaderBytes = 8;  // a four-letter type and a big-endian 32-bit length

// The tile never draws an icon larger than this, so no element may decode to more.
constexpr uint32_t kMaxIconPixels = 1024;
// A picture of four channels at most: more would multiply what a decoder allocates per pixel.
constexpr uint32_t kMaxPictureChannels = 4;
// A compressed picture cut into more tiles than this costs its decoder far more than its pixels.
constexpr uint64_t kMaxPictureTiles = 4096;

uint32_t bigEndian32(std::string_view bytes, std::size_t at) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 8) |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3]));
}

// The data length an element of a fixed-size type must have; nothing for the types whose data is
// compressed (the 32-bit images) or that the launcher never reads.
std::optional<std::size_t> fixedDataLength(uint32_t type) {
    switch (type) {
    case ICNS_16x16_8BIT_MASK: return 16 * 16;
    case ICNS_32x32_8BIT_MASK: return 32 * 32;
    case ICNS_48x48_8BIT_MASK: return 48 * 48;
    case ICNS_128X128_8BIT_MASK: return 128 * 128;
    case ICNS_16x16_1BIT_MASK: return 16 * 16 / 8 * 2;  // the image and its mask, one bit each
    case ICNS_32x32_1BIT_MASK: return 32 * 32 / 8 * 2;
    case ICNS_48x48_1BIT_MASK: return 48 * 48 / 8 * 2;
    case ICNS_16x12_1BIT_MASK: return 16 * 12 / 8 * 2;
    case ICNS_16x16_4BIT_DATA: return 16 * 16 / 2;
    case ICNS_32x32_4BIT_DATA: return 32 * 32 / 2;
    case ICNS_48x48_4BIT_DATA: return 48 * 48 / 2;
    case ICNS_16x12_4BIT_DATA: return 16 * 12 / 2;
    case ICNS_16x16_8BIT_DATA: return 16 * 16;
    case ICNS_32x32_8BIT_DATA: return 32 * 32;
    case ICNS_48x48_8BIT_DATA: return 48 * 48;
    case ICNS_16x12_8BIT_DATA: return 16 * 12;
    default: return std::nullopt;
    }
}

// The side of the images stored as compressed pictures (PNG or JPEG 2000); nothing for other types.
std::optional<uint32_t> pictureSide(uint32_t type) {
    switch (type) {
    case ICNS_256x256_32BIT_ARGB_DATA: return 256;
    case ICNS_512x512_32BIT_ARGB_DATA: return 512;
    case ICNS_1024x1024_32BIT_ARGB_DATA: return kMaxIconPixels;
    default: return std::nullopt;
    }
}

uint16_t bigEndian16(std::string_view bytes, std::size_t at) {
    return static_cast<uint16_t>((static_cast<uint8_t>(bytes[at]) << 8) | static_cast<uint8_t>(bytes[at + 1]));
}

constexpr char kPNGSignature[] = "\x89PNG\r\n\x1a\n";
constexpr std::size_t kPNGSignatureBytes = 8;
constexpr char kJP2Signature[] = "\0\0\0\x0CjP  \r\n\x87\n";
constexpr std::size_t kJP2SignatureBytes = 12;
constexpr char kCodestreamStart[] = "\xFF\x4F\xFF\x51";  // start of codestream, then its size marker
constexpr std::size_t kCodestreamStartBytes = 4;
constexpr std::size_t kSizeMarkerBytes = 42;  // through the component count

// A PNG's header holds its size: the first chunk, always IHDR, starts with width and height.
bool pngFits(std::string_view data, uint32_t side) {
    constexpr std::size_t kWidthAt = 16;
    if (data.size() < kWidthAt + 8 || data.substr(12, 4) != "IHDR") return false;
    const uint32_t width = bigEndian32(data, kWidthAt);
    const uint32_t height = bigEndian32(data, kWidthAt + 4);
    return width > 0 && height > 0 && width <= side && height <= side;
}

// A JPEG 2000 codestream's size marker holds the canvas, its tiling and the component count; the
// decoder sizes everything from those, whatever a wrapping file says.
bool codestreamFits(std::string_view data, std::size_t at, uint32_t side) {
    if (data.size() < at + kSizeMarkerBytes ||
        data.substr(at, kCodestreamStartBytes) != std::string_view(kCodestreamStart, kCodestreamStartBytes)) {
        return false;
    }
    const uint32_t width = bigEndian32(data, at + 8), height = bigEndian32(data, at + 12);
    const uint32_t left = bigEndian32(data, at + 16), top = bigEndian32(data, at + 20);
    const uint32_t tileWidth = bigEndian32(data, at + 24), tileHeight = bigEndian32(data, at + 28);
    const uint32_t tileLeft = bigEndian32(data, at + 32), tileTop = bigEndian32(data, at + 36);
    const uint16_t channels = bigEndian16(data, at + 40);
    if (width == 0 || height == 0 || width > side || height > side || left >= width || top >= height) return false;
    if (channels == 0 || channels > kMaxPictureChannels || tileWidth == 0 || tileHeight == 0) return false;
    if (tileLeft > left || tileTop > top) return false;
    const uint64_t across = (static_cast<uint64_t>(width - tileLeft) + tileWidth - 1) / tileWidth;
    const uint64_t down = (static_cast<uint64_t>(height - tileTop) + tileHeight - 1) / tileHeight;
    return across * down <= kMaxPictureTiles;
}

// A JP2 file is a list of boxes; the codestream is the one of type jp2c.
bool jp2Fits(std::string_view data, uint32_t side) {
    std::size_t at = 0;
    while (data.size() - at >= kHeaderBytes) {
        uint64_t length = bigEndian32(data, at);
        std::size_t header = kHeaderBytes;
        if (length == 1) {  // the length follows as 64 bits
            if (data.size() - at < 2 * kHeaderBytes) return false;
            length = (static_cast<uint64_t>(bigEndian32(data, at + 8)) << 32) | bigEndian32(data, at + 12);
            header = 2 * kHeaderBytes;
        } else if (length == 0) {  // the last box, to the end
            length = data.size() - at;
        }
        if (length < header || length > data.size() - at) return false;
        if (data.substr(at + 4, 4) == "jp2c") return codestreamFits(data, at + header, side);
        at += static_cast<std::size_t>(length);
    }
    return false;
}

// Whether a compressed picture declares a size its type may hold. The size is read from the
// picture's own header before anything decodes it, so a picture declaring thousands of pixels a
// side never gets its buffer.
bool pictureFits(std::string_view data, uint32_t side) {
    if (data.substr(0, kPNGSignatureBytes) == std::string_view(kPNGSignature, kPNGSignatureBytes)) return pngFits(data, side);
    if (data.substr(0, kJP2SignatureBytes) == std::string_view(kJP2Signature, kJP2SignatureBytes)) return jp2Fits(data, side);
    return codestreamFits(data, 0, side);
}

}  // namespace

// The icon library trusts the lengths inside the file: a mask shorter than its image, or an element
// running past the end, makes it read outside its buffer. So the file is rebuilt from the elements
// whose lengths are sound (each inside the file, each fixed-size one exactly as long as its type
// needs, each compressed picture declaring at most the size of its type, at most one of each type)
// before the library sees it; an element that fails is left out, and a file whose table cannot be
// walked is refused whole.
std::optional<std::string> sanitizedIcnsData(const std::string& bytes) {
    if (bytes.size() < kHeaderBytes || bytes.compare(0, 4, "icns") != 0) return std::nullopt;
    const std::size_t declared = bigEndian32(bytes, 4);
    if (declared < kHeaderBytes || declared > bytes.size()) return std::nullopt;

    std::string out(bytes, 0, kHeaderBytes);
    std::set<uint32_t> seen;
    std::size_t offset = kHeaderBytes;
    while (offset < declared) {
        if (declared - offset < kHeaderBytes) return std::nullopt;
        const uint32_t type = bigEndian32(bytes, offset);
        const std::size_t length = bigEndian32(bytes, offset + 4);
        if (length < kHeaderBytes || length > declared - offset) return std::nullopt;
        const std::size_t dataLength = length - kHeaderBytes;
        const auto needed = fixedDataLength(type);
        const auto side = pictureSide(type);
        const bool sound = (needed ? dataLength == *needed : dataLength > 0) &&
                           (!side || pictureFits(std::string_view(bytes).substr(offset + kHeaderBytes, dataLength), *side)) &&
                           seen.insert(type).second;
        if (sound) out.append(bytes, offset, length);
        offset += length;
    }
    const auto total = static_cast<uint32_t>(out.size());
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<char>((total >> (24 - 8 * i)) & 0xFF);
    return out;
}

namespace {

void silenceLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { icns_set_print_errors(0); });
}

// The one copy of the decoded pixels: straight into the image's own buffer, premultiplied there.
ImageRef toImage(const icns_image_t& raw) {
    const size_t w = raw.imageWidth;
    const size_t h = raw.imageHeight;
    const size_t needed = w * h * 4;
    if (w == 0 || h == 0 || w > kMaxIconPixels || h > kMaxIconPixels || raw.imageChannels != 4 ||
        raw.imagePixelDepth != 8 || raw.imageData == nullptr || raw.imageDataSize < needed) {
        return nullptr;
    }
    std::vector<uint8_t> rgba(raw.imageData, raw.imageData + needed);
    for (size_t i = 0; i < needed; i += 4) {
        // The library hands out straight RGBA; our images carry premultiplied pixels.
        const unsigned a = rgba[i + 3];
        for (size_t c = 0; c < 3; ++c) {
            rgba[i + c] = static_cast<uint8_t>((rgba[i + c] * a + 127) / 255);
        }
    }
    return std::make_shared<Image>(static_cast<int>(w), static_cast<int>(h), std::move(rgba),
                                   Size(kIconPointSize, kIconPointSize));
}

// The image of one element. A compressed picture carries its own alpha and is decoded from its
// element alone, once; the older images are merged with their separate masks.
ImageRef decodeElement(icns_family_t* family, icns_type_t type, icns_element_t* element) {
    icns_image_t raw{};
    const int rc = pictureSide(type) ? icns_get_image_from_element(element, &raw)
                                     : icns_get_image32_with_mask_from_family(family, type, &raw);
    ImageRef image = rc == ICNS_STATUS_OK ? toImage(raw) : nullptr;
    icns_free_image(&raw);
    return image;
}

}  // namespace

ImageRef readIcnsFile(const std::string& path) {
    // Read without blocking and only when it is a regular file: a pipe in place of a bundle's icon
    // must not hang the launcher.
    const auto bytes = readRegularFile(path, kMaxIconFileBytes);
    if (!bytes) {
        return nullptr;
    }
    return readIcnsData(*bytes);
}

ImageRef readIcnsData(const std::string& bytes) {
    silenceLibrary();
    auto sanitized = sanitizedIcnsData(bytes);
    if (!sanitized) {
        return nullptr;
    }
    icns_family_t* family = nullptr;
    const int rc = icns_import_family_data(static_cast<icns_size_t>(sanitized->size()),
                                           reinterpret_cast<icns_byte_t*>(sanitized->data()), &family);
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
        best = decodeElement(family, type, element);
        std::free(element);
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
