#include "platform/foundation/StringsFile.h"

#include "platform/base/Utf8.h"
#include "platform/foundation/FileRead.h"
#include "platform/foundation/PropertyList.h"


namespace platform::strings {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr char32_t kHighSurrogateFirst = 0xD800;
constexpr char32_t kLowSurrogateFirst = 0xDC00;
constexpr char32_t kSurrogateEnd = 0xE000;
constexpr int kMaxOctalDigits = 3;
constexpr int kMaxHexDigits = 4;

ParseResult failure(std::string message, size_t line) {
    ParseResult result;
    result.error = std::move(message);
    result.line = line;
    return result;
}

bool isHighSurrogate(char32_t unit) { return unit >= kHighSurrogateFirst && unit < kLowSurrogateFirst; }
bool isLowSurrogate(char32_t unit) { return unit >= kLowSurrogateFirst && unit < kSurrogateEnd; }
// Combines a UTF-16 pair into one code point; for example 0xD83D and 0xDE00 give 0x10000 + (0x3D
// << 10) + 0x200 = 0x1F600.
char32_t joinSurrogates(char32_t high, char32_t low) {
    return 0x10000 + ((high - kHighSurrogateFirst) << 10) + (low - kLowSurrogateFirst);
}

// UTF-16 text to UTF-8; nothing when the length is odd or a surrogate is unpaired.
std::optional<std::string> decodeUtf16(std::string_view bytes, bool bigEndian) {
    // Each UTF-16 unit takes two bytes, so a dangling byte means the text was cut short.
    if (bytes.size() % 2 != 0) return std::nullopt;
    std::u32string codePoints;
    codePoints.reserve(bytes.size() / 2);
    auto unitAt = [&](size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        // Builds one 16-bit unit from two bytes in the stated order; the bytes 0x00 0x41 give
        // 0x0041 big-endian and 0x4100 little-endian.
        return bigEndian ? static_cast<char32_t>((a << 8) | b) : static_cast<char32_t>((b << 8) | a);
    };
    for (size_t i = 0; i < bytes.size(); i += 2) {
        const char32_t unit = unitAt(i);
        if (isHighSurrogate(unit)) {
            // A high surrogate needs a whole unit after it, at bytes i + 2 and i + 3, so a high
            // one in the last unit is refused.
            if (i + 3 >= bytes.size()) return std::nullopt;
            const char32_t low = unitAt(i + 2);
            if (!isLowSurrogate(low)) return std::nullopt;
            codePoints.push_back(joinSurrogates(unit, low));
            // Skips the low half just consumed; the loop's own step then moves past it.
            i += 2;
        } else if (isLowSurrogate(unit)) {
            // A low surrogate with no high one before it has no code point, so the whole text is
            // refused.
            return std::nullopt;
        } else {
            codePoints.push_back(unit);
        }
    }
    return utf8::encode(codePoints);
}

// The text of the file as UTF-8, told by its byte-order mark.
std::optional<std::string> decodeText(std::string_view bytes, std::string& error) {
    // A little-endian byte-order mark; the mark is dropped before decoding and the error names the
    // byte order.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
        auto text = decodeUtf16(bytes.substr(2), false);
        if (!text) error = "malformed UTF-16LE text";
        return text;
    }
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE && static_cast<unsigned char>(bytes[1]) == 0xFF) {
        auto text = decodeUtf16(bytes.substr(2), true);
        if (!text) error = "malformed UTF-16BE text";
        return text;
    }
    // The UTF-8 mark is optional and dropped; what follows must still be valid UTF-8, so the
    // parser never meets a broken multi-byte sequence.
    if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom) bytes.remove_prefix(kUtf8Bom.size());
    if (!utf8::isValid(bytes)) {
        error = "malformed UTF-8 text";
        return std::nullopt;
    }
    return std::string(bytes);
}

// Characters that may form an unquoted key or value; anything else, such as a space, '=' or ';',
// ends the word.
bool isUnquotedChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
}

// Gives -1 for a non-digit so callers stop at it; peek's '\0' at the end of text also gives -1.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A recursive-descent reader over UTF-8 text. Every loop advances or stops, so no input can
// make it spin, and nothing here recurses, so no input can exhaust the stack.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    // Reads entries until the end of text, or until the closing brace when the text opened with
    // one, and returns the table only if every entry was well formed.
    ParseResult run() {
        Table table;
        if (!skipSpace()) return fail();
        bool braced = false;
        // A leading brace makes the closing brace required, and after it only space and comments
        // may follow.
        if (peek() == '{') {
            braced = true;
            ++pos_;
        }
        for (;;) {
            if (!skipSpace()) return fail();
            if (atEnd()) {
                if (braced) return fail("missing '}' at the end");
                break;
            }
            if (braced && peek() == '}') {
                ++pos_;
                if (!skipSpace()) return fail();
                if (!atEnd()) return fail("unexpected text after '}'");
                break;
            }
            std::string key;
            if (!readString(key)) return fail();
            if (!skipSpace()) return fail();
            // A key directly followed by ';' is its own value, so "OK"; maps OK to OK.
            if (peek() == ';') {
                ++pos_;
                std::string value = key;
                // insert_or_assign lets a later entry with the same key replace the earlier one.
                table.insert_or_assign(std::move(key), std::move(value));
                continue;
            }
            if (peek() != '=') return fail("expected '=' or ';' after a key");
            ++pos_;
            if (!skipSpace()) return fail();
            std::string value;
            if (!readString(value)) return fail();
            if (!skipSpace()) return fail();
            if (peek() != ';') return fail("missing ';' after a value");
            ++pos_;
            table.insert_or_assign(std::move(key), std::move(value));
        }
        ParseResult result;
        result.table = std::move(table);
        return result;
    }

private:
    bool atEnd() const { return pos_ >= text_.size(); }
    // Returns '\0' past the end, so a check for a particular character simply fails there instead
    // of reading outside the text.
    char peek() const { return atEnd() ? '\0' : text_[pos_]; }
    char peekAt(size_t offset) const { return pos_ + offset < text_.size() ? text_[pos_ + offset] : '\0'; }

    // Uses the message given here, or else the one skipSpace or readString left in error_,
    // together with the current line.
    ParseResult fail(std::string message = {}) {
        return failure(message.empty() ? error_ : std::move(message), line_);
    }

    // Counts a line on each '\n' only; a lone '\r' does not start a new line for error reports.
    void advance() {
        if (text_[pos_] == '\n') ++line_;
        ++pos_;
    }

    // Skips white space and comments; false only for an unterminated block comment.
    bool skipSpace() {
        while (!atEnd()) {
            const char c = peek();
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
                advance();
            } else if (c == '/' && peekAt(1) == '*') {
                // An unterminated block comment is reported at the line where it opened, not at
                // the end of text.
                const size_t startLine = line_;
                pos_ += 2;
                for (;;) {
                    if (atEnd()) {
                        line_ = startLine;
                        error_ = "unterminated comment";
                        return false;
                    }
                    if (peek() == '*' && peekAt(1) == '/') {
                        pos_ += 2;
                        break;
                    }
                    advance();
                }
            } else if (c == '/' && peekAt(1) == '/') {
                while (!atEnd() && peek() != '\n' && peek() != '\r') ++pos_;
            } else {
                break;
            }
        }
        return true;
    }

    bool readString(std::string& out) {
        const char c = peek();
        if (c == '"' || c == '\'') return readQuoted(out, c);
        if (isUnquotedChar(c)) {
            const size_t start = pos_;
            while (!atEnd() && isUnquotedChar(peek())) ++pos_;
            // Unquoted words are copied as they stand; escapes apply only inside quotes.
            out.assign(text_.substr(start, pos_ - start));
            return true;
        }
        error_ = atEnd() ? "unexpected end of text" : "unexpected character";
        return false;
    }

    bool readQuoted(std::string& out, char quote) {
        // Saves the opening line so an unterminated string is reported where it began.
        const size_t startLine = line_;
        ++pos_;
        // A high surrogate from a \U escape waits here for its low half.
        char32_t pendingHigh = 0;
        // A high surrogate still waiting when anything else arrives cannot be paired, so it
        // becomes the replacement character; 0 means nothing waits, and no high surrogate equals
        // 0.
        auto flushPending = [&] {
            if (pendingHigh) out += utf8::encode(utf8::kReplacement);
            pendingHigh = 0;
        };
        // Adds one UTF-16 unit from an escape: a waiting high half plus a low half give one code
        // point, a new high half waits, and a lone low half becomes the replacement character, so
        // \UD83D\UDE00 gives U+1F600.
        auto appendUnit = [&](char32_t unit) {
            if (pendingHigh && isLowSurrogate(unit)) {
                out += utf8::encode(joinSurrogates(pendingHigh, unit));
                pendingHigh = 0;
                return;
            }
            flushPending();
            if (isHighSurrogate(unit)) {
                pendingHigh = unit;
            } else if (isLowSurrogate(unit)) {
                out += utf8::encode(utf8::kReplacement);
            } else {
                out += utf8::encode(unit);
            }
        };
        for (;;) {
            if (atEnd()) {
                line_ = startLine;
                error_ = "unterminated quoted string";
                return false;
            }
            const char c = peek();
            if (c == quote) {
                ++pos_;
                flushPending();
                return true;
            }
            if (c != '\\') {
                flushPending();
                // Copies plain text up to the next quote or backslash in one go; advance keeps the
                // line count right for strings that span lines.
                const size_t start = pos_;
                while (!atEnd() && peek() != quote && peek() != '\\') advance();
                out.append(text_.substr(start, pos_ - start));
                continue;
            }
            ++pos_;
            if (atEnd()) continue;  // reported as unterminated on the next turn
            const char e = peek();
            if (e == 'U' || e == 'u') {
                ++pos_;
                char32_t unit = 0;
                int digits = 0;
                // Takes at most four hex digits, so \U00e9x gives U+00E9 followed by x.
                while (digits < kMaxHexDigits && hexValue(peek()) >= 0) {
                    unit = (unit << 4) | static_cast<char32_t>(hexValue(peek()));
                    ++pos_;
                    ++digits;
                }
                // With no hex digit after it the escape is just its letter, so \Uz gives Uz.
                if (digits == 0) {
                    flushPending();
                    out.push_back(e);
                } else {
                    appendUnit(unit);
                }
                continue;
            }
            if (e >= '0' && e <= '7') {
                char32_t value = 0;
                int digits = 0;
                // Up to three octal digits, so the value is at most 0777 (511); \101 gives 65, the
                // letter A.
                while (digits < kMaxOctalDigits && peek() >= '0' && peek() <= '7') {
                    value = (value << 3) | static_cast<char32_t>(peek() - '0');
                    ++pos_;
                    ++digits;
                }
                // Octal values go through appendUnit too, so they can complete or cut off a
                // waiting high surrogate.
                appendUnit(value);
                continue;
            }
            flushPending();
            switch (e) {
            case 'n': out.push_back('\n'); break;
            case 't': out.push_back('\t'); break;
            case 'r': out.push_back('\r'); break;
            case 'a': out.push_back('\a'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'v': out.push_back('\v'); break;
            default: {
                // Any other escaped character stands for itself, a multi-byte one included.
                const size_t start = pos_;
                // advance takes the escaped byte, counting a line if it is '\n', and the
                // continuation bytes of a multi-byte character come with it; a backslash before a
                // quote or another backslash yields that character.
                advance();
                while (!atEnd() && (static_cast<unsigned char>(peek()) & 0xC0) == 0x80) ++pos_;
                out.append(text_.substr(start, pos_ - start));
                continue;
            }
            }
            // Steps past the letter of a named escape such as n or t.
            ++pos_;
        }
    }

    std::string_view text_;
    // Byte offset into text_; it only grows.
    size_t pos_ = 0;
    // 1-based line used in error reports.
    size_t line_ = 1;
    std::string error_;
};

// True when, after an optional UTF-8 mark and ASCII white space, the first byte is '<'; empty or
// all-space input gives false and stays with the text reader.
bool looksLikeXmlPlist(std::string_view bytes) {
    if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom) bytes.remove_prefix(kUtf8Bom.size());
    size_t i = 0;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\n' || bytes[i] == '\r')) ++i;
    // Old-style text never begins with '<', so the XML reader is the only one that can take it.
    return i < bytes.size() && bytes[i] == '<';
}

}  // namespace

// The Parser only ever sees text that decodeText accepted as valid UTF-8.
ParseResult parse(std::string_view bytes) {
    std::string error;
    auto text = decodeText(bytes, error);
    if (!text) return failure(error, 0);
    return Parser(*text).run();
}

ParseResult parseTable(std::string_view bytes) {
    // Input that looks like neither a binary nor an XML property list goes to the old-style
    // reader.
    if (!PropertyList::looksBinary(bytes) && !looksLikeXmlPlist(bytes)) return parse(bytes);
    auto plist = PropertyList::fromBytes(bytes);
    if (!plist) return failure("malformed property list", 0);
    const auto* dict = plist->dictionaryValue();
    // Only a dictionary root can be a table; any other root is refused.
    if (!dict) return failure("the property list is not a dictionary", 0);
    Table table;
    for (const auto& [key, value] : *dict) {
        // Values that are not strings are left out rather than failing the table.
        if (const auto* text = value.stringValue()) table.emplace(key, *text);
    }
    ParseResult result;
    result.table = std::move(table);
    return result;
}

ParseResult readTable(const std::string& path) {
    auto bytes = readRegularFile(path, kMaxInfoFileBytes);
    if (!bytes) return failure("cannot read " + path, 0);
    return parseTable(*bytes);
}

}  // namespace platform::strings
