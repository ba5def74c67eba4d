/*
 * Tests formatString, which fills %@ and positional %n$@ directives from a list of strings and
 * leaves printf directives as text, along with the UTF-8 helpers that count, cut, decode and
 * repair byte strings. In the malformed cases each bad byte becomes one replacement character, and
 * nothing is read past the end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/Format.h"
#include "platform/base/Utf8.h"

namespace utf8 = platform::utf8;

TEST(Format, DirectivesAndArgumentMismatch) {
    struct Case {
        const char* pattern;
        std::vector<std::string> args;
        const char* expected;
    };
    const Case cases[] = {
        {"Open %@", {"Mail"}, "Open Mail"},
        {"%2$@ before %1$@", {"one", "two"}, "two before one"},
        {"100%% sure", {}, "100% sure"},
        {"%@ and %@", {"only"}, "only and "},          // missing argument: empty
        {"%@", {"a", "b"}, "a"},                        // surplus argument: ignored
        {"%9$@!", {"a"}, "!"},                          // position beyond the arguments
        {"%d %s %n %x", {"a"}, "%d %s %n %x"},          // printf directives are plain text here
        {"tail %", {}, "tail %"},
        {"%0$@", {"a"}, "%0$@"},                        // positions count from 1
        {"%99999999999999999999$@", {"a"}, ""},         // absurd positions never overflow into a hit
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::formatString(c.pattern, c.args), c.expected) << c.pattern;
    }
    // format turns non-string arguments, such as the integer 3, into text before filling the
    // pattern.
    EXPECT_EQ(platform::format("%@ of %@", 3, "five"), "3 of five");
}

TEST(Utf8, MalformedInputIsReplacedNeverOverread) {
    const std::string good = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";  // a é 中 😀
    EXPECT_TRUE(utf8::isValid(good));
    // Four code points, but the last one needs two UTF-16 units, so utf16Length is 5.
    EXPECT_EQ(utf8::length(good), 4u);
    EXPECT_EQ(utf8::utf16Length(good), 5u);
    // prefix counts characters, not bytes: 2 keeps "a" plus the two bytes of the next character,
    // and dropLast removes the whole four-byte last character.
    EXPECT_EQ(utf8::prefix(good, 2), "a\xC3\xA9");
    EXPECT_EQ(utf8::dropLast(good), "a\xC3\xA9\xE4\xB8\xAD");
    EXPECT_EQ(utf8::encode(utf8::decode(good)), good);

    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"\xE4\xB8", replacement + replacement},         // truncated at the end
        {"\xC0\xAF", replacement + replacement},         // overlong slash
        {"\xED\xA0\x80", replacement + replacement + replacement},  // surrogate
        {"x\xFFy", "x" + replacement + "y"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(utf8::isValid(c.input));
        EXPECT_EQ(utf8::sanitized(c.input), c.expected);
    }
}
