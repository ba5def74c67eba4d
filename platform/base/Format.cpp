/*
 * Scans the pattern once, copying plain characters and expanding the three directives. A
 * sequential counter serves "%@", while the positional forms read their own index and leave that
 * counter untouched.
 */
#include "platform/base/Format.h"

#include <cctype>

namespace platform {

std::string formatString(std::string_view pattern, const std::vector<std::string>& arguments) {
    std::string out;
    out.reserve(pattern.size());
    size_t nextArgument = 0;
    auto argument = [&](size_t index) -> const std::string* {
        return index < arguments.size() ? &arguments[index] : nullptr;
    };
    size_t i = 0;
    while (i < pattern.size()) {
        const char ch = pattern[i];
        // A lone '%' at the very end has no directive after it and is copied as plain text.
        if (ch != '%' || i + 1 >= pattern.size()) {
            out.push_back(ch);
            ++i;
            continue;
        }
        const char directive = pattern[i + 1];
        if (directive == '%') {
            out.push_back('%');
            i += 2;
            continue;
        }
        if (directive == '@') {
            if (const std::string* a = argument(nextArgument)) {
                out += *a;
            }
            // The counter advances even past the end of the list, so every later "%@" stays empty
            // rather than reusing an argument.
            ++nextArgument;
            i += 2;
            continue;
        }
        // Positional form: digits, '$', '@'.
        size_t j = i + 1;
        size_t position = 0;
        bool overflow = false;
        while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j]))) {
            position = position * 10 + static_cast<size_t>(pattern[j] - '0');
            // The flag sticks once the position passes the argument count plus 1000, so a very
            // long digit run that wraps size_t never lands on a real argument.
            overflow = overflow || position > arguments.size() + 1000;
            ++j;
        }
        // This needs at least one digit, then "$@", and a position of at least 1. For "%0$@" or
        // "%2$d" only the '%' is copied here, and the rest follows as plain text.
        if (j > i + 1 && j + 1 < pattern.size() && pattern[j] == '$' && pattern[j + 1] == '@' && position > 0) {
            if (const std::string* a = overflow ? nullptr : argument(position - 1)) {
                out += *a;
            }
            i = j + 2;
            continue;
        }
        out.push_back(ch);
        ++i;
    }
    return out;
}

}  // namespace platform
