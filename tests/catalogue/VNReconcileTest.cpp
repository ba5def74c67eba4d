/*
 * Tests how VNLayoutStorage keeps a stored arrangement in step with the installed applications.
 * reconcile drops gone and repeated paths and places new ones. pageBreakStarts and chunkIntoPages
 * convert between pages and flat lists, normalizedName and sortByName drive name matching and
 * ordering, and the folder templates build the first layout. Because the rules check that paths
 * exist, ReconcileTest creates real bundles through AppTreeFixture, while gone() yields paths that
 * are never created. The later tests run the overlay's cycle of scan, load, reconcile and save to
 * check two things: entries from an unreadable search folder stay in the file without being shown,
 * and VNAppLoader reports the folders it could not list.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "catalogue/VNAppLoader.h"
#include "catalogue/VNLayoutStorage.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Bundle.h"
#include "tests/support/AppTreeFixture.h"
#include "tests/support/Environment.h"
#include "tests/support/TempDir.h"

namespace {

using Item = VNStoredItem;

// Applications that exist on disk (the rules check existence), named as the catalogue would name them.
class ReconcileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An English locale and the shipped resources tie folder titles to the English table, so
        // initial layouts can be compared against literal names.
        environment.set("LC_ALL", "en_US.UTF-8");
        environment.set("LANGUAGE", "en");
        environment.set("VENNIC_RESOURCES", (vntest::sourceRoot() / "resources").string());
        platform::Bundle::resetMainForTesting();
    }
    void TearDown() override {
        environment.restore();
        platform::Bundle::resetMainForTesting();
    }

    // Creates the bundle on disk and puts the one name in all three name slots of VNAppInfo. The
    // identifier goes to the fixture as given, empty by default.
    VNAppInfo app(const std::string& name, const std::string& identifier = {}) {
        vntest::AppTreeFixture::AppOptions options;
        options.bundleIdentifier = identifier;
        return VNAppInfo(name, name, name, tree.addApp(name, options));
    }
    // Each app is named after its bundle's file name without the extension.
    std::vector<VNAppInfo> apps(int count, const std::string& prefix = "App ") {
        std::vector<VNAppInfo> out;
        for (const auto& path : tree.addApps(count, prefix)) {
            const std::string name = std::filesystem::path(path).stem();
            out.emplace_back(name, name, name, path);
        }
        return out;
    }
    // A path under the system applications folder that these tests never create, so an existence
    // check on it fails.
    std::string gone(const std::string& name) const { return (tree.systemRoot() / "Applications" / name).string(); }

    vntest::ScopedEnvironment environment;
    vntest::AppTreeFixture tree;
    VNLayoutStorage storage;
};

std::vector<std::size_t> sizes(const VNStoredPages& pages) {
    std::vector<std::size_t> out;
    for (const auto& page : pages) out.push_back(page.size());
    return out;
}

}  // namespace

TEST_F(ReconcileTest, DropsGoneAndRepeatedPathsKeepsMiddleEmptyPagesDropsTrailingOnes) {
    const auto a = app("Alpha"), b = app("Beta"), c = app("Gamma");
    // Page by page: the deleted entries go. On the third page, Alpha is already on page 0 and
    // X.app is gone, so the folder keeps only Beta and its emptied group disappears, and the loose
    // Beta after it is a repeat. The fourth page's folder loses its only member and vanishes,
    // leaving an empty page.
    const VNStoredPages stored{
        {Item::app(a.path), Item::app(gone("Deleted.app"))},
        {Item::app(gone("Also Deleted.app"))},  // emptied in the middle: stays
        {Item::folder({{b.path, a.path}, {gone("X.app")}}, "F"), Item::app(b.path)},
        {Item::folder({{a.path}}, "Only repeats")},  // loses every member: dropped
        {Item::app(c.path), Item::app(c.path)},
        {Item::app(gone("Y.app"))},
        {},
    };
    const auto result = storage.reconcile(stored, 42, {a, b, c});
    EXPECT_EQ(result.currentPage, 42);  // passed through even beyond the page count
    // Empty pages between kept ones remain. The two trailing ones, one emptied and one already
    // empty, are removed, leaving five pages.
    EXPECT_EQ(result.pages, (VNStoredPages{
                                {Item::app(a.path)},
                                {},
                                {Item::folder({{b.path}}, "F")},
                                {},
                                {Item::app(c.path)},
                            }));
}

TEST_F(ReconcileTest, NewAppsGoAfterTheLastItemAndOpenAPageWhenTheLastHolds35) {
    // Fills the last page to exactly 35 items, so new apps cannot fit on it.
    const auto full = apps(35, "Old ");
    VNStoredPages stored(1);
    for (const auto& a : full) stored[0].push_back(Item::app(a.path));
    const auto zed = app("zed"), bee = app("Bee"), ant = app("ant");
    std::vector<VNAppInfo> installed{zed, bee, ant};
    // The new apps come first in the installed list and out of name order; their placement must
    // not depend on that order.
    installed.insert(installed.end(), full.begin(), full.end());

    const auto result = storage.reconcile(stored, 0, installed);
    // The stored page is left untouched, and the three new apps open a second page.
    EXPECT_EQ(sizes(result.pages), (std::vector<std::size_t>{35, 3}));
    EXPECT_EQ(result.pages[0], stored[0]);
    // Name order is the user's collation, not byte order ("Bee" < "ant" in bytes).
    EXPECT_EQ(result.pages[1], (std::vector<Item>{Item::app(ant.path), Item::app(bee.path), Item::app(zed.path)}));
}

TEST_F(ReconcileTest, NewAppsFillTheLastPageEvenWhenItIsEmpty) {
    const auto a = app("A"), n = app("New");
    // The new app goes to the last stored page even though that page is empty, and the empty page
    // before it stays as a middle page.
    const auto result = storage.reconcile({{Item::app(a.path)}, {}, {}}, 1, {a, n});
    EXPECT_EQ(result.pages, (VNStoredPages{{Item::app(a.path)}, {}, {Item::app(n.path)}}));
}

TEST_F(ReconcileTest, FolderMembersAreKnownWhereverTheFolderStands) {
    const auto a = app("A"), m = app("Member");
    const VNStoredPages stored{{Item::folder({{m.path}}, "F")}, {Item::app(a.path)}};
    // Member is already inside the folder on page 0, so it is not added again as a new app on page
    // 1, and the layout comes back unchanged.
    EXPECT_EQ(storage.reconcile(stored, 0, {a, m}).pages, stored);
}

TEST_F(ReconcileTest, NoPagesOrNothingLeftStillGivesOnePage) {
    const auto c = app("Cherry"), a = app("apple"), b = app("Banana");
    // With no stored pages, every app lands on a single page in collated name order, with
    // lower-case apple before Banana.
    EXPECT_EQ(storage.reconcile({}, 0, {c, a, b}).pages,
              (VNStoredPages{{Item::app(a.path), Item::app(b.path), Item::app(c.path)}}));
    // Even with nothing installed and nothing left, the result holds one empty page rather than
    // none.
    EXPECT_EQ(storage.reconcile({}, 0, {}).pages, VNStoredPages(1));
    EXPECT_EQ(storage.reconcile({{Item::app(gone("G.app"))}, {}}, 0, {}).pages, VNStoredPages(1));
    // A path with a NUL inside names no file, even when its prefix exists.
    const std::string nul = tree.systemRoot().string() + std::string("\0/x.app", 7);
    EXPECT_EQ(storage.reconcile({{Item::app(nul), Item::folder({{nul}}, "F")}}, 0, {}).pages, VNStoredPages(1));
}

TEST_F(ReconcileTest, PageStartsAndChunks) {
    auto items = [](std::size_t n) { return std::vector<Item>(n, Item::app("/x")); };
    // Each start is the running count of items before that page: 0, 35, then 35 + 12 = 47, and 47
    // again because the empty page adds nothing.
    EXPECT_EQ(VNLayoutStorage::pageBreakStarts({items(35), items(12), {}, items(3)}), (std::vector<int>{0, 35, 47, 47}));
    // No pages still yields a single start of 0.
    EXPECT_EQ(VNLayoutStorage::pageBreakStarts({}), std::vector<int>{0});
    // 71 items split into full pages of 35 with the remainder last: 35, 35, 1.
    EXPECT_EQ(sizes(VNLayoutStorage::chunkIntoPages(items(71))), (std::vector<std::size_t>{35, 35, 1}));
    EXPECT_EQ(sizes(VNLayoutStorage::chunkIntoPages(items(35))), std::vector<std::size_t>{35});
    // An empty list gives no pages, unlike reconcile, which returns at least one.
    EXPECT_TRUE(VNLayoutStorage::chunkIntoPages({}).empty());
}

TEST(VNLayoutNormalizedNameTest, LowerCasesAndKeepsLettersMarksAndDigitsOfEveryScript) {
    // Letters, combining marks and digits of any script are kept and lower-cased. Spaces,
    // punctuation, symbols, emoji and bytes that are not valid UTF-8 are dropped.
    const std::pair<const char*, const char*> cases[] = {
        {"FaceTime 通话", "facetime通话"},
        {"Audio MIDI Setup", "audiomidisetup"},
        {"Photo Booth 2.0!", "photobooth20"},
        {"A_b-C\t9~@[`{", "abc9"},  // ASCII punctuation and controls around the letters' ranges
        {"Ünïcödé-Ärger", "ünïcödéärger"},
        {"ΑΘΗΝΑ", "αθηνα"},       // Greek, default (not Turkish or Greek-final) lower-casing
        {"İstanbul", "i̇stanbul"},  // dotted capital I keeps its combining dot: a mark
        {"Пример_Тест", "примертест"},
        {"हिन्दी", "हिन्दी"},          // Devanagari vowel signs are marks
        {"١٢٣ abc", "١٢٣abc"},     // Arabic-Indic digits
        {"😀 Emoji ★", "emoji"},
        {"", ""},
        {"\xff\xfe bad", "bad"},  // malformed bytes are dropped, never a crash
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(VNLayoutStorage::normalizedName(input), expected);
    }
}

TEST(VNLayoutNameOrderTest, CollatesForTheUserLocaleAndIsStable) {
    auto order = [](std::vector<std::string> names) {
        std::vector<VNAppInfo> list;
        // The paths /p0, /p1 and so on record each name's input position, so the output shows
        // whether equal names kept their order.
        for (std::size_t i = 0; i < names.size(); ++i) list.emplace_back(names[i], "", "", "/p" + std::to_string(i));
        VNLayoutStorage::sortByName(list);
        std::vector<std::string> out;
        for (const auto& a : list) out.push_back(a.name + "@" + a.path);
        return out;
    };
    vntest::ScopedEnvironment environment;
    // The order follows LC_ALL as set at the time of the call, so each set below changes the next
    // sort.
    environment.set("LC_ALL", "en_US.UTF-8");
    // Accented and capitalised forms sort beside their plain letters rather than after all
    // lower-case names, which byte order would give.
    EXPECT_EQ(order({"zebra", "Éclair", "apple", "Zoo", "eclair"}),
              (std::vector<std::string>{"apple@/p2", "eclair@/p4", "Éclair@/p1", "zebra@/p0", "Zoo@/p3"}));
    // Equal names keep their input order.
    EXPECT_EQ(order({"Same", "Other", "Same"}), (std::vector<std::string>{"Other@/p1", "Same@/p0", "Same@/p2"}));

    // Swedish sorts "ö" after "z"; English sorts it with "o".
    environment.set("LC_ALL", "sv_SE.UTF-8");
    EXPECT_EQ(order({"öl", "zon"}), (std::vector<std::string>{"zon@/p1", "öl@/p0"}));
    environment.set("LC_ALL", "en_GB.UTF-8");
    EXPECT_EQ(order({"zon", "öl"}), (std::vector<std::string>{"öl@/p1", "zon@/p0"}));
    // Chinese sorts by reading (pinyin): 地图 (di) before 照片 (zhao) before 终端 (zhong).
    environment.set("LC_ALL", "zh_CN.UTF-8");
    EXPECT_EQ(order({"终端", "照片", "地图"}), (std::vector<std::string>{"地图@/p2", "照片@/p1", "终端@/p0"}));
}

TEST_F(ReconcileTest, TemplatesHoldTheExpectedTables) {
    // Returned by reference. The checks below depend on its order, with the productivity template
    // first.
    const auto& templates = storage.initialFolderTemplates();
    ASSERT_EQ(templates.size(), 2u);
    EXPECT_EQ(templates[0].id, "productivity");
    EXPECT_EQ(templates[0].titleKey, "folder.productivity");
    // Identifiers are kept lower-cased, since they match ignoring case.
    EXPECT_EQ(templates[0].bundleIDs,
              (std::set<std::string>{"com.apple.notes", "com.apple.textedit", "com.apple.reminders", "com.apple.findmy",
                                     "com.apple.mobilephone", "com.apple.mobilesms", "com.apple.maps",
                                     "com.apple.podcasts", "com.apple.stocks", "com.apple.home", "com.apple.calculator",
                                     "com.apple.facetime", "com.apple.photos", "com.apple.voicememos",
                                     "com.apple.addressbook"}));
    EXPECT_EQ(templates[0].aliases,
              (std::set<std::string>{"便笺", "文本编辑", "备忘录", "查找", "提醒事项", "电话", "信息", "地图",
                                     "播客", "股市", "家庭", "计算器", "facetime通话", "照片", "语音备忘录",
                                     "通讯率", "通讯录", "notes", "textedit", "reminders", "findmy", "phone",
                                     "messages", "maps", "podcasts", "stocks", "home", "calculator", "facetime",
                                     "photos", "voicememos", "contacts"}));
    EXPECT_EQ(templates[1].id, "other");
    EXPECT_EQ(templates[1].titleKey, "folder.other");
    EXPECT_EQ(templates[1].bundleIDs,
              (std::set<std::string>{
                  "com.apple.diskutility", "com.apple.printcenter", "com.apple.magnifier",
                  "com.apple.activitymonitor", "com.apple.scripteditor2", "com.apple.screenshot.launcher",
                  "com.apple.console", "com.apple.bluetoothfileexchange", "com.apple.voiceoverutility",
                  "com.apple.screensharing", "com.apple.bootcampassistant", "com.apple.migrationassistant",
                  "com.apple.colorsyncutility", "com.apple.digitalcolormeter", "com.apple.systemprofiler",
                  "com.apple.audiomidisetup", "com.apple.terminal", "com.apple.airport.airportutility",
                  "com.apple.grapher", "com.apple.quicktimeplayerx", "com.apple.siri", "com.apple.image_capture",
                  "com.apple.fontbook", "com.apple.shortcuts", "com.apple.tips", "com.apple.timemachine",
                  "com.apple.automator", "com.apple.dictionary", "com.apple.voicememos", "com.apple.missioncontrol",
                  "com.apple.preview"}));
    EXPECT_EQ(templates[1].aliases,
              (std::set<std::string>{
                  "磁盘工具", "打印中心", "放大器", "活动监视器", "脚本编辑器", "截屏", "控制台", "蓝牙文件交换",
                  "旁白实用工具", "屏幕共享", "启动转换助理", "迁移助手", "色彩同步实用工具", "数码测色计",
                  "系统信息", "音频midi设置", "终端", "airport实用工具", "grapher", "quicktimeplayer", "siri",
                  "图像捕捉", "字体册", "快捷指令", "提示", "时间机器", "自动操作", "词典", "语音备忘录",
                  "调度中心", "预览", "diskutility", "printcenter", "magnifier", "activitymonitor", "scripteditor",
                  "screenshot", "console", "bluetoothfileexchange", "voiceoverutility", "screensharing",
                  "bootcampassistant", "migrationassistant", "colorsyncutility", "digitalcolormeter",
                  "systeminformation", "audiomidisetup", "terminal", "airportutility", "imagecapture", "fontbook",
                  "shortcuts", "tips", "timemachine", "automator", "dictionary", "voicememos", "missioncontrol",
                  "preview"}));
    // Aliases are compared with normalised names, so each must already be in that form to ever match.
    for (const auto& t : templates)
        for (const auto& alias : t.aliases) EXPECT_EQ(VNLayoutStorage::normalizedName(alias), alias);
}

TEST_F(ReconcileTest, TemplateMatchByIdentifierOrAnyNameAndFirstTemplateWins) {
    const auto& templates = storage.initialFolderTemplates();
    struct Case {
        const char* what;
        VNAppInfo app;
        const char* expected;  // template id, or nullptr
    };
    // Each case exercises one way to match: the identifier regardless of case, or an alias equal
    // to the normalised display, English or file name.
    const Case cases[] = {
        {"identifier, any case", app("Whatever", "COM.APPLE.TERMINAL"), "other"},
        {"alias of the display name", app("FaceTime 通话", "org.example.ft"), "productivity"},
        {"alias of the English name", VNAppInfo("记事", "Notes", "", app("Jishi").path), "productivity"},
        {"alias of the file name", VNAppInfo("x", "y", "z", app("Font Book").path), "other"},
        // Voice Memos is in both tables; the productivity folder is tried first.
        {"in both templates", app("Voice Memos", "com.apple.VoiceMemos"), "productivity"},
        // A name alias of the first template beats an identifier of the second.
        {"alias before a later identifier", app("Calculator", "com.apple.Terminal"), "productivity"},
        {"no match", app("Editor", "org.example.editor"), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Returns a pointer into templates, or nullptr when neither template matches.
        const auto* found = VNLayoutStorage::matchingTemplate(c.app, templates);
        if (!c.expected) {
            EXPECT_EQ(found, nullptr);
        } else {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->id, c.expected);
        }
    }

    // A bundle without an identifier still joins through its name.
    const std::filesystem::path bare = tree.systemRoot() / "Applications" / "FaceTime.app";
    std::filesystem::create_directories(bare);
    const auto* found = VNLayoutStorage::matchingTemplate(VNAppInfo("FaceTime", "FaceTime", "FaceTime", bare), templates);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->id, "productivity");

    // A wrapped application has no bundle at its own path: the identifier of the bundle inside does
    // not count, only the names do.
    const std::filesystem::path wrapped = tree.systemRoot() / "Applications" / "Jotter.app";
    std::filesystem::create_directories(wrapped / "Wrapper" / "Inner.app");
    {
        std::ofstream info(wrapped / "Wrapper" / "Inner.app" / "Info.plist");
        info << platform::PropertyList(platform::PropertyList::Dictionary{{"CFBundleIdentifier", "com.apple.Notes"}}).toXML();
    }
    // Jotter matches no alias, so this nullptr shows that the inner bundle's identifier was
    // ignored.
    EXPECT_EQ(VNLayoutStorage::matchingTemplate(VNAppInfo("Jotter", "Jotter", "Jotter", wrapped), templates), nullptr);
    const auto* byName = VNLayoutStorage::matchingTemplate(VNAppInfo("Notes", "Notes", "Notes", wrapped), templates);
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName->id, "productivity");
    // The same identifier on a bundle at its own path does match, which isolates the wrapper as
    // the reason for the nullptr above.
    EXPECT_EQ(VNLayoutStorage::matchingTemplate(app("Jotter Two", "com.apple.Notes"), templates)->id, "productivity")
        << "a bundle at its own path still matches by identifier";
}

TEST_F(ReconcileTest, InitialLayoutPutsTheFoldersFirstThenTheRestInNameOrder) {
    const auto terminal = app("Terminal", "com.apple.Terminal");
    const auto notes = app("Notes", "com.apple.Notes");
    const auto zoo = app("Zoo"), ant = app("ant");
    const auto maps = app("Maps", "com.apple.Maps");
    // The input order is scrambled on purpose. Folders come first in template order, their members
    // sort by name (Maps before Notes), and the remaining apps follow in collated order (ant
    // before Zoo).
    const auto layout = storage.makeInitialLayout({zoo, terminal, notes, ant, maps});
    EXPECT_EQ(layout.currentPage, 0);
    EXPECT_EQ(layout.pages, (VNStoredPages{{
                                Item::folder({{maps.path, notes.path}}, "Productivity"),
                                Item::folder({{terminal.path}}, "Other"),
                                Item::app(ant.path),
                                Item::app(zoo.path),
                            }}));

    // No apps still gives one empty page.
    EXPECT_EQ(storage.makeInitialLayout({}).pages, VNStoredPages(1));
}

TEST_F(ReconcileTest, InitialLayoutFolderNamesFollowTheLanguageAndOnlyFilledFoldersAppear) {
    // Overrides SetUp's LANGUAGE so folder titles come from the shipped Chinese table. The bundle
    // reset makes the change take effect.
    environment.set("LANGUAGE", "zh_CN");
    platform::Bundle::resetMainForTesting();
    const auto terminal = app("Terminal", "com.apple.Terminal");
    // Only Terminal is installed, so the productivity folder would be empty and is left out
    // entirely.
    const auto layout = storage.makeInitialLayout({terminal});
    EXPECT_EQ(layout.pages, (VNStoredPages{{Item::folder({{terminal.path}}, "其他")}}));
}

TEST_F(ReconcileTest, FortyProductivityAppsGiveTwoFolderPagesAndPagesOf35) {
    std::vector<VNAppInfo> installed;
    for (int i = 0; i < 40; ++i) {
        char name[16];
        // Zero padding makes collated name order equal numeric order, so the 40th app becomes the
        // folder's last member.
        std::snprintf(name, sizeof name, "Note %02d", i);
        installed.push_back(app(name, "com.apple.Notes"));
    }
    for (const auto& extra : apps(40, "Extra ")) installed.push_back(extra);
    const auto layout = storage.makeInitialLayout(installed);
    // The 40 productivity apps make one folder and the 40 extras follow it: 41 items, split 35 and
    // 6.
    ASSERT_EQ(sizes(layout.pages), (std::vector<std::size_t>{35, 6}));
    const auto& folder = layout.pages[0][0];
    ASSERT_TRUE(folder.isFolder());
    // A folder also splits its members into groups of at most 35, so 40 members become 35 and 5.
    ASSERT_EQ(folder.pageGroups.size(), 2u);
    EXPECT_EQ(folder.pageGroups[0].size(), 35u);
    EXPECT_EQ(folder.pageGroups[1].size(), 5u);
    EXPECT_EQ(folder.pageGroups[1].back(), installed[39].path);
}

namespace {

// One show's arrangement as the overlay makes it: scan, read the file, reconcile, save.
VNStoredPages showOnce(VNAppLoader& loader, VNLayoutStorage& storage) {
    // Scans first, so loader.apps and unavailableSearchPaths describe the disk as it is now before
    // reconcile uses them.
    loader.loadApps();
    const auto stored = storage.loadLayout();
    EXPECT_TRUE(stored);
    if (!stored) return {};
    // Passing the unavailable folders lets reconcile hold entries that live in them instead of
    // treating them as deleted.
    const auto shown = storage.reconcile(stored->pages, stored->currentPage, loader.apps, loader.unavailableSearchPaths);
    storage.saveUnlessUnchanged(shown.pages, shown.currentPage);
    return shown.pages;
}

VNStoredPages inFile(VNLayoutStorage& storage) {
    const auto stored = storage.loadLayout();
    // A missing or unreadable file yields no pages, and the comparisons then report the
    // difference.
    return stored ? stored->pages : VNStoredPages{};
}

}  // namespace

// A session without the user's applications folder (an unmounted disk, a dangling link) must not
// cost the user their arrangement: what lived there is shown nowhere but keeps its place in the file
// through every save, until the folder is back and says what is really gone.
TEST_F(ReconcileTest, EntriesOfAnUnreadableSearchFolderKeepTheirPlacesUntilItIsReadableAgain) {
    vntest::AppTreeFixture::AppOptions home;
    home.inHome = true;
    // These three live in the home applications folder, which the test takes away; Alpha stays in
    // the system folder.
    const std::string chess = tree.addApp("Chess", home), notes = tree.addApp("Notes", home),
                      slides = tree.addApp("Slides", home);
    const std::string alpha = tree.addApp("Alpha");
    const VNStoredPages arranged{{Item::app(chess), Item::folder({{notes}}, "Mine")}, {Item::app(slides), Item::app(alpha)}};
    // Seeds the file with the arrangement that the first show must reproduce unchanged.
    storage.save(arranged, 0);
    VNAppLoader loader(VNAppLoader::defaultSearchPaths());
    ASSERT_EQ(showOnce(loader, storage), arranged);
    EXPECT_TRUE(loader.unavailableSearchPaths.size() >= 1) << "the fixture's root lacks most system folders";

    const auto folder = tree.home() / "Applications";
    const auto away = tree.home() / "Applications.away";
    struct Absence {
        const char* what;
        std::function<void()> take, giveBack;
    };
    // Two ways for the folder to become unlistable: renamed away, or replaced by a symlink whose
    // target does not exist.
    const Absence absences[] = {
        {"an unmounted folder", [&] { std::filesystem::rename(folder, away); },
         [&] { std::filesystem::rename(away, folder); }},
        {"a dangling link", [&] {
             std::filesystem::rename(folder, away);
             std::filesystem::create_directory_symlink(tree.home() / "nowhere", folder);
         },
         [&] {
             std::filesystem::remove(folder);
             std::filesystem::rename(away, folder);
         }},
    };
    for (const auto& absence : absences) {
        SCOPED_TRACE(absence.what);
        // Each absence starts from the full arrangement, so the two cases do not depend on each
        // other.
        storage.save(arranged, 0);
        absence.take();
        // Chess and the folder whose only member is Notes are hidden. Page 0 therefore shows
        // empty, but it stays as a middle page.
        EXPECT_EQ(showOnce(loader, storage), (VNStoredPages{{}, {Item::app(alpha)}})) << "shown: only what is there";
        EXPECT_EQ(inFile(storage), arranged) << "kept: everything in its place";
        // The three held paths are Chess, Notes and Slides: every entry under the missing folder,
        // including the folder member.
        EXPECT_EQ(storage.heldPaths().size(), 3u);

        // The user moves Alpha to the first page; the held entries stay where they stood around it.
        storage.save({{Item::app(alpha)}}, 0);
        // Saving what is shown merges the held entries back in. Chess and the folder keep their
        // slots ahead of Alpha on page 0, and Slides keeps page 1 to itself.
        EXPECT_EQ(inFile(storage), (VNStoredPages{{Item::app(chess), Item::folder({{notes}}, "Mine"), Item::app(alpha)},
                                                  {Item::app(slides)}}));
        // Another show of the same session changes nothing more.
        showOnce(loader, storage);
        EXPECT_EQ(inFile(storage), (VNStoredPages{{Item::app(chess), Item::folder({{notes}}, "Mine"), Item::app(alpha)},
                                                  {Item::app(slides)}}));
        // Restores the folder so the next absence starts from a readable tree.
        absence.giveBack();
    }

    // Back, with Notes really removed meanwhile: it and its emptied folder go, the rest shows in place.
    storage.save(arranged, 0);
    std::filesystem::rename(folder, away);
    // This show records the held entries while the folder is missing. Notes is removed only after
    // the folder returns.
    showOnce(loader, storage);
    std::filesystem::rename(away, folder);
    std::filesystem::remove_all(notes);
    // With the folder readable again, reconcile can tell that Notes is really gone. Its folder
    // empties and is removed, and nothing remains held.
    EXPECT_EQ(showOnce(loader, storage), (VNStoredPages{{Item::app(chess)}, {Item::app(slides), Item::app(alpha)}}));
    EXPECT_TRUE(storage.heldPaths().empty());
    EXPECT_EQ(inFile(storage), (VNStoredPages{{Item::app(chess)}, {Item::app(slides), Item::app(alpha)}}));

    // An application removed from a folder that is there is dropped as ever.
    std::filesystem::remove_all(alpha);
    // Alpha's folder could be listed, so its removal is a plain drop with nothing held.
    EXPECT_EQ(showOnce(loader, storage), (VNStoredPages{{Item::app(chess)}, {Item::app(slides)}}));
}

// Held members of a folder whose visible members are still shown go back into that folder.
TEST_F(ReconcileTest, HeldFolderMembersGoBackIntoTheirFolderWhereverItMoved) {
    vntest::AppTreeFixture::AppOptions home;
    home.inHome = true;
    const std::string chess = tree.addApp("Chess", home);
    const auto a = app("Alpha"), b = app("Beta");
    const VNStoredPages arranged{{Item::folder({{a.path, chess}}, "Games"), Item::app(b.path)}};
    // Seeds the in-memory layout that the save below is compared against; no file is written
    // first.
    storage.memoryLayout = VNStoredLayout{arranged, 0};
    std::filesystem::remove_all(tree.home() / "Applications");
    // The home folder is passed as unavailable, so Chess is held rather than treated as deleted.
    const auto shown = storage.reconcile(arranged, 0, {a, b}, {(tree.home() / "Applications").string()});
    EXPECT_EQ(shown.pages, (VNStoredPages{{Item::folder({{a.path}}, "Games"), Item::app(b.path)}}));
    // The folder is moved behind Beta.
    storage.save({{Item::app(b.path), Item::folder({{a.path}}, "Games")}}, 0);
    // Chess returns to the folder it came from, which now stands second on the page, behind Beta.
    EXPECT_EQ(storage.memoryLayout->pages, (VNStoredPages{{Item::app(b.path), Item::folder({{a.path, chess}}, "Games")}}));
}

TEST(VNAppLoaderReachTest, FoldersThatCannotBeListedAreReportedUnlessAListedOneHoldsThem) {
    vntest::TempDir dir;
    const auto listed = dir.mkdir("Listed");
    std::filesystem::create_directory_symlink(dir.path() / "nowhere", dir.path() / "Dangling");
    // Missing does not exist and Dangling points nowhere. Utilities lies under Listed, which can
    // be listed, so its absence is not reported.
    const std::vector<std::string> folders{listed.string(), (dir.path() / "Missing").string(),
                                           (dir.path() / "Dangling").string(), (listed / "Utilities/").string()};
    VNAppLoader loader(folders);
    loader.loadApps();
    // Reported in input order, and only the two unreachable folders appear.
    EXPECT_EQ(loader.unavailableSearchPaths, (std::vector<std::string>{folders[1], folders[2]}));

    // The XDG applications folders count as search folders too.
    vntest::ScopedEnvironment environment;
    dir.mkdir("data/applications");
    dir.mkdir("shared");
    environment.set("XDG_DATA_HOME", (dir.path() / "data").string());
    environment.set("XDG_DATA_DIRS", (dir.path() / "shared").string() + ":" + (dir.path() / "gone").string());
    // With the second argument true, the XDG applications folders are searched as well.
    // data/applications exists; shared/applications does not, though shared does; and gone does
    // not exist at all.
    VNAppLoader withEntries({listed.string()}, true);
    withEntries.loadApps();
    EXPECT_EQ(withEntries.unavailableSearchPaths,
              (std::vector<std::string>{(dir.path() / "shared/applications").string(), (dir.path() / "gone/applications").string()}));
}
