/*
 * Turns text into Latin letters, reading Han characters as pinyin from a word table mapped
 * read-only from a file and passing other scripts, and Han characters the table lacks, to ICU
 * transforms. The constructor maps and checks the table once. State holds the mapping, the offset
 * array and string area inside it, and the ICU transforms that toLatin creates lazily on first
 * need. toLatin cuts the decoded text into alternating Han and non-Han runs, copies ASCII runs,
 * transliterates other runs, and splits Han runs greedily into the longest table words.
 */
#include "platform/foundation/Transliteration.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "platform/base/Utf8.h"
#include "platform/foundation/ProgramPaths.h"

namespace platform {

namespace {

constexpr const char* kReadingTableName = "pinyin-readings.table";
constexpr char kTableMagic[8] = {'V', 'N', 'P', 'Y', 'T', 'A', 'B', '1'};
constexpr std::size_t kHeaderSize = 16;
// Words longer than this are not looked for; the dictionary's longest is about a dozen characters.
constexpr uint32_t kLongestWordLimit = 16;

// Reads a little-endian 32-bit value, whatever the host's byte order.
uint32_t read32(const unsigned char* bytes) {
    return uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) | (uint32_t{bytes[3]} << 24);
}

bool isHan(char32_t c) { return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_SCRIPT) == USCRIPT_HAN; }

// Separates words with one space, adding none at the start or after a space already there.
void appendWord(std::string& out, std::string_view word) {
    if (!out.empty() && out.back() != ' ') out.push_back(' ');
    out.append(word);
}

// Returns null when ICU cannot build the transform; callers then leave the text as it was.
std::unique_ptr<icu::Transliterator> makeTransform(const char* id) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> transform(
        icu::Transliterator::createInstance(icu::UnicodeString(id), UTRANS_FORWARD, status));
    if (U_FAILURE(status)) return nullptr;
    return transform;
}

}  // namespace

// The reading table, mapped read-only. Offsets are checked once when it is mapped and the string
// area ends with a terminator, so no lookup can read outside the mapping whatever the file holds.
struct Transliterator::State {
    // MAP_FAILED, not null, marks the absence of a mapping, so the destructor and map agree on
    // when munmap is due.
    void* mapping = MAP_FAILED;
    std::size_t mappingSize = 0;
    uint32_t count = 0;
    uint32_t longestWord = 0;
    const unsigned char* offsets = nullptr;
    const char* strings = nullptr;
    std::size_t stringsSize = 0;
    std::unique_ptr<icu::Transliterator> hanLatin;
    std::unique_ptr<icu::Transliterator> otherScripts;

    ~State() {
        if (mapping != MAP_FAILED) munmap(mapping, mappingSize);
    }

    bool map(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        struct stat info {};
        // A file no longer than the 16-byte header is never mapped, and mapping then stays
        // MAP_FAILED.
        const bool sized = fstat(fd, &info) == 0 && info.st_size > static_cast<off_t>(kHeaderSize);
        if (sized) {
            mappingSize = static_cast<std::size_t>(info.st_size);
            mapping = mmap(nullptr, mappingSize, PROT_READ, MAP_PRIVATE, fd, 0);
        }
        ::close(fd);
        if (mapping == MAP_FAILED) return false;
        const auto* bytes = static_cast<const unsigned char*>(mapping);
        if (std::memcmp(bytes, kTableMagic, sizeof kTableMagic) != 0) return unmap();
        count = read32(bytes + 8);
        // Caps the word length so a bad header cannot make toLatin try ever longer lookups.
        longestWord = std::min(read32(bytes + 12), kLongestWordLimit);
        const std::size_t offsetsSize = std::size_t{count} * 4;
        // Rejects a count whose 4-byte offsets would not fit after the header.
        if (offsetsSize > mappingSize - kHeaderSize) return unmap();
        offsets = bytes + kHeaderSize;
        strings = reinterpret_cast<const char*>(offsets + offsetsSize);
        stringsSize = mappingSize - kHeaderSize - offsetsSize;
        // The final '\0' ensures every string read from the area stops inside the mapping.
        if (stringsSize == 0 || strings[stringsSize - 1] != '\0') return unmap();
        for (uint32_t i = 0; i < count; ++i)
            if (read32(offsets + std::size_t{i} * 4) >= stringsSize) return unmap();
        return true;
    }

    // Setting count to 0 makes hasReadingTable false and lookup return at once, so pointers set
    // before a failed check are never used.
    bool unmap() {
        munmap(mapping, mappingSize);
        mapping = MAP_FAILED;
        count = 0;
        return false;
    }

    // The reading of `word` ("yin yue"), or an empty view when the table has no such word.
    std::string_view lookup(std::string_view word) const {
        // Binary search, so entries must be sorted by key in byte order; each entry is a key,
        // '\0', then its reading ending in '\0'.
        uint32_t low = 0;
        uint32_t high = count;
        while (low < high) {
            const uint32_t middle = low + (high - low) / 2;
            const char* entry = strings + read32(offsets + std::size_t{middle} * 4);
            const std::string_view candidate(entry);
            const int order = candidate.compare(word);
            if (order == 0) {
                const char* reading = entry + candidate.size() + 1;
                // A key that is the last string of the area has no reading after it.
                if (reading >= strings + stringsSize) return {};
                return std::string_view(reading);
            }
            if (order < 0) low = middle + 1;
            else high = middle;
        }
        return {};
    }
};

const Transliterator& Transliterator::shared() {
    // Built once, on the first call; an empty default path leaves it without a table.
    static const Transliterator instance(defaultTablePath());
    return instance;
}

Transliterator::Transliterator(const std::string& tablePath) : state_(std::make_unique<State>()) {
    if (!tablePath.empty()) state_->map(tablePath);
}

Transliterator::~Transliterator() = default;

bool Transliterator::hasReadingTable() const { return state_->count > 0; }

std::string Transliterator::defaultTablePath() {
    const std::string data = ProgramPaths::current().dataFolder();
    if (data.empty()) return {};
    return (std::filesystem::path(data) / kReadingTableName).string();
}

std::string Transliterator::toLatin(std::string_view text) const {
    const std::u32string codePoints = utf8::decode(text);
    std::string out;
    out.reserve(text.size() * 2);
    std::size_t i = 0;
    while (i < codePoints.size()) {
        // Extends the run while characters keep the same Han or non-Han kind.
        const bool han = isHan(codePoints[i]);
        std::size_t end = i + 1;
        while (end < codePoints.size() && isHan(codePoints[end]) == han) ++end;
        const std::u32string_view run(codePoints.data() + i, end - i);
        if (!han) {
            // Runs alternate, so a non-Han run that is not the first always follows Han syllables.
            const bool afterSyllable = !out.empty() && i > 0;
            std::string latin;
            const bool ascii = std::all_of(run.begin(), run.end(), [](char32_t c) { return c < 0x80; });
            if (ascii) {
                for (char32_t c : run) latin.push_back(static_cast<char>(c));
            } else {
                // Created on first need; a failed creation stays null and is tried again on the
                // next call.
                if (!state_->otherScripts)
                    state_->otherScripts = makeTransform("Any-Latin; NFD; [:Nonspacing Mark:] Remove; NFC");
                icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(utf8::encode(run));
                if (state_->otherScripts) state_->otherScripts->transliterate(unicode);
                unicode.toUTF8String(latin);
            }
            // One space goes between a syllable and the following text unless either side has one,
            // so 音乐QQ gives "yin yue QQ".
            if (afterSyllable && !latin.empty() && latin.front() != ' ' && out.back() != ' ') out.push_back(' ');
            out += latin;
            i = end;
            continue;
        }
        std::size_t position = 0;
        while (position < run.size()) {
            // At least length 1 is tried, so without a table each character still reaches the ICU
            // fallback; for a two-character run with longestWord 16 the search starts at length 2.
            const std::size_t longest = std::min<std::size_t>(std::max<uint32_t>(state_->longestWord, 1),
                                                              run.size() - position);
            std::size_t taken = 0;
            // Tries the longest candidate first and shortens it until a word is found, so 音乐 is
            // looked up whole before 音 alone.
            for (std::size_t length = longest; length >= 1 && taken == 0; --length) {
                const std::string word = utf8::encode(run.substr(position, length));
                const std::string_view reading = state_->lookup(word);
                if (reading.empty()) continue;
                appendWord(out, reading);
                taken = length;
            }
            // A character that begins no table word is read alone by Han-Latin, then reduced to
            // ASCII.
            if (taken == 0) {
                if (!state_->hanLatin) state_->hanLatin = makeTransform("Han-Latin; Latin-ASCII");
                icu::UnicodeString unicode(static_cast<UChar32>(run[position]));
                if (state_->hanLatin) state_->hanLatin->transliterate(unicode);
                std::string reading;
                unicode.toUTF8String(reading);
                appendWord(out, reading);
                taken = 1;
            }
            position += taken;
        }
        i = end;
    }
    return out;
}

}  // namespace platform
