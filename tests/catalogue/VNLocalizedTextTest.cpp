/*
 * Tests the order in which localizedText looks up a string, and the string tables shipped with the
 * launcher. The fixture writes an English and a Chinese Localizable.strings into a temporary
 * resources folder, points the resources variable at it and resets the main bundle, so lookups
 * read those two tables. After any change to a locale variable, the bundle has to be reset again
 * before the next lookup sees the change. The last test reads the real tables from the source
 * tree. It checks that they parse, carry identical key sets, cover exactly the keys in its list
 * and give each format the expected number of %@ placeholders.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "catalogue/VNLocalizedText.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/StringsFile.h"
#include "tests/support/Environment.h"
#include "tests/support/TempDir.h"

namespace {

// A resource folder of our own with an English and a Chinese table, made the main bundle.
class LocalizedTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears every locale variable first, so the host's locale cannot choose the table.
        for (const char* variable : kLocaleVariables) environment.unset(variable);
        resources.write("en.lproj/Localizable.strings",
                        "\"greeting\" = \"Hello\";\n\"english.only\" = \"Only English\";\n"
                        "\"self.key\" = \"Self (English)\";\n");
        // The Chinese table leaves out english.only and maps self.key to itself. That gives the
        // fallback cases something to fall through.
        resources.write("zh-Hans.lproj/Localizable.strings",
                        "\"greeting\" = \"你好\";\n\"self.key\" = \"self.key\";\n");
        environment.set("VENNIC_RESOURCES", resources.str());
        // Reset after the variable is set, so the next lookup builds the main bundle from the
        // temporary folder.
        platform::Bundle::resetMainForTesting();
    }
    void TearDown() override {
        // Restores the variables before the reset, so any bundle built later sees the original
        // environment rather than the temporary folder.
        environment.restore();
        platform::Bundle::resetMainForTesting();
    }

    void useLocale(const char* variable, const char* value) {
        environment.set(variable, value);
        platform::Bundle::resetMainForTesting();
    }

    // Every variable that can pick the language. SetUp and each case below clear all of them
    // before setting their own.
    static constexpr const char* kLocaleVariables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    vntest::ScopedEnvironment environment;
    vntest::TempDir resources;
};

}  // namespace

TEST_F(LocalizedTextTest, CurrentLanguageThenEnglishThenTheKey) {
    useLocale("LANG", "zh_CN.UTF-8");
    EXPECT_EQ(localizedText("greeting"), "你好");
    // english.only is missing from the Chinese table, so the English text is used.
    EXPECT_EQ(localizedText("english.only"), "Only English");
    // A translation equal to its key counts as missing.
    EXPECT_EQ(localizedText("self.key"), "Self (English)");
    // A key found in neither table comes back unchanged.
    EXPECT_EQ(localizedText("nowhere"), "nowhere");
    // Neither test table defines folder.untitled, so the untitled folder name falls back to its
    // key.
    EXPECT_EQ(untitledFolderName(), "folder.untitled");
}

TEST_F(LocalizedTextTest, NoEnglishTableShowsTheKey) {
    std::filesystem::remove_all(resources.path() / "en.lproj");
    useLocale("LANG", "zh_CN.UTF-8");
    EXPECT_EQ(localizedText("greeting"), "你好");
    // With the English table gone, the self-mapped Chinese entry has nothing to fall back to, so
    // the key itself is shown. greeting still comes from the Chinese table.
    EXPECT_EQ(localizedText("self.key"), "self.key");
}

TEST_F(LocalizedTextTest, LanguageComesFromTheFirstRealLocaleVariable) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> env;
        const char* expected;
    };
    // Reading the cases: LANGUAGE is a colon-separated list whose first entry with a table wins
    // (fr has none, zh_CN does). LC_MESSAGES and LC_ALL each override LANG. C, POSIX and C.UTF-8
    // are passed over. A language with no table gives the English text.
    const Case cases[] = {
        {{}, "Hello"},
        {{{"LANG", "zh_TW.UTF-8"}}, "你好"},  // every Chinese locale gets the one Chinese table
        {{{"LANG", "zh_CN.UTF-8"}, {"LC_MESSAGES", "en_US.UTF-8"}}, "Hello"},
        {{{"LANG", "en_US.UTF-8"}, {"LC_ALL", "zh_SG"}}, "你好"},
        {{{"LC_ALL", "C"}, {"LANG", "zh_CN.UTF-8"}}, "你好"},  // "C" and "POSIX" are skipped
        {{{"LC_ALL", "POSIX"}, {"LC_MESSAGES", "C.UTF-8"}}, "Hello"},
        {{{"LANGUAGE", "fr:zh_CN:en"}, {"LANG", "en_US.UTF-8"}}, "你好"},  // first served language wins
        {{{"LANGUAGE", "de_DE"}}, "Hello"},                               // unserved: development region
        {{{"LANGUAGE", ""}, {"LANG", "zh_HK.UTF-8"}}, "你好"},              // empty means unset
    };
    for (const auto& c : cases) {
        // Each case sets only its own variables, so anything left by the previous case is cleared
        // first.
        for (const char* variable : kLocaleVariables) environment.unset(variable);
        std::string trace;
        for (const auto& [k, v] : c.env) {
            environment.set(k, v);
            trace += std::string(k) + "=" + v + " ";
        }
        SCOPED_TRACE(trace);
        // Reset only after all of the case's variables are set, so the language is chosen from the
        // full set.
        platform::Bundle::resetMainForTesting();
        EXPECT_EQ(localizedText("greeting"), c.expected);
    }
}

// The tables we ship: both parse, carry the same keys, and have every key the launcher looks up.
TEST(VNShippedStringsTest, BothTablesCarryEveryKey) {
    // Reads from the source tree, not the temporary fixture, so the files actually shipped are
    // what gets checked.
    const std::string root = (vntest::sourceRoot() / "resources").string() + "/";
    const auto english = platform::strings::readTable(root + "en.lproj/Localizable.strings");
    const auto chinese = platform::strings::readTable(root + "zh-Hans.lproj/Localizable.strings");
    // On a parse failure the result carries a message and a line number, both printed here.
    ASSERT_TRUE(english) << english.error << " line " << english.line;
    ASSERT_TRUE(chinese) << chinese.error << " line " << chinese.line;

    std::set<std::string> englishKeys, chineseKeys;
    for (const auto& [key, text] : *english.table) {
        englishKeys.insert(key);
        EXPECT_FALSE(text.empty()) << key;
    }
    for (const auto& [key, text] : *chinese.table) {
        chineseKeys.insert(key);
        // at throws if a Chinese key is absent from the English table, which fails the test with
        // an exception. A Chinese text identical to the English one is taken as untranslated.
        EXPECT_NE(text, english.table->at(key)) << key << " is not translated";
    }
    EXPECT_EQ(englishKeys, chineseKeys);

    const char* required[] = {
        "folder.untitled", "folder.productivity", "folder.other", "search.placeholder", "search.accessibility",
        "settings.accessibility", "overlay.guide.title", "overlay.guide.video.dock", "overlay.guide.video.status",
        "overlay.guide.step1", "overlay.guide.step2", "overlay.guide.step3", "overlay.guide.video_unavailable",
        "menu.settings", "menu.statusbar", "menu.restart", "menu.quit", "gesture.mode.off", "gesture.mode.four",
        "gesture.mode.five", "gesture.mode.four_or_five", "settings.window.title", "settings.update_now",
        "settings.show_statusbar", "settings.launch_at_login", "settings.gesture.title",
        "settings.gesture.permission_hint", "settings.permission.granted", "settings.permission.denied",
        "settings.open_system_settings", "settings.accessibility.steps.title", "settings.accessibility.steps.open",
        "settings.accessibility.steps.drag", "settings.check_updates", "settings.restart", "settings.version_format",
        "settings.link.website", "settings.link.twitter", "settings.contact_us", "settings.contact_subject",
        "settings.contact_body_format", "update.notice.title", "alert.restart_failed.title",
        "alert.restart_failed.body",
        // The updater's alerts and messages.
        "update.alert.title", "update.alert.body", "update.alert.install", "update.alert.later", "update.alert.skip",
        "update.alert.up_to_date.title", "update.alert.up_to_date.body", "update.alert.error.title",
        "update.alert.unavailable.title", "update.install.not_writable", "update.error.no_bundle",
        "update.error.bad_key", "update.error.no_feed", "update.error.check_failed", "update.error.no_key",
        "update.error.not_https", "update.error.too_large", "update.error.no_space", "update.error.download_failed",
        "update.error.bad_signature", "update.error.unpack_failed", "update.error.relaunch_failed",
        // Touchpad access.
        "accessibility.help.title", "accessibility.help.body", "accessibility.help.ok",
        "settings.permission.no_touchpad", "accessibility.no_touchpad.title", "accessibility.no_touchpad.body",
    };
    for (const char* key : required) EXPECT_TRUE(englishKeys.count(key)) << key;
    // Every listed key must be present and the counts must match, so a key added to the tables
    // must also be added to this list for the test to pass.
    EXPECT_EQ(englishKeys.size(), std::size(required));

    // Formats take exactly the arguments their callers pass.
    const std::pair<const char*, int> formats[] = {{"settings.accessibility.steps.open", 1},
                                                   {"settings.version_format", 2},
                                                   {"settings.contact_body_format", 2},
                                                   {"update.notice.title", 1},
                                                   {"update.alert.body", 2},
                                                   {"update.alert.up_to_date.body", 1},
                                                   {"update.alert.unavailable.title", 1},
                                                   {"accessibility.help.body", 1}};
    for (const auto& [key, arguments] : formats)
        for (const auto* table : {&*english.table, &*chinese.table}) {
            const std::string& text = table->at(key);
            int count = 0;
            // Counts non-overlapping %@ tokens. The search resumes two bytes past each hit, so "%@
            // and %@" counts 2.
            for (std::size_t at = text.find("%@"); at != std::string::npos; at = text.find("%@", at + 2)) ++count;
            EXPECT_EQ(count, arguments) << key << ": " << text;
        }
}
