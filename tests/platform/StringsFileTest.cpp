/*
 * Tests the strings-file reader. parse() takes old-style text in UTF-8, or in UTF-16 of either
 * byte order after a byte order mark; parseTable() also accepts XML and binary property lists;
 * readTable() loads from a path. A result tests true on success and then holds a table. On failure
 * it carries an error message and a line number, which is 0 when decoding fails rather than
 * syntax.
 */
#include "platform/foundation/StringsFile.h"

#include "platform/foundation/PropertyList.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace strings = platform::strings;

namespace {

// Writes the byte order mark for the chosen order, then each UTF-16 unit high byte first for big
// endian; a character outside the BMP must already be a surrogate pair in text.
std::string utf16(std::u16string_view text, bool bigEndian) {
    std::string bytes = bigEndian ? std::string("\xFE\xFF") : std::string("\xFF\xFE");
    for (char16_t unit : text) {
        const char hi = static_cast<char>(unit >> 8);
        const char lo = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return bytes;
}

}  // namespace

TEST(StringsFileTest, ParsesTheOldStyleForms) {
    struct Case {
        const char* label;
        std::string text;
        strings::Table expected;
    };
    // The edges shown: an unquoted value stops at the semicolon, a lone key maps to itself, an
    // unknown escape such as \q keeps its letter, and octal takes up to three digits, so \0619
    // gives '1' followed by 9.
    const std::vector<Case> cases = {
        {"empty", "", {}},
        {"comments only", "/* header */\n// line\n", {}},
        {"quoted", R"("CFBundleName" = "Calculator";)", {{"CFBundleName", "Calculator"}}},
        {"unquoted", "CFBundleName = Calc.app-1_$+/:;", {{"CFBundleName", "Calc.app-1_$+/:"}}},
        {"key only", R"("Same";)", {{"Same", "Same"}}},
        {"single quotes", "'a' = 'b \"c\"';", {{"a", "b \"c\""}}},
        {"comments between", "/* c */ \"a\" /* d */ = // e\n \"b\" ; // f", {{"a", "b"}}},
        {"escapes", R"("k" = "a\nb\tc\"d\\e\r\a\b\f\v\q";)", {{"k", "a\nb\tc\"d\\e\r\a\b\f\vq"}}},
        {"unicode escape", R"("k" = "\U8BA1\u7b97 \U00e9";)", {{"k", "计算 é"}}},
        {"surrogate pair", R"("k" = "\UD83D\UDE00";)", {{"k", "\xF0\x9F\x98\x80"}}},
        {"lone surrogate", R"("k" = "\UD83Dx";)", {{"k", "\xEF\xBF\xBDx"}}},
        {"octal", R"("k" = "\101\60\0619";)", {{"k", "A019"}}},
        {"raw utf8 and newline", "\"名\" = \"计算器\nline\";", {{"名", "计算器\nline"}}},
        {"utf8 bom", "\xEF\xBB\xBF\"a\" = \"b\";", {{"a", "b"}}},
        {"later entry wins", "a = 1; a = 2;", {{"a", "2"}}},
        {"braced", "{ a = 1; \"b\" = \"2\"; }", {{"a", "1"}, {"b", "2"}}},
        {"crlf", "a = 1;\r\nb = 2;\r\n", {{"a", "1"}, {"b", "2"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto result = strings::parse(c.text);
        ASSERT_TRUE(result) << result.error << " at line " << result.line;
        EXPECT_EQ(*result.table, c.expected);
        EXPECT_TRUE(result.error.empty());
    }
}

TEST(StringsFileTest, ReadsUtf16WithEitherByteOrder) {
    // The emoji is stored by u"" as a surrogate pair, which the parser must join into a single
    // UTF-8 sequence.
    const std::u16string text = u"/* 中文 */\n\"CFBundleDisplayName\" = \"计算器\";\n\"Emoji\" = \"\U0001F600\";";
    for (bool bigEndian : {false, true}) {
        auto result = strings::parse(utf16(text, bigEndian));
        ASSERT_TRUE(result) << result.error;
        EXPECT_EQ(result.table->at("CFBundleDisplayName"), "计算器");
        EXPECT_EQ(result.table->at("Emoji"), "\xF0\x9F\x98\x80");
    }
}

TEST(StringsFileTest, BrokenInputFailsWholeWithItsLine) {
    struct Case {
        const char* label;
        std::string bytes;
        size_t line;
    };
    // Syntax errors report the line where parsing stopped; "odd utf16" needs the explicit length 5
    // to keep its embedded zero, leaving three bytes after the mark, which cannot form whole
    // units.
    const std::vector<Case> cases = {
        {"missing semicolon", "a = 1;\nb = 2", 2},
        {"missing value", "a = ;", 1},
        {"missing equals", "a b;", 1},
        {"unterminated string", "a = 1;\n\n\"b = 2;", 3},
        {"unterminated comment", "a = 1;\n/* open", 2},
        {"stray character", "a = 1;\n@", 2},
        {"unclosed brace", "{ a = 1;", 1},
        {"text after brace", "{ a = 1; } b", 1},
        {"trailing backslash", "\"a\\", 1},
        {"bad utf8", "a = \"\xC3\";", 0},
        {"odd utf16", std::string("\xFF\xFE" "a\0=", 5), 0},
        {"unpaired utf16 surrogate", utf16(u"a = \"\xD800\";", false), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto result = strings::parse(c.bytes);
        EXPECT_FALSE(result);
        EXPECT_FALSE(result.error.empty());
        EXPECT_EQ(result.line, c.line);
    }
}

TEST(StringsFileTest, TablesInPropertyListForm) {
    platform::PropertyList::Dictionary dict{{"CFBundleName", "Calc"}, {"Count", 3}};
    const platform::PropertyList plist(dict);
    // The XML and binary encodings of the same dictionary must give the same table.
    for (const std::string& bytes : {plist.toXML(), plist.toBinary()}) {
        auto result = strings::parseTable(bytes);
        ASSERT_TRUE(result) << result.error;
        // Only strings belong in a strings table.
        EXPECT_EQ(*result.table, (strings::Table{{"CFBundleName", "Calc"}}));
    }
    // A property list whose root is an array, and a truncated XML list, are rejected, while plain
    // old-style text still passes parseTable.
    EXPECT_FALSE(strings::parseTable(platform::PropertyList(platform::PropertyList::Array{}).toXML()));
    EXPECT_FALSE(strings::parseTable("<plist><dict><key>a</key>"));
    EXPECT_TRUE(strings::parseTable("a = b;"));
}

TEST(StringsFileTest, ReadTableFromFile) {
    vntest::TempDir dir;
    const auto path = dir.write("en.lproj/InfoPlist.strings", "\"CFBundleName\" = \"Calc\";");
    auto result = strings::readTable(path.string());
    ASSERT_TRUE(result);
    EXPECT_EQ(result.table->at("CFBundleName"), "Calc");
    // Both a missing file and a directory with a .strings name fail.
    EXPECT_FALSE(strings::readTable((dir.path() / "none.strings").string()));
    EXPECT_FALSE(strings::readTable(dir.mkdir("x.strings").string()));
}
