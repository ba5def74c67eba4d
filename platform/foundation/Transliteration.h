#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform {

// Latin transliteration of short texts such as application names: Han characters become pinyin
// without tone marks, other scripts their Latin form, and diacritics are stripped. Case is kept.
//
// Han characters are read by words: at each position the longest word of the reading table (derived
// from a pinyin phrase dictionary when the program is built) that matches the text is taken, so that
// 音乐 reads "yin yue" and 银行 "yin hang". A character that starts no word takes its most frequent
// reading; one the table lacks takes ICU's "Han-Latin" reading.
//
// Syllable split: every Han syllable is a word of its own. One space separates two syllables, and a
// syllable from neighbouring text that does not already end or begin with a space: "QQ音乐" gives
// "QQ yin yue", "微信 Mac" gives "wei xin Mac". Initials taken from the words of the result therefore
// give one letter per Han character.
//
// Main thread only (the ICU transforms it may create hold state).
class Transliterator {
public:
    // The process's one transliterator, over the installed table (see defaultTablePath()); the table is
    // mapped on first use, which costs a few milliseconds at most.
    static const Transliterator& shared();

    // A transliterator over the table at `tablePath`; an empty path, a missing or a malformed table
    // leaves it reading character by character.
    explicit Transliterator(const std::string& tablePath);
    ~Transliterator();
    Transliterator(const Transliterator&) = delete;
    Transliterator& operator=(const Transliterator&) = delete;

    std::string toLatin(std::string_view text) const;

    // Whether a reading table was loaded.
    bool hasReadingTable() const;

    // "pinyin-readings.table" in the program's data folder (see ProgramPaths): the installed table,
    // and in the build tree the one the build derived.
    static std::string defaultTablePath();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
