// Builds the compact reading table of the Latin transliteration (platform/foundation/Transliteration)
// from a text dump of a pinyin phrase dictionary: lines "word syl'la'bles cost", where the cost is the
// log10 probability of that reading (0 when the dictionary gives none).
//
//   make-pinyin-table <dictionary dump> <output table>
//
// For each word made only of Han characters the most probable reading is kept. Han characters of the
// basic block and of extension A that the dictionary lacks take the reading of ICU's "Han-Latin"
// transform, so the program never has to build that transform (it costs about 100 ms) at run time.
// Readings are stored without tone marks (ü as u), syllables separated by one space.
//
// Table layout (little endian): the magic "VNPYTAB1", then uint32 entry count, uint32 longest word in
// code points, then one uint32 offset per entry into the string area that follows; every entry there
// is "word\0reading\0". Entries are sorted by the bytes of their word, so a lookup is a binary search.
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include <algorithm>

namespace {

struct Reading {
    std::string syllables;
    double cost = -1e9;
};

bool isHanOnly(const icu::UnicodeString& word) {
    if (word.isEmpty()) return false;
    for (int32_t i = 0; i < word.length();) {
        const UChar32 c = word.char32At(i);
        if (u_getIntPropertyValue(c, UCHAR_SCRIPT) != USCRIPT_HAN) return false;
        i += U16_LENGTH(c);
    }
    return true;
}

bool isPlainSyllables(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || c == ' ')) return false;
    return true;
}

void put32(std::ostream& out, uint32_t value) {
    const char bytes[4] = {static_cast<char>(value & 0xff), static_cast<char>((value >> 8) & 0xff),
                           static_cast<char>((value >> 16) & 0xff), static_cast<char>((value >> 24) & 0xff)};
    out.write(bytes, 4);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make-pinyin-table <dictionary dump> <output table>\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "make-pinyin-table: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::map<std::string, Reading> table;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string word;
        std::string syllables;
        double cost = 0;
        if (!(fields >> word >> syllables)) continue;
        if (!(fields >> cost)) cost = 0;
        if (!isHanOnly(icu::UnicodeString::fromUTF8(word))) continue;
        // The dictionary writes ü as v (lv, nve); without its diacritic it is u, as in ju and xue.
        for (char& c : syllables) {
            if (c == '\'') c = ' ';
            if (c == 'v') c = 'u';
        }
        if (!isPlainSyllables(syllables)) continue;
        Reading& kept = table[word];
        if (kept.syllables.empty() || cost > kept.cost) kept = {syllables, cost};
    }

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> hanLatin(
        icu::Transliterator::createInstance("Han-Latin; Latin-ASCII; Lower", UTRANS_FORWARD, status));
    if (U_SUCCESS(status) && hanLatin) {
        const UChar32 ranges[][2] = {{0x3400, 0x4dbf}, {0x4e00, 0x9fff}};
        for (const auto& range : ranges) {
            for (UChar32 c = range[0]; c <= range[1]; ++c) {
                if (u_getIntPropertyValue(c, UCHAR_SCRIPT) != USCRIPT_HAN) continue;
                icu::UnicodeString text(c);
                std::string key;
                text.toUTF8String(key);
                if (table.count(key)) continue;
                hanLatin->transliterate(text);
                std::string reading;
                text.toUTF8String(reading);
                if (isPlainSyllables(reading) && reading.find(' ') == std::string::npos) table[key] = {reading, 0};
            }
        }
    }

    std::string strings;
    std::vector<uint32_t> offsets;
    uint32_t longest = 0;
    offsets.reserve(table.size());
    for (const auto& [word, reading] : table) {
        offsets.push_back(static_cast<uint32_t>(strings.size()));
        strings += word;
        strings.push_back('\0');
        strings += reading.syllables;
        strings.push_back('\0');
        longest = std::max<uint32_t>(longest, static_cast<uint32_t>(icu::UnicodeString::fromUTF8(word).countChar32()));
    }

    const std::string partial = std::string(argv[2]) + ".part";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write("VNPYTAB1", 8);
        put32(out, static_cast<uint32_t>(offsets.size()));
        put32(out, longest);
        for (uint32_t offset : offsets) put32(out, offset);
        out.write(strings.data(), static_cast<std::streamsize>(strings.size()));
        if (!out) {
            std::cerr << "make-pinyin-table: cannot write " << partial << "\n";
            return 1;
        }
    }
    if (std::rename(partial.c_str(), argv[2]) != 0) {
        std::cerr << "make-pinyin-table: cannot write " << argv[2] << "\n";
        return 1;
    }
    std::cout << "make-pinyin-table: " << offsets.size() << " entries, longest word " << longest << "\n";
    return 0;
}
