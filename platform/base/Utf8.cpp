/*
 * Every routine here walks text through next, so validating, decoding, counting and cutting all
 * split a text the same way: a valid sequence is one code point, and each byte of a bad one is one
 * U+FFFD.
 */
#include "platform/base/Utf8.h"

namespace platform::utf8 {

namespace {

// Decodes one code point at `i`, advancing `i`; a malformed sequence consumes one byte.
char32_t next(std::string_view s, size_t& i, bool& ok) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    ok = true;
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    size_t extra = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if ((b0 & 0xE0) == 0xC0) {
        // For 0xC3 0xA9 the lead keeps 0x03, and the loop below gives (0x03 << 6) | 0x29 = 0xE9.
        extra = 1, cp = b0 & 0x1F, minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2, cp = b0 & 0x0F, minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3, cp = b0 & 0x07, minimum = 0x10000;
    } else {
        // Stray continuation bytes and leads of 0xF8 and above land here.
        ok = false;
        ++i;
        return kReplacement;
    }
    // The lead and all its extra bytes must lie inside s: for a trailing 0xE2 0x82, 0 + 2 >= 2, so
    // 0xE2 becomes U+FFFD and the next call does the same for 0x82.
    if (i + extra >= s.size()) {
        ok = false;
        ++i;
        return kReplacement;
    }
    for (size_t k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        // Only the lead byte is consumed, so the byte that broke the sequence is decoded afresh on
        // the next call.
        if ((b & 0xC0) != 0x80) {
            ok = false;
            ++i;
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects overlong forms (0xC0 0x80 gives 0, below 0x80), values past U+10FFFF and surrogates.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ok = false;
        ++i;
        return kReplacement;
    }
    i += extra + 1;
    return cp;
}

}  // namespace

bool isValid(std::string_view text) {
    size_t i = 0;
    bool ok = true;
    while (i < text.size()) {
        next(text, i, ok);
        if (!ok) {
            return false;
        }
    }
    return true;
}

std::string sanitized(std::string_view text) {
    return encode(decode(text));
}

std::u32string decode(std::string_view text) {
    std::u32string out;
    // A code point takes at least one byte, so the text's size bounds the count.
    out.reserve(text.size());
    size_t i = 0;
    bool ok = true;
    while (i < text.size()) {
        out.push_back(next(text, i, ok));
    }
    return out;
}

std::string encode(char32_t cp) {
    // Encoding never yields surrogates or values past U+10FFFF; U+20AC comes out as 0xE2 0x82
    // 0xAC.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        cp = kReplacement;
    }
    std::string out;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    return out;
}

std::string encode(std::u32string_view codePoints) {
    std::string out;
    out.reserve(codePoints.size());
    for (char32_t cp : codePoints) {
        out += encode(cp);
    }
    return out;
}

size_t length(std::string_view text) {
    size_t i = 0;
    size_t n = 0;
    bool ok = true;
    while (i < text.size()) {
        next(text, i, ok);
        ++n;
    }
    return n;
}

std::string prefix(std::string_view text, size_t codePoints) {
    size_t i = 0;
    bool ok = true;
    for (size_t n = 0; n < codePoints && i < text.size(); ++n) {
        next(text, i, ok);
    }
    // Re-encoding turns any bad byte inside the cut into a 3-byte U+FFFD.
    return sanitized(text.substr(0, i));
}

std::string dropLast(std::string_view text) {
    const size_t n = length(text);
    // Counts first, then cuts one code point short, so the last character goes whole.
    return n == 0 ? std::string() : prefix(text, n - 1);
}

size_t utf16Length(std::string_view text) {
    size_t units = 0;
    for (char32_t cp : decode(text)) {
        // Code points from U+10000 take a surrogate pair: U+1F600 counts 2.
        units += cp >= 0x10000 ? 2 : 1;
    }
    return units;
}

}  // namespace platform::utf8
