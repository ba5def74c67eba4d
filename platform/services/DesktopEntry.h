#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The applications a Linux desktop lists: desktop entries ("*.desktop") in the "applications" folder
// of $XDG_DATA_HOME (default ~/.local/share) and of each of $XDG_DATA_DIRS (default
// /usr/local/share:/usr/share), read through GIO. Everything is read from the environment as it is
// at the call, so a folder that appears later is found by the next scan.
//
// A desktop file id is the entry's path below its applications folder with "/" turned into "-"
// ("kde/konsole.desktop" is "kde-konsole.desktop"). The first folder that holds a file with an id
// decides for that id: a user's copy shadows the system's, an earlier data folder a later one, and a
// user's copy that is hidden or broken hides the system's entry too. An entry is shown when GIO
// takes it as an application (Type=Application, a TryExec and an Exec program that are found), it
// is neither NoDisplay nor Hidden, and OnlyShowIn/NotShowIn allow one of $XDG_CURRENT_DESKTOP's
// desktops (the first of them that either list names decides).
struct DesktopEntry {
    std::string path;
    std::string desktopId;
    // Name in the first of the asked locales that has one, else the untranslated Name.
    std::string name;
    std::string untranslatedName;
    // Name in the first of the asked Chinese locales that has one; empty when none does.
    std::string chineseName;
    // The Icon key: an absolute path or a name in the icon theme; empty when there is none.
    std::string icon;
};

// Locales as desktop entries spell them ("de_AT", "zh_CN", "sr@latin"), best first.
struct DesktopEntryLocales {
    std::vector<std::string> name;
    std::vector<std::string> chinese;
};

// Entries are read only up to this size; a larger file is not an entry (it still takes its id).
inline constexpr std::size_t kMaxDesktopEntryBytes = 1u << 20;
inline constexpr std::string_view kDesktopEntryExtension = ".desktop";

// $XDG_DATA_HOME, then every absolute entry of $XDG_DATA_DIRS, without repeats.
std::vector<std::string> xdgDataFolders();
// "<folder>/applications" of every data folder, in the same order.
std::vector<std::string> applicationFolders();

// Whether `path` names a desktop entry (by its ".desktop" ending).
bool isDesktopEntryPath(std::string_view path);

// Every shown entry of the applications folders, in folder order and, within a folder, by path.
std::vector<DesktopEntry> scanDesktopEntries(const DesktopEntryLocales& locales);
// The same for a given list of applications folders, best first.
std::vector<DesktopEntry> scanDesktopEntries(const std::vector<std::string>& folders,
                                             const DesktopEntryLocales& locales);

// The entry at `path` when it is one that would be shown (visibility as above, without shadowing);
// its id is taken from the applications folder that holds it, else its file name.
std::optional<DesktopEntry> readDesktopEntry(const std::string& path, const DesktopEntryLocales& locales = {});

// The Icon key of the entry at `path` (an absolute path or an icon theme name); empty when it has
// none or cannot be read.
std::string desktopEntryIcon(const std::string& path);

// The desktop file id of `path` under the first applications folder that holds it, else its file name.
std::string desktopIdForPath(const std::string& path);

// $XDG_CURRENT_DESKTOP's desktops, in order.
std::vector<std::string> currentDesktops();

}  // namespace platform
