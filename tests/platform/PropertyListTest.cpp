/*
 * Checks PropertyList reading and writing. Every value kind round-trips through XML and binary,
 * and booleans, integers and strings stay distinct. Hand-written XML and binary input are read
 * correctly. Broken, self-referencing, exploding, too deep or oversized input gives no value
 * rather than a partial one. binaryPlist builds binary input byte by byte, so the reader can be
 * fed forms the writer never produces.
 */
#include "platform/foundation/FileRead.h"
#include "platform/foundation/PropertyList.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using platform::PropertyList;

namespace {

// One value of each kind: 2^40 needs more than 32 bits, the string mixes accented and CJK text,
// the data holds 0x00 and 0xFF bytes, and the date is 86400 seconds after the reference date.
PropertyList sampleTree() {
    PropertyList::Dictionary dict;
    dict["flag"] = true;
    dict["zero"] = 0;
    dict["negative"] = -42;
    dict["big"] = int64_t{1} << 40;
    dict["ratio"] = 0.25;
    dict["name"] = "Café 计算器";
    dict["empty"] = "";
    dict["blob"] = PropertyList::Data{0x00, 0xFF, 0x10};
    dict["when"] = PropertyList::Date{86400};
    dict["list"] = PropertyList::Array{PropertyList(false), PropertyList(1), PropertyList("x")};
    dict["nested"] = PropertyList::Dictionary{{"inner", PropertyList::Array{}}};
    return PropertyList(std::move(dict));
}

// A binary property list from hand-written objects, with one-byte offsets and references.
std::string binaryPlist(const std::vector<std::string>& objects) {
    std::string bytes = "bplist00";
    std::string offsets;
    for (const auto& object : objects) {
        // Each offset is a single byte, so every object must start below byte 256; the first
        // starts at 8, right after the header.
        offsets.push_back(static_cast<char>(bytes.size()));
        bytes += object;
    }
    const uint64_t tableOffset = bytes.size();
    bytes += offsets;
    // The trailer starts with six unused bytes, then the offset size and the reference size, both
    // 1.
    bytes += std::string(6, '\0') + std::string("\x01\x01", 2);
    // Next come the object count, the top object's index (0, so objects[0] is the root) and the
    // offset table's position, each written as 8 big-endian bytes.
    for (uint64_t field : {uint64_t{objects.size()}, uint64_t{0}, tableOffset}) {
        for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((field >> shift) & 0xFF));
    }
    return bytes;
}

}  // namespace

TEST(PropertyListTest, RoundTripsEveryKindThroughBothForms) {
    const PropertyList tree = sampleTree();
    for (auto format : {PropertyList::Format::XML, PropertyList::Format::Binary}) {
        SCOPED_TRACE(format == PropertyList::Format::XML ? "xml" : "binary");
        const std::string bytes = tree.toBytes(format);
        ASSERT_FALSE(bytes.empty());
        // looksBinary tells the two forms apart from the bytes alone, and fromBytes reads either
        // form without being told which.
        EXPECT_EQ(PropertyList::looksBinary(bytes), format == PropertyList::Format::Binary);
        auto back = PropertyList::fromBytes(bytes);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, tree);
    }
}

TEST(PropertyListTest, BooleanIsNeitherIntegerNorString) {
    auto read = PropertyList::fromBytes(PropertyList(PropertyList::Dictionary{{"b", true}, {"i", 1}}).toXML());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->find("b")->type(), PropertyList::Type::Boolean);
    EXPECT_FALSE(read->find("b")->integerValue());
    EXPECT_EQ(read->find("i")->type(), PropertyList::Type::Integer);
    EXPECT_FALSE(read->find("i")->boolValue());
    EXPECT_FALSE(read->stringForKey("b"));
    // A string literal must become a string, not a boolean.
    EXPECT_EQ(PropertyList("yes").type(), PropertyList::Type::String);
}

TEST(PropertyListTest, ReadsHandWrittenXml) {
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleIdentifier</key>
	<string>com.example.calc</string>
	<key>CFBundleName</key>
	<string>Calc &amp; Co</string>
	<key>LSRequiresNativeExecution</key>
	<true/>
	<key>Count</key>
	<integer>-7</integer>
</dict>
</plist>
)";
    auto read = PropertyList::fromBytes(xml);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->stringForKey("CFBundleIdentifier"), "com.example.calc");
    // The &amp; entity is decoded to &.
    EXPECT_EQ(read->stringForKey("CFBundleName"), "Calc & Co");
    EXPECT_EQ(read->find("LSRequiresNativeExecution")->boolValue(), true);
    EXPECT_EQ(read->find("Count")->integerValue(), -7);
    EXPECT_FALSE(read->stringForKey("Missing"));
}

TEST(PropertyListTest, BrokenInputGivesNothing) {
    // Cut to 40 bytes, so the trailer that ends a binary list is missing.
    const std::string truncatedBinary = sampleTree().toBinary().substr(0, 40);
    const std::vector<std::string> cases = {
        "",
        "not a plist at all",
        "<plist><dict><key>a</key>",
        "<plist><dict><key>a</key><string>b</string></plist>",
        "bplist00",
        truncatedBinary,
        std::string("bplist00\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 40),
        // A NUL inside XML text used to abort the process inside the library.
        std::string("<plist><dict><key>k</key><string>a\0b</string></dict></plist>", 60),
    };
    for (const auto& bytes : cases) {
        SCOPED_TRACE(bytes.substr(0, 30));
        EXPECT_FALSE(PropertyList::fromBytes(bytes));
    }
}

TEST(PropertyListTest, HandWrittenBinaryForms) {
    using Dictionary = PropertyList::Dictionary;
    // A NUL inside a string, in a key and a value, once made the library abort the process.
    auto nul = PropertyList::fromBytes(binaryPlist({"\xD1\x01\x02", std::string("\x53" "k\0y", 4), std::string("\x53" "a\0b", 4)}));
    ASSERT_TRUE(nul);
    // The explicit lengths keep the embedded NUL, so the key and value must come back whole rather
    // than cut at it.
    EXPECT_EQ(nul->stringForKey(std::string("k\0y", 3)), std::string("a\0b", 3));
    // UTF-16 with a surrogate pair and a lone surrogate; 16-byte integer; shared objects.
    auto utf16 = PropertyList::fromBytes(binaryPlist({"\xD2\x01\x02\x03\x03", std::string("\x64\x8B\xA1\xD8\x3D\xDE\x00\xD8\x00", 9),
                                                      "\x51s", std::string("\x14\0\0\0\0\0\0\0\0\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFE", 17)}));
    ASSERT_TRUE(utf16);
    // Both keys refer to one shared integer object, so each maps to -2.
    EXPECT_EQ(*utf16, PropertyList(Dictionary{{"计\xF0\x9F\x98\x80\xEF\xBF\xBD", -2}, {"s", -2}}));
    // Refused: a container that holds itself, a key that is not a string, an offset past the
    // objects, a count past the end, a null.
    const std::vector<std::string> broken = {
        binaryPlist({"\xA1\x00"}),
        binaryPlist({"\xD1\x01\x01", "\x10\x05"}),
        binaryPlist({"\xA1\x01", "\x5Fzz"}),
        binaryPlist({"\x4F\x10\x7F"}),
        binaryPlist({"\x00"}),
    };
    for (const auto& bytes : broken) EXPECT_FALSE(PropertyList::fromBytes(bytes));
}

TEST(PropertyListTest, SharedObjectsCannotExplode) {
    // Forty arrays, each holding the next one twice: 2^40 values if expanded.
    std::vector<std::string> objects;
    // Array i holds two references to object i + 1; at 3 bytes each, the last array starts at 8 +
    // 39 * 3 = 125 and the leaf at 128, within one-byte offsets.
    for (int i = 0; i < 40; ++i) objects.push_back(std::string("\xA2") + static_cast<char>(i + 1) + static_cast<char>(i + 1));
    objects.push_back("\x09");
    // The reader must refuse this rather than expand it into 2^40 leaves.
    EXPECT_FALSE(PropertyList::fromBytes(binaryPlist(objects)));
}

TEST(PropertyListTest, MalformedUtf8InStringsIsReplaced) {
    auto read = PropertyList::fromBytes("<plist><dict><key>k\xFF</key><string>a\xC3</string></dict></plist>");
    ASSERT_TRUE(read);
    // Each invalid sequence, in the key and the value alike, becomes the replacement character,
    // whose UTF-8 form is the three bytes shown.
    EXPECT_EQ(read->stringForKey("k\xEF\xBF\xBD"), "a\xEF\xBF\xBD");
}

TEST(PropertyListTest, RefusesTreesNestedBeyondReason) {
    // Builds depth opening <array> tags, each followed by filler; closed adds the matching closing
    // tags, and without them the input is also cut short.
    auto nested = [](int depth, bool closed, const std::string& filler = {}) {
        std::string xml = "<plist>";
        for (int i = 0; i < depth; ++i) xml += "<array>" + filler;
        if (closed) {
            for (int i = 0; i < depth; ++i) xml += "</array>";
        }
        return xml + "</plist>";
    };
    EXPECT_FALSE(PropertyList::fromBytes(nested(2000, true)));
    // The deepest tree taken: the root and 256 levels below it.
    EXPECT_TRUE(PropertyList::fromBytes(nested(257, true)));
    // One level past the limit is refused.
    EXPECT_FALSE(PropertyList::fromBytes(nested(258, true)));
    // Empty elements and commented-out tags do not nest.
    EXPECT_TRUE(PropertyList::fromBytes(nested(200, true, "<array/><dict/><!-- <array><array> -->")));
    // A few megabytes of opening tags once overflowed the stack while the library freed its tree.
    EXPECT_FALSE(PropertyList::fromBytes(nested(1'000'000, true)));
    EXPECT_FALSE(PropertyList::fromBytes(nested(1'000'000, false)));
}

TEST(PropertyListTest, DateFractionRoundingUpCarriesIntoTheSecond) {
    const PropertyList date(PropertyList::Date{5.9999999});
    // Both forms must carry the rounding into the whole seconds, so 5.9999999 reads back within
    // 1e-6 of 6.
    for (const std::string& bytes : {date.toBinary(), date.toXML()}) {
        auto back = PropertyList::fromBytes(bytes);
        ASSERT_TRUE(back && back->dateValue());
        EXPECT_NEAR(back->dateValue()->secondsSinceReferenceDate, 6.0, 1e-6);
    }
}

TEST(PropertyListTest, FileReading) {
    vntest::TempDir dir;
    const auto good = dir.write("Info.plist", sampleTree().toBinary());
    // kMaxInfoFileBytes caps how much is read, and the sample file is below it.
    auto read = PropertyList::fromFile(good.string(), platform::kMaxInfoFileBytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, sampleTree());
    EXPECT_FALSE(PropertyList::fromFile((dir.path() / "missing.plist").string(), platform::kMaxInfoFileBytes));
    EXPECT_FALSE(PropertyList::fromFile(dir.mkdir("folder.plist").string(), platform::kMaxInfoFileBytes));
    // A limit one byte below the file's size already refuses the file.
    EXPECT_FALSE(PropertyList::fromFile(good.string(), sampleTree().toBinary().size() - 1)) << "over the limit";
}
