/*
 * Tests how the catalogue reads freedesktop desktop entries beside app bundles and how it watches
 * their folders. The fixture clears every locale variable so each test sets the language itself;
 * the tree fixture provides bundle folders, and the XDG world provides system, vendor and user
 * data folders that hold desktop files. The first tests cover loading, localized names, locale
 * lists and the first-use folder layout. The watcher tests start a VNDesktopAppWatcher on the
 * application folders and drive the main run loop until a change callback arrives or the delivery
 * timeout passes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "catalogue/VNAppLoader.h"
#include "catalogue/VNDesktopApps.h"
#include "catalogue/VNDesktopAppWatcher.h"
#include "catalogue/VNLayoutStorage.h"
#include "platform/foundation/Bundle.h"
#include "platform/runloop/RunLoop.h"
#include "tests/support/AppTreeFixture.h"
#include "tests/support/XdgWorld.h"

namespace {

using Item = VNStoredItem;

// inotify delivery is real I/O, so the watching tests wait for it, never longer than this.
constexpr double kDeliveryTimeout = 5.0;

// Linear search by path that returns null when no app has that path, so callers assert before they
// dereference.
const VNAppInfo* findApp(const std::vector<VNAppInfo>& apps, const std::string& path) {
    auto it = std::find_if(apps.begin(), apps.end(), [&](const VNAppInfo& app) { return app.path == path; });
    return it == apps.end() ? nullptr : &*it;
}

class VNDesktopAppsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Unsets the four variables that decide the language, so a value from the machine running
        // the tests cannot change which translated names are chosen.
        for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) world.environment.unset(variable);
    }

    vntest::AppTreeFixture tree;
    vntest::XdgWorld world;
};

TEST_F(VNDesktopAppsTest, TheSharedCatalogueListsBundlesAndDesktopEntries) {
    const auto bundle = tree.addApp("Bundled");
    const auto terminal = world.addEntry(world.system(), "org.example.Terminal.desktop",
                                         world.entry("Terminal", "Name[zh_CN]=终端\nName[de]=Konsole\nGenericName=Shell\n"));
    // An entry with NoDisplay=true is left out of the list, so the two apps expected below are the
    // bundle and the terminal entry.
    world.addEntry(world.system(), "secret.desktop", world.entry("Secret", "NoDisplay=true\n"));

    // The second argument makes this loader read desktop entries as well as its bundle folders.
    VNAppLoader shared(VNAppLoader::defaultSearchPaths(), /*readsDesktopEntries=*/true);
    shared.loadApps();
    ASSERT_EQ(shared.apps.size(), 2u);
    EXPECT_NE(findApp(shared.apps, bundle), nullptr);
    const auto* app = findApp(shared.apps, terminal);
    ASSERT_NE(app, nullptr);
    // The fields are the shown name, the untranslated name, the Chinese name and the path, as the
    // later checks bear out; with no language variable set, the shown name is the plain Name, and
    // the Chinese name comes from Name[zh_CN].
    EXPECT_EQ(*app, VNAppInfo("Terminal", "Terminal", "终端", terminal));
    // A desktop entry's id is its file path, and its bundle identifier is the file name without
    // .desktop.
    EXPECT_EQ(app->id, terminal);
    EXPECT_EQ(VNAppLoader::bundleIdentifier(terminal), "org.example.Terminal");
    // What a tile shows.
    EXPECT_EQ(VNAppLoader::displayName(terminal), "Terminal");
    // For the entry marked NoDisplay, the display name is its file name without the extension.
    EXPECT_EQ(VNAppLoader::displayName(world.system().string() + "/applications/secret.desktop"), "secret");

    // Names follow the language of the moment; the English name stays the untranslated one.
    world.environment.set("LANG", "de_DE.UTF-8");
    // Loading again after the language changes makes Name[de] the shown name, while the
    // untranslated name stays Terminal.
    shared.loadApps();
    EXPECT_EQ(*findApp(shared.apps, terminal), VNAppInfo("Konsole", "Terminal", "终端", terminal));
    world.environment.set("LANG", "zh_CN.UTF-8");
    shared.loadApps();
    EXPECT_EQ(findApp(shared.apps, terminal)->name, "终端");
    EXPECT_EQ(VNAppLoader::displayName(terminal), "终端");

    // A loader of given folders reads those alone.
    VNAppLoader bundlesOnly(VNAppLoader::defaultSearchPaths());
    // A loader built without the flag lists only bundles, so the desktop entry added above is
    // absent.
    bundlesOnly.loadApps();
    EXPECT_EQ(bundlesOnly.apps.size(), 1u);
}

TEST_F(VNDesktopAppsTest, UserLanguagesBecomeEntryLocales) {
    // Each listed language expands to its own tag and then to broader forms: zh_TW also brings
    // zh_HK and zh, and de_AT brings de. The Chinese list starts from zh_CN and zh and then adds
    // the traditional variants.
    world.environment.set("LANGUAGE", "zh_TW:de_AT");
    const auto locales = VNDesktopApps::locales();
    EXPECT_EQ(locales.name, (std::vector<std::string>{"zh_TW", "zh_HK", "zh", "de_AT", "de"}));
    EXPECT_EQ(locales.chinese, (std::vector<std::string>{"zh_CN", "zh", "zh_TW", "zh_HK"}));
}

TEST_F(VNDesktopAppsTest, TheFirstUseLayoutGroupsADebianDesktopsApplicationsByName) {
    world.environment.set("LANGUAGE", "en");
    // Points the resource lookup at the source tree's resources folder and resets the main bundle
    // so the grouping rules are read from there; the bundle is reset again after the layout is
    // made, so later tests look it up afresh.
    world.environment.set("VENNIC_RESOURCES", (vntest::sourceRoot() / "resources").string());
    platform::Bundle::resetMainForTesting();
    struct Entry {
        const char* file;
        const char* name;
    };
    std::map<std::string, std::string> paths;
    for (const auto& [file, name] :
         std::vector<Entry>{{"org.gnome.Terminal.desktop", "Terminal"}, {"org.gnome.Dictionary.desktop", "Dictionary"},
                            {"org.gnome.Screenshot.desktop", "Screenshot"}, {"org.gnome.Calculator.desktop", "Calculator"},
                            {"org.gnome.Maps.desktop", "Maps"}, {"firefox-esr.desktop", "Firefox ESR"},
                            {"vim.desktop", "Vim"}, {"org.gnome.Settings.desktop", "Settings"}}) {
        paths[name] = world.addEntry(world.system(), file, world.entry(name));
    }
    // scan reads the desktop entries without any bundle loader; all eight must be found before the
    // layout is worth checking.
    const auto apps = VNDesktopApps::scan();
    ASSERT_EQ(apps.size(), paths.size());
    // As the expected pages show, some apps go into named folders with their members in name
    // order, folders come first, and the remaining apps follow as single tiles in name order.
    const auto layout = VNLayoutStorage().makeInitialLayout(apps);
    platform::Bundle::resetMainForTesting();
    EXPECT_EQ(layout.pages, (VNStoredPages{{
                                Item::folder({{paths["Calculator"], paths["Maps"]}}, "Productivity"),
                                Item::folder({{paths["Dictionary"], paths["Screenshot"], paths["Terminal"]}}, "Other"),
                                Item::app(paths["Firefox ESR"]),
                                Item::app(paths["Settings"]),
                                Item::app(paths["Vim"]),
                            }}));
}

class VNDesktopAppWatcherTest : public VNDesktopAppsTest {
protected:
    void SetUp() override {
        VNDesktopAppsTest::SetUp();
        platform::RunLoop::main().resetForTesting();
    }
    void TearDown() override {
        if (watcher) watcher->cancel();
        platform::RunLoop::main().resetForTesting();
    }

    void start() {
        // Watches the folders that platform::applicationFolders returns, with a callback that only
        // counts; the shared pointer is kept so TearDown can cancel the watching before the run
        // loop is reset.
        watcher = VNDesktopAppWatcher::start(platform::applicationFolders(), [this] { ++calls; });
    }

    // Runs the loop until a call more than `before` arrived, then drains what came with it.
    bool changed(int before) {
        // Waits for any call beyond the count taken before the change, since one file change may
        // bring more than one event; runUntilIdle then takes in the rest so they do not leak into
        // the next step.
        const bool arrived = platform::RunLoop::main().runUntil([&] { return calls > before; }, kDeliveryTimeout);
        platform::RunLoop::main().runUntilIdle();
        return arrived;
    }

    std::shared_ptr<VNDesktopAppWatcher> watcher;
    int calls = 0;
};

TEST_F(VNDesktopAppWatcherTest, SeesInstallsAndRemovalsInEveryFolderAndSubfolder) {
    // An entry one level below the applications folder makes the kde subfolder exist before
    // watching starts, so it must already be in the watched list.
    world.addEntry(world.system(), "kde/old.desktop", world.entry("Old"));
    // The vendor folder exists but is empty when watching begins, and the install below must still
    // be reported.
    std::filesystem::create_directories(world.vendor() / "applications");
    start();
    const auto folders = watcher->watchedFolders();
    EXPECT_NE(std::find(folders.begin(), folders.end(), (world.system() / "applications/kde").string()), folders.end());

    int before = calls;
    const auto installed = world.addEntry(world.vendor(), "new.desktop", world.entry("New"));
    EXPECT_TRUE(changed(before));
    before = calls;
    std::filesystem::remove(installed);
    EXPECT_TRUE(changed(before));
    before = calls;
    world.addEntry(world.system(), "kde/another.desktop", world.entry("Another"));
    EXPECT_TRUE(changed(before));
    // A subfolder made later is watched from then on.
    before = calls;
    // Creating a subfolder is reported by itself, and the next step shows that the watcher took it
    // up, since a file inside it reports too.
    std::filesystem::create_directories(world.system() / "applications/flatpak");
    EXPECT_TRUE(changed(before));
    before = calls;
    world.addEntry(world.system(), "flatpak/org.example.App.desktop", world.entry("App"));
    EXPECT_TRUE(changed(before));
}

TEST_F(VNDesktopAppWatcherTest, AnApplicationsFolderThatAppearsLaterIsWatched) {
    // Nothing of the user's data folder exists yet.
    std::filesystem::remove_all(world.dataHome());
    start();
    const auto folders = watcher->watchedFolders();
    EXPECT_NE(std::find(folders.begin(), folders.end(), world.dir.str()), folders.end());
    int before = calls;
    // Adding the first entry creates the whole missing chain of folders; the watcher reports it
    // and from then on watches the new folder, so the second entry reports as well.
    world.addEntry(world.dataHome(), "mine.desktop", world.entry("Mine"));
    EXPECT_TRUE(changed(before));
    before = calls;
    world.addEntry(world.dataHome(), "second.desktop", world.entry("Second"));
    EXPECT_TRUE(changed(before));
    // Changes beside the awaited folder mean nothing.
    before = calls;
    // A file written in the watched root folder but not on the path to the awaited folder must not
    // call back.
    world.dir.write("unrelated.txt", "x");
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(calls, before);
}

TEST_F(VNDesktopAppWatcherTest, TheSharedLoaderWatchesTheDesktopFoldersBesideItsOwn) {
    std::filesystem::create_directories(world.system() / "applications");
    VNAppLoader loader(VNAppLoader::defaultSearchPaths(), /*readsDesktopEntries=*/true);
    // Because it reads desktop entries, this loader makes a desktop entry watcher beside the
    // watchers of its own search paths, and stopWatching clears it.
    loader.startWatching([this] { ++calls; });
    ASSERT_TRUE(loader.desktopEntryWatcher);
    const int before = calls;
    world.addEntry(world.system(), "tool.desktop", world.entry("Tool"));
    EXPECT_TRUE(changed(before));
    loader.stopWatching();
    EXPECT_FALSE(loader.desktopEntryWatcher);
}

}  // namespace
