/*
 * Orders two version strings and returns -1, 0 or 1. Each string is trimmed, and its leading
 * dotted numbers are compared as integers of any length, with missing ones counted as zero. What
 * follows the numbers goes to compareRests, which recurses into later numbers when both rests
 * share the same non-digit text before them.
 */
#include "platform/update/Version.h"

#include <cctype>
#include <vector>

namespace platform::update {

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// Compares two runs of digits as integers of any length.
int compareDigits(std::string_view a, std::string_view b) {
    while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
    while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
    // With leading zeros removed, a longer run is the larger number, so "10" beats "9" without
    // parsing. Runs of equal length compare as text, which matches numeric order for digits. A run
    // of only zeros keeps one "0".
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Splits the leading dotted numbers off `text`; what follows them is left in `rest`.
std::vector<std::string_view> leadingNumbers(std::string_view text, std::string_view& rest) {
    std::vector<std::string_view> numbers;
    size_t i = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        const size_t start = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
        numbers.push_back(text.substr(start, i - start));
        // A dot continues the run only when a digit follows it.
        if (i + 1 < text.size() && text[i] == '.' && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
            ++i;
        } else {
            break;
        }
    }
    rest = text.substr(i);
    return numbers;
}

int compareRests(std::string_view a, std::string_view b, int depth);

int compareParts(std::string_view a, std::string_view b, int depth) {
    std::string_view restA;
    std::string_view restB;
    const auto numbersA = leadingNumbers(a, restA);
    const auto numbersB = leadingNumbers(b, restB);
    const size_t count = std::max(numbersA.size(), numbersB.size());
    for (size_t i = 0; i < count; ++i) {
        // Missing numbers count as zero, so "1.2" equals "1.2.0" and is below "1.2.1".
        const std::string_view x = i < numbersA.size() ? numbersA[i] : std::string_view("0");
        const std::string_view y = i < numbersB.size() ? numbersB[i] : std::string_view("0");
        if (const int c = compareDigits(x, y)) return c;
    }
    return compareRests(restA, restB, depth);
}

int compareRests(std::string_view a, std::string_view b, int depth) {
    if (a == b) return 0;
    // An empty rest is the larger one, so a plain release "2.0" sorts above "2.0b1".
    if (a.empty()) return 1;
    if (b.empty()) return -1;
    // The text before the first digit of each rest ("b", "-rc") must agree for its numbers to count.
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i] && !std::isdigit(static_cast<unsigned char>(a[i]))) ++i;
    const bool digitsFollow = i < a.size() && i < b.size() && std::isdigit(static_cast<unsigned char>(a[i])) &&
                              std::isdigit(static_cast<unsigned char>(b[i]));
    // For example, "b2" against "b10": "b" agrees and digits follow, so 2 and 10 compare as
    // numbers. Past depth 8, or when the text differs, the rests compare as plain bytes.
    if (digitsFollow && depth < 8) return compareParts(a.substr(i), b.substr(i), depth + 1);
    const int c = a.compare(b);
    // c cannot be 0 here, because equal rests returned earlier.
    return c < 0 ? -1 : 1;
}

}  // namespace

int compareVersions(std::string_view a, std::string_view b) { return compareParts(trimmed(a), trimmed(b), 0); }

}  // namespace platform::update
