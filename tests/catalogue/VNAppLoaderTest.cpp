/*
 * Tests VNAppLoader against the fixture's temporary system root and home. They cover the search
 * paths derived from VENNIC_SYSTEM_ROOT and HOME, and which entries the recursive scan lists or
 * skips. They check how identifiers and names are read from Info.plist and InfoPlist.strings in
 * XML, binary and UTF-16 forms, and that hostile files or deep chains neither block nor break the
 * scan. Each test writes its own bundles, builds a loader from search paths, calls loadApps and
 * checks apps.
 */
#include "catalogue/VNAppLoader.h"

#include "tests/catalogue/VNAppLoaderTestSupport.h"
#include "tests/support/Environment.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

namespace {

class VNAppLoaderTest : public vntest::AppLoaderFixture {
protected:
    // Fails the test, naming the path, unless exactly one app has this path. On no match it
    // returns an empty VNAppInfo, so the caller's checks fail instead of reading past the end.
    VNAppInfo only(const std::vector<VNAppInfo>& apps, const std::string& path) {
        std::vector<VNAppInfo> matches;
        for (const auto& app : apps) {
            if (app.path == path) matches.push_back(app);
        }
        EXPECT_EQ(matches.size(), 1u) << path;
        return matches.empty() ? VNAppInfo() : matches.front();
    }
};

TEST_F(VNAppLoaderTest, DefaultSearchPathsResolveUnderTheSystemRootAndHome) {
    // The paths are plain concatenations with the fixture's root and home. The Utilities entry
    // keeps its trailing separator as written.
    const std::vector<std::string> expected = {
        root() + "/Applications",
        root() + "/System/Applications",
        root() + "/System/Library/CoreServices/Applications",
        root() + "/System/Cryptexes/App/System/Applications",
        root() + "/System/Applications/Utilities/",
        home() + "/Applications",
    };
    EXPECT_EQ(VNAppLoader::defaultSearchPaths(), expected);

    // A root of "/" and a home ending in "/" must not double the separator. The expected list has
    // "/Applications", and home() plus "/Applications" with one slash.
    environment.set("VENNIC_SYSTEM_ROOT", "/");
    environment.set("HOME", home() + "/");
    const std::vector<std::string> plain = {
        "/Applications",
        "/System/Applications",
        "/System/Library/CoreServices/Applications",
        "/System/Cryptexes/App/System/Applications",
        "/System/Applications/Utilities/",
        home() + "/Applications",
    };
    EXPECT_EQ(VNAppLoader::defaultSearchPaths(), plain);
    // With the root at "/", the CoreServices path the loader uses carries no prefix either.
    EXPECT_EQ(VNAppLoader(plain).coreServicesApplicationsPath, "/System/Library/CoreServices/Applications");
}

TEST_F(VNAppLoaderTest, EnumerationRules) {
    const std::string apps = "Applications/";
    const std::string core = "System/Library/CoreServices/Applications/";
    // Accepted bundles; a bundle nested in an accepted one is never looked at.
    addBundle(apps + "Calc.app", "com.example.calc");
    // Helper.app sits inside the accepted Calc.app, so it is absent from the expected list.
    addBundle(apps + "Calc.app/Contents/Helpers/Helper.app", "com.example.helper");
    // The extension is matched whatever its case. The name check further down shows ".APP" is also
    // stripped.
    addBundle(apps + "Upper.APP", "com.example.upper");
    addBundle(apps + "Games/Deep/Chess.app", "com.example.chess");
    // Not bundles: a plain file, hidden entries, a folder with neither bundle form.
    dir().write("root/" + apps + "Plain.app", "just a file");
    // A leading dot hides both a bundle and a whole folder with the bundles in it.
    addBundle(apps + ".Hidden.app", "com.example.hidden");
    addBundle(apps + ".cache/Cached.app", "com.example.cached");
    dir().mkdir("root/" + apps + "Empty.app/Contents");
    // A rejected bundle is gone into, so a valid bundle inside it is found on its own.
    addBundle(apps + "Empty.app/Contents/Inner.app", "com.example.inner");
    // The excluded identifier rejects this bundle, which is then descended like Empty.app.
    // Tool.app inside is listed, and the copy under Sub is dropped.
    addBundle(apps + "Playground.app", "com.apple.GenerativePlaygroundApp");
    addBundle(apps + "Playground.app/Contents/Tool.app", "com.example.tool");
    addBundle(apps + "Sub/Playground.app", "com.apple.GenerativePlaygroundApp");
    // The wrapped form is listed under the outer folder.
    dir().write("root/" + apps + "Wrapped.app/Wrapper/Real.app/Info.plist", infoPlist("com.example.wrapped"));
    // Only Keychain Access is taken from CoreServices, also when nested in a rejected bundle.
    addBundle(core + "Keychain Access.app", "com.apple.keychainaccess");
    // Finder.app is rejected and descended. Its nested Keychain Access.app is listed although its
    // identifier differs from the top-level one.
    addBundle(core + "Finder.app", "com.apple.finder");
    addBundle(core + "Finder.app/Contents/Keychain Access.app", "com.apple.keychainaccess2");
    // Found through both the second and the fifth search path.
    addBundle("System/Applications/Utilities/Terminal.app", "com.example.terminal");
    addBundle("System/Applications/Notes.app", "com.example.notes");
    // The same name at home is a different application.
    dir().write("home/Applications/Calc.app/Contents/Info.plist", infoPlist("com.example.calc"));
    // A symbolic link to a bundle is listed; one to a folder is not gone into.
    std::filesystem::create_directory_symlink(root() + "/" + apps + "Games", root() + "/" + apps + "GamesLink");

    VNAppLoader loader(VNAppLoader::defaultSearchPaths());
    // Construction does not scan; apps stays empty until loadApps.
    EXPECT_TRUE(loader.apps.empty());
    loader.loadApps();
    std::vector<std::string> expected = {
        root() + "/Applications/Calc.app",
        root() + "/Applications/Empty.app/Contents/Inner.app",
        root() + "/Applications/Games/Deep/Chess.app",
        root() + "/Applications/Playground.app/Contents/Tool.app",
        root() + "/Applications/Upper.APP",
        root() + "/Applications/Wrapped.app",
        root() + "/System/Applications/Notes.app",
        root() + "/System/Applications/Utilities/Terminal.app",
        root() + "/System/Library/CoreServices/Applications/Finder.app/Contents/Keychain Access.app",
        root() + "/System/Library/CoreServices/Applications/Keychain Access.app",
        home() + "/Applications/Calc.app",
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sortedPaths(loader.apps), expected);
    // The id is the path, not the bundle identifier, which keeps the two Calc.app copies apart.
    for (const auto& app : loader.apps) EXPECT_EQ(app.id, app.path);

    EXPECT_EQ(only(loader.apps, root() + "/Applications/Upper.APP").name, "Upper");
    // Each scan replaces the list whole.
    std::filesystem::remove_all(root() + "/Applications");
    loader.loadApps();
    EXPECT_EQ(loader.apps.size(), 5u);
}

TEST_F(VNAppLoaderTest, ScanOfOneFolder) {
    VNAppLoader loader(VNAppLoader::defaultSearchPaths());
    // The fixture creates home but no home/Applications, so a missing folder gives an empty list.
    EXPECT_TRUE(loader.scanApplications(home() + "/Applications").empty());
    // B is written before A, yet A comes first: entries come in name order, not creation order.
    addBundle("Applications/B.app", "com.example.b");
    addBundle("Applications/A.app", "com.example.a");
    const auto found = loader.scanApplications(root() + "/Applications");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].path, root() + "/Applications/A.app");
    // A trailing separator on the folder gives the same entry paths.
    EXPECT_EQ(loader.scanApplications(root() + "/Applications/")[0].path, found[0].path);
}

// A folder large enough that several threads read its bundles: the list still comes in the
// walk's order (names in order, a subfolder's bundles where the subfolder stands), every bundle
// has the names of its own files, and the first of two search paths that reach one bundle wins.
TEST_F(VNAppLoaderTest, ManyBundlesComeBackInWalkOrderWithTheirOwnNames) {
    // With an English locale, each app's name comes from its en table.
    environment.set("LANG", "en_US.UTF-8");
    std::vector<std::string> expected;
    // Appends each bundle's path to expected in the order the walk should meet it. Each bundle's
    // English and Chinese names carry its index, so a name read from another bundle's files would
    // show a wrong number.
    auto bundle = [&](const std::string& relative, int index) {
        const std::string number = std::to_string(index);
        expected.push_back(addBundle(relative, "com.example.app" + number,
                                     {{"en", "CFBundleDisplayName = \"English " + number + "\";"},
                                      {"zh-Hans", "CFBundleDisplayName = \"中文 " + number + "\";"}}));
    };
    int index = 0;
    for (char first = 'a'; first <= 'z'; ++first) {
        const std::string letter(1, first);
        // A folder that is not a bundle, and a rejected bundle, are gone into where they stand in
        // name order ("g folder" before "g.app").
        if (first == 'g') {
            // "g folder" sorts before "g.app" because a space precedes a dot. So x.app and y.app
            // must come right before g.app.
            for (const char* name : {"x.app", "y.app"}) bundle("Applications/g folder/" + std::string(name), index++);
        }
        if (first == 'p') {
            // This folder has no Info.plist, so it is rejected and descended. inner.app then lands
            // just before p.app, again because a space sorts before a dot.
            dir().mkdir("root/Applications/p rejected.app");
            bundle("Applications/p rejected.app/inner.app", index++);
        }
        bundle("Applications/" + letter + ".app", index++);
    }
    // Console.app is reachable through both the second and the third search path. It must appear
    // once, at its place under the second.
    bundle("System/Applications/Utilities/Console.app", index++);
    const std::string utilities = root() + "/System/Applications/Utilities/";

    VNAppLoader loader({root() + "/Applications", root() + "/System/Applications", utilities});
    loader.loadApps();
    std::vector<std::string> paths;
    for (const auto& app : loader.apps) paths.push_back(app.path);
    EXPECT_EQ(paths, expected);
    for (const auto& app : loader.apps) {
        // A bundle's position in expected equals the index baked into its names, because index
        // rises by one with each call of bundle in order.
        const auto at = std::find(expected.begin(), expected.end(), app.path) - expected.begin();
        EXPECT_EQ(app.name, "English " + std::to_string(at)) << app.path;
        // pinyinSourceName comes from the zh-Hans table even though the locale is English.
        EXPECT_EQ(app.englishName, app.name);
        EXPECT_EQ(app.pinyinSourceName, "中文 " + std::to_string(at));
    }
    // Scanning the Utilities folder on its own still finds Console, so dropping a second sighting
    // happens only across the search paths in loadApps.
    EXPECT_EQ(loader.scanApplications(utilities).size(), 1u);
    // All three search paths exist, so none is reported unavailable.
    EXPECT_TRUE(loader.unavailableSearchPaths.empty());
}

TEST_F(VNAppLoaderTest, WrappedBundleReadsTheInnerOne) {
    const std::string outer = root() + "/Applications/Outer.app";
    // A plain file in Wrapper is passed over; only the .app inside it is taken as the bundle.
    dir().write("root/Applications/Outer.app/Wrapper/notes.txt", "");
    dir().write("root/Applications/Outer.app/Wrapper/Inner.app/Info.plist",
                infoPlist("com.example.inner", "", "Inner Name"));
    // The strings table sits at the inner bundle's top level, not under Contents/Resources, and is
    // still read.
    dir().write("root/Applications/Outer.app/Wrapper/Inner.app/zh-Hans.lproj/InfoPlist.strings",
                "\"CFBundleDisplayName\" = \"内部\";");
    EXPECT_EQ(VNAppLoader::bundleURL(outer), outer + "/Wrapper/Inner.app");
    EXPECT_EQ(VNAppLoader::infoPlistURL(outer), outer + "/Wrapper/Inner.app/Info.plist");
    EXPECT_EQ(VNAppLoader::bundleIdentifier(outer), "com.example.inner");

    VNAppLoader loader(VNAppLoader::defaultSearchPaths());
    loader.loadApps();
    ASSERT_EQ(loader.apps.size(), 1u);
    // name is the outer folder's stem. englishName comes from the inner Info.plist's CFBundleName,
    // since its display name is empty. The Chinese name comes from the inner table.
    EXPECT_EQ(loader.apps[0], VNAppInfo("Outer", "Inner Name", "内部", outer));

    // For a path that does not exist, bundleURL gives nothing and the identifier is empty.
    EXPECT_FALSE(VNAppLoader::bundleURL(root() + "/Applications/Nothing.app"));
    EXPECT_EQ(VNAppLoader::bundleIdentifier(root() + "/Applications/Nothing.app"), "");
}

TEST_F(VNAppLoaderTest, InfoPlistStringsAndIdentifier) {
    platform::PropertyList::Dictionary dict{{"CFBundleIdentifier", "com.example.bin"}, {"Empty", ""}, {"Number", 3}};
    dir().write("root/Applications/Bin.app/Contents/Info.plist", platform::PropertyList(dict).toBinary());
    const std::string app = root() + "/Applications/Bin.app";
    EXPECT_EQ(VNAppLoader::bundleIdentifier(app), "com.example.bin");
    // An empty string value is returned as "", while a non-string value or a missing key gives no
    // value. The two cases stay distinguishable.
    EXPECT_EQ(VNAppLoader::infoPlistString("Empty", app), "");
    EXPECT_FALSE(VNAppLoader::infoPlistString("Number", app));
    EXPECT_FALSE(VNAppLoader::infoPlistString("Missing", app));

    // A broken Info.plist still marks a bundle; only its values are missing.
    dir().write("root/Applications/Broken.app/Contents/Info.plist", "<plist><dict><key>CFBundleName");
    const std::string broken = root() + "/Applications/Broken.app";
    EXPECT_EQ(VNAppLoader::bundleIdentifier(broken), "");
    EXPECT_FALSE(VNAppLoader::infoPlistString("CFBundleName", broken));
    VNAppLoader loader(VNAppLoader::defaultSearchPaths());
    loader.loadApps();
    EXPECT_EQ(only(loader.apps, broken), VNAppInfo("Broken", "Broken", "Broken", broken));
}

TEST_F(VNAppLoaderTest, NameRules) {
    auto utf16le = [](std::u16string_view text) {
        // Stores each UTF-16 unit low byte first after the FF FE byte-order mark. The strings are
        // all single units, so this is a valid UTF-16LE file.
        std::string bytes = "\xFF\xFE";
        for (char16_t unit : text) bytes += std::string{static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
        return bytes;
    };
    const std::string binaryTable =
        platform::PropertyList(platform::PropertyList::Dictionary{{"CFBundleName", "Binary Table"}}).toBinary();
    struct Case {
        const char* label;
        std::string displayName;  // Info.plist CFBundleDisplayName
        std::string bundleName;   // Info.plist CFBundleName
        std::map<std::string, std::string> tables;
        std::string englishName;
        std::string chineseName;  // empty: falls back to the display name "App"
    };
    // Within a table, the display name wins and an empty one falls to CFBundleName. English tables
    // are tried en, en_US, then Base, and an unreadable table is skipped. Only then come the
    // Info.plist display name, its bundle name, and the stem. Chinese is tried zh-Hans, zh_Hans,
    // zh-CN, zh_CN, then traditional tables, and never falls back to Info.plist. Unquoted keys and
    // values are accepted.
    const std::vector<Case> cases = {
        {"strings tables", "Info Name", "", {{"en", "\"CFBundleDisplayName\" = \"Calculator\";"},
                                            {"zh-Hans", "\"CFBundleDisplayName\" = \"计算器\";"}},
         "Calculator", "计算器"},
        {"name key when display name is empty", "", "",
         {{"en", "\"CFBundleDisplayName\" = \"\"; \"CFBundleName\" = \"Short\";"},
          {"zh-Hans", "CFBundleName = \"简\";"}}, "Short", "简"},
        {"en_US then Base", "", "", {{"en", "\"Other\" = \"x\";"}, {"Base", "CFBundleName = Base;"}}, "Base", ""},
        {"broken table falls through", "", "", {{"en", "\"CFBundleName\" = "}, {"en_US", "CFBundleName = US;"}}, "US",
         ""},
        {"info display name", "Info Display", "Info Bundle", {}, "Info Display", ""},
        {"info bundle name", "", "Info Bundle", {}, "Info Bundle", ""},
        {"file name", "", "", {}, "App", ""},
        {"utf16 table", "", "", {{"zh-Hans", utf16le(u"\"CFBundleDisplayName\" = \"备忘录\";")}}, "App", "备忘录"},
        {"binary table", "", "", {{"en", binaryTable}}, "Binary Table", ""},
        {"zh_CN only after zh-Hans, zh_Hans, zh-CN", "", "",
         {{"zh_CN", "CFBundleName = \"四\";"}, {"zh-CN", "CFBundleName = \"三\";"}, {"zh-TW", "CFBundleName = \"七\";"}},
         "App", "三"},
        {"zh_CN before traditional", "", "", {{"zh_CN", "CFBundleName = \"四\";"}, {"zh-Hant", "CFBundleName = \"五\";"}},
         "App", "四"},
        {"traditional when no simplified", "", "", {{"zh_TW", "CFBundleName = \"八\";"}}, "App", "八"},
        {"chinese has no info fallback", "Info Display", "", {}, "Info Display", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        vntest::TempDir place;
        place.write("App.app/Contents/Info.plist", infoPlist("com.example.app", c.displayName, c.bundleName));
        for (const auto& [localization, contents] : c.tables) {
            place.write("App.app/Contents/Resources/" + localization + ".lproj/InfoPlist.strings", contents);
        }
        // Each case gets its own temporary folder as the only search path, so exactly one app is
        // found.
        VNAppLoader loader({place.str()});
        loader.loadApps();
        ASSERT_EQ(loader.apps.size(), 1u);
        const VNAppInfo& app = loader.apps[0];
        // No language variable is set, so the shown name is always the stem "App".
        EXPECT_EQ(app.name, "App");
        EXPECT_EQ(app.englishName, c.englishName);
        EXPECT_EQ(app.pinyinSourceName, c.chineseName.empty() ? "App" : c.chineseName);
        // The static englishName reads the same way as loadApps does.
        EXPECT_EQ(VNAppLoader::englishName(app.path), c.englishName);
    }
}

TEST_F(VNAppLoaderTest, ExcludedIdentifierInEveryEncoding) {
    const std::string id = "com.apple.GenerativePlaygroundApp";
    auto xml = [](const std::string& value) {
        return "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>" + value +
               "</string></dict></plist>";
    };
    // The excluded identifier in six spellings: XML, binary, a decimal and a hex character
    // reference, CDATA, and XML without a declaration. Every one must be rejected, so the value is
    // compared after decoding, not as raw bytes.
    const std::map<std::string, std::string> forms = {
        {"Plain", xml(id)},
        {"Binary", platform::PropertyList(platform::PropertyList::Dictionary{{"CFBundleIdentifier", id}}).toBinary()},
        {"Reference", xml("com.apple.Generative&#80;laygroundApp")},
        {"HexReference", xml("com.apple.GenerativePlayground&#x41;pp")},
        {"Cdata", xml("<![CDATA[com.apple.GenerativePlaygroundApp]]>")},
        {"NoDeclaration", xml(id).substr(xml(id).find("<plist"))},
    };
    for (const auto& [name, plist] : forms) dir().write("root/Applications/" + name + ".app/Contents/Info.plist", plist);
    // An identifier that merely begins with the excluded one is kept, so the exclusion is an exact
    // match.
    dir().write("root/Applications/Kept.app/Contents/Info.plist", xml("com.apple.GenerativePlaygroundApp2"));
    VNAppLoader loader(VNAppLoader::defaultSearchPaths());
    loader.loadApps();
    EXPECT_EQ(sortedPaths(loader.apps), std::vector<std::string>{root() + "/Applications/Kept.app"});
}

// Asked only for identifiers with a given beginning, the read gives every identifier that has it,
// whatever its letters' case and however the file spells it, and nothing for any other.
TEST_F(VNAppLoaderTest, IdentifierWithABeginningInEveryEncoding) {
    auto xml = [](const std::string& value) {
        return "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>" + value +
               "</string></dict></plist>";
    };
    auto binary = [](const std::string& value) {
        return platform::PropertyList(platform::PropertyList::Dictionary{{"CFBundleIdentifier", value}}).toBinary();
    };
    struct Case {
        const char* label;
        std::string plist;
        std::string expected;
    };
    // The prefix is matched whatever the case, and the identifier comes back as stored. A
    // non-ASCII character makes the binary form store the string as UTF-16. "only inside" shows
    // the prefix must be at the start.
    const std::vector<Case> cases = {
        {"plain", xml("com.apple.Notes"), "com.apple.Notes"},
        {"other case", xml("COM.Apple.notes"), "COM.Apple.notes"},
        {"binary", binary("Com.Apple.Maps"), "Com.Apple.Maps"},
        {"binary in UTF-16", binary("com.apple.Ñotes"), "com.apple.Ñotes"},
        {"character reference", xml("&#99;om.apple.Notes"), "com.apple.Notes"},
        {"cdata", xml("<![CDATA[com.apple.Notes]]>"), "com.apple.Notes"},
        {"another maker", xml("com.example.notes"), ""},
        {"only inside", xml("org.example.com.apple.notes"), ""},
        {"another maker in binary", binary("com.example.Ñotes"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case writes its own bundle, named by its label, so files never collide.
        const std::string bundle = "root/Applications/" + std::string(c.label) + ".app";
        dir().write(bundle + "/Contents/Info.plist", c.plist);
        EXPECT_EQ(VNAppLoader::identifierOfBundleAt(root() + "/Applications/" + c.label + ".app", "com.apple."),
                  c.expected);
    }
    // Without a prefix, the identifier is returned whatever it begins with.
    EXPECT_EQ(VNAppLoader::identifierOfBundleAt(root() + "/Applications/another maker.app"), "com.example.notes");
}

TEST_F(VNAppLoaderTest, DisplayName) {
    EXPECT_EQ(VNAppLoader::displayName("/Applications/Safari.app"), "Safari");
    EXPECT_EQ(VNAppLoader::displayName("/Applications/Foo.APP"), "Foo");
    // Only a final ".app", in any case, is removed; dots inside the name stay.
    EXPECT_EQ(VNAppLoader::displayName("/Applications/v1.2 Tool.app"), "v1.2 Tool");
    // A name with no extension is kept whole.
    EXPECT_EQ(VNAppLoader::displayName("/Applications/Folder"), "Folder");
}

}  // namespace

namespace {

// What a hostile or broken tree can put where a bundle keeps its files. Each entry must cost the scan
// next to nothing and leave the bundle listed by its fallbacks, as an unreadable file does.
TEST_F(VNAppLoaderTest, HostileFilesInBundlesAreNotReadAndDeepChainsAreNotWalked) {
    namespace fs = std::filesystem;
    const std::string apps = dir().str() + "/root/Applications";
    auto bundle = [&](const std::string& name) {
        fs::create_directories(apps + "/" + name + ".app/Contents/Resources/en.lproj");
        return apps + "/" + name + ".app/Contents/";
    };
    // Plainly opening a FIFO for reading waits for a writer that never comes. The expected list
    // still includes FifoInfo.app.
    ASSERT_EQ(::mkfifo((bundle("FifoInfo") + "Info.plist").c_str(), 0600), 0);
    // These devices never end. A read that did not stop early would not finish.
    fs::create_symlink("/dev/zero", bundle("ZeroInfo") + "Info.plist");
    fs::create_symlink("/dev/urandom", bundle("RandomInfo") + "Info.plist");
    // Far over what any Info.plist holds, and sparse, so the test itself stays cheap.
    dir().write("root/Applications/HugeInfo.app/Contents/Info.plist", "");
    // 80 << 20 is 83,886,080 bytes. resize_file leaves the file sparse, so it costs no disk.
    fs::resize_file(apps + "/HugeInfo.app/Contents/Info.plist", 80u << 20);
    dir().write("root/Applications/ZeroStrings.app/Contents/Info.plist", infoPlist("com.example.zero", "Zero Display"));
    fs::create_directories(apps + "/ZeroStrings.app/Contents/Resources/en.lproj");
    // The en table is endless and the zh-Hans.lproj entry is a FIFO, not a folder. Only the
    // Info.plist display name remains readable for this bundle.
    fs::create_symlink("/dev/zero", apps + "/ZeroStrings.app/Contents/Resources/en.lproj/InfoPlist.strings");
    ASSERT_EQ(::mkfifo((apps + "/ZeroStrings.app/Contents/Resources/zh-Hans.lproj").c_str(), 0600), 0);

    // A chain of folders far deeper than any installation, with an application at its bottom.
    std::string deep = "root/Applications/Chain";
    // Bottom.app lies 61 folders below Applications and is missing from the expected list, while
    // Shallow.app, three folders down, is found. The walk stops somewhere between those depths.
    for (int i = 0; i < 60; ++i) deep += "/d";
    dir().write(deep + "/Bottom.app/Contents/Info.plist", infoPlist("com.example.bottom"));
    const std::string shallow = addBundle("Applications/A/B/C/Shallow.app", "com.example.shallow");

    VNAppLoader loader({apps});
    loader.loadApps();
    EXPECT_EQ(sortedPaths(loader.apps),
              (std::vector<std::string>{apps + "/A/B/C/Shallow.app", apps + "/FifoInfo.app", apps + "/HugeInfo.app",
                                        apps + "/RandomInfo.app", apps + "/ZeroInfo.app", apps + "/ZeroStrings.app"}));
    for (const auto& app : loader.apps) {
        SCOPED_TRACE(app.path);
        if (app.path == shallow) continue;
        const std::string stem = fs::path(app.path).stem().string();
        EXPECT_EQ(app.name, stem);
        // Every hostile bundle falls back to its file stem, except ZeroStrings, whose readable
        // Info.plist supplies "Zero Display" as its English name.
        EXPECT_EQ(app.englishName, stem == "ZeroStrings" ? "Zero Display" : stem);
        EXPECT_EQ(app.pinyinSourceName, stem);
    }
}

}  // namespace

namespace {

// The name shown is the bundle's own name in the user's language, as the desktop shows it, else the
// file name.
TEST_F(VNAppLoaderTest, NameIsTheBundlesNameInTheUsersLanguage) {
    const std::string path = addBundle("Applications/WordProc.app", "com.example.word",
                                       {{"en", "\"CFBundleDisplayName\" = \"Word Processor\";"},
                                        {"zh-Hans", "\"CFBundleDisplayName\" = \"文字处理\";"},
                                        {"zh_TW", "CFBundleName = \"文書處理\";"},
                                        {"de", "CFBundleName = \"Textverarbeitung\";"}});
    struct Case {
        std::vector<std::pair<const char*, const char*>> variables;
        const char* name;
    };
    // Cases: with no variables, or "C", the stem is shown. zh_CN reads zh-Hans and zh_TW its own
    // table. de_AT falls to the bare de table. fr has no table, so the stem. LC_MESSAGES overrides
    // LANG. LANGUAGE is tried entry by entry, skipping fr to reach zh_CN.
    const Case cases[] = {
        {{}, "WordProc"},
        {{{"LANG", "C.UTF-8"}}, "WordProc"},
        {{{"LANG", "zh_CN.UTF-8"}}, "文字处理"},
        {{{"LANG", "zh_TW.UTF-8"}}, "文書處理"},
        {{{"LANG", "de_AT.UTF-8"}}, "Textverarbeitung"},
        {{{"LANG", "fr_FR.UTF-8"}}, "WordProc"},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "en_GB.UTF-8"}}, "Word Processor"},
        {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "fr:zh_CN"}}, "文字处理"},
    };
    for (const auto& c : cases) {
        // Clears all four variables first, so a value from the previous case cannot leak into this
        // one.
        for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) environment.unset(variable);
        for (const auto& [variable, value] : c.variables) environment.set(variable, value);
        // A fresh loader per case, because names are read during loadApps.
        VNAppLoader loader({root() + "/Applications"});
        loader.loadApps();
        ASSERT_EQ(loader.apps.size(), 1u);
        EXPECT_EQ(loader.apps[0].name, c.name) << (c.variables.empty() ? "" : c.variables.back().second);
        // englishName stays the en table's value whatever the user's language.
        EXPECT_EQ(loader.apps[0].englishName, "Word Processor");
        EXPECT_EQ(loader.apps[0].path, path);
    }
}

}  // namespace
