/*
 * Builds the text the updater shows. updateText looks a key up in the main bundle's strings and
 * falls back to an English text with the program's display name put in place of each "{product}".
 * shortenedText cuts text by bytes without splitting a UTF-8 character, and trimmedText strips
 * white space at both ends.
 */
#include "platform/update/UpdateText.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/ProgramIdentity.h"

namespace platform::update {

namespace {

constexpr std::string_view kProductToken = "{product}";

}  // namespace

std::string updateText(const char* key, std::string_view english, bool pattern) {
    std::string product;
    for (const char ch : ProgramIdentity::current().displayName) {
        product += ch;
        // The name is doubled only for patterns, so a name like "A%B" becomes "A%%B" and later
        // formatting prints it as "A%B".
        if (pattern && ch == '%') product += '%';
    }
    std::string fallback;
    std::size_t start = 0;
    // Each token found copies the text before it and then the name, and the search resumes after
    // the token. For example, "Quit {product} now" with the name "X" gives "Quit X now".
    for (std::size_t at = english.find(kProductToken); at != std::string_view::npos;
         at = english.find(kProductToken, start)) {
        fallback.append(english.substr(start, at - start));
        fallback += product;
        start = at + kProductToken.size();
    }
    fallback.append(english.substr(start));
    return Bundle::main().localizedString(key, fallback);
}

}  // namespace platform::update

namespace platform::update {

std::string shortenedText(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    // Byte `limit` is the first byte dropped. Stepping back over UTF-8 continuation bytes
    // (10xxxxxx) moves the cut to just before a character's lead byte, and "…" follows the kept
    // bytes.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end)) + "…";
}

std::string trimmedText(std::string_view text) {
    const char* space = " \t\r\n\f\v";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    // `find_last_not_of` cannot fail here, because `first` already found a non-space byte. The
    // length covers `first` through the last such byte, inclusive.
    return std::string(text.substr(first, text.find_last_not_of(space) - first + 1));
}

}  // namespace platform::update
