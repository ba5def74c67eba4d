/*
 * Checks that icons the cache loads with help from a bundle scan match the icons the workspace
 * reads straight from each bundle. The fixture builds bundles in a temporary Applications folder
 * and creates the cache with two fetchers: a full one, given a bundle path, and a told one, given
 * an icon file the scan recorded. Each fetcher counts its calls. Async loads finish only while the
 * test drives the main run loop by hand. The cache takes the told path only after the scan's
 * iconFiles are handed over with useIconFiles; a bundle missing from them goes the full way.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/VNAppLoader.h"
#include "catalogue/VNIconCache.h"
#include "platform/foundation/PropertyList.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/services/IconReader.h"
#include "platform/services/Workspace.h"
#include "tests/support/Environment.h"
#include "tests/support/TempDir.h"
#include "tests/support/XdgWorld.h"

using platform::ImageRef;
using platform::RunLoop;
using platform::Workspace;

namespace {

// Timeout handed to runUntil for every wait on the main run loop, so a load that never calls back
// fails the test instead of hanging it.
constexpr double kQueueWait = 5.0;

// Wraps already-formed key/value entries in an XML plist root dictionary; the caller supplies
// every key and value tag.
std::string xmlInfo(const std::string& entries) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + entries + "</dict>\n</plist>\n";
}

std::string iconKey(const std::string& value) { return "<key>CFBundleIconFile</key>\n<string>" + value + "</string>\n"; }

// Two icons count as the same when they are one reference, or both are non-null with equal width
// and equal pixel bytes, so an image read twice still matches.
bool sameIcon(const ImageRef& a, const ImageRef& b) {
    if (a == b) return true;
    return a && b && a->pixelWidth() == b->pixelWidth() && a->pixels() == b->pixels();
}

class VNScannedIconsTest : public ::testing::Test {
protected:
    // Runs before each test. The fetcher lambdas bump atomic counters because prefetch can call
    // them off the main thread.
    void SetUp() override {
        platform::Clock::useManual();
        RunLoop::main().resetForTesting();
        sample = vntest::readFile(vntest::sourceRoot() / "tests/platform/fixtures/Sample.icns");
        cache = VNIconCache::create(
            [this](const std::string& path) {
                ++fullFetches;
                return Workspace::shared().iconForFile(path);
            },
            [this](const std::string& iconFile) {
                ++toldFetches;
                return Workspace::shared().iconFromIconFile(iconFile);
            });
    }

    std::string applications() const { return dir.str() + "/Applications"; }

    // "<name>.app" with `info` as its Contents/Info.plist and the sample icon under each of `icons`
    // in its resources. Its names come from an English strings table, so the scan has no need to
    // parse the Info.plist for them.
    std::string addBundle(const std::string& name, const std::string& info, const std::vector<std::string>& icons = {}) {
        const std::string bundle = name + ".app";
        dir.write("Applications/" + bundle + "/Contents/Info.plist", info);
        dir.write("Applications/" + bundle + "/Contents/Resources/en.lproj/InfoPlist.strings",
                  "\"CFBundleName\" = \"" + name + "\";\n");
        for (const auto& icon : icons) dir.write("Applications/" + bundle + "/Contents/Resources/" + icon, sample);
        return applications() + "/" + bundle;
    }

    // loadIcon answers through a callback, so this spins the main run loop until the callback sets
    // done. On timeout the EXPECT fails and a null image comes back.
    ImageRef load(const std::string& path) {
        bool done = false;
        ImageRef result;
        cache->loadIcon(path, [&](ImageRef icon) {
            result = icon;
            done = true;
        });
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return done; }, kQueueWait));
        return result;
    }

    vntest::XdgWorld world;
    vntest::TempDir dir;
    std::string sample;
    std::shared_ptr<VNIconCache> cache;
    // Raised on every call of the matching fetcher; tests read differences taken before and after
    // a load to tell which path served it.
    std::atomic<int> fullFetches{0};
    std::atomic<int> toldFetches{0};
};

// Each case pairs an Info.plist with the expected result. An example is "Twice": the repeated key
// keeps the scan from telling, yet the full reader still finds Sample. Another is "OnlyNested":
// the key sits only in a nested dictionary, so it is neither told nor real.
TEST_F(VNScannedIconsTest, AScannedBundlesIconEqualsTheOneReadTheFullWay) {
    platform::PropertyList::Dictionary binary{{"CFBundleIconFile", "Sample"}, {"CFBundleName", "Binary"}};
    struct Case {
        std::string name;
        std::string info;
        std::vector<std::string> icons;
        bool real;  // the sample icon, not the generic one
        // The scan tells the icon file, so the Info.plist is not read again: read plainly from its
        // bytes, or parsed by the scan anyway (binary; or not plain text, which the identifier
        // check parses).
        bool told;
    };
    const std::vector<Case> cases = {
        {"NoExtension", xmlInfo(iconKey("Sample")), {"Sample.icns"}, true, true},
        {"WithExtension", xmlInfo(iconKey("Sample.icns")), {"Sample.icns"}, true, true},
        {"OtherExtension", xmlInfo(iconKey("Sample.image")), {"Sample.image"}, true, true},
        {"NoKey", xmlInfo("<key>CFBundleName</key><string>NoKey</string>\n"), {"Sample.icns"}, false, true},
        {"FileMissing", xmlInfo(iconKey("Absent")), {"Sample.icns"}, false, true},
        {"Escape", xmlInfo(iconKey("../Resources/Sample")), {"Sample.icns"}, false, true},
        {"EmptyName", xmlInfo("<key>CFBundleIconFile</key><string/>\n"), {".icns"}, false, true},
        {"Binary", platform::PropertyList(binary).toBinary(), {"Sample.icns"}, true, true},
        {"OnlyNested", xmlInfo("<key>CFBundleDocumentTypes</key><array><dict>" + iconKey("Sample") + "</dict></array>\n"),
         {"Sample.icns"}, false, false},
        {"NestedThenRoot",
         xmlInfo("<key>Inner</key><dict>" + iconKey("Other") + "</dict>\n" + iconKey("Sample")),
         {"Sample.icns"}, true, true},
        {"Twice", xmlInfo(iconKey("Absent") + iconKey("Sample")), {"Sample.icns"}, true, false},
        {"Comment", xmlInfo("<!-- the icon -->\n" + iconKey("Sample")), {"Sample.icns"}, true, true},
        {"Reference", xmlInfo(iconKey("Sampl&#101;")), {"Sample.icns"}, true, true},
        {"Padded", xmlInfo(iconKey(" Sample ")), {" Sample .icns"}, true, true},
        {"NotAString", xmlInfo("<key>CFBundleIconFile</key><array><string>Sample</string></array>\n"), {"Sample.icns"}, false,
         false},
        {"Unparsable", "<?xml version=\"1.0\"?><plist><dict><key>CFBundleIconFile</key><string>Sample", {"Sample.icns"},
         false, false},
    };
    std::vector<std::string> paths;
    for (const auto& c : cases) paths.push_back(addBundle(c.name, c.info, c.icons));
    // A wrapped application: located by the workspace its own way, so read the full way.
    dir.write("Applications/Wrapped.app/Wrapper/Inner.app/Info.plist", xmlInfo(iconKey("Sample")));
    dir.write("Applications/Wrapped.app/Wrapper/Inner.app/Sample.icns", sample);
    const std::string wrapped = applications() + "/Wrapped.app";
    // A desktop entry: its icon comes from the theme, never from the scan.
    const auto picture = world.dir.write("pictures/entry.svg",
                                         "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'>"
                                         "<rect width='16' height='16' fill='#0f0'/></svg>");
    const std::string entry =
        world.addEntry(world.system(), "org.example.Entry.desktop", world.entry("Entry", "Icon=" + picture.string() + "\n"));

    VNAppLoader loader({applications()}, /*readsDesktopEntries=*/true);
    loader.loadApps();
    // One app per case plus the wrapped bundle and the desktop entry, 16 + 2 = 18.
    ASSERT_EQ(loader.apps.size(), cases.size() + 2);
    // Must come before any load, or every bundle would go the full way.
    cache->useIconFiles(loader.iconFiles);

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(loader.iconFiles->contains(paths[i]), c.told) << c.name;
        const int fullBefore = fullFetches, toldBefore = toldFetches;
        const ImageRef icon = load(paths[i]);
        // Whichever path served it, the icon must equal a direct full read of the same bundle.
        EXPECT_TRUE(sameIcon(icon, Workspace::shared().iconForFile(paths[i]))) << c.name;
        EXPECT_EQ(icon != platform::genericApplicationIcon(), c.real) << c.name;
        // A told case costs exactly one told fetch and no full fetch; an untold case costs exactly
        // one full fetch and no told fetch.
        EXPECT_EQ(fullFetches - fullBefore, c.told ? 0 : 1) << c.name;
        EXPECT_EQ(toldFetches - toldBefore, c.told ? 1 : 0) << c.name;
    }
    // Neither appears in iconFiles, so each costs exactly one full fetch, and both still yield a
    // non-generic icon.
    for (const auto& path : {wrapped, entry}) {
        EXPECT_FALSE(loader.iconFiles->contains(path)) << path;
        const int fullBefore = fullFetches;
        const ImageRef icon = load(path);
        EXPECT_NE(icon, platform::genericApplicationIcon()) << path;
        EXPECT_TRUE(sameIcon(icon, Workspace::shared().iconForFile(path))) << path;
        EXPECT_EQ(fullFetches - fullBefore, 1) << path;
    }
}

// A bundle renamed away between two scans must drop out of iconFiles. It then goes the full way
// and finds nothing, while a bundle added after the last scan is also fetched the full way.
TEST_F(VNScannedIconsTest, OnlyBundlesOfTheLastScanSkipTheInfoPlist) {
    const std::string kept = addBundle("Kept", xmlInfo(iconKey("Sample")), {"Sample.icns"});
    const std::string removed = addBundle("Removed", xmlInfo(iconKey("Sample")), {"Sample.icns"});
    VNAppLoader loader({applications()});
    loader.loadApps();
    EXPECT_TRUE(loader.iconFiles->contains(removed));
    // The first scan recorded this path. The rescan below sees the folder without it, so only Kept
    // stays told.
    std::filesystem::rename(removed, dir.str() + "/Elsewhere.app");
    loader.loadApps();
    // The cache gets the second scan's map; the first one still held Removed.
    cache->useIconFiles(loader.iconFiles);
    const std::string unseen = addBundle("Unseen", xmlInfo(iconKey("Sample")), {"Sample.icns"});

    // Fetched a few at a time off the main thread, as at start-up.
    cache->prefetch({kept, removed});
    // The generic icon is non-null too, so this wait also ends when Removed's full fetch finds
    // nothing.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return cache->cachedIcon(removed) != nullptr; }, kQueueWait));
    EXPECT_TRUE(sameIcon(cache->cachedIcon(kept), Workspace::shared().iconForFile(kept)));
    EXPECT_EQ(cache->cachedIcon(removed), platform::genericApplicationIcon()) << "the full way finds nothing there now";
    // One told fetch for Kept and one full fetch for Removed.
    EXPECT_EQ(toldFetches.load(), 1);
    EXPECT_EQ(fullFetches.load(), 1);

    const ImageRef icon = load(unseen);
    EXPECT_NE(icon, platform::genericApplicationIcon());
    EXPECT_TRUE(sameIcon(icon, Workspace::shared().iconForFile(unseen)));
    // Unseen was written after the last scan, so its load adds the second full fetch.
    EXPECT_EQ(fullFetches.load(), 2) << "a bundle the scan did not see goes the full way";
    EXPECT_EQ(toldFetches.load(), 1);
}

}  // namespace
