/*
 * Tests the resource bundle on temporary folders: resource lookup by name, extension and
 * subfolder; Info.plist values read once; choice of localisation and strings tables with their
 * fallbacks; one shared object per folder from open; the main resource folder taken from the
 * environment or the source tree; and language tags made from locale names.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/foundation/Bundle.h"
#include "tests/support/Environment.h"
#include "tests/support/TempDir.h"

using platform::Bundle;

namespace {

// The short version is a string, and the build version is an integer.
const char* kInfo = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleShortVersionString</key><string>2.5</string>
<key>CFBundleVersion</key><integer>7</integer>
</dict></plist>)";

}  // namespace

// The extension may be given apart, inside the name, or with a leading dot. A subfolder must match
// exactly, folders themselves can be found, and an empty name finds nothing.
TEST(BundleTest, ResourceLookupByNameExtensionAndSubdirectory) {
    vntest::TempDir dir;
    dir.write("Onboarding/dockguide.mp4", "v");
    dir.write("statusguide.mp4", "v");
    dir.write("en.lproj/only-english.txt", "e");
    dir.mkdir("zh-Hans.lproj");
    Bundle bundle(dir.str(), {"zh-Hans"});

    EXPECT_EQ(bundle.pathForResource("dockguide", "mp4", "Onboarding"), (dir.path() / "Onboarding/dockguide.mp4").string());
    EXPECT_EQ(bundle.pathForResource("dockguide.mp4", "", "Onboarding"), (dir.path() / "Onboarding/dockguide.mp4").string());
    EXPECT_EQ(bundle.pathForResource("statusguide", ".mp4"), (dir.path() / "statusguide.mp4").string());
    EXPECT_FALSE(bundle.pathForResource("statusguide", "mp4", "Onboarding"));
    EXPECT_FALSE(bundle.pathForResource("dockguide", "mp4"));
    EXPECT_EQ(bundle.pathForResource("en", "lproj"), (dir.path() / "en.lproj").string());
    // Localised resources are found in the chosen, then the development localisation.
    EXPECT_EQ(bundle.pathForResource("only-english", "txt"), (dir.path() / "en.lproj/only-english.txt").string());
    EXPECT_FALSE(bundle.pathForResource("", ""));
}

// infoString answers only for string values, so the integer version is read through infoValue.
// After the file is broken, the first bundle still returns its cached values, while a new bundle
// finds no string but still has an empty dictionary.
TEST(BundleTest, InfoValuesAreReadOnceAndABrokenFileIsEmpty) {
    vntest::TempDir dir;
    dir.write("Info.plist", kInfo);
    Bundle bundle(dir.str());
    EXPECT_EQ(bundle.infoString("CFBundleShortVersionString"), "2.5");
    EXPECT_FALSE(bundle.infoString("CFBundleVersion"));  // not a string
    ASSERT_NE(bundle.infoValue("CFBundleVersion"), nullptr);
    EXPECT_EQ(bundle.infoValue("CFBundleVersion")->integerValue(), 7);

    dir.write("Info.plist", "<plist>broken");
    EXPECT_EQ(bundle.infoString("CFBundleShortVersionString"), "2.5");  // cached
    EXPECT_FALSE(Bundle(dir.str()).infoString("CFBundleShortVersionString"));
    EXPECT_TRUE(Bundle(dir.str()).infoDictionary().isDictionary());
}

// The localisations are the sorted .lproj folders; fake.lproj is a file, so it is left out.
TEST(BundleTest, LocalisationChoiceAndStringsTables) {
    vntest::TempDir dir;
    dir.write("en.lproj/Localizable.strings", "\"k\" = \"English\";");
    dir.write("zh-Hans.lproj/Localizable.strings", "\"k\" = \"中文\";");
    dir.write("zh-Hans.lproj/Other.strings", "\"k\" = \"其他表\";");
    dir.write("de.lproj/Localizable.strings", "this is not a strings file");
    dir.write("fake.lproj", "a file, not a localisation folder");

    EXPECT_EQ(Bundle(dir.str()).localizations(), (std::vector<std::string>{"de", "en", "zh-Hans"}));
    struct Case {
        std::vector<std::string> languages;
        const char* localization;
        const char* text;
    };
    const Case cases[] = {
        {{"zh-Hans"}, "zh-Hans", "中文"},
        {{"fr", "en-GB"}, "en", "English"},  // a regional tag falls back to its language
        {{"ja"}, "en", "English"},          // nothing served: the development region
        {{"de"}, "de", "k"},                // a broken table reads as empty
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.localization);
        Bundle bundle(dir.str(), c.languages);
        EXPECT_EQ(bundle.preferredLocalization(), c.localization);
        EXPECT_EQ(bundle.localizedString("k"), c.text);
    }
    // Another table is picked by name. A missing key gives the default when one is passed, else
    // the key itself.
    Bundle chinese(dir.str(), {"zh-Hans"});
    EXPECT_EQ(chinese.localizedString("k", "", "Other"), "其他表");
    EXPECT_EQ(chinese.localizedString("missing", "fallback"), "fallback");
    EXPECT_EQ(chinese.localizedString("missing"), "missing");
    EXPECT_EQ(chinese.stringsTable("en").at("k"), "English");

    // Tables are read once per bundle.
    dir.write("zh-Hans.lproj/Localizable.strings", "\"k\" = \"changed\";");
    EXPECT_EQ(chinese.localizedString("k"), "中文");
}

// A plain file or a missing path opens as null; the same folder opened twice gives the same
// object.
TEST(BundleTest, OpenGivesOneObjectPerFolderAndNothingForAFile) {
    vntest::TempDir dir;
    dir.write("file.txt", "x");
    EXPECT_EQ(Bundle::open((dir.path() / "file.txt").string()), nullptr);
    EXPECT_EQ(Bundle::open((dir.path() / "missing").string()), nullptr);
    auto first = Bundle::open(dir.str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Bundle::open(dir.str()), first);
}

// The main bundle is cached, so it has to be reset after each environment change before it reads
// the folder again.
TEST(BundleTest, MainResourceFolderComesFromTheEnvironmentElseTheSourceTree) {
    vntest::TempDir dir;
    vntest::ScopedEnvironment environment;
    environment.set("VENNIC_RESOURCES", dir.str());
    Bundle::resetMainForTesting();
    EXPECT_EQ(Bundle::main().resourcePath(), dir.str());

    environment.unset("VENNIC_RESOURCES");
    Bundle::resetMainForTesting();
    // The test program runs from the build tree, so the source tree's resources are used.
    EXPECT_EQ(std::filesystem::path(Bundle::main().resourcePath()), vntest::sourceRoot() / "resources");
    EXPECT_EQ(Bundle::main().infoString("CFBundleIdentifier"), "com.vennic.server");
    Bundle::resetMainForTesting();
}

// Encoding and @ modifiers are dropped and an underscore becomes a hyphen; every Chinese locale
// maps to zh-Hans; C, POSIX, empty and non-language names give an empty tag.
TEST(BundleTest, LanguageTagsFromLocaleNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"en_US.UTF-8", "en-US"}, {"en", "en"},          {"de_DE@euro", "de-DE"}, {"zh_CN.UTF-8", "zh-Hans"},
        {"zh_TW", "zh-Hans"},     {"zh-Hant", "zh-Hans"}, {"C", ""},               {"POSIX", ""},
        {"C.UTF-8", ""},          {"", ""},              {"12_34", ""},           {"sr_RS@latin", "sr-RS"},
    };
    for (const auto& [locale, tag] : cases) EXPECT_EQ(Bundle::languageTagForLocale(locale), tag) << locale;
}
