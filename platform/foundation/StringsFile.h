#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Localised strings tables (InfoPlist.strings, Localizable.strings).
//
// The old-style text form: UTF-8 (an optional byte-order mark), or UTF-16 little- or big-endian
// with a byte-order mark; `/* */` and `//` comments; entries `"key" = "value";` with quoted or
// unquoted words, and `"key";` meaning the key is its own value; escapes \n \t \r \" \\ \a \b \f
// \v, \Uxxxx (UTF-16 units, surrogate pairs joined) and up to three octal digits; an optional
// enclosing `{ }`. A later entry with the same key replaces an earlier one.
//
// A table may also be stored as an XML or binary property-list dictionary.
namespace strings {

using Table = std::map<std::string, std::string>;

// Either a table or, for broken input, why and where it broke. Broken input never yields a
// partial table: a caller either trusts every entry or falls back as a whole.
struct ParseResult {
    std::optional<Table> table;
    std::string error;  // empty on success
    size_t line = 0;    // 1-based line of the fault; 0 on success or when the whole file is at fault

    explicit operator bool() const { return table.has_value(); }
};

// The old-style text form only.
ParseResult parse(std::string_view bytes);

// Any form: a property-list dictionary (whose non-string values are left out) or old-style text.
ParseResult parseTable(std::string_view bytes);

// Reads a file of any form; an unreadable file is a failure with line 0.
ParseResult readTable(const std::string& path);

}  // namespace strings
}  // namespace platform
