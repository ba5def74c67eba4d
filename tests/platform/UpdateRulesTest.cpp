/*
 * Checks, one at a time, the rules the updater relies on: ordering of version strings, reading a
 * feed and picking an item from it, Ed25519 verification and base64, and archive unpacking with
 * its caps and entry checks. Most tests are tables whose cases run through one function and name
 * the case when an expectation fails. The unpacker tests write a tar.gz into a temporary folder
 * and unpack it into a prefix folder beside it. The limits are kept in the fixture so a case can
 * replace them before it calls unpack.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/update/Appcast.h"
#include "platform/update/ArchiveUnpacker.h"
#include "platform/update/Signature.h"
#include "platform/update/Version.h"
#include "tests/support/TempDir.h"
#include "tests/support/UpdateTestKit.h"

namespace {

using namespace platform::update;
namespace fs = std::filesystem;

// compareVersions is only tested by its sign, so any negative or positive result is folded to -1
// or 1 here.
int sign(int x) { return x < 0 ? -1 : (x > 0 ? 1 : 0); }

// Each case states how a is expected to order against b. Missing parts equal zero ("1.2" equals
// "1.2.0"), parts compare as numbers ("1.10" is above "1.9"), and surrounding spaces and leading
// zeros are ignored. A trailing text part ranks below the bare release ("1.0" is above "1.0b1"),
// while numbers inside text still compare as numbers ("b2" is below "b10"). Twenty-digit parts,
// which are too long for 64 bits, must still order correctly.
TEST(UpdateVersionTest, DottedNumbersThenTextualTieBreak) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"1.0", "1.0", 0},        {"1.2", "1.2.0", 0},      {"1.10", "1.9", 1},     {"2", "10", -1},
        {"1.0.1", "1.0", 1},      {" 1.4 ", "1.4", 0},      {"1.0", "1.0b1", 1},    {"1.0b2", "1.0b10", -1},
        {"1.0rc1", "1.0b9", 1},   {"007", "7", 0},          {"", "0", 0},          {"1.0-beta", "1.0-alpha", 1},
        {"99999999999999999999", "99999999999999999998", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sign(compareVersions(c.a, c.b)), c.expected) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign, so each case also checks that the ordering is
        // antisymmetric.
        EXPECT_EQ(sign(compareVersions(c.b, c.a)), -c.expected) << c.b << " vs " << c.a;
    }
}

// The feed has three items: one with every field, escaped entities and padded release notes; one
// numbered 110 with an enclosure; and one numbered 999 without an enclosure. Elements and
// attributes specific to the updater use the vn namespace prefix.
constexpr const char* kFeed = R"(<?xml version="1.0"?>
<rss version="2.0" xmlns:vn="https://example.org/update">
<channel>
  <title>Vennic</title>
  <item>
    <title>Vennic 1.2</title><vn:version>12</vn:version><vn:shortVersionString>1.2</vn:shortVersionString>
    <description>  Faster &amp; smaller. &lt;b&gt;not bold&lt;/b&gt; </description>
    <link>https://example.org/1.2</link>
    <enclosure url="https://example.org/1.2.tar.gz" length="2048" vn:edSignature="c2ln"/>
  </item>
  <item>
    <title>Vennic 1.10</title><vn:version>110</vn:version>
    <enclosure url="https://example.org/1.10.tar.gz" length="10" vn:edSignature="c2ln"/>
  </item>
  <item><title>no enclosure</title><vn:version>999</vn:version></item>
</channel>
</rss>)";

TEST(UpdateAppcastTest, ItemsAreReadAndTheNewestAboveTheRunningVersionIsPicked) {
    std::string error;
    const auto appcast = Appcast::parse(kFeed, &error);
    ASSERT_TRUE(appcast) << error;
    ASSERT_EQ(appcast->items.size(), 3u);
    const UpdateItem& first = appcast->items[0];
    EXPECT_EQ(first.version, "12");
    EXPECT_EQ(first.displayVersion, "1.2");
    // Entities are decoded exactly once and the whitespace around the text is trimmed. "&lt;b&gt;"
    // becomes the literal text "<b>" and is not treated as markup.
    EXPECT_EQ(first.releaseNotes, "Faster & smaller. <b>not bold</b>");
    EXPECT_EQ(first.link, "https://example.org/1.2");
    EXPECT_EQ(first.enclosureURL, "https://example.org/1.2.tar.gz");
    EXPECT_EQ(first.enclosureLength, 2048u);
    EXPECT_EQ(first.edSignature, "c2ln");

    // The item without an enclosure is passed over even though its version is highest.
    EXPECT_EQ(appcast->bestItemNewerThan("11")->version, "110");
    // An item whose version equals the running version is not newer, so a running 110 or 500 gets
    // no item.
    EXPECT_EQ(appcast->bestItemNewerThan("110"), std::nullopt);
    EXPECT_EQ(appcast->bestItemNewerThan("500"), std::nullopt);
}

TEST(UpdateAppcastTest, DocumentsThatAreNotFeedsAreRefused) {
    // The cases are: not XML at all, HTML, an rss element without a channel, an external entity,
    // nested internal entities, and empty input. Each must give no appcast and a non-empty error.
    const char* cases[] = {
        "this is not XML",
        "<html><body>moved</body></html>",
        "<rss version=\"2.0\"></rss>",
        // Entities are never defined, inside or outside the document.
        ("<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
         "<rss><channel><item><title>&x;</title></item></channel></rss>"),
        "<!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]><rss><channel/></rss>",
        "",
    };
    for (const char* xml : cases) {
        std::string error;
        EXPECT_EQ(Appcast::parse(xml, &error), std::nullopt) << xml;
        EXPECT_FALSE(error.empty()) << xml;
    }
}

// Each refusal changes one thing: one byte of the message, the key, an empty signature, non-base64
// text, the signature cut to 40 characters, or a public key that is not a valid key.
TEST(UpdateSignatureTest, OnlyTheKeysOwnSignatureOfTheExactBytesHolds) {
    vntest::SigningKey key;
    vntest::SigningKey other;
    const std::string message = "archive bytes";
    const std::string signature = key.signBase64(message);
    EXPECT_TRUE(isValidEd25519PublicKey(key.publicKeyBase64()));
    EXPECT_TRUE(verifyEd25519(message, signature, key.publicKeyBase64()));
    EXPECT_FALSE(verifyEd25519("archive bytez", signature, key.publicKeyBase64()));
    EXPECT_FALSE(verifyEd25519(message, signature, other.publicKeyBase64()));
    EXPECT_FALSE(verifyEd25519(message, "", key.publicKeyBase64()));
    EXPECT_FALSE(verifyEd25519(message, "not base64!", key.publicKeyBase64()));
    EXPECT_FALSE(verifyEd25519(message, signature.substr(0, 40), key.publicKeyBase64()));
    EXPECT_FALSE(verifyEd25519(message, signature, "c2hvcnQ="));
    EXPECT_FALSE(isValidEd25519PublicKey("c2hvcnQ="));
}

TEST(UpdateSignatureTest, Base64RoundTripsAndRefusesJunk) {
    // The sizes 0 to 3 cover every padding length. The last input contains a NUL and bytes above
    // 0x7f.
    for (const std::string& bytes : {std::string(""), std::string("f"), std::string("fo"), std::string("foo"),
                                    std::string("\0\xff\x10", 3)}) {
        EXPECT_EQ(decodeBase64(encodeBase64(bytes)), bytes);
    }
    // A line break inside the text is skipped and missing padding is accepted.
    EXPECT_EQ(decodeBase64("Zm9v\nYg"), "foob");
    // Rejected inputs: a character outside the alphabet, a single character that cannot form a
    // byte, and data after padding.
    EXPECT_EQ(decodeBase64("Zm9v*"), std::nullopt);
    EXPECT_EQ(decodeBase64("Z"), std::nullopt);
    EXPECT_EQ(decodeBase64("Zg=a"), std::nullopt);
}

class ArchiveUnpackerTest : public ::testing::Test {
protected:
    // Writes the entries to a fresh archive and unpacks it into destination() using whatever
    // limits the fixture currently holds.
    bool unpack(const std::vector<vntest::ArchiveEntry>& entries, std::string* error) {
        const std::string archive = (dir.path() / "update.tar.gz").string();
        EXPECT_TRUE(vntest::writeTarGz(archive, entries));
        return ArchiveUnpacker::unpack(archive, destination().string(), limits, error);
    }
    fs::path destination() const { return dir.path() / "prefix"; }

    vntest::TempDir dir;
    UnpackLimits limits;
};

TEST_F(ArchiveUnpackerTest, FilesFoldersAndInnerLinksAreUnpacked) {
    using Kind = vntest::ArchiveEntry::Kind;
    std::string error;
    // The resources folder has no directory entry of its own, so parent folders must be created as
    // needed. The relative link is kept as a link with its target text unchanged.
    ASSERT_TRUE(unpack({{Kind::directory, "bin"},
                        {Kind::file, "bin/VennicServer", "new"},
                        {Kind::file, "share/vennic/resources/Info.plist", "plist"},
                        {Kind::symlink, "bin/vennic-server", "", "VennicServer"}},
                       &error))
        << error;
    EXPECT_EQ(vntest::readFile(destination() / "bin" / "VennicServer"), "new");
    EXPECT_EQ(vntest::readFile(destination() / "share/vennic/resources/Info.plist"), "plist");
    EXPECT_EQ(fs::read_symlink(destination() / "bin" / "vennic-server"), "VennicServer");
}

TEST_F(ArchiveUnpackerTest, ArchivesPastTheSizeCountOrRatioCapsAreStopped) {
    using Kind = vntest::ArchiveEntry::Kind;
    // 4 MiB of zeros compresses to a tiny fraction of that, so the ratio cap can be tested with a
    // single file.
    const std::string zeros(4 * 1024 * 1024, '\0');
    struct Case {
        UnpackLimits limits;
        std::vector<vntest::ArchiveEntry> entries;
        bool accepted;
        const char* why;
    } cases[] = {
        {{.maximumBytes = 8 << 20, .maximumEntries = 10, .maximumRatio = 100000, .ratioAllowance = 0},
         {{Kind::file, "a", zeros}, {Kind::file, "b", zeros}},
         true, "at the caps"},
        {{.maximumBytes = 6 << 20, .maximumEntries = 10, .maximumRatio = 100000, .ratioAllowance = 0},
         {{Kind::file, "a", zeros}, {Kind::file, "b", zeros}},
         false, "over the total size"},
        {{.maximumBytes = 8 << 20, .maximumEntries = 2, .maximumRatio = 100000, .ratioAllowance = 0},
         {{Kind::file, "a", "x"}, {Kind::file, "b", "y"}, {Kind::file, "c", "z"}},
         false, "over the entry count"},
        {{.maximumBytes = 8 << 20, .maximumEntries = 10, .maximumRatio = 50, .ratioAllowance = 1 << 20},
         {{Kind::file, "a", zeros}},
         false, "over the ratio"},
        {{.maximumBytes = 8 << 20, .maximumEntries = 10, .maximumRatio = 50, .ratioAllowance = 5 << 20},
         {{Kind::file, "a", zeros}},
         true, "within the allowance before the ratio counts"},
    };
    for (const auto& c : cases) {
        fs::remove_all(destination());
        limits = c.limits;
        std::string error;
        EXPECT_EQ(unpack(c.entries, &error), c.accepted) << c.why << ": " << error;
        if (!c.accepted) {
            // Each refusal message is expected to contain "more".
            EXPECT_NE(error.find("more"), std::string::npos) << c.why << ": " << error;
            // Refused from the headers, before a byte was written.
            EXPECT_FALSE(fs::exists(destination() / "a")) << c.why;
        }
    }
}

TEST_F(ArchiveUnpackerTest, UnsafeEntriesRefuseTheWholeArchive) {
    using Kind = vntest::ArchiveEntry::Kind;
    struct Case {
        vntest::ArchiveEntry bad;
        const char* why;
    } cases[] = {
        {{Kind::file, "../escaped", "x"}, "parent step"},
        {{Kind::file, "bin/../../escaped", "x"}, "parent step inside"},
        {{Kind::file, "/tmp/absolute-escape", "x"}, "absolute path"},
        {{Kind::symlink, "bin/out", "", "../../outside"}, "link leaving the folder"},
        {{Kind::symlink, "bin/abs", "", "/etc/passwd"}, "absolute link"},
        {{Kind::hardlink, "bin/hard", "", "bin/VennicServer"}, "hard link"},
        {{Kind::device, "bin/null"}, "device"},
        {{Kind::fifo, "bin/pipe"}, "fifo"},
        {{Kind::file, "bin/two\nlines", "x"}, "control character in the name"},
    };
    for (const auto& c : cases) {
        fs::remove_all(destination());
        std::string error;
        // The bad entry comes after a valid file. The whole archive must be refused before that
        // file is written, so entries are checked before any output is created.
        EXPECT_FALSE(unpack({{Kind::file, "bin/VennicServer", "new"}, c.bad}, &error)) << c.why;
        EXPECT_FALSE(error.empty()) << c.why;
        EXPECT_FALSE(fs::exists(destination() / "bin" / "VennicServer")) << c.why << ": nothing is installed";
        // Neither escape target may exist, whether inside the temporary folder or in /tmp.
        EXPECT_FALSE(fs::exists(dir.path() / "escaped")) << c.why;
        EXPECT_FALSE(fs::exists("/tmp/absolute-escape")) << c.why;
    }
}

TEST_F(ArchiveUnpackerTest, DamagedOrEmptyArchivesAreRefused) {
    const fs::path junk = dir.write("junk.tar.gz", "definitely not an archive");
    std::string error;
    EXPECT_FALSE(ArchiveUnpacker::unpack(junk.string(), destination().string(), limits, &error));
    EXPECT_FALSE(error.empty());
    // An archive with no entries is refused as well.
    EXPECT_FALSE(unpack({}, &error));
}

}  // namespace
