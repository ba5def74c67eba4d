/*
 * Tests the stored layout: its JSON coding and the storage that keeps it in a file under the
 * user's data folder. The coding tests cover the exact compact text the writer makes, agreement
 * with nlohmann::json on string escaping, and the error kind and coding path that each malformed
 * input gives. LayoutFileTest points XDG_DATA_HOME at a temporary folder and the resources at the
 * source tree, and resets the main bundle around each test. Saves are written on a background
 * thread, so each check of the file first waits with waitForBackgroundWrites. The file tests cover
 * round trips, skipping unchanged saves, reuse of encoded pages, damaged, special or oversized
 * files, failed writes and symlinked files.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue/VNLayoutStorage.h"
#include "catalogue/VNStoredLayout.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileRead.h"
#include "tests/support/Environment.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// The name a decoded folder gets when its name is missing or is not a string; it is passed
// straight to decode, so the coding tests need no localized resources.
const std::string kUntitled = "Untitled";

VNLayoutDecodeResult decode(const std::string& json) { return VNStoredLayoutCoding::decode(json, kUntitled); }

// Two pages: the first holds an app and a folder named Tools, whose first group has one app and
// whose second group is empty; the second page is empty. The current page is 3, past the page
// count, and the round trips keep it as it is.
VNStoredLayout sampleLayout() {
    return VNStoredLayout{{{VNStoredItem::app("/Applications/A.app"),
                            VNStoredItem::folder({{"/Applications/B.app"}, {}}, "Tools")},
                           {}},
                          3};
}

// Points the layout store at a fresh data folder for one test.
class LayoutFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every path the storage works out lands in the temporary folder, and LANGUAGE en picks
        // the English strings for the untitled folder name.
        environment.set("XDG_DATA_HOME", dir.str());
        environment.set("VENNIC_RESOURCES", (vntest::sourceRoot() / "resources").string());
        environment.set("LANGUAGE", "en");
        // Reset so the main bundle is looked up again with the variables just set.
        platform::Bundle::resetMainForTesting();
    }
    void TearDown() override {
        environment.restore();
        platform::Bundle::resetMainForTesting();
    }
    fs::path layoutFile() const { return dir.path() / "Vennic" / "layout.json"; }
    std::vector<std::string> folderEntries() const {
        // Waits for pending saves first, so a temporary file still being written is neither listed
        // nor missed.
        platform::waitForBackgroundWrites();
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path() / "Vennic")) names.push_back(entry.path().filename());
        return names;
    }

    vntest::ScopedEnvironment environment;
    vntest::TempDir dir;
    VNLayoutStorage storage;
};

}  // namespace

TEST(VNStoredLayoutCodingTest, EncodesCompactlyInMemberOrder) {
    const auto json = VNStoredLayoutCoding::encode(sampleLayout());
    ASSERT_TRUE(json);
    // Keys come in the order the members are declared, with no spaces, so the expected text can be
    // compared byte for byte.
    EXPECT_EQ(*json,
              R"({"pages":[[{"type":"app","path":"/Applications/A.app"},)"
              R"({"type":"folder","pageGroups":[["/Applications/B.app"],[]],"name":"Tools"}],[]],"currentPage":3})");
    const auto back = decode(*json);
    ASSERT_TRUE(back.layout);
    EXPECT_EQ(*back.layout, sampleLayout());
}

// The writer escapes text itself; it must agree with the JSON library byte for byte.
TEST(VNStoredLayoutCodingTest, EscapesTextAsTheJSONLibraryDoes) {
    // Covers quotes, backslashes, the short escapes, a NUL byte kept by giving the length, other
    // control bytes, DEL, multibyte UTF-8 and the empty string.
    const std::string texts[] = {
        "plain", "quote \" and back\\slash", "tab\tnew\nline\rcr\bbs\fff", std::string("nul\0byte", 8),
        "\x01\x1f\x7f", "通话 ünï 😀", "/Applications/A b.app", "",
        // Longer than a word, the one byte to take care of at different places in its words.
        "/Applications/\"Quoted\" Name.app", "/Applications/Back\\slash.app", std::string("/Applications/Ctrl\x1f.app"),
        "/Applications/Caf\xc3\xa9 Ten.app", "/Applications/Del\x7f Is Plain.app", "/Applications/LastByte\"",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        // The same text serves as the app path, a folder member and the folder name, so every
        // place a string is written gets compared; currentPage -9 checks that a negative number is
        // written plainly.
        const VNStoredLayout layout{{{VNStoredItem::app(text), VNStoredItem::folder({{text}, {}}, text)}}, -9};
        // ordered_json keeps insertion order, so its dump matches the writer's member order, and
        // dump with default arguments is compact.
        nlohmann::ordered_json expected = {
            {"pages",
             {{{{"type", "app"}, {"path", text}},
               {{"type", "folder"}, {"pageGroups", {{text}, nlohmann::ordered_json::array()}}, {"name", text}}}}},
            {"currentPage", -9}};
        EXPECT_EQ(VNStoredLayoutCoding::encode(layout), expected.dump());
        // Decoding the encoded text must give the same layout back, so escaping and unescaping
        // undo each other for every text here.
        EXPECT_EQ(decode(*VNStoredLayoutCoding::encode(layout)).layout, layout);
    }
    // Bytes that are not UTF-8 become U+FFFD rather than stopping every later save.
    const auto written = VNStoredLayoutCoding::encode({{{VNStoredItem::app("/bad\xff.app")}}, 0});
    // Only the invalid byte is replaced; the characters on either side of it are kept as they
    // were.
    EXPECT_EQ(decode(*written).layout->pages[0][0].path, "/bad\xef\xbf\xbd.app");
}

TEST(VNStoredLayoutCodingTest, DecodingTable) {
    struct Case {
        const char* what;
        const char* json;
        bool ok;
        VNLayoutDecodeError::Kind kind;
    };
    using K = VNLayoutDecodeError::Kind;
    // The kind column is read only when ok is false.
    const Case cases[] = {
        {"minimal", R"({"pages":[],"currentPage":0})", true, K::NotJSON},
        {"any member order, unknown members ignored",
         R"({"extra":1,"currentPage":-4,"pages":[[{"path":"/a","type":"app","x":null}]]})", true, K::NotJSON},
        {"whole real is an integer", R"({"pages":[],"currentPage":2.0})", true, K::NotJSON},
        {"not JSON", R"({"pages":[)", false, K::NotJSON},
        {"empty file", "", false, K::NotJSON},
        {"top level not an object", R"([[]])", false, K::TypeMismatch},
        {"pages missing", R"({"currentPage":0})", false, K::KeyNotFound},
        {"currentPage missing", R"({"pages":[]})", false, K::KeyNotFound},
        {"currentPage a string", R"({"pages":[],"currentPage":"0"})", false, K::TypeMismatch},
        {"currentPage a bool", R"({"pages":[],"currentPage":true})", false, K::TypeMismatch},
        {"currentPage fractional", R"({"pages":[],"currentPage":1.5})", false, K::TypeMismatch},
        {"currentPage beyond 64 bits", R"({"pages":[],"currentPage":9223372036854775808})", false, K::TypeMismatch},
        {"page not an array", R"({"pages":[{}],"currentPage":0})", false, K::TypeMismatch},
        {"item not an object", R"({"pages":[["/a"]],"currentPage":0})", false, K::TypeMismatch},
        {"type missing", R"({"pages":[[{"path":"/a"}]],"currentPage":0})", false, K::KeyNotFound},
        {"type not a string", R"({"pages":[[{"type":1,"path":"/a"}]],"currentPage":0})", false, K::TypeMismatch},
        {"app without path", R"({"pages":[[{"type":"app"}]],"currentPage":0})", false, K::KeyNotFound},
        {"app path null", R"({"pages":[[{"type":"app","path":null}]],"currentPage":0})", false, K::TypeMismatch},
        {"folder without pageGroups", R"({"pages":[[{"type":"folder","name":"F"}]],"currentPage":0})", false,
         K::KeyNotFound},
        {"folder group not an array", R"({"pages":[[{"type":"folder","pageGroups":["/a"]}]],"currentPage":0})",
         false, K::TypeMismatch},
        {"folder member not a string", R"({"pages":[[{"type":"folder","pageGroups":[[1]]}]],"currentPage":0})",
         false, K::TypeMismatch},
        {"one good page, one bad item", R"({"pages":[[{"type":"app","path":"/a"}],[{"type":"widget"}]],"currentPage":0})",
         false, K::DataCorrupted},
    };
    // Each case must give exactly one of a layout or an error, and a failing case must give the
    // expected kind. For example, currentPage 2.0 is a whole real and decodes, while 1.5 and a
    // value one past the largest signed 64-bit integer are type mismatches; a good first page does
    // not rescue a layout whose second page has an unknown type.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = decode(c.json);
        EXPECT_EQ(result.layout.has_value(), c.ok);
        EXPECT_EQ(result.error.has_value(), !c.ok);
        if (!c.ok && result.error) {
            EXPECT_EQ(result.error->kind, c.kind);
        }
    }
}

TEST(VNStoredLayoutCodingTest, UnknownTypeNamesTheValue) {
    // An unknown type counts as corrupted data, not a type mismatch, because the value is a
    // string, just not a known one; the path names the page index, the item index and then the
    // key.
    const auto result = decode(R"({"pages":[[{"type":"widget","path":"/a"}]],"currentPage":0})");
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->kind, VNLayoutDecodeError::Kind::DataCorrupted);
    EXPECT_EQ(result.error->codingPath, "pages[0][0].type");
    EXPECT_EQ(result.error->description, "Unknown VNStoredItem type: widget");
}

TEST(VNStoredLayoutCodingTest, FolderNameFallsBackToUntitled) {
    // Four variants: no name member, null, a number and an array; each falls back to the name
    // passed to decode instead of failing.
    for (const char* name : {"", R"(,"name":null)", R"(,"name":7)", R"(,"name":["x"])"}) {
        SCOPED_TRACE(name);
        const auto result =
            decode(std::string(R"({"pages":[[{"type":"folder","pageGroups":[["/a"],[]])") + name + "}]],\"currentPage\":0}");
        ASSERT_TRUE(result.layout);
        EXPECT_EQ(result.layout->pages[0][0], VNStoredItem::folder({{"/a"}, {}}, kUntitled));
    }
}

TEST_F(LayoutFileTest, LocationIsUnderDataHomeAndMakesTheFolder) {
    // Working out the location also creates its folder, as the next check shows.
    EXPECT_EQ(storage.layoutFileURL(), layoutFile().string());
    EXPECT_TRUE(fs::is_directory(dir.path() / "Vennic"));

    // Without XDG_DATA_HOME the location falls back to .local/share under HOME; it is worked out
    // again on each call, so the change is seen at once.
    environment.unset("XDG_DATA_HOME");
    environment.set("HOME", dir.str());
    EXPECT_EQ(storage.layoutFileURL(), (dir.path() / ".local/share/Vennic/layout.json").string());
    environment.set("XDG_DATA_HOME", "relative/data");  // not absolute: ignored
    EXPECT_EQ(storage.layoutFileURL(), (dir.path() / ".local/share/Vennic/layout.json").string());
}

TEST_F(LayoutFileTest, SaveThenLoadRoundTripsAndLeavesNoTemporary) {
    storage.save(sampleLayout().pages, 3);
    // After the save only the layout file remains, with no temporary file left beside it.
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"layout.json"});

    VNLayoutStorage fresh;
    // A new storage reads the file instead of sharing memory with the one that saved it, and a
    // load also fills memoryLayout.
    const auto loaded = fresh.loadLayout();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, sampleLayout());
    EXPECT_EQ(fresh.memoryLayout, sampleLayout());
}

TEST_F(LayoutFileTest, SaveUnlessUnchangedWritesOnlyWhatDiffers) {
    storage.save(sampleLayout().pages, 3);
    platform::waitForBackgroundWrites();
    struct stat before {};
    ASSERT_EQ(::stat(layoutFile().c_str(), &before), 0);

    // The same layout: the file stays the one written (a write always puts a new file in place).
    storage.memoryLayout.reset();
    storage.saveUnlessUnchanged(sampleLayout().pages, 3);
    struct stat after {};
    ASSERT_EQ(::stat(layoutFile().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(storage.memoryLayout, sampleLayout());

    // Another current page, another file; and a file that was damaged is written whole again.
    storage.saveUnlessUnchanged(sampleLayout().pages, 1);
    EXPECT_EQ(VNLayoutStorage().loadLayout()->currentPage, 1);
    // The memory copy still matches the layout after the file is damaged, yet the save writes the
    // layout in full, so the file's contents take part in the comparison.
    dir.write("Vennic/layout.json", "{broken");
    storage.saveUnlessUnchanged(sampleLayout().pages, 1);
    const auto loaded = VNLayoutStorage().loadLayout();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->pages, sampleLayout().pages);
}

// Pages not marked changed are written as the last such save encoded them (the source is not even
// asked for them), and nothing kept is used once another save or a load came in between.
TEST_F(LayoutFileTest, SavePagesKeepsUnchangedPagesAndNeverAStaleOne) {
    // Any page the storage asks the source for without marking it changed gets this wrong content,
    // which would then show in the file.
    const std::vector<VNStoredItem> poisoned{VNStoredItem::app("/must/not/be/asked.app")};
    VNStoredPages truth = sampleLayout().pages;
    // Makes a page source that returns the true page only where changed is set; the vector is
    // copied into the lambda, so each source keeps its own flags.
    auto source = [&](const std::vector<bool>& changed) {
        return [&, changed](std::size_t p) { return changed[p] ? truth[p] : poisoned; };
    };
    auto written = [&] {
        platform::waitForBackgroundWrites();
        return vntest::readFile(layoutFile());
    };
    auto expectFileIs = [&](const VNStoredPages& pages, std::int64_t currentPage) {
        const VNStoredLayout layout{pages, currentPage};
        EXPECT_EQ(written(), *VNStoredLayoutCoding::encode(layout));
        EXPECT_EQ(storage.memoryLayout, layout);
    };

    // The first save starts from basis 0 and returns a basis that later saves pass back to show
    // that nothing came between; this source always gives true pages.
    std::uint64_t basis = storage.savePages(0, {false, false}, [&](std::size_t p) { return truth[p]; }, 3);
    expectFileIs(truth, 3);

    // Another page shown; then the second page changed; then a page added; then pages dropped.
    basis = storage.savePages(basis, {false, false}, source({false, false}), 1);
    EXPECT_EQ(storage.pagesEncodedByLastSave(), 0u);
    expectFileIs(truth, 1);
    // The new page text holds quotes, so the reused encoding of page 0 must sit next to a freshly
    // escaped page 1.
    truth[1] = {VNStoredItem::app("/Applications/\"quoted\".app")};
    basis = storage.savePages(basis, {false, true}, source({false, true}), 1);
    expectFileIs(truth, 1);
    truth.push_back({VNStoredItem::folder({{}}, "Empty")});
    // Growing from two pages to three: the new page is not flagged as changed, but it has no
    // earlier encoding, so it is asked of the source, which is why its source entry is true, and
    // it is the one page encoded.
    basis = storage.savePages(basis, {false, false, false}, source({false, false, true}), 2);
    EXPECT_EQ(storage.pagesEncodedByLastSave(), 1u);
    expectFileIs(truth, 2);
    truth.resize(1);
    // Shrinking to one page drops the encodings of the rest and keeps that of page 0.
    basis = storage.savePages(basis, {false}, source({false}), 0);
    expectFileIs(truth, 0);

    // A save or a load in between: every page comes from the source again.
    storage.save({{VNStoredItem::app("/Applications/Other.app")}}, 0);
    basis = storage.savePages(basis, {false}, [&](std::size_t p) { return truth[p]; }, 0);
    expectFileIs(truth, 0);
    // A load also ends reuse: after it, a change to page 0 that is not flagged still reaches the
    // file, so the page was read from the source.
    ASSERT_TRUE(storage.loadLayout());
    truth[0].push_back(VNStoredItem::app("/Applications/Late.app"));
    storage.savePages(basis, {false}, [&](std::size_t p) { return truth[p]; }, 0);
    expectFileIs(truth, 0);
}

TEST_F(LayoutFileTest, UntitledFolderNameComesFromTheCurrentLanguage) {
    vntest::TempDir resources;
    // A resources folder of its own, holding only an English strings file whose folder.untitled
    // entry is Nameless.
    resources.write("en.lproj/Localizable.strings", "\"folder.untitled\" = \"Nameless\";");
    environment.set("VENNIC_RESOURCES", resources.str());
    platform::Bundle::resetMainForTesting();
    // The folder has no name member, so it decodes under the localized untitled name.
    dir.write("Vennic/layout.json", R"({"pages":[[{"type":"folder","pageGroups":[["/a"]]}]],"currentPage":0})");
    const auto loaded = storage.loadLayout();
    platform::Bundle::resetMainForTesting();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->pages[0][0].name, "Nameless");
}

TEST_F(LayoutFileTest, BrokenOrMissingFileGivesNothingAndKeepsMemoryLayout) {
    // With no file yet, loading gives nothing and leaves memoryLayout empty.
    EXPECT_FALSE(storage.loadLayout());
    EXPECT_FALSE(storage.memoryLayout);

    storage.save(sampleLayout().pages, 3);
    const VNStoredLayout saved = *storage.memoryLayout;
    struct Case {
        const char* what;
        std::function<void()> spoil;
    };
    const Case cases[] = {
        {"unknown item type",
         [&] { dir.write("Vennic/layout.json", R"({"pages":[[{"type":"widget"}]],"currentPage":0})"); }},
        {"not JSON", [&] { dir.write("Vennic/layout.json", "\x89PNG garbage"); }},
        {"missing", [&] { fs::remove(layoutFile()); }},
        {"unreadable (a folder)", [&] { fs::create_directory(layoutFile()); }},
    };
    // Each case starts from nothing at the layout path and then spoils it; remove_all also clears
    // the folder the last case leaves there. A failed load never touches the memory copy from the
    // earlier save.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::waitForBackgroundWrites();
        fs::remove_all(layoutFile());
        c.spoil();
        EXPECT_FALSE(storage.loadLayout());
        EXPECT_EQ(storage.memoryLayout, saved);
    }
}

TEST_F(LayoutFileTest, BrokenFileIsReplacedByTheNextSave) {
    dir.write("Vennic/layout.json", R"({"pages":[[{"type":"widget"}]],"currentPage":0})");
    ASSERT_FALSE(storage.loadLayout());
    // A file that does not decode does not stop the next save, which writes the new layout in
    // full, compact as the encoder makes it.
    storage.save({{VNStoredItem::app("/x")}}, 0);
    EXPECT_EQ(vntest::readFile(layoutFile()), R"({"pages":[[{"type":"app","path":"/x"}]],"currentPage":0})");
}

// A file-size limit makes the kernel refuse the write for real, which is what a full disk does.
TEST_F(LayoutFileTest, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    storage.save({{VNStoredItem::app("/old")}}, 0);
    const std::string before = vntest::readFile(layoutFile());

    // Ignoring SIGXFSZ turns a write past the limit into a failing call instead of ending the
    // process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit tiny = saved;
    // 16 bytes is less than the encoded layout, so the write fails partway.
    tiny.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    storage.save({{VNStoredItem::app("/new/and/much/longer/than/sixteen/bytes.app")}}, 1);
    platform::waitForBackgroundWrites();  // the limit holds for the writer's thread too
    // The old limit comes back only after the background write has finished, so that write ran
    // under the limit.
    setrlimit(RLIMIT_FSIZE, &saved);

    EXPECT_EQ(vntest::readFile(layoutFile()), before);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"layout.json"});
    // Memory holds the unsaved layout until the file is read again.
    EXPECT_EQ(storage.memoryLayout->currentPage, 1);
    // Loading reads the old file again and replaces the unsaved layout in memory.
    const auto reloaded = storage.loadLayout();
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->pages, (VNStoredPages{{VNStoredItem::app("/old")}}));
    EXPECT_EQ(storage.memoryLayout, reloaded);
}

TEST_F(LayoutFileTest, FolderThatCannotBeMadeFailsSilentlyButMemoryKeepsTheLayout) {
    // A plain file where the data folder should be makes creating the folder fail; the save
    // reports nothing to the caller, and memory still holds the layout.
    dir.write("blocker", "a file where the data folder should be");
    environment.set("XDG_DATA_HOME", (dir.path() / "blocker").string());
    storage.save({{VNStoredItem::app("/x")}}, 2);
    EXPECT_EQ(storage.memoryLayout, (VNStoredLayout{{{VNStoredItem::app("/x")}}, 2}));
    // Loading finds no file and gives nothing, while the memory copy keeps current page 2.
    EXPECT_FALSE(storage.loadLayout());
    EXPECT_EQ(storage.memoryLayout->currentPage, 2);
}

namespace {

// Sorted because directory order is unspecified; it waits for background writes first, so no
// temporary is listed.
std::vector<std::string> sortedEntries(const fs::path& folder) {
    platform::waitForBackgroundWrites();
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// The fallback saves over the file at once; the user's arrangement must survive beside it.
TEST_F(LayoutFileTest, AFileThatDoesNotDecodeIsKeptBesideItWithOneLine) {
    // Four files that fail in different ways, among them one with an invalid UTF-8 byte, which
    // loading rejects.
    const std::string broken[] = {
        R"({"pages":[[{"type":"app","path":"/a"}]],"curr)",                     // truncated
        R"({"pages":[[{"type":"stack","items":[]}]],"currentPage":0})",         // a type a newer version writes
        R"({"pages":[[{"type":"app","path":"/a"}]],"currentPage":"two"})",      // a string where a number goes
        "{\"pages\":[[{\"type\":\"app\",\"path\":\"/a\xff\"}]],\"currentPage\":0}",  // one invalid UTF-8 byte
    };
    std::vector<std::string> kept;
    // Each broken file is copied aside under a name not yet used: the first as layout.json.broken
    // and later ones with .1, .2 and .3 appended, and exactly one printed line names the copy.
    for (std::size_t i = 0; i < std::size(broken); ++i) {
        SCOPED_TRACE(broken[i]);
        dir.write("Vennic/layout.json", broken[i]);
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(storage.loadLayout());
        const std::string output = ::testing::internal::GetCapturedStdout();
        std::string copy = "layout.json.broken";
        if (i > 0) copy.append(".").append(std::to_string(i));
        EXPECT_EQ(vntest::readFile(dir.path() / "Vennic" / copy), broken[i]);
        EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
        EXPECT_NE(output.find(copy), std::string::npos) << output;
        // Reading the same broken file again keeps no second copy.
        ::testing::internal::CaptureStdout();
        // The same content loaded a second time must add no copy; the output is captured only to
        // keep it out of the test log.
        storage.loadLayout();
        ::testing::internal::GetCapturedStdout();
        kept.push_back(copy);
    }
    // The save writes layout.json anew, so the folder then holds it and the four copies, the first
    // still holding the first broken text.
    storage.save({{VNStoredItem::app("/x")}}, 0);
    kept.insert(kept.begin(), "layout.json");
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(sortedEntries(dir.path() / "Vennic"), kept);
    EXPECT_EQ(vntest::readFile(dir.path() / "Vennic" / "layout.json.broken"), broken[0]) << "the first copy stays";
}

TEST_F(LayoutFileTest, APipeDeviceOrHugeFileAtTheLayoutIsMovedAsideNotRead) {
    struct Case {
        const char* what;
        std::function<void()> plant;
    };
    // A pipe would block a reader, /dev/zero never ends, and the sparse file is one byte over
    // kMaxLayoutFileBytes while taking almost no disk; each must be moved aside without being
    // read.
    const Case cases[] = {
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(layoutFile().c_str(), 0600), 0); }},
        {"a link to an endless device", [&] { fs::create_symlink("/dev/zero", layoutFile()); }},
        {"a sparse file over the limit",
         [&] {
             dir.write("Vennic/layout.json", "");
             fs::resize_file(layoutFile(), platform::kMaxLayoutFileBytes + 1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing the folder and then asking for the location makes an empty folder again, so
        // each case starts with nothing but what it plants.
        fs::remove_all(dir.path() / "Vennic");
        storage.layoutFileURL();
        c.plant();
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(storage.loadLayout());
        ::testing::internal::GetCapturedStdout();
        // symlink_status looks at the link itself, so a link to the device counts as moved only if
        // the link is gone from the path.
        EXPECT_FALSE(fs::exists(fs::symlink_status(layoutFile())));
        EXPECT_TRUE(fs::exists(fs::symlink_status(dir.path() / "Vennic" / "layout.json.broken")));
        // The next save must put a regular file at the path instead of writing into a pipe or
        // link.
        storage.save({{VNStoredItem::app("/x")}}, 0);
        platform::waitForBackgroundWrites();
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(layoutFile())));
        EXPECT_TRUE(storage.loadLayout());
    }
}

TEST_F(LayoutFileTest, ALinkedLayoutIsWrittenThroughItsLinkAndStaleTemporariesGo) {
    // The layout path is a symlink into another folder, and two dot-prefixed files stand beside it
    // like leftovers of interrupted writes.
    const auto target = dir.write("dotfiles/vennic-layout.json", R"({"pages":[[]],"currentPage":0})");
    fs::create_directories(layoutFile().parent_path());
    fs::create_symlink(target, layoutFile());
    // Left by writes that were killed half-way.
    dir.write("Vennic/.layout.json.a1B2c3", "half");
    dir.write("Vennic/.layout.json.Q9w8E7", "half");

    VNLayoutStorage fresh;
    ASSERT_TRUE(fresh.loadLayout());
    // The save writes into the link's target and leaves the link in place; the leftovers are
    // removed, and no temporary stays in either folder.
    fresh.save({{VNStoredItem::app("/x")}}, 0);
    platform::waitForBackgroundWrites();
    EXPECT_TRUE(fs::is_symlink(layoutFile()));
    EXPECT_EQ(vntest::readFile(target), R"({"pages":[[{"type":"app","path":"/x"}]],"currentPage":0})");
    EXPECT_EQ(sortedEntries(dir.path() / "Vennic"), std::vector<std::string>{"layout.json"});
    EXPECT_EQ(sortedEntries(dir.path() / "dotfiles"), std::vector<std::string>{"vennic-layout.json"});
}
