#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Text is held as UTF-8 throughout. Outside text (file names, Info.plist values, socket messages) may
// be malformed; these helpers never read past the end and treat each bad byte as one U+FFFD.
namespace utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

bool isValid(std::string_view text);
// The same text with every malformed sequence replaced by U+FFFD.
std::string sanitized(std::string_view text);

std::u32string decode(std::string_view text);
std::string encode(std::u32string_view codePoints);
std::string encode(char32_t codePoint);

// Counts and cuts by code point, so a cut never splits a character's bytes.
size_t length(std::string_view text);
std::string prefix(std::string_view text, size_t codePoints);
std::string dropLast(std::string_view text);

// Length in UTF-16 units: text fields, selections and ranges count in them.
size_t utf16Length(std::string_view text);

}  // namespace utf8
}  // namespace platform
