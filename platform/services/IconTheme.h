#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Image.h"

namespace platform {

// Icons by name from the freedesktop icon theme, as desktop entries name them. An icon is looked up
// in the user's theme (the desktop's setting: KDE's kdeglobals on KDE, the GNOME interface setting on
// GNOME-like desktops, else GTK's settings.ini), then in the themes it inherits, then in "hicolor",
// and last as a file in the pixmaps folders. Themes live in ~/.icons, $XDG_DATA_HOME/icons and each
// $XDG_DATA_DIRS/icons.
//
// Within a theme the file whose size is the nearest at or above the asked pixel size wins (a
// scalable one counts for every size in its range), else the largest below it. Each theme's folders
// are listed once into an index that every later lookup reuses; only a name found in no theme makes
// the index check whether its folders changed (an icon installed since) and list again those that did.
// Safe to use from any thread.
class IconTheme {
public:
    static IconTheme& shared();
    IconTheme();
    ~IconTheme();
    IconTheme(const IconTheme&) = delete;
    IconTheme& operator=(const IconTheme&) = delete;

    // The file that shows `icon` (an Icon= value: an absolute path, or a theme name with or without a
    // ".png", ".svg" or ".xpm" ending) at `pixelSize`; nothing when there is none.
    std::optional<std::string> lookup(const std::string& icon, int pixelSize);

    // The theme the desktop is set to use; empty when it says nothing.
    static std::string userThemeName();
    static std::vector<std::string> baseFolders();
    // Each data folder's "pixmaps", then /usr/share/pixmaps.
    static std::vector<std::string> pixmapFolders();

    // How many theme indexes were built, and how many folders listed for them (tests).
    int indexBuildCountForTesting() const;
    int folderListingCountForTesting() const;

    struct Theme;

private:
    Theme* theme(const std::string& name, const std::vector<std::string>& bases);
    std::vector<Theme*> chain(const std::string& userTheme, const std::vector<std::string>& bases);
    // Drops the indexes whose folders changed since they were built; true when there was one.
    bool forgetChangedThemes();

    mutable std::mutex mutex_;
    std::map<std::string, std::unique_ptr<Theme>> themes_;
    // The themes to look in, best first, for each environment they were worked out in.
    std::map<std::string, std::vector<Theme*>> contexts_;
    int indexBuilds_ = 0;
    int folderListings_ = 0;
};

// The icon of `path` (an SVG drawn at `pixelSize` through librsvg, any other picture read as it is),
// shown at kIconPointSize points; nothing when the file cannot be read.
ImageRef loadThemeIcon(const std::string& path, int pixelSize);

}  // namespace platform
