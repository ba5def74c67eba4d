/*
 * Tests icon theme lookup and icon loading inside an XdgWorld, a temporary tree with config, data,
 * system and vendor folders. The fixture names the user's theme Mine in GTK settings. Mine
 * inherits Parent, and every theme gets the same sized folder list. Lookups must honour that chain
 * before hicolor and pixmaps, pick the nearest size, and list each theme folder only once unless a
 * miss could have been caused by a new file. Loading draws SVG at the asked pixel size, reads
 * other pictures at their own size, and desktop entries fall back to the generic application icon.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include <filesystem>
#include <string>

#include "platform/services/IconReader.h"
#include "platform/services/IconTheme.h"
#include "platform/services/Workspace.h"
#include "tests/support/XdgWorld.h"

using platform::IconTheme;

namespace {

std::string themeIndex(const std::string& inherits, const std::string& folders) {
    std::string text = "[Icon Theme]\nName=Theme\n";
    if (!inherits.empty()) text += "Inherits=" + inherits + "\n";
    return text + folders;
}

// One index.theme folder section per size: "48x48/apps" Fixed, "scalable/apps" from 16 to 512.
std::string sizedFolders() {
    // Builds "[48x48/apps]\nSize=48\nType=Fixed\n" for each of 48, 128 and 256. The scalable
    // folder covers 16 to 96, which is what makes 32 land there in the size test.
    std::string directories = "Directories=48x48/apps,128x128/apps,256x256/apps,scalable/apps\n";
    std::string groups;
    for (int size : {48, 128, 256}) {
        const std::string side = std::to_string(size);
        groups.append("[").append(side).append("x").append(side).append("/apps]\nSize=").append(side).append("\nType=Fixed\n");
    }
    groups += "[scalable/apps]\nSize=64\nMinSize=16\nMaxSize=96\nType=Scalable\n";
    return directories + groups;
}

std::string svg() {
    return "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'><rect width='16' height='16' fill='#f00'/></svg>";
}

class IconThemeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The user's theme, as GTK's settings name it; it inherits "Parent", which inherits nothing.
        world.dir.write("config/gtk-3.0/settings.ini", "[Settings]\ngtk-icon-theme-name=Mine\n");
        // Mine lives under data and Parent under system, so inheritance must cross folders.
        // hicolor comes from vendor with no Inherits line.
        world.dir.write("data/icons/Mine/index.theme", themeIndex("Parent", sizedFolders()));
        world.dir.write("system/icons/Parent/index.theme", themeIndex("", sizedFolders()));
        world.dir.write("vendor/icons/hicolor/index.theme", themeIndex("", sizedFolders()));
    }

    // The file's content is a placeholder; lookups return paths and never open the file.
    std::string icon(const std::string& relative) { return world.dir.write(relative, "png").string(); }

    vntest::XdgWorld world;
    IconTheme theme;
};

TEST_F(IconThemeTest, LooksInTheUserThemeItsParentsThenHicolorThenPixmaps) {
    // everywhere exists in all three themes, inherited in Parent and hicolor, and fallback only in
    // hicolor at 128. Each lookup must return the copy nearest the user's theme in the chain.
    const auto mine = icon("data/icons/Mine/48x48/apps/everywhere.png");
    icon("system/icons/Parent/48x48/apps/everywhere.png");
    icon("vendor/icons/hicolor/48x48/apps/everywhere.png");
    const auto parent = icon("system/icons/Parent/48x48/apps/inherited.png");
    icon("vendor/icons/hicolor/48x48/apps/inherited.png");
    const auto hicolor = icon("vendor/icons/hicolor/128x128/apps/fallback.png");
    const auto pixmap = icon("vendor/pixmaps/legacy.xpm");
    EXPECT_EQ(IconTheme::userThemeName(), "Mine");
    EXPECT_EQ(theme.lookup("everywhere", 48), mine);
    EXPECT_EQ(theme.lookup("inherited", 48), parent);
    EXPECT_EQ(theme.lookup("fallback", 48), hicolor);
    EXPECT_EQ(theme.lookup("legacy", 48), pixmap);
    // An Icon value with an ending names the same icon; an absolute one names its file.
    EXPECT_EQ(theme.lookup("fallback.png", 48), hicolor);
    EXPECT_EQ(theme.lookup(pixmap, 48), pixmap);
    // An absolute path to a file that does not exist gives nothing.
    EXPECT_EQ(theme.lookup((world.dir.path() / "missing.png").string(), 48), std::nullopt);
    EXPECT_EQ(theme.lookup("vennic-nowhere-at-all", 48), std::nullopt);
    EXPECT_EQ(theme.lookup("", 48), std::nullopt);
    EXPECT_EQ(theme.lookup("../escape", 48), std::nullopt);
}

TEST_F(IconThemeTest, TakesTheSizeNearestAboveElseTheLargestBelow) {
    const auto small = icon("data/icons/Mine/48x48/apps/sized.png");
    const auto medium = icon("data/icons/Mine/128x128/apps/sized.png");
    const auto large = icon("data/icons/Mine/256x256/apps/sized.png");
    const auto scalable = world.dir.write("data/icons/Mine/scalable/apps/sized.svg", svg()).string();
    struct Case {
        int pixels;
        std::string expected;
    };
    // 32 falls inside the scalable range and takes the SVG. 48 and 128 match fixed sizes exactly.
    // 100 is above the scalable maximum of 96, so it takes 128, the nearest above. 129 takes 256,
    // and 600, with nothing above, takes the largest, 256.
    for (const auto& c : std::vector<Case>{{32, scalable}, {48, small}, {100, medium}, {128, medium}, {129, large}, {600, large}}) {
        EXPECT_EQ(theme.lookup("sized", c.pixels), c.expected) << c.pixels;
    }
    // Only smaller ones: the largest of them.
    icon("data/icons/Mine/48x48/apps/small-only.png");
    const auto biggest = icon("data/icons/Mine/128x128/apps/small-only.png");
    EXPECT_EQ(theme.lookup("small-only", 256), biggest);
}

TEST_F(IconThemeTest, ListsEachThemeOnceAndAgainOnlyWhenAMissedIconMayHaveArrived) {
    icon("vendor/icons/hicolor/48x48/apps/first.png");
    // Fifty lookups cost three index builds, one for each theme in Mine, Parent and hicolor.
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(theme.lookup("first", 48));
    const int builds = theme.indexBuildCountForTesting();
    const int listings = theme.folderListingCountForTesting();
    EXPECT_EQ(builds, 3);  // Mine, Parent, hicolor
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(theme.lookup("first", 128));
    EXPECT_EQ(theme.indexBuildCountForTesting(), builds);
    EXPECT_EQ(theme.folderListingCountForTesting(), listings);
    // A miss with nothing changed lists nothing again.
    EXPECT_FALSE(theme.lookup("vennic-nowhere", 48));
    EXPECT_EQ(theme.indexBuildCountForTesting(), builds);
    // An icon installed later is found; only its theme is listed again.
    std::filesystem::create_directories(world.vendor() / "icons/hicolor/128x128/apps");
    const auto installed = icon("vendor/icons/hicolor/128x128/apps/installed.png");
    EXPECT_EQ(theme.lookup("installed", 128), installed);
    // Only hicolor, where the new file appeared, is built again, so the count rises by exactly
    // one.
    EXPECT_EQ(theme.indexBuildCountForTesting(), builds + 1);
}

TEST_F(IconThemeTest, KdeAndGnomeSettingsNameTheThemeOnTheirDesktops) {
    world.dir.write("config/kdeglobals", "[Icons]\nTheme=Parent\n");
    world.environment.set("XDG_CURRENT_DESKTOP", "KDE");
    // On KDE, kdeglobals names the theme. On any other desktop GTK's setting does, and with it
    // removed the answer is empty.
    EXPECT_EQ(IconTheme::userThemeName(), "Parent");
    world.environment.set("XDG_CURRENT_DESKTOP", "Other");
    EXPECT_EQ(IconTheme::userThemeName(), "Mine");
    std::filesystem::remove(world.configHome() / "gtk-3.0/settings.ini");
    EXPECT_EQ(IconTheme::userThemeName(), "");
}

TEST_F(IconThemeTest, DrawsSvgAtThePixelSizeAndReadsPicturesAsTheyAre) {
    const auto file = world.dir.write("icon.svg", svg()).string();
    auto drawn = platform::loadThemeIcon(file, 128);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->pixelWidth(), 128);
    EXPECT_EQ(drawn->size().width, platform::kIconPointSize);
    // The SVG is drawn at 128 pixels from a 16 × 16 source, so (64, 64) lies inside the red square
    // that fills the whole canvas.
    EXPECT_EQ(drawn->pixelAt(64, 64), 0xff0000ffu);

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 32);
    const auto png = (world.dir.path() / "wide.png").string();
    ASSERT_EQ(cairo_surface_write_to_png(surface, png.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(surface);
    auto read = platform::loadThemeIcon(png, 128);
    ASSERT_TRUE(read);
    // The PNG keeps its 64 pixels rather than being scaled to 128. Its point size is
    // kIconPointSize wide and half that high, following the 64 × 32 shape.
    EXPECT_EQ(read->pixelWidth(), 64);
    EXPECT_EQ(read->size().width, platform::kIconPointSize);
    EXPECT_EQ(read->size().height, platform::kIconPointSize / 2);
    EXPECT_FALSE(platform::loadThemeIcon(world.dir.write("bad.png", "not a picture").string(), 128));
}

TEST_F(IconThemeTest, ADesktopEntrysIconComesFromTheThemeElseTheGenericOne) {
    world.dir.write("vendor/icons/hicolor/scalable/apps/themed.svg", svg());
    const auto themed = world.addEntry(world.system(), "themed.desktop", world.entry("Themed", "Icon=themed\n"));
    const auto missing = world.addEntry(world.system(), "missing.desktop", world.entry("Missing", "Icon=vennic-nowhere\n"));
    const auto none = world.addEntry(world.system(), "none.desktop", world.entry("None"));
    auto& workspace = platform::Workspace::shared();
    auto icon = workspace.iconForFile(themed);
    ASSERT_TRUE(icon);
    // An entry whose icon is found in the theme is drawn at the workspace's desktop icon size. An
    // unknown icon name or no Icon line gives the generic application icon.
    EXPECT_EQ(icon->pixelWidth(), platform::Workspace::kDesktopIconPixelSize);
    EXPECT_EQ(icon->pixelAt(10, 10), 0xff0000ffu);
    EXPECT_EQ(workspace.iconForFile(missing), platform::genericApplicationIcon());
    EXPECT_EQ(workspace.iconForFile(none), platform::genericApplicationIcon());
}

}  // namespace
