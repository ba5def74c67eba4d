#include "platform/services/DesktopEntry.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gio/gdesktopappinfo.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>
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

KeyFile loadEntry(const std::string& path) {
    auto bytes = readRegularFile(path, kMaxDesktopEntryBytes);
    if (!bytes) return nullptr;
    KeyFile file(g_key_file_new());
    // Every translation is kept: the Chinese name is wanted whatever the user's language.
    if (!g_key_file_load_from_data(file.get(), bytes->data(), bytes->size(), G_KEY_FILE_KEEP_TRANSLATIONS, nullptr))
        return nullptr;
    return file;
}

std::vector<std::string> stringList(GDesktopAppInfo* info, const char* key) {
    std::vector<std::string> items;
    gchar** list = g_desktop_app_info_get_string_list(info, key, nullptr);
    for (gchar** item = list; item && *item; ++item) items.emplace_back(*item);
    g_strfreev(list);
    return items;
}

// Which file a path names and when it last changed: another file, new contents or a touch give
// another stamp.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified {};
    struct timespec changed {};

    bool operator==(const FileStamp& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

std::optional<FileStamp> stampOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return FileStamp{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

// What an entry file says, as GIO read it, kept with the file's stamp. Reading and parsing is most
// of a scan's cost, so a file that did not change is not read again; what depends on the moment
// (the desktop, the user's language, whether the programs are still there) is decided at each scan.
struct ParsedEntry {
    FileStamp stamp;
    // GIO took the file as an application (Type, TryExec and Exec programs found).
    bool application = false;
    // An application whose program GIO did not find: it is read again until the program appears.
    bool awaitsProgram = false;
    bool noDisplay = false;
    bool hidden = false;
    std::vector<std::string> onlyShowIn;
    std::vector<std::string> notShowIn;
    // The programs GIO found for TryExec and Exec; an entry whose program went is read again.
    std::vector<std::string> programs;
    std::string untranslatedName;
    std::string icon;
    std::unordered_map<std::string, std::string> names;

    // OnlyShowIn and NotShowIn, decided by the first current desktop that either names.
    bool shownOn(const std::vector<std::string>& desktops) const {
        for (const auto& desktop : desktops) {
            if (std::find(onlyShowIn.begin(), onlyShowIn.end(), desktop) != onlyShowIn.end()) return true;
            if (std::find(notShowIn.begin(), notShowIn.end(), desktop) != notShowIn.end()) return false;
        }
        return onlyShowIn.empty();
    }

    std::optional<std::string> firstName(const std::vector<std::string>& locales) const {
        for (const auto& locale : locales) {
            if (auto it = names.find(locale); it != names.end() && !it->second.empty()) return it->second;
        }
        return std::nullopt;
    }
};

std::string programPath(const std::string& program) {
    gchar* found = g_find_program_in_path(program.c_str());
    std::string result = found ? found : "";
    g_free(found);
    return result;
}

std::shared_ptr<const ParsedEntry> parseFile(const std::string& path, const FileStamp& stamp) {
    auto parsed = std::make_shared<ParsedEntry>();
    parsed->stamp = stamp;
    KeyFile file = loadEntry(path);
    if (!file) return parsed;
    parsed->icon = keyString(file.get(), kIconKey).value_or(std::string());
    // GIO decides what an application is: Type, and TryExec and Exec programs that can be found.
    AppInfo info(g_desktop_app_info_new_from_keyfile(file.get()));
    if (!info) {
        parsed->awaitsProgram = keyString(file.get(), "Type") == std::optional<std::string>("Application") &&
                                (keyString(file.get(), "TryExec") || keyString(file.get(), "Exec"));
        return parsed;
    }
    parsed->application = true;
    parsed->noDisplay = g_desktop_app_info_get_nodisplay(info.get());
    parsed->hidden = g_desktop_app_info_get_is_hidden(info.get());
    parsed->onlyShowIn = stringList(info.get(), "OnlyShowIn");
    parsed->notShowIn = stringList(info.get(), "NotShowIn");
    if (auto tryExec = keyString(file.get(), "TryExec"); tryExec && !tryExec->empty()) parsed->programs.push_back(programPath(*tryExec));
    if (const char* executable = g_app_info_get_executable(G_APP_INFO(info.get())); executable && *executable)
        parsed->programs.push_back(programPath(executable));
    std::erase(parsed->programs, std::string());
    parsed->untranslatedName = keyString(file.get(), kNameKey).value_or(std::string());
    const std::string prefix = std::string(kNameKey) + "[";
    gchar** keys = g_key_file_get_keys(file.get(), kGroup, nullptr, nullptr);
    for (gchar** key = keys; key && *key; ++key) {
        const std::string_view name = *key;
        if (name.size() <= prefix.size() + 1 || !name.starts_with(prefix) || name.back() != ']') continue;
        if (auto value = keyString(file.get(), *key))
            parsed->names.emplace(std::string(name.substr(prefix.size(), name.size() - prefix.size() - 1)), std::move(*value));
    }
    g_strfreev(keys);
    return parsed;
}

// The parsed entries by path, for every thread that asks (icons may be read away from the main thread).
class EntryCache {
public:
    std::shared_ptr<const ParsedEntry> entry(const std::string& path) {
        const auto stamp = stampOf(path);
        if (!stamp) {
            forget(path);
            return nullptr;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = entries_.find(path);
            if (it != entries_.end() && it->second.parsed->stamp == *stamp && !stale(*it->second.parsed)) {
                it->second.generation = generation_;
                return it->second.parsed;
            }
        }
        auto parsed = parseFile(path, *stamp);
        std::lock_guard<std::mutex> lock(mutex_);
        entries_[path] = {parsed, generation_};
        return parsed;
    }

    // A scan asks for every entry it lists between these two; what it did not ask for is dropped
    // at its end, so files that went do not stay in memory.
    void beginScan() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++generation_;
    }
    void endScan() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::erase_if(entries_, [&](const auto& item) { return item.second.generation != generation_; });
    }

private:
    static bool stale(const ParsedEntry& entry) {
        if (entry.awaitsProgram) return true;
        return std::any_of(entry.programs.begin(), entry.programs.end(),
                           [](const std::string& program) { return ::access(program.c_str(), X_OK) != 0; });
    }

    void forget(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.erase(path);
    }

    struct Kept {
        std::shared_ptr<const ParsedEntry> parsed;
        std::uint64_t generation = 0;
    };

    std::mutex mutex_;
    std::unordered_map<std::string, Kept> entries_;
    std::uint64_t generation_ = 0;
};

EntryCache& entryCache() {
    // Never destroyed: icons may be asked for from other threads while the process ends.
    static EntryCache* cache = new EntryCache();
    return *cache;
}

std::optional<DesktopEntry> shownEntry(std::string path, std::string desktopId, const DesktopEntryLocales& locales,
                                       const std::vector<std::string>& desktops) {
    const auto parsed = entryCache().entry(path);
    if (!parsed || !parsed->application || parsed->noDisplay || parsed->hidden) return std::nullopt;
    if (!parsed->shownOn(desktops) || parsed->untranslatedName.empty()) return std::nullopt;
    DesktopEntry entry;
    entry.path = std::move(path);
    entry.desktopId = std::move(desktopId);
    entry.name = parsed->firstName(locales.name).value_or(parsed->untranslatedName);
    entry.untranslatedName = parsed->untranslatedName;
    entry.chineseName = parsed->firstName(locales.chinese).value_or(std::string());
    entry.icon = parsed->icon;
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
    entries.reserve(files.size());
    entryCache().beginScan();
    for (auto& file : files) {
        if (auto entry = shownEntry(std::move(file.path), std::move(file.desktopId), locales, desktops)) entries.push_back(std::move(*entry));
    }
    entryCache().endScan();
    return entries;
}

std::string desktopEntryIcon(const std::string& path) {
    const auto parsed = entryCache().entry(path);
    return parsed ? parsed->icon : std::string();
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
    return shownEntry(path, desktopIdForPath(path), locales, currentDesktops());
}

}  // namespace platform
