#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/services/IconReader.h"
#include "tests/support/Environment.h"
#include "tests/support/TempDir.h"

namespace {

std::string fixture(const std::string& name) {
    return vntest::readFile(vntest::sourceRoot() / "tests/platform/fixtures" / name);
}

std::string bigEndian(uint32_t value) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
    return out;
}

std::string element(const std::string& type, const std::string& data) {
    return type + bigEndian(static_cast<uint32_t>(data.size() + 8)) + data;
}

std::string family(const std::vector<std::string>& elements) {
    std::string body;
    for (const auto& e : elements) body += e;
    return "icns" + bigEndian(static_cast<uint32_t>(body.size() + 8)) + body;
}

// The element types, in order, of an icon family.
std::vector<std::string> types(const std::string& bytes) {
    std::vector<std::string> out;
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
    EXPECT_EQ(sanitized->substr(4, 4), bigEndian(static_cast<uint32_t>(sanitized->size())));
    EXPECT_FALSE(platform::readIcnsData(crafted)) << "an image without its mask is not shown";
    // The same image with a mask of the right length reads.
    auto image = platform::readIcnsData(fixture("Rle128.icns"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 128);

    const std::string mask16(256, '\x7f');
    struct Case {
        const char* what;
        std::string bytes;
        std::optional<std::vector<std::string>> kept;  // nothing: refused whole
    };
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
    EXPECT_FALSE(platform::readIcnsFile("/dev/zero"));
    const auto sample = dir.write("Sample.icns", fixture("Sample.icns"));
    EXPECT_TRUE(platform::readIcnsFile(sample.string()));
}
