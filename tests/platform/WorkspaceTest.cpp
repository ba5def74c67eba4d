/*
 * Tests for Workspace. makeBundle builds fake application bundles in a temporary folder, writing
 * only Contents/Info.plist; each test then adds executables or icon files as needed. SetUp
 * switches to the manual clock and resets the main run loop and the shared Workspace, and TearDown
 * resets the Workspace again, so launches, completions and recorded opens do not leak between
 * tests. Covered: icons from CFBundleIconFile with a generic fallback, executables kept inside the
 * bundle, detached launches, wrapped flat bundles, URL scheme and file URL handling, and recorded
 * opens.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/services/IconReader.h"
#include "platform/services/Workspace.h"
#include "tests/support/Environment.h"
#include "tests/support/TempDir.h"

using platform::RunLoop;
using platform::Workspace;

namespace {

std::string fixture(const std::string& name) {
    // Resolves a checked-in fixture from the source root, so it does not depend on the build
    // folder.
    return (vntest::sourceRoot() / "tests/platform/fixtures" / name).string();
}

std::string infoPlist(const std::string& entries) {
    // Wraps raw dict entries in a complete plist document, so each case supplies only its keys.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + entries + "</dict></plist>";
}

class WorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useManual();
        RunLoop::main().resetForTesting();
        Workspace::shared().resetForTesting();
    }
    void TearDown() override { Workspace::shared().resetForTesting(); }

    // Makes "<name>.app" with the given Info.plist entries; returns its path.
    std::string makeBundle(const std::string& name, const std::string& entries) {
        dir.write(name + ".app/Contents/Info.plist", infoPlist(entries));
        return dir.str() + "/" + name + ".app";
    }

    vntest::TempDir dir;
};

TEST_F(WorkspaceTest, IconIsTheLargestImageOfTheBundlesIcnsFile) {
    const std::string bundle = makeBundle("Paint", "<key>CFBundleIconFile</key><string>Sample</string>");
    std::filesystem::create_directories(bundle + "/Contents/Resources");
    // CFBundleIconFile names Sample without an extension, so the lookup must add .icns and search
    // Contents/Resources.
    std::filesystem::copy_file(fixture("Sample.icns"), bundle + "/Contents/Resources/Sample.icns");
    auto icon = Workspace::shared().iconForFile(bundle);
    ASSERT_TRUE(icon);
    // Compared by pointer against the shared generic icon, so any fallback fails here.
    EXPECT_NE(icon, platform::genericApplicationIcon());
    EXPECT_EQ(icon->pixelWidth(), 32);
    // The left half of the fixture is opaque (200, 40, 20); the right half is blue at alpha 128, which
    // premultiplied becomes (0, 0, 128, 128).
    EXPECT_EQ(icon->pixelAt(2, 2) >> 8, (200u << 16) | (40u << 8) | 20u);
    // pixelAt packs red, green and blue in the top three bytes and alpha in the lowest, so an
    // opaque pixel has 255 in the low byte.
    EXPECT_EQ(icon->pixelAt(2, 2) & 0xFF, 255u);
    EXPECT_EQ(icon->pixelAt(30, 30), (0u << 24) | (0u << 16) | (128u << 8) | 128u);
}

TEST_F(WorkspaceTest, MissingOrBrokenIconsFallBackToTheGenericIcon) {
    const auto generic = platform::genericApplicationIcon();
    ASSERT_TRUE(generic);
    EXPECT_FALSE(generic->isEmpty());
    struct Case {
        const char* name;
        std::string entries;
    };
    // Every case must give back the very same generic icon: no icon key, a missing file, a name
    // that climbs out of the bundle, and a file that is not a readable icon.
    const Case cases[] = {
        {"NoKey", ""},
        {"Missing", "<key>CFBundleIconFile</key><string>Absent.icns</string>"},
        {"Escape", "<key>CFBundleIconFile</key><string>../../../Sample</string>"},
        {"Garbage", "<key>CFBundleIconFile</key><string>Garbage</string>"},
    };
    // Only Garbage gets an icon file on disk; the other bundles have no Resources folder.
    dir.write("Garbage.app/Contents/Resources/Garbage.icns", "icns\x00\x00\x00\x10garbage!");
    for (const Case& c : cases) {
        EXPECT_EQ(Workspace::shared().iconForFile(makeBundle(c.name, c.entries)), generic) << c.name;
    }
    // A path with no bundle at all also falls back instead of returning nothing.
    EXPECT_EQ(Workspace::shared().iconForFile(dir.str() + "/does/not/exist"), generic);
}

TEST_F(WorkspaceTest, ExecutableMustBeAFileDirectlyInContentsMacOS) {
    struct Case {
        const char* name;
        std::string entries;
        bool ok;
    };
    // Only a plain name of an existing file in Contents/MacOS qualifies: a climbing path, an
    // absolute path, a non-string value and a name with no file all give no path.
    const Case cases[] = {
        {"Good", "<key>CFBundleExecutable</key><string>good</string>", true},
        {"Escape", "<key>CFBundleExecutable</key><string>../../../../bin/sh</string>", false},
        {"Absolute", "<key>CFBundleExecutable</key><string>/bin/sh</string>", false},
        {"NotText", "<key>CFBundleExecutable</key><integer>3</integer>", false},
        {"Absent", "<key>CFBundleExecutable</key><string>absent</string>", false},
    };
    for (const Case& c : cases) {
        const std::string bundle = makeBundle(c.name, c.entries);
        // Every bundle gets an executable named good, so only Good's plist names a file that
        // exists.
        const auto exe = dir.write(std::string(c.name) + ".app/Contents/MacOS/good", "#!/bin/sh\n");
        chmod(exe.c_str(), 0755);
        EXPECT_EQ(Workspace::executablePathForBundle(bundle).has_value(), c.ok) << c.name;
    }
}

TEST_F(WorkspaceTest, OpenApplicationStartsTheExecutableDetachedInTheBundleFolder) {
    const std::string bundle = makeBundle("Writer", "<key>CFBundleExecutable</key><string>writer</string>");
    // The script writes its working folder to a temporary and then renames it, so the marker
    // appears whole and is never read half-written.
    const auto exe = dir.write("Writer.app/Contents/MacOS/writer", "#!/bin/sh\npwd > launched.tmp\nmv launched.tmp launched\n");
    chmod(exe.c_str(), 0755);
    bool started = false;
    Workspace::shared().openApplication(bundle, {}, [&](bool ok) { started = ok; });
    EXPECT_FALSE(started) << "the completion comes on a later turn";
    // Running the loop delivers the completion; started shows the launch was accepted, not that
    // the script has run.
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(started);

    const std::string marker = bundle + "/launched";
    // Polls the loop for up to 5 s, because the detached process runs on its own.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return std::filesystem::exists(marker); }, 5.0));
    // canonical resolves any links in the temporary path before the comparison with the launched
    // process's working folder.
    EXPECT_EQ(vntest::readFile(marker), std::filesystem::canonical(bundle).string() + "\n");

    bool failed = true;
    Workspace::shared().openApplication(dir.str() + "/Nothing.app", {}, [&](bool ok) { failed = !ok; });
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(failed);
}

TEST_F(WorkspaceTest, WrappedFlatBundleOpensAndShowsItsIconFromItsOwnRoot) {
    // "Game.app/Wrapper/Inner.app" keeps Info.plist, executable and icon at its root.
    const std::string outer = dir.str() + "/Game.app";
    const std::string inner = outer + "/Wrapper/Inner.app";
    dir.write("Game.app/Wrapper/Inner.app/Info.plist",
              infoPlist("<key>CFBundleExecutable</key><string>inner</string>"
                        "<key>CFBundleIconFile</key><string>Sample</string>"));
    const auto exe = dir.write("Game.app/Wrapper/Inner.app/inner",
                               "#!/bin/sh\npwd > launched.tmp\nmv launched.tmp launched\n");
    chmod(exe.c_str(), 0755);
    std::filesystem::copy_file(fixture("Sample.icns"), inner + "/Sample.icns");
    // A hidden or non-application sibling sorted first is not the bundle.
    dir.write("Game.app/Wrapper/.Hidden.app/Info.plist", infoPlist("<key>CFBundleExecutable</key><string>x</string>"));
    dir.mkdir("Game.app/Wrapper/Aaa.txt");

    // The outer wrapper and the inner bundle must both resolve to the inner bundle's executable
    // and icon.
    for (const std::string& path : {outer, inner}) {
        EXPECT_EQ(Workspace::executablePathForBundle(path), inner + "/inner") << path;
        EXPECT_EQ(Workspace::iconFilePathForBundle(path), inner + "/Sample.icns") << path;
        auto icon = Workspace::shared().iconForFile(path);
        ASSERT_TRUE(icon);
        EXPECT_EQ(icon->pixelWidth(), 32) << path;
    }
    // The flat form still takes only a plain name at the bundle's root.
    dir.write("Escape.app/Info.plist", infoPlist("<key>CFBundleExecutable</key><string>../Game.app/Wrapper/Inner.app/inner</string>"));
    EXPECT_FALSE(Workspace::executablePathForBundle(dir.str() + "/Escape.app"));

    bool started = false;
    // Opening the outer wrapper launches the inner executable, with the inner bundle as its
    // working folder.
    Workspace::shared().openApplication(outer, {}, [&](bool ok) { started = ok; });
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(started);
    const std::string marker = inner + "/launched";
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return std::filesystem::exists(marker); }, 5.0));
    EXPECT_EQ(vntest::readFile(marker), std::filesystem::canonical(inner).string() + "\n");
}

TEST_F(WorkspaceTest, UrlSchemesAndFileUrls) {
    // Schemes come back lowercased, and dots and hyphens inside a scheme are kept.
    EXPECT_EQ(Workspace::urlScheme("VENNIC://show"), "vennic");
    EXPECT_EQ(Workspace::urlScheme("x-apple.systempreferences:com.apple.preference.security"),
              "x-apple.systempreferences");
    // Text that starts with a dash or holds no colon has no scheme.
    EXPECT_FALSE(Workspace::urlScheme("--help"));
    EXPECT_FALSE(Workspace::urlScheme("-x:y"));
    EXPECT_FALSE(Workspace::urlScheme("no scheme"));
    EXPECT_FALSE(Workspace::shared().openURL("--version")) << "never handed to the opener as an option";

    // A space, a non-ASCII letter and a percent sign must all survive the encode and decode round
    // trip.
    const std::string path = "/tmp/My Pictures/ß%.png";
    EXPECT_EQ(Workspace::pathFromFileURL(Workspace::fileURLFromPath(path)), path);
    // localhost is accepted and dropped; any other host is refused.
    EXPECT_EQ(Workspace::pathFromFileURL("file://localhost/a"), "/a");
    EXPECT_FALSE(Workspace::pathFromFileURL("file://host/a"));
    // An encoded NUL byte makes the URL refused rather than cut short.
    EXPECT_FALSE(Workspace::pathFromFileURL("file:///a%00b"));
}

TEST_F(WorkspaceTest, RecordedOpensAndDesktopImage) {
    auto& ws = Workspace::shared();
    ws.setRecordsOpensForTesting(true);
    // The first configuration field is activates, as the check on the URL's record shows.
    ws.openApplication("/Applications/Mail.app", {true, false});
    ws.openURL("vennic://show", {false, false});
    ASSERT_EQ(ws.openRecordsForTesting().size(), 2u);
    EXPECT_EQ(ws.openRecordsForTesting()[1].target, "vennic://show");
    EXPECT_FALSE(ws.openRecordsForTesting()[1].configuration.activates);

    vntest::ScopedEnvironment environment;
    environment.set("VENNIC_WALLPAPER", "/walls/sea view.jpg");
    // The wallpaper path from the environment becomes a file URL, with the space percent-encoded.
    EXPECT_EQ(ws.desktopImageURL(0), "file:///walls/sea%20view.jpg");
    ws.setDesktopImageURLForTesting("file:///other.png");
    // The URL set for testing is returned for screen index 1 as well.
    EXPECT_EQ(ws.desktopImageURL(1), "file:///other.png");
}

}  // namespace
