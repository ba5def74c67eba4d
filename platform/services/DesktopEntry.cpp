#include "platform/services/DesktopEntry.h"

#include <dirent.h>
#include <sys/stat.h>

#include <gio/gdesktopappinfo.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <unordered_set>

#include "platform/foundation/BundleLayout.h"
#include "platform/foundation/FileRead.h"
#include "platform/foundation/UserFolders.h"

namespace platform {

namespace {

constexpr const char* kDataDirsVariable = "XDG_DATA_DIRS";
constexpr const char* kDefaultDataDirs = "/usr/local/share:/usr/share";
constexpr const char* kCurrentDesktopVariable = "XDG_CURRENT_DESKTOP";
constexpr const char* kApplicationsFolder = "applications";
constexpr const char* kGroup = "Desktop Entry";
constexpr const char* kNameKey = "Name";
constexpr const char* kIconKey = "Icon";
// Applications sit a folder or two below "applications"; deeper chains (or a cycle of links) are not walked.
constexpr int kMaxFolderDepth = 8;

std::vector<std::string> splitList(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = std::min(text.find(separator, start), text.size());
        if (end > start) parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string trimmedFolder(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

struct KeyFileDeleter {
    void operator()(GKeyFile* file) const { g_key_file_unref(file); }
};
struct ObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileDeleter>;
using AppInfo = std::unique_ptr<GDesktopAppInfo, ObjectDeleter>;

std::optional<std::string> keyString(GKeyFile* file, const std::string& key) {
    gchar* value = g_key_file_get_string(file, kGroup, key.c_str(), nullptr);
    if (!value) return std::nullopt;
    std::string result = value;
    g_free(value);
    return result;
}

std::optional<std::string> firstLocalizedName(GKeyFile* file, const std::vector<std::string>& locales) {
    for (const auto& locale : locales) {
        if (auto name = keyString(file, std::string(kNameKey) + "[" + locale + "]"); name && !name->empty()) return name;
    }
    return std::nullopt;
}

bool listContains(GDesktopAppInfo* info, const char* key, const std::string& desktop) {
    gchar** list = g_desktop_app_info_get_string_list(info, key, nullptr);
    bool found = false;
    for (gchar** item = list; item && *item && !found; ++item) found = desktop == *item;
    g_strfreev(list);
    return found;
}

bool hasList(GDesktopAppInfo* info, const char* key) {
    gsize length = 0;
    gchar** list = g_desktop_app_info_get_string_list(info, key, &length);
    g_strfreev(list);
    return length > 0;
}

// OnlyShowIn and NotShowIn, decided by the first current desktop that either names.
bool shownOnCurrentDesktops(GDesktopAppInfo* info, const std::vector<std::string>& desktops) {
    for (const auto& desktop : desktops) {
        if (listContains(info, "OnlyShowIn", desktop)) return true;
        if (listContains(info, "NotShowIn", desktop)) return false;
    }
    return !hasList(info, "OnlyShowIn");
}

KeyFile loadEntry(const std::string& path) {
    auto bytes = readRegularFile(path, kMaxDesktopEntryBytes);
    if (!bytes) return nullptr;
    KeyFile file(g_key_file_new());
    // Every translation is kept: the Chinese name is wanted whatever the user's language.
    if (!g_key_file_load_from_data(file.get(), bytes->data(), bytes->size(), G_KEY_FILE_KEEP_TRANSLATIONS, nullptr))
        return nullptr;
    return file;
}

std::optional<DesktopEntry> parseEntry(const std::string& path, std::string desktopId,
                                       const DesktopEntryLocales& locales, const std::vector<std::string>& desktops) {
    KeyFile file = loadEntry(path);
    if (!file) return std::nullopt;
    // GIO decides what an application is: Type, and TryExec and Exec programs that can be found.
    AppInfo info(g_desktop_app_info_new_from_keyfile(file.get()));
    if (!info) return std::nullopt;
    if (g_desktop_app_info_get_nodisplay(info.get()) || g_desktop_app_info_get_is_hidden(info.get())) return std::nullopt;
    if (!shownOnCurrentDesktops(info.get(), desktops)) return std::nullopt;
    auto untranslated = keyString(file.get(), kNameKey);
    if (!untranslated || untranslated->empty()) return std::nullopt;

    DesktopEntry entry;
    entry.path = path;
    entry.desktopId = std::move(desktopId);
    entry.name = firstLocalizedName(file.get(), locales.name).value_or(*untranslated);
    entry.untranslatedName = std::move(*untranslated);
    entry.chineseName = firstLocalizedName(file.get(), locales.chinese).value_or(std::string());
    entry.icon = keyString(file.get(), kIconKey).value_or(std::string());
    return entry;
}

struct FoundFile {
    std::string desktopId;
    std::string path;
};

bool isFolder(const std::string& path, unsigned char type) {
    if (type == DT_DIR) return true;
    if (type != DT_LNK && type != DT_UNKNOWN) return false;
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Every "*.desktop" below `folder`, by name, with the id its place gives it.
void collectEntries(const std::string& folder, const std::string& idPrefix, int depth, std::vector<FoundFile>& found) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::pair<std::string, unsigned char>> names;
    while (const dirent* item = ::readdir(dir)) {
        if (item->d_name[0] == '.') continue;
        names.emplace_back(item->d_name, item->d_type);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const auto& [name, type] : names) {
        const std::string path = appendPathComponent(folder, name);
        if (isFolder(path, type)) {
            if (depth < kMaxFolderDepth) collectEntries(path, idPrefix + name + "-", depth + 1, found);
        } else if (name.size() > kDesktopEntryExtension.size() && name.ends_with(kDesktopEntryExtension)) {
            found.push_back({idPrefix + name, path});
        }
    }
}

}  // namespace

std::vector<std::string> xdgDataFolders() {
    std::vector<std::string> folders{dataHomeFolder()};
    const char* dirs = std::getenv(kDataDirsVariable);
    for (auto& folder : splitList(dirs && *dirs ? dirs : kDefaultDataDirs, ':')) {
        // A relative entry would depend on the working folder; the XDG rules ignore it.
        if (folder.front() != '/') continue;
        folder = trimmedFolder(std::move(folder));
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
    }
    return folders;
}

std::vector<std::string> applicationFolders() {
    std::vector<std::string> folders;
    for (const auto& data : xdgDataFolders()) folders.push_back(appendPathComponent(data, kApplicationsFolder));
    return folders;
}

bool isDesktopEntryPath(std::string_view path) {
    return path.size() > kDesktopEntryExtension.size() && path.ends_with(kDesktopEntryExtension);
}

std::vector<std::string> currentDesktops() {
    const char* value = std::getenv(kCurrentDesktopVariable);
    return splitList(value ? value : "", ':');
}

std::vector<DesktopEntry> scanDesktopEntries(const DesktopEntryLocales& locales) {
    return scanDesktopEntries(applicationFolders(), locales);
}

std::vector<DesktopEntry> scanDesktopEntries(const std::vector<std::string>& folders,
                                             const DesktopEntryLocales& locales) {
    std::vector<FoundFile> files;
    std::unordered_set<std::string> seenIds;
    for (const auto& folder : folders) {
        std::vector<FoundFile> inFolder;
        collectEntries(folder, {}, 0, inFolder);
        for (auto& file : inFolder) {
            // The first file with an id decides for it, whatever it holds.
            if (seenIds.insert(file.desktopId).second) files.push_back(std::move(file));
        }
    }
    const auto desktops = currentDesktops();
    std::vector<DesktopEntry> entries;
    for (auto& file : files) {
        if (auto entry = parseEntry(file.path, std::move(file.desktopId), locales, desktops)) entries.push_back(std::move(*entry));
    }
    return entries;
}

std::string desktopEntryIcon(const std::string& path) {
    KeyFile file = loadEntry(path);
    return file ? keyString(file.get(), kIconKey).value_or(std::string()) : std::string();
}

std::string desktopIdForPath(const std::string& path) {
    for (const auto& folder : applicationFolders()) {
        const std::string prefix = folder + "/";
        if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0) {
            std::string id = path.substr(prefix.size());
            std::replace(id.begin(), id.end(), '/', '-');
            return id;
        }
    }
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<DesktopEntry> readDesktopEntry(const std::string& path, const DesktopEntryLocales& locales) {
    return parseEntry(path, desktopIdForPath(path), locales, currentDesktops());
}

}  // namespace platform
