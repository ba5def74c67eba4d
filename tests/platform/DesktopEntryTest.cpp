/*
 * Tests how desktop entries are found in the XDG folders that XdgWorld lays out. It checks which
 * entries are shown, which copy wins when folders share an id, which names the asked locales pick,
 * and that each scan rereads files and programs. It also checks how the folder list follows the
 * environment. shownIds and find turn scan results into ids or look one up. Every entry is written
 * to disk before the scan it is checked against.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/services/DesktopEntry.h"
#include "tests/support/XdgWorld.h"

using platform::DesktopEntry;

namespace {

class DesktopEntryTest : public ::testing::Test {
protected:
    // Collects the desktopId of each scanned entry in scan order. Callers sort the list before
    // comparing, since the order is not part of any check.
    std::vector<std::string> shownIds(const platform::DesktopEntryLocales& locales = {}) {
        std::vector<std::string> ids;
        for (const auto& entry : platform::scanDesktopEntries(locales)) ids.push_back(entry.desktopId);
        return ids;
    }

    // Returns a pointer into the given vector, valid only while that vector lives. Returns nullptr
    // when no entry has the id.
    const DesktopEntry* find(const std::vector<DesktopEntry>& entries, const std::string& id) {
        auto it = std::find_if(entries.begin(), entries.end(), [&](const DesktopEntry& entry) { return entry.desktopId == id; });
        return it == entries.end() ? nullptr : &*it;
    }

    vntest::XdgWorld world;
};

// Each case is written to the system folder. Together they cover each reason an entry is left out
// of a scan and the near misses that are still shown.
TEST_F(DesktopEntryTest, ListsOnlyTheEntriesADesktopShows) {
    struct Case {
        const char* file;
        std::string contents;
        bool shown;
    };
    const std::string desktop = vntest::XdgWorld::kDesktop;
    // TryExec=true shows because that program is on PATH. An Exec program that cannot be found
    // hides the entry like a missing TryExec. The latin1 case carries a lone non-UTF-8 byte in
    // Name. The huge case's Comment alone is kMaxDesktopEntryBytes long, so the whole file is over
    // the limit. The last case is a valid entry whose file name lacks the .desktop ending.
    const std::vector<Case> cases = {
        {"shown.desktop", world.entry("Shown"), true},
        {"nodisplay.desktop", world.entry("No Display", "NoDisplay=true\n"), false},
        {"hidden.desktop", world.entry("Hidden", "Hidden=true\n"), false},
        {"only-here.desktop", world.entry("Only Here", "OnlyShowIn=Other;" + desktop + ";\n"), true},
        {"only-elsewhere.desktop", world.entry("Only Elsewhere", "OnlyShowIn=Other;\n"), false},
        {"not-here.desktop", world.entry("Not Here", "NotShowIn=" + desktop + ";\n"), false},
        {"not-elsewhere.desktop", world.entry("Not Elsewhere", "NotShowIn=Other;\n"), true},
        {"tryexec-missing.desktop", world.entry("Try", "TryExec=vennic-no-such-program\n"), false},
        {"tryexec-found.desktop", world.entry("Try Found", "TryExec=true\n"), true},
        {"exec-missing.desktop", "[Desktop Entry]\nType=Application\nName=Gone\nExec=vennic-no-such-program %U\n", false},
        {"link.desktop", "[Desktop Entry]\nType=Link\nName=Link\nURL=https://example.org\n", false},
        {"nameless.desktop", "[Desktop Entry]\nType=Application\nExec=true\n", false},
        {"broken.desktop", "this is [not a key file\n\x01\x02", false},
        {"latin1.desktop", "[Desktop Entry]\nType=Application\nName=Caf\xe9\nExec=true\n", false},
        {"huge.desktop", world.entry("Huge", "Comment=" + std::string(platform::kMaxDesktopEntryBytes, 'x') + "\n"), false},
        {"no-ending.txt", world.entry("Not An Entry"), false},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        world.addEntry(world.system(), c.file, c.contents);
        if (c.shown) expected.push_back(c.file);
    }
    auto ids = shownIds();
    // Both lists are sorted because the scan's order is not asserted.
    std::sort(expected.begin(), expected.end());
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, expected);
}

TEST_F(DesktopEntryTest, TheFirstFolderWithAnIdDecidesForIt) {
    world.addEntry(world.system(), "shadowed.desktop", world.entry("System Copy"));
    // The data home is searched before the system folder, so this copy supplies the path and the
    // name "User Copy".
    const auto userCopy = world.addEntry(world.dataHome(), "shadowed.desktop", world.entry("User Copy"));
    // A user's hidden or broken copy hides the system's entry.
    world.addEntry(world.system(), "masked.desktop", world.entry("Masked"));
    // A Hidden copy earlier in the search does not fall back to the system copy. The id disappears
    // entirely.
    world.addEntry(world.dataHome(), "masked.desktop", world.entry("Masked", "Hidden=true\n"));
    world.addEntry(world.system(), "spoiled.desktop", world.entry("Spoiled"));
    // An unparsable earlier copy still claims the id, so "spoiled" is missing from the result as
    // well.
    world.addEntry(world.dataHome(), "spoiled.desktop", "garbage");
    // Earlier data folders win over later ones.
    const auto systemCopy = world.addEntry(world.system(), "both.desktop", world.entry("From System"));
    // The vendor folder comes after the system folder, so the system copy is the one kept.
    world.addEntry(world.vendor(), "both.desktop", world.entry("From Vendor"));
    // A subfolder's entry joins its folder's name with "-"; a flat file of the same id shadows it.
    const auto nested = world.addEntry(world.vendor(), "kde/konsole.desktop", world.entry("Nested"));
    // Each level of nesting joins with "-", giving kde-deeper-tool.desktop.
    world.addEntry(world.vendor(), "kde/deeper/tool.desktop", world.entry("Deeper"));
    // Its id kde-tool.desktop differs from kde-deeper-tool.desktop, so it is judged on its own and
    // left out for NoDisplay.
    world.addEntry(world.system(), "kde-tool.desktop", world.entry("Flat", "NoDisplay=true\n"));

    const auto entries = platform::scanDesktopEntries({});
    std::vector<std::string> ids;
    for (const auto& entry : entries) ids.push_back(entry.desktopId);
    std::sort(ids.begin(), ids.end());
    // masked and spoiled are gone, kde-tool is hidden, and the two nested entries appear under
    // their joined ids.
    EXPECT_EQ(ids, (std::vector<std::string>{"both.desktop", "kde-deeper-tool.desktop", "kde-konsole.desktop",
                                             "shadowed.desktop"}));
    ASSERT_NE(find(entries, "shadowed.desktop"), nullptr);
    EXPECT_EQ(find(entries, "shadowed.desktop")->path, userCopy);
    EXPECT_EQ(find(entries, "shadowed.desktop")->name, "User Copy");
    EXPECT_EQ(find(entries, "both.desktop")->path, systemCopy);
    EXPECT_EQ(find(entries, "kde-konsole.desktop")->path, nested);
    // The id is derived from the path alone and matches what the scan assigned.
    EXPECT_EQ(platform::desktopIdForPath(nested), "kde-konsole.desktop");
}

TEST_F(DesktopEntryTest, NamesFollowTheAskedLocalesAndTheUntranslatedNameStays) {
    world.addEntry(world.system(), "dict.desktop",
                   world.entry("Dictionary", "Name[de]=Wörterbuch\nName[zh_CN]=词典\nName[zh]=字典\nName[zh_TW]=辭典\n"
                                             "GenericName=Reference\nKeywords=words;\nIcon=accessories-dictionary\n"));
    world.addEntry(world.system(), "generic-zh.desktop", world.entry("Clock", "Name[zh]=时钟\n"));
    world.addEntry(world.system(), "plain.desktop", world.entry("Plain"));
    // With these lists, de_AT has no Name key, so "de" gives name. zh_CN is preferred over zh and
    // zh_TW for chineseName.
    const platform::DesktopEntryLocales locales{{"de_AT", "de"}, {"zh_CN", "zh", "zh_TW"}};
    const auto entries = platform::scanDesktopEntries(locales);

    const auto* dict = find(entries, "dict.desktop");
    ASSERT_NE(dict, nullptr);
    EXPECT_EQ(dict->name, "Wörterbuch");
    EXPECT_EQ(dict->untranslatedName, "Dictionary");
    EXPECT_EQ(dict->chineseName, "词典");
    EXPECT_EQ(dict->icon, "accessories-dictionary");
    // This entry only has Name[zh], so zh_CN falls through to zh.
    EXPECT_EQ(find(entries, "generic-zh.desktop")->chineseName, "时钟");
    EXPECT_EQ(find(entries, "plain.desktop")->name, "Plain");
    // Without translations, name is the untranslated Name and chineseName stays empty.
    EXPECT_EQ(find(entries, "plain.desktop")->chineseName, "");
    // Reads the icon from one entry file, without a scan.
    EXPECT_EQ(platform::desktopEntryIcon(dict->path), "accessories-dictionary");
}

TEST_F(DesktopEntryTest, EveryScanSeesTheFilesAndProgramsAsTheyAreNow) {
    const auto path = world.addEntry(world.system(), "changing.desktop", world.entry("Before"));
    const std::string tool = (world.dir.path() / "bin/tool").string();
    // TryExec names an absolute path that does not exist yet, so the entry starts out hidden.
    world.addEntry(world.system(), "optional.desktop", world.entry("Optional", "TryExec=" + tool + "\n"));
    auto names = [&] {
        std::vector<std::string> shown;
        for (const auto& entry : platform::scanDesktopEntries({})) shown.push_back(entry.name);
        std::sort(shown.begin(), shown.end());
        return shown;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"Before"}));
    // The file is rewritten in place. The next scan shows the new name, so nothing from the
    // earlier scan is reused.
    world.addEntry(world.system(), "changing.desktop", world.entry("After"));
    EXPECT_EQ(names(), (std::vector<std::string>{"After"}));
    EXPECT_EQ(platform::readDesktopEntry(path)->name, "After");
    // The program an entry tries appears, then goes again.
    world.dir.write("bin/tool", "#!/bin/sh\n");
    // Once the program exists, the next scan shows Optional. Removing it below hides the entry
    // again.
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    EXPECT_EQ(names(), (std::vector<std::string>{"After", "Optional"}));
    std::filesystem::remove(tool);
    EXPECT_EQ(names(), (std::vector<std::string>{"After"}));
    std::filesystem::remove(path);
    EXPECT_EQ(names(), std::vector<std::string>{});
    // A deleted file reads as nullopt rather than as an empty entry.
    EXPECT_EQ(platform::readDesktopEntry(path), std::nullopt);
}

TEST_F(DesktopEntryTest, FoldersComeFromTheEnvironmentOfTheMoment) {
    // The data home comes first, then each XDG_DATA_DIRS entry, each with "applications" appended.
    EXPECT_EQ(platform::applicationFolders(),
              (std::vector<std::string>{(world.dataHome() / "applications").string(), (world.system() / "applications").string(),
                                        (world.vendor() / "applications").string()}));
    // Relative entries and repeats are left out; an unset list is the XDG default.
    world.environment.set("XDG_DATA_DIRS", "relative/share:" + world.system().string() + "/:" + world.system().string());
    EXPECT_EQ(platform::xdgDataFolders(), (std::vector<std::string>{world.dataHome().string(), world.system().string()}));
    world.environment.unset("XDG_DATA_DIRS");
    // With XDG_DATA_DIRS unset, the two standard data folders follow the data home.
    EXPECT_EQ(platform::xdgDataFolders(),
              (std::vector<std::string>{world.dataHome().string(), "/usr/local/share", "/usr/share"}));
}

}  // namespace
