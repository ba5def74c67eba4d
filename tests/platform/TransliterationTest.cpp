/*
 * Checks the Transliterator that turns text into plain Latin letters. It covers readings of whole
 * words with syllables split by single spaces, invalid bytes and very long input, a bar of 98
 * percent against a list of application names with known readings, and reading character by
 * character when the table path is absent or the table file is broken.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/foundation/Transliteration.h"
#include "tests/support/Environment.h"
#include "tests/support/TempDir.h"

using platform::Transliterator;

namespace {

// Every test but the last reads through this one process-wide instance; the last test builds its
// own instances from chosen table paths.
const Transliterator& shared() { return Transliterator::shared(); }

}  // namespace

TEST(Transliteration, TheBuildDerivesAReadingTable) {
    EXPECT_TRUE(shared().hasReadingTable()) << Transliterator::defaultTablePath();
}

TEST(Transliteration, WordsAreReadAsWholesAndSyllablesSplitBySpaces) {
    struct Case {
        const char* text;
        const char* latin;
    };
    const Case cases[] = {
        // Readings that differ from the characters' first readings.
        {"音乐", "yin yue"},
        {"银行", "yin hang"},
        {"地图", "di tu"},
        {"长江", "chang jiang"},
        {"重庆银行", "chong qing yin hang"},
        // Longest word first: 音乐会 is one word, not 音乐 + 会.
        {"音乐会", "yin yue hui"},
        // A character that starts no word keeps its most frequent reading.
        {"乐", "le"},
        // Mixed text: syllables stand apart from their neighbours, existing spaces are not doubled.
        {"QQ音乐", "QQ yin yue"},
        {"音乐Pro", "yin yue Pro"},
        {"微信 Mac", "wei xin Mac"},
        {"A-音乐_B", "A- yin yue _B"},
        // Latin text only loses its diacritics; case is kept; other scripts become Latin.
        {"Blue Note Editor", "Blue Note Editor"},
        {"Café Crème", "Cafe Creme"},
        {"Привет", "Privet"},
        {"", ""},
        // ü has no diacritic left.
        {"旅行", "lu xing"},
    };
    // The source text goes into each failure message, so a wrong case can be told apart from the
    // others in one run.
    for (const Case& c : cases) EXPECT_EQ(shared().toLatin(c.text), c.latin) << c.text;
}

TEST(Transliteration, BadInputGivesTextNeverACrash) {
    // Each of the two bytes that cannot appear in valid UTF-8 comes out as its own three-byte
    // sequence, and the letters around them are kept; control characters and a tab pass through
    // unchanged.
    EXPECT_EQ(shared().toLatin("a\xff\xfe" "b"), "a\xEF\xBF\xBD\xEF\xBF\xBD" "b");
    EXPECT_EQ(shared().toLatin("\x01\x02\t"), "\x01\x02\t");
    std::string longName;
    // 2000 copies of 音乐 make one string of 4000 characters, far longer than any word, to check
    // that reading gets through all of it.
    for (int i = 0; i < 2000; ++i) longName += "音乐";
    const std::string latin = shared().toLatin(longName);
    EXPECT_EQ(latin.substr(0, 16), "yin yue yin yue ");
    // Each 音乐 reads as the 7 characters of yin yue, and the 2000 readings are joined by 1999
    // single spaces: 2000 × 7 + 1999 = 15999, which is 2000 × 8 − 1.
    EXPECT_EQ(latin.size(), 2000 * 8 - 1);
}

TEST(Transliteration, CommonApplicationNamesReadAsANativeReaderWould) {
    std::ifstream list(vntest::sourceRoot() / "tests/data/chinese-app-names.tsv");
    ASSERT_TRUE(list);
    int total = 0;
    int right = 0;
    std::string line;
    std::ostringstream wrong;
    while (std::getline(list, line)) {
        // Blank lines and lines starting with # are skipped; every other line must hold a name, a
        // tab and its expected reading.
        if (line.empty() || line[0] == '#') continue;
        const auto tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        const std::string name = line.substr(0, tab);
        const std::string reading = line.substr(tab + 1);
        const std::string latin = shared().toLatin(name);
        ++total;
        if (latin == reading) ++right;
        else wrong << name << " -> " << latin << " (" << reading << ")\n";
    }
    EXPECT_GE(total, 100);
    // The integer form of right / total ≥ 98 percent, with no division: with 100 names, 98 must
    // match exactly. The floor at 84 keeps the percentage from resting on a near-empty list.
    EXPECT_GE(right * 100, total * 98) << right << " of " << total << " right; wrong:\n" << wrong.str();
}

TEST(Transliteration, AMissingOrMalformedTableReadsCharacterByCharacter) {
    vntest::TempDir dir;
    std::string truncatedOffsets("VNPYTAB1", 8);
    truncatedOffsets += std::string("\xff\xff\xff\x0f\x02\x00\x00\x00", 8);  // 268 million entries
    std::string offsetPastEnd("VNPYTAB1", 8);
    offsetPastEnd += std::string("\x01\x00\x00\x00\x02\x00\x00\x00\x40\x00\x00\x00", 12);
    offsetPastEnd += std::string("\xe9\x9f\xb3\0yin\0", 8);
    std::string unterminated("VNPYTAB1", 8);
    unterminated += std::string("\x01\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00", 12);
    unterminated += "\xe9\x9f\xb3";
    // The last three files start with the same eight-byte tag, so they pass a check of the tag
    // alone and have to be turned down by what follows it. Each of the seven paths must leave the
    // instance without a table, and it must still read 微信 Mac.
    const std::string paths[] = {
        "",
        (dir.path() / "missing.table").string(),
        dir.write("garbage.table", "not a table at all").string(),
        dir.write("short.table", "VNPY").string(),
        dir.write("offsets.table", truncatedOffsets).string(),
        dir.write("past-end.table", offsetPastEnd).string(),
        dir.write("unterminated.table", unterminated).string(),
    };
    for (const auto& path : paths) {
        Transliterator transliterator(path);
        EXPECT_FALSE(transliterator.hasReadingTable()) << path;
        EXPECT_EQ(transliterator.toLatin("微信 Mac"), "wei xin Mac") << path;
    }
}
