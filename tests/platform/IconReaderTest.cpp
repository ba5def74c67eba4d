/*
 * Tests the icon family reader by building icns bytes in memory with helpers and by reading files
 * from fixtures and the fuzz corpus. sanitizedIcnsData returns a copy with each element kept or
 * dropped and the family length rewritten, and it returns nothing when the container itself is
 * malformed. readIcnsData and readIcnsFile return an image only when a usable element remains.
 * Picture elements in PNG or JPEG 2000 are built by hand with declared sizes, so oversized ones
 * can be checked without decoding them. The types helper walks the result to list what survived.
 */
#include <gtest/gtest.h>

#include <cairo.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/services/IconReader.h"
#include "tests/support/Environment.h"
#include "tests/support/TempDir.h"

namespace {

// An empty string from readFile is what the ASSERT_FALSE(...empty()) checks treat as a missing
// fixture.
std::string fixture(const std::string& name) {
    return vntest::readFile(vntest::sourceRoot() / "tests/platform/fixtures" / name);
}

// Writes the most significant byte first. For example, 264 becomes the bytes 0, 0, 1, 8.
std::string bigEndian(uint32_t value) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
    return out;
}

// The declared length counts the 4-byte type and the 4-byte length too, so 256 bytes of data
// declare 264.
std::string element(const std::string& type, const std::string& data) {
    return type + bigEndian(static_cast<uint32_t>(data.size() + 8)) + data;
}

// The family length likewise includes its own 8-byte header on top of every element.
std::string family(const std::vector<std::string>& elements) {
    std::string body;
    for (const auto& e : elements) body += e;
    return "icns" + bigEndian(static_cast<uint32_t>(body.size() + 8)) + body;
}

// The element types, in order, of an icon family.
std::vector<std::string> types(const std::string& bytes) {
    std::vector<std::string> out;
    // Starts past the 8-byte family header. It reads each element's big-endian length from the 4
    // bytes after its type and advances by that length. A trailing piece shorter than a header is
    // not listed. It is only called on sanitized output, whose lengths have been checked.
    for (std::size_t at = 8; at + 8 <= bytes.size();) {
        out.push_back(bytes.substr(at, 4));
        const auto length = static_cast<uint8_t>(bytes[at + 4]) << 24 | static_cast<uint8_t>(bytes[at + 5]) << 16 |
                            static_cast<uint8_t>(bytes[at + 6]) << 8 | static_cast<uint8_t>(bytes[at + 7]);
        at += static_cast<std::size_t>(length);
    }
    return out;
}

}  // namespace

TEST(IconReaderTest, ElementsWhoseLengthsDoNotFitTheirTypeNeverReachTheLibrary) {
    // A 128-pixel image whose mask holds 16 bytes instead of 16384: the library would read past it.
    const std::string crafted = fixture("ShortMask.icns");
    ASSERT_FALSE(crafted.empty());
    auto sanitized = platform::sanitizedIcnsData(crafted);
    ASSERT_TRUE(sanitized);
    EXPECT_EQ(types(*sanitized), (std::vector<std::string>{"it32"}));
    // The family length is rewritten to the sanitized size, so dropping the short mask leaves a
    // self-consistent family.
    EXPECT_EQ(sanitized->substr(4, 4), bigEndian(static_cast<uint32_t>(sanitized->size())));
    EXPECT_FALSE(platform::readIcnsData(crafted)) << "an image without its mask is not shown";
    // The same image with a mask of the right length reads.
    auto image = platform::readIcnsData(fixture("Rle128.icns"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 128);

    // 256 bytes: s8mk keeps this length and drops 257 bytes ("mask too long").
    const std::string mask16(256, '\x7f');
    struct Case {
        const char* what;
        std::string bytes;
        std::optional<std::vector<std::string>> kept;  // nothing: refused whole
    };
    // A dropped element leaves an empty list, but a family that is itself broken gives nothing at
    // all. Cut at 100 bytes, a family declaring 8 + 264 = 272 is refused. A 4-byte element length
    // is below its own header. A declared 4096 bytes exceed the 8 present. A repeated type keeps
    // only its first copy.
    const Case cases[] = {
        {"sound", family({element("s8mk", mask16), element("ICN#", std::string(256, 'x'))}),
         std::vector<std::string>{"s8mk", "ICN#"}},
        {"mask too long", family({element("s8mk", mask16 + "x")}), std::vector<std::string>{}},
        {"empty image", family({element("is32", "")}), std::vector<std::string>{}},
        {"a type twice", family({element("s8mk", mask16), element("s8mk", mask16)}), std::vector<std::string>{"s8mk"}},
        {"element past the end", family({element("s8mk", mask16)}).substr(0, 100), std::nullopt},
        {"length below its header", "icns" + bigEndian(16) + "s8mk" + bigEndian(4), std::nullopt},
        {"declared past the file", "icns" + bigEndian(4096), std::nullopt},
        {"not an icon", "PNG\r\n\x1a\n........", std::nullopt},
    };
    for (const auto& c : cases) {
        auto result = platform::sanitizedIcnsData(c.bytes);
        ASSERT_EQ(result.has_value(), c.kept.has_value()) << c.what;
        if (result) {
            EXPECT_EQ(types(*result), *c.kept) << c.what;
        }
    }
}

TEST(IconReaderTest, APipeOrDeviceInPlaceOfTheIconIsNotRead) {
    vntest::TempDir dir;
    const std::string fifo = dir.str() + "/Icon.icns";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A blocking open of a pipe nobody writes to never returns.
    EXPECT_FALSE(platform::readIcnsFile(fifo));
    // /dev/zero is a device that never runs out of bytes; it must be refused, like the pipe.
    EXPECT_FALSE(platform::readIcnsFile("/dev/zero"));
    const auto sample = dir.write("Sample.icns", fixture("Sample.icns"));
    EXPECT_TRUE(platform::readIcnsFile(sample.string()));
}

namespace {

// A PNG of `side` pixels a side, all one colour at half alpha.
std::string png(int side) {
    // Paints the whole surface with red at alpha 0.5.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgba(cr, 1, 0, 0, 0.5);
    cairo_paint(cr);
    cairo_destroy(cr);
    std::string out;
    // Cairo hands the encoder's output in pieces to the callback, which appends each piece to out
    // through the closure pointer. Returning success lets writing go on to the end.
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &out);
    cairo_surface_destroy(surface);
    return out;
}

// A PNG that only declares its size: nothing past its header is ever read when the size is refused.
std::string pngDeclaring(uint32_t width, uint32_t height) {
    // Only the signature and an IHDR chunk of declared length 13 holding the width and height,
    // with a zero in place of its checksum. The reader must judge the size from this header alone.
    return std::string("\x89PNG\r\n\x1a\n", 8) + bigEndian(13) + "IHDR" + bigEndian(width) + bigEndian(height) +
           std::string("\x08\x06\0\0\0", 5) + bigEndian(0);
}

// A JPEG 2000 codestream's start and size marker: canvas, one tile over it, `channels` components.
std::string codestream(uint32_t width, uint32_t height, uint16_t channels, uint32_t tile = 0) {
    if (tile == 0) tile = width;
    std::string out("\xFF\x4F\xFF\x51", 4);
    out += std::string("\0\x29\0\0", 4);  // Lsiz, Rsiz
    // Canvas width and height with two zero offsets, then the tile size twice with two zero tile
    // offsets. The component count follows as two bytes, then 3 bytes for each component.
    out += bigEndian(width) + bigEndian(height) + bigEndian(0) + bigEndian(0);
    out += bigEndian(tile) + bigEndian(tile) + bigEndian(0) + bigEndian(0);
    out += std::string(1, static_cast<char>(channels >> 8)) + std::string(1, static_cast<char>(channels & 0xFF));
    return out + std::string(3 * channels, '\x07');
}

std::string box(const std::string& type, const std::string& data) {
    return bigEndian(static_cast<uint32_t>(data.size() + 8)) + type + data;
}

// The 12-byte signature box, an ftyp box, a jp2h box holding a 16 × 16 ihdr, and a jp2c box
// carrying the codestream.
std::string jp2(const std::string& stream) {
    return std::string("\0\0\0\x0CjP  \r\n\x87\n", 12) + box("ftyp", "jp2 \0\0\0\0jp2 ") +
           box("jp2h", box("ihdr", bigEndian(16) + bigEndian(16) + std::string(6, '\0'))) + box("jp2c", stream);
}

std::string corpus(const std::string& name) {
    return vntest::readFile(vntest::sourceRoot() / "tests/fuzz/corpus/fuzz_icon" / name);
}

}  // namespace

TEST(IconReaderTest, PicturesDeclaringMoreThanTheirTypeHoldsAreNeverDecoded) {
    struct Case {
        const char* what;
        std::string type;
        std::string data;
        bool kept;
    };
    // The type's size acts as a ceiling: ic10 keeps 1024 and drops 1025, and ic09 keeps 512 and
    // drops 513. Zero sizes, headers cut short, 5000 components and 1024 × 1024 one-pixel tiles
    // are dropped. So is a JP2 whose inner codestream is too large.
    const Case cases[] = {
        {"PNG of its type's size", "ic10", pngDeclaring(1024, 1024), true},
        {"PNG smaller than its type", "ic09", pngDeclaring(300, 300), true},
        {"PNG one pixel wider than its type", "ic10", pngDeclaring(1025, 1024), false},
        {"PNG one pixel taller than its type", "ic08", pngDeclaring(256, 257), false},
        {"PNG of 30000 a side", "ic10", pngDeclaring(30000, 30000), false},
        {"PNG of no size", "ic10", pngDeclaring(0, 0), false},
        {"PNG cut in its header", "ic10", pngDeclaring(16, 16).substr(0, 20), false},
        {"codestream of its type's size", "ic09", codestream(512, 512, 4), true},
        {"codestream too large", "ic09", codestream(513, 512, 4), false},
        {"codestream of 5000 components", "ic08", codestream(16, 16, 5000), false},
        {"codestream cut in one-pixel tiles", "ic10", codestream(1024, 1024, 4, 1), false},
        {"JP2 whose codestream fits", "ic10", jp2(codestream(1024, 1024, 3)), true},
        {"JP2 whose codestream is 30000 a side", "ic10", jp2(codestream(30000, 30000, 3)), false},
        {"JP2 without a codestream", "ic10", jp2("").substr(0, 40), false},
        {"neither picture format", "ic10", std::string(64, 'x'), false},
    };
    for (const auto& c : cases) {
        auto result = platform::sanitizedIcnsData(family({element(c.type, c.data)}));
        ASSERT_TRUE(result) << c.what;
        // The family always survives; only the element is kept or dropped.
        EXPECT_EQ(types(*result), c.kept ? std::vector<std::string>{c.type} : std::vector<std::string>{}) << c.what;
    }
}

TEST(IconReaderTest, IconBombsGiveNoImageAndASoundSmallerElementStillShows) {
    // An ic10 PNG declaring 30000 pixels a side, and one of 4000 a side whose pixels compress to 62 KB.
    for (const char* name : {"ic10-png-30000.icns", "ic10-png-4000.icns"}) {
        const std::string bomb = corpus(name);
        ASSERT_FALSE(bomb.empty()) << name;
        auto sanitized = platform::sanitizedIcnsData(bomb);
        ASSERT_TRUE(sanitized) << name;
        EXPECT_TRUE(types(*sanitized).empty()) << name;
        EXPECT_FALSE(platform::readIcnsData(bomb)) << name;

        // Beside a sound 128-pixel image, the bomb is left out and the sound one shows.
        const std::string sound = fixture("Rle128.icns");
        // substr(8) strips each family's header, so their elements can be joined into one new
        // family.
        const std::string both = family({bomb.substr(8), sound.substr(8)});
        auto image = platform::readIcnsData(both);
        ASSERT_TRUE(image) << name;
        EXPECT_EQ(image->pixelWidth(), 128) << name;
    }
}

TEST(IconReaderTest, APNGElementDecodesOnceToPremultipliedPixels) {
    auto image = platform::readIcnsData(family({element("ic08", png(16))}));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 16);
    EXPECT_EQ(image->pixelHeight(), 16);
    EXPECT_EQ(image->size().width, platform::kIconPointSize);
    // Red at half alpha: premultiplied, the red channel is about half.
    const auto& pixels = image->pixels();
    ASSERT_GE(pixels.size(), 4u);
    // Red 1.0 at alpha 0.5 premultiplies to about 255 × 0.5 ≈ 128. The first and fourth bytes are
    // therefore near 128 and the second is 0, and a tolerance of 2 allows for rounding.
    EXPECT_NEAR(pixels[0], 128, 2);
    EXPECT_EQ(pixels[1], 0);
    EXPECT_NEAR(pixels[3], 128, 2);
}
