#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::update {

// The text for `key` in the main bundle's strings, for the update framework's alerts and errors.
// When the strings lack it, `english` stands in, with the program's display name (ProgramIdentity.h)
// in place of each "{product}". A `pattern` is filled by formatString afterwards, so the percent
// signs of the name are doubled there to stay percent signs.
std::string updateText(const char* key, std::string_view english, bool pattern = false);

// At most `limit` bytes of `text`, never cutting a character in two; a cut text ends in "…".
std::string shortenedText(std::string_view text, std::size_t limit);

// `text` without white space at either end.
std::string trimmedText(std::string_view text);

}  // namespace platform::update
