#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "overlay/model/VNSearchIndex.h"
#include "tests/support/Environment.h"

namespace {

VNAppInfo app(const std::string& name, const std::string& english = {}, const std::string& chinese = {},
              const std::string& path = {}) {
    return VNAppInfo(name, english.empty() ? name : english, chinese.empty() ? name : chinese,
                     path.empty() ? "/Applications/" + name + ".app" : path);
}

std::vector<std::string> names(const std::vector<VNAppInfo>& apps) {
    std::vector<std::string> out;
    for (const auto& a : apps) out.push_back(a.name);
    return out;
}

// Sorting follows the user's collation; these tests pin one.
class SearchOrderTest : public ::testing::Test {
protected:
    void SetUp() override {
        environment_.unset("LC_COLLATE");
        environment_.unset("LANG");
        environment_.set("LC_ALL", "en_US.UTF-8");
    }

    vntest::ScopedEnvironment environment_;
};

}  // namespace

TEST(SearchInitials, SplitsAtSpacesDashesAndUnderscores) {
    struct Case {
        const char* text;
        const char* initials;
    };
    const Case cases[] = {
        {"wei xin", "wx"},
        {"blue note editor", "bne"},
        {"  a--b__c  ", "abc"},   // separators in a row or at the ends make no empty words
        {"one-two_three four", "ottf"},
        {"", ""},
        {" -_ ", ""},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9"},        // a whole character, not its first byte
        {"e\xcc\x81t\xc3\xa9 x", "e\xcc\x81x"},   // a letter keeps its combining mark
    };
    for (const Case& c : cases) EXPECT_EQ(vnSearchInitials(c.text), c.initials) << c.text;
}

TEST(SearchIndex, MakesKeysFromNamesAndTheirTransliteration) {
    const VNSearchIndex chinese = VNSearchIndex::make(app("微信", "WeChat Pro", "微信"));
    EXPECT_EQ(chinese.nameLower, "微信");
    EXPECT_EQ(chinese.englishLower, "wechat pro");
    EXPECT_EQ(chinese.englishKey, "wechatpro");
    EXPECT_EQ(chinese.pinyinKey, "weixin");
    EXPECT_EQ(chinese.initials, "wx");
    EXPECT_EQ(chinese.sortKey, "weixin");

    const VNSearchIndex latin = VNSearchIndex::make(app("Blue Note Editor"));
    EXPECT_EQ(latin.nameKey, "bluenoteeditor");
    EXPECT_EQ(latin.initials, "bne");
    EXPECT_EQ(latin.sortKey, "bluenoteeditor");

    // A name with no letters or digits has an empty pinyin key and sorts by its name key.
    const VNSearchIndex symbols = VNSearchIndex::make(app("+++"));
    EXPECT_EQ(symbols.pinyinKey, "");
    EXPECT_EQ(symbols.sortKey, "");
}

TEST(SearchIndex, MatchRulesInOrder) {
    const VNSearchIndex editor = VNSearchIndex::make(app("Blue Note Editor", "Blue Note Editor"));
    const VNSearchIndex music = VNSearchIndex::make(app("网易云音乐", "NetCloud Music", "网易云音乐"));
    const VNSearchIndex plus = VNSearchIndex::make(app("Notes+", "Notes+"));
    struct Case {
        const VNSearchIndex* index;
        const char* query;
        bool matches;
    };
    const Case cases[] = {
        {&editor, "note ed", true},   // inner space kept for the names
        {&editor, "noteed", true},    // and dropped for the keys
        {&editor, "bne", true},       // initials
        {&editor, "editor", true},
        {&editor, "xyz", false},
        {&music, "yinyue", true},     // pinyin without spaces
        {&music, "yin yue", true},    // with spaces: the key drops them
        {&music, "wyyyy", true},      // pinyin initials
        {&music, "yyy", true},        // initials inside
        {&music, "音乐", true},
        {&music, "music", true},
        {&music, "yinle", false},     // the character-by-character misreading
        {&plus, "+", true},           // symbols only match the names as typed
        {&editor, "+", false},
        {&editor, "", false},
    };
    for (const Case& c : cases) {
        const VNSearchIndex& index = *c.index;
        const std::string lower = vnLowercased(c.query);
        std::string key;
        for (char ch : lower)
            if (ch != ' ' && ch != '+') key.push_back(ch);
        EXPECT_EQ(index.matches(lower, key), c.matches) << index.app.name << " / " << c.query;
    }
}

TEST_F(SearchOrderTest, ResultsSortByTransliteratedKeyAndEqualKeysKeepListOrder) {
    const std::vector<VNAppInfo> apps = {
        app("Zebra"),
        app("银行", "Bank", "银行"),                 // yinhang
        app("音乐", "Music", "音乐"),                 // yinyue
        app("Apple Notes"),
        app("Same", "", "", "/a/Same-1.app"),
        app("Same", "", "", "/a/Same-2.app"),
        app("", "", "", "/a/Empty-1.app"),
        app("", "", "", "/a/Empty-2.app"),
    };
    EXPECT_EQ(names(vnSearchApps("y", apps)), (std::vector<std::string>{"银行", "音乐"}));
    // Everything that holds an "e" (音乐 through its pinyin); the equal names in list order.
    const auto results = vnSearchApps("e", apps);
    std::vector<std::string> paths;
    for (const auto& a : results) paths.push_back(a.path);
    EXPECT_EQ(names(results), (std::vector<std::string>{"Apple Notes", "Same", "Same", "音乐", "Zebra"}));
    // Empty and equal names still come out in one order, whatever the query.
    EXPECT_EQ(vnSearchApps("empty", apps), std::vector<VNAppInfo>{});
    EXPECT_EQ(paths[1], "/a/Same-1.app");
    EXPECT_EQ(paths[2], "/a/Same-2.app");
}

TEST_F(SearchOrderTest, TheKeptCatalogueGivesExactlyWhatAFullSearchGives) {
    std::vector<VNAppInfo> apps;
    const char* chinese[] = {"音乐", "银行", "地图", "长江", "微信", "计算器", "日历", "相机"};
    for (int i = 0; i < 60; ++i) {
        const std::string n = std::to_string(i % 13);
        apps.push_back(i % 3 == 0 ? app(chinese[i % 8], "Tool " + n, chinese[i % 8], "/p/" + std::to_string(i))
                                  : app("App " + n, "", "", "/p/" + std::to_string(i)));
    }
    VNSearchCatalogue catalogue;
    for (const char* query : {"a", "app 1", "yy", "tool", "1", "  yin  ", "zz", "音", "!", ""})
        EXPECT_EQ(catalogue.search(query, apps), vnSearchApps(query, apps)) << query;
    // A changed list is indexed again.
    apps.push_back(app("Yak"));
    EXPECT_EQ(catalogue.search("ya", apps), vnSearchApps("ya", apps));
    EXPECT_EQ(catalogue.size(), apps.size());
    // The same list in a language that orders it otherwise (Czech puts "ch" after "h") is ordered anew.
    const std::vector<VNAppInfo> czech = {app("Hrad Edit"), app("Chata Edit"), app("Ides Edit")};
    EXPECT_EQ(names(catalogue.search("edit", czech)), (std::vector<std::string>{"Chata Edit", "Hrad Edit", "Ides Edit"}));
    environment_.set("LC_ALL", "cs_CZ.UTF-8");
    EXPECT_EQ(names(catalogue.search("edit", czech)), (std::vector<std::string>{"Hrad Edit", "Chata Edit", "Ides Edit"}));
    EXPECT_EQ(catalogue.search("edit", czech), vnSearchApps("edit", czech));
}

TEST(SearchQuery, BadQueriesGiveAResultNeverACrash) {
    const std::vector<VNAppInfo> apps = {app("Editor"), app("音乐", "Music", "音乐")};
    const std::string huge(10000, 'e');
    const std::string cases[] = {
        "   \n\t ",                 // blank: nothing
        "\x01\x02\x7f",             // control characters only
        "e\xff\xfe",                // malformed UTF-8
        huge,
        "- _ -",
        "\xe3\x80\x80" "edit" "\xe3\x80\x80",  // ideographic spaces trimmed
    };
    EXPECT_TRUE(vnSearchApps(cases[0], apps).empty());
    EXPECT_TRUE(vnSearchApps(cases[1], apps).empty());
    EXPECT_EQ(names(vnSearchApps(cases[2], apps)), (std::vector<std::string>{"Editor", "音乐"}));  // key "e"
    EXPECT_TRUE(vnSearchApps(cases[3], apps).empty());
    EXPECT_TRUE(vnSearchApps(cases[4], apps).empty());
    EXPECT_EQ(names(vnSearchApps(cases[5], apps)), std::vector<std::string>{"Editor"});
}
