#include "catalogue/VNAppLoader.h"

#include "catalogue/VNDesktopApps.h"
#include "catalogue/VNIconCache.h"

#include "platform/foundation/BundleLayout.h"
#include "platform/foundation/FileRead.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/StringsFile.h"
#include "platform/foundation/UserFolders.h"
#include "platform/runloop/ForkJoin.h"
#include "platform/services/Workspace.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <unordered_set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kSystemRootVariable = "VENNIC_SYSTEM_ROOT";
constexpr const char* kApplicationsPath = "/Applications";
constexpr const char* kSystemApplicationsPath = "/System/Applications";
constexpr const char* kCoreServicesApplicationsPath = "/System/Library/CoreServices/Applications";
constexpr const char* kCryptexApplicationsPath = "/System/Cryptexes/App/System/Applications";
constexpr const char* kUtilitiesPath = "/System/Applications/Utilities/";
constexpr const char* kHomeApplicationsComponent = "Applications";
constexpr const char* kKeychainAccessName = "Keychain Access.app";
constexpr const char* kExcludedBundleIdentifier = "com.apple.GenerativePlaygroundApp";

// Folders below a search folder that the scan goes into; applications sit a few levels down at most.
constexpr int kMaxScanDepth = 16;
// The scan reads bundles on up to this many threads, the calling one included, and takes one
// more only for every so many entries at the top of the folders.
constexpr std::size_t kMaxScanThreads = 4;
constexpr std::size_t kEntriesPerScanThread = 8;
constexpr const char* kContentsFolder = "Contents";
constexpr const char* kResourcesFolder = "Resources";
constexpr const char* kInfoPlistStrings = "InfoPlist.strings";
constexpr const char* kLocalizationSuffix = ".lproj";

constexpr const char* kBundleIdentifierKey = "CFBundleIdentifier";
constexpr const char* kBundleDisplayNameKey = "CFBundleDisplayName";
constexpr const char* kBundleNameKey = "CFBundleName";

constexpr std::array<const char*, 3> kEnglishLocalizations = {"en", "en_US", "Base"};
constexpr std::array<const char*, 8> kChineseLocalizations = {"zh-Hans", "zh_Hans", "zh-CN", "zh_CN",
                                                               "zh-Hant", "zh_Hant", "zh-TW", "zh_TW"};

bool pathExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string_view lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view withoutExtension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return name;
    return name.substr(0, dot);
}

// The visible entries of a folder in name order; nothing when it cannot be listed. Each entry
// says whether it is a folder the walk may go into: symbolic links are never followed, which
// also keeps a link cycle from trapping the walk.
struct FolderEntry {
    std::string name;
    bool isRealDirectory = false;
};

std::optional<std::vector<FolderEntry>> listFolder(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return std::nullopt;
    std::vector<FolderEntry> entries;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        FolderEntry item{entry->d_name, false};
        if (entry->d_type == DT_DIR) {
            item.isRealDirectory = true;
        } else if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            item.isRealDirectory = ::lstat(platform::appendPathComponent(folder, item.name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        }
        entries.push_back(std::move(item));
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return entries;
}

std::string trimmedTrailingSeparators(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool canList(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir) ::closedir(dir);
    return dir != nullptr;
}

// The folders of `unlisted` that no folder of `listed` contains: a folder inside a listed one is
// walked as part of it, so what is missing there is really gone.
std::vector<std::string> outOfReach(const std::vector<std::string>& unlisted, const std::vector<std::string>& listed) {
    std::vector<std::string> out;
    for (const auto& folder : unlisted) {
        const std::string inner = trimmedTrailingSeparators(folder) + "/";
        const bool walked = std::any_of(listed.begin(), listed.end(), [&](const std::string& outer) {
            return inner.rfind(trimmedTrailingSeparators(outer) + "/", 0) == 0;
        });
        if (!walked) out.push_back(folder);
    }
    return out;
}

std::string systemRoot() {
    const char* root = std::getenv(kSystemRootVariable);
    std::string result = root && *root ? root : "/";
    result = trimmedTrailingSeparators(std::move(result));
    return result == "/" ? std::string() : result;
}

std::string underSystemRoot(const char* absolutePath) { return systemRoot() + absolutePath; }

// A bundle with a Contents folder keeps its resources in Contents/Resources; a flat one (the
// inner bundle of the wrapped form) keeps them at its root.
std::string resourcesFolder(const std::string& bundlePath) {
    const std::string contents = platform::appendPathComponent(bundlePath, kContentsFolder);
    return isDirectory(contents) ? platform::appendPathComponent(contents, kResourcesFolder) : bundlePath;
}

std::string stringsTablePath(const std::string& resources, const std::string& localization) {
    return platform::appendPathComponent(platform::appendPathComponent(resources, localization + kLocalizationSuffix),
                                         kInfoPlistStrings);
}

// The name in the strings table at `tablePath`, taken relative to the open folder `directory`.
std::optional<std::string> localizedNameInTable(int directory, const std::string& tablePath) {
    const auto bytes = platform::readRegularFileAt(directory, tablePath, platform::kMaxInfoFileBytes);
    if (!bytes) return std::nullopt;
    auto parsed = platform::strings::parseTable(*bytes);
    if (!parsed) return std::nullopt;
    for (const char* key : {kBundleDisplayNameKey, kBundleNameKey}) {
        auto it = parsed.table->find(key);
        if (it != parsed.table->end() && !it->second.empty()) return it->second;
    }
    return std::nullopt;
}

std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Whether XML bytes spell every text as it is: no entity or character reference, CDATA section,
// comment or processing instruction intervenes (the XML declaration at the very start is harmless).
bool isPlainXml(std::string_view bytes) {
    if (bytes.find('&') != std::string_view::npos || bytes.find("<![") != std::string_view::npos ||
        bytes.find("<!--") != std::string_view::npos) {
        return false;
    }
    const auto start = bytes.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    const auto instruction = bytes.find("<?");
    if (instruction == std::string_view::npos) return true;
    return instruction == start && bytes.find("<?", instruction + 2) == std::string_view::npos;
}

// Whether the Info.plist bytes can hold `text` as a string value once parsed. A scan asks the
// identifier of every bundle only to compare it with the excluded ones, and parsing is most of
// the cost of reading a bundle, so a bundle whose bytes cannot hold an excluded identifier is
// not parsed for it. The test must never say no when the parsed value could match: a binary
// plist keeps a string as ASCII or as big-endian UTF-16; XML text is the bytes between the tags
// unless an entity or character reference, a CDATA section, a comment or a processing
// instruction intervenes, and any of those sends the file to the full parse.
bool infoPlistMayContain(std::string_view bytes, std::string_view text) {
    // Identifiers are ASCII; anything else is not worth a shortcut.
    if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) return true;
    if (platform::PropertyList::looksBinary(bytes)) {
        if (bytes.find(text) != std::string_view::npos) return true;
        std::string wide;
        for (char c : text) {
            wide.push_back('\0');
            wide.push_back(c);
        }
        return bytes.find(wide) != std::string_view::npos;
    }
    if (bytes.find(text) != std::string_view::npos) return true;
    return !isPlainXml(bytes);
}

// The value of `key` in the root dictionary of XML Info.plist bytes, read without parsing them: the
// outer nothing when only a parse could tell, the inner nothing when the root has no such key. Only
// the plain spelling is read (one "<key>" element at the root, then a "<string>" of ASCII text);
// any other form is left to the parser.
std::optional<std::optional<std::string>> rootStringInPlainXml(std::string_view bytes, std::string_view key) {
    if (!infoPlistMayContain(bytes, key)) return std::optional<std::string>();
    if (platform::PropertyList::looksBinary(bytes) || !isPlainXml(bytes)) return std::nullopt;
    const std::string keyElement = "<key>" + std::string(key) + "</key>";
    int depth = 0;
    bool rootIsDictionary = false;
    std::size_t found = std::string_view::npos;
    for (std::size_t at = bytes.find('<'); at != std::string_view::npos; at = bytes.find('<', at + 1)) {
        const std::string_view tag = bytes.substr(at);
        if (tag.starts_with("<dict>") || tag.starts_with("<array>")) {
            if (depth == 0 && found == std::string_view::npos && !rootIsDictionary) {
                if (!tag.starts_with("<dict>")) return std::nullopt;
                rootIsDictionary = true;
            }
            ++depth;
        } else if (tag.starts_with("</dict>") || tag.starts_with("</array>")) {
            --depth;
        } else if (tag.starts_with("<dict/>") || tag.starts_with("<array/>")) {
        } else if (tag.starts_with("<dict") || tag.starts_with("<array") || tag.starts_with("</dict") ||
                   tag.starts_with("</array")) {
            return std::nullopt;
        } else if (depth == 1 && rootIsDictionary && tag.starts_with(keyElement)) {
            if (found != std::string_view::npos) return std::nullopt;
            found = at + keyElement.size();
        }
    }
    if (!rootIsDictionary || found == std::string_view::npos) return std::nullopt;
    std::string_view rest = bytes.substr(found);
    rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of(" \t\r\n")));
    if (rest.starts_with("<string/>")) return std::optional<std::string>(std::string());
    if (!rest.starts_with("<string>")) return std::nullopt;
    rest.remove_prefix(std::string_view("<string>").size());
    const auto end = rest.find('<');
    if (end == std::string_view::npos || !rest.substr(end).starts_with("</string>")) return std::nullopt;
    const std::string_view value = rest.substr(0, end);
    if (std::any_of(value.begin(), value.end(),
                    [](char c) { return c == '\r' || static_cast<unsigned char>(c) >= 0x80; })) {
        return std::nullopt;
    }
    return std::optional<std::string>(std::string(value));
}

// The reads of one enumerated entry. The scan makes one reader per entry so that the bundle is
// located and its Info.plist read and parsed once, however many names are asked of it; the
// answers are the same as those of the separate static reads, which each make a reader of
// their own. A scan of thousands of bundles is mostly path lookups in the kernel, so the
// common form (Contents/Info.plist) is located by reading that file rather than testing for it
// first and reading it again later.
class BundleReader {
public:
    explicit BundleReader(std::string entryPath) : entryPath_(std::move(entryPath)) {}
    // An entry of the open folder `folder` (its descriptor), named `entryName` there: the files
    // inside the entry are read relative to that folder.
    BundleReader(std::string entryPath, int folder, std::string entryName)
        : entryPath_(std::move(entryPath)), folder_(folder), entryName_(std::move(entryName)) {}

    std::optional<std::string> bundlePath() {
        if (const auto& bundle = location()) return bundle->root;
        return std::nullopt;
    }

    std::optional<std::string> infoPlistPath() {
        const auto& bundle = location();
        if (!bundle) return std::nullopt;
        std::string path = bundle->infoPlistPath();
        if (contentsInfoRead_ || pathExists(path)) return path;
        return std::nullopt;
    }

    std::optional<std::string> infoString(const std::string& key) {
        if (!infoParsed_) {
            infoParsed_ = true;
            if (!infoBytes_) {
                if (auto path = infoPlistPath()) infoBytes_ = read(*path);
            }
            if (infoBytes_) info_ = platform::PropertyList::fromBytes(*infoBytes_);
            infoBytes_.reset();
        }
        if (!info_) return std::nullopt;
        return info_->stringForKey(key);
    }

    std::string identifier() { return infoString(kBundleIdentifierKey).value_or(std::string()); }

    // The icon file the workspace would read for the entry, empty when it would show the generic
    // icon; nothing when that takes more than the bytes read already, or the entry is a wrapped
    // application (which the workspace locates its own way).
    std::optional<std::string> iconFile() {
        using platform::Workspace;
        location();
        if (!contentsInfoRead_) return std::nullopt;
        if (!infoParsed_ && infoBytes_) {
            if (auto value = rootStringInPlainXml(*infoBytes_, Workspace::kIconFileKey)) {
                return Workspace::iconFilePath(*location_, *value);
            }
            // The binary form is read by our own parser, which costs little; XML goes to libplist.
            if (!platform::PropertyList::looksBinary(*infoBytes_)) return std::nullopt;
        }
        return Workspace::iconFilePath(*location_, infoString(Workspace::kIconFileKey));
    }

    // Whether the identifier is one of `identifiers`, parsing the Info.plist only when its bytes
    // could hold one of them.
    bool identifierIsOneOf(const std::set<std::string>& identifiers) {
        location();
        if (!infoParsed_ && infoBytes_) {
            const bool mayMatch = std::any_of(identifiers.begin(), identifiers.end(), [&](const std::string& id) {
                return infoPlistMayContain(*infoBytes_, id);
            });
            if (!mayMatch) return false;
        }
        return identifiers.contains(identifier());
    }

    std::optional<std::string> englishName() {
        const auto& bundle = location();
        if (!bundle) return std::nullopt;
        for (const char* localization : kEnglishLocalizations) {
            if (auto name = localizedName(localization)) return name;
        }
        for (const char* key : {kBundleDisplayNameKey, kBundleNameKey}) {
            if (auto name = infoString(key); name && !name->empty()) return name;
        }
        const auto fileName = withoutExtension(lastComponent(entryPath_));
        if (!fileName.empty()) return std::string(fileName);
        return std::nullopt;
    }

    // The name in the first of `localizations` that the bundle has a name for.
    std::optional<std::string> userName(const std::vector<std::string>& localizations) {
        const auto& bundle = location();
        if (!bundle) return std::nullopt;
        for (const auto& localization : localizations) {
            if (auto name = localizedName(localization)) return name;
        }
        return std::nullopt;
    }

    std::optional<std::string> chineseName() {
        const auto& bundle = location();
        if (!bundle) return std::nullopt;
        for (const char* localization : kChineseLocalizations) {
            if (auto name = localizedName(localization)) return name;
        }
        return std::nullopt;
    }

private:
    // The name in one localisation's strings table. The user's language is often English, so the
    // same table answers both the shown and the English name: each localisation is read once.
    std::optional<std::string> localizedName(const std::string& localization) {
        for (const auto& [asked, name] : localizedNames_) {
            if (asked == localization) return name;
        }
        const auto [directory, table] = inFolder(stringsTablePath(location_->resourcesFolder(), localization));
        std::optional<std::string> name = localizedNameInTable(directory, table);
        localizedNames_.emplace_back(localization, name);
        return name;
    }

    // The folder and the path in it a file of the entry (given by its full path) is read through.
    std::pair<int, std::string> inFolder(const std::string& path) const {
        if (folder_ == AT_FDCWD || path.size() <= entryPath_.size() || path.compare(0, entryPath_.size(), entryPath_) != 0 ||
            path[entryPath_.size()] != '/') {
            return {AT_FDCWD, path};
        }
        return {folder_, entryName_ + path.substr(entryPath_.size())};
    }

    std::optional<std::string> read(const std::string& path) const {
        const auto [directory, relative] = inFolder(path);
        return platform::readRegularFileAt(directory, relative, platform::kMaxInfoFileBytes);
    }

    const std::optional<platform::BundleLocation>& location() {
        if (!located_) {
            located_ = true;
            locate();
        }
        return location_;
    }

    void locate() {
        // Reading Contents/Info.plist straight away both proves the common form and loads the file
        // the names come from; only a bundle without one is looked at again.
        const platform::BundleLocation usual{entryPath_, false};
        if (auto bytes = read(usual.infoPlistPath())) {
            location_ = usual;
            infoBytes_ = std::move(bytes);
            contentsInfoRead_ = true;
            return;
        }
        // Present but unreadable still marks the bundle; its values are then missing.
        location_ = platform::locateApplicationBundle(entryPath_);
    }

    std::string entryPath_;
    int folder_ = AT_FDCWD;
    std::string entryName_;
    bool located_ = false;
    std::optional<platform::BundleLocation> location_;
    bool contentsInfoRead_ = false;
    std::optional<std::string> infoBytes_;
    bool infoParsed_ = false;
    std::optional<platform::PropertyList> info_;
    std::vector<std::pair<std::string, std::optional<std::string>>> localizedNames_;
};

// What the scan of one search folder takes in.
struct ScanRules {
    bool onlyKeychainAccess = false;
    const std::vector<std::string>* userLocalizations = nullptr;
    const std::set<std::string>* excludedIdentifiers = nullptr;
};

// An entry at the top of a search folder (the folder's index among those scanned).
struct ScanEntry {
    std::size_t folder;
    FolderEntry entry;
};

// A folder the scan reads entries of: open, so that the files inside its entries are found from
// it, without the kernel walking the folder's own path again for each of them.
struct OpenFolder {
    explicit OpenFolder(std::string folderPath)
        : path(std::move(folderPath)), fd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
    ~OpenFolder() {
        if (fd >= 0) ::close(fd);
    }
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    int descriptor() const { return fd >= 0 ? fd : AT_FDCWD; }
    // How an entry is named for reads through descriptor().
    std::string entryName(const std::string& name, const std::string& entryPath) const {
        return fd >= 0 ? name : entryPath;
    }

    const std::string path;
    const int fd;
};

// Depth-first, each folder's entries before the next sibling, like the file manager's walk. An
// accepted bundle is not gone into; anything else that is a folder is, down to a depth no real
// installation reaches, so a hostile chain of folders cannot stall every show.
void scanEntry(const OpenFolder& folder, const FolderEntry& entry, int depth, const ScanRules& rules,
               std::vector<VNAppInfo>& out, std::vector<std::pair<std::string, std::string>>& icons) {
    std::string entryPath = platform::appendPathComponent(folder.path, entry.name);
    if (platform::hasApplicationExtension(entry.name) && (!rules.onlyKeychainAccess || entry.name == kKeychainAccessName)) {
        const std::string name = folder.entryName(entry.name, entryPath);
        struct stat info {};
        if (entry.isRealDirectory || (::fstatat(folder.descriptor(), name.c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode))) {
            BundleReader reader(entryPath, folder.descriptor(), name);
            if (reader.bundlePath() && !reader.identifierIsOneOf(*rules.excludedIdentifiers)) {
                std::string shown = reader.userName(*rules.userLocalizations).value_or(VNAppLoader::displayName(entryPath));
                std::string englishName = reader.englishName().value_or(shown);
                std::string chineseName = reader.chineseName().value_or(shown);
                if (auto icon = reader.iconFile()) icons.emplace_back(entryPath, std::move(*icon));
                out.emplace_back(std::move(shown), std::move(englishName), std::move(chineseName), std::move(entryPath));
                return;
            }
        }
    }
    if (!entry.isRealDirectory || depth >= kMaxScanDepth) return;
    auto entries = listFolder(entryPath);
    if (!entries) return;
    const OpenFolder inner(std::move(entryPath));
    for (const auto& child : *entries) scanEntry(inner, child, depth + 1, rules, out, icons);
}

}  // namespace

namespace {

std::unique_ptr<VNAppLoader>& sharedLoader() {
    // Never destroyed: watcher callbacks may still reach the loader while the process winds down.
    static auto* instance = new std::unique_ptr<VNAppLoader>();
    return *instance;
}

}  // namespace

VNAppLoader& VNAppLoader::shared() {
    auto& instance = sharedLoader();
    if (!instance) instance = std::make_unique<VNAppLoader>(defaultSearchPaths(), /*readsDesktopEntries=*/true);
    return *instance;
}

void VNAppLoader::resetSharedForTesting() { sharedLoader().reset(); }

std::vector<std::string> VNAppLoader::defaultSearchPaths() {
    return {
        underSystemRoot(kApplicationsPath),
        underSystemRoot(kSystemApplicationsPath),
        underSystemRoot(kCoreServicesApplicationsPath),
        underSystemRoot(kCryptexApplicationsPath),
        underSystemRoot(kUtilitiesPath),
        platform::appendPathComponent(platform::homeFolder(), kHomeApplicationsComponent),
    };
}

VNAppLoader::VNAppLoader(std::vector<std::string> searchPaths, bool readsDesktopEntries)
    : searchPaths(std::move(searchPaths)),
      coreServicesApplicationsPath(underSystemRoot(kCoreServicesApplicationsPath)),
      excludedBundleIdentifiers{kExcludedBundleIdentifier},
      readsDesktopEntries(readsDesktopEntries) {}

VNAppLoader::~VNAppLoader() { stopWatching(); }

void VNAppLoader::loadApps() {
    std::vector<VNAppInfo> combined;
    std::vector<std::string> unlisted, listed;
    auto scanned = scanFolders(searchPaths);
    auto scannedIcons = std::make_shared<IconFiles>();
    for (std::size_t i = 0; i < searchPaths.size(); ++i) {
        (scanned[i].listed ? listed : unlisted).push_back(searchPaths[i]);
        // A path found twice is the same bundle; its first reading stands, as for `apps`.
        for (auto& [path, icon] : scanned[i].iconFiles) scannedIcons->try_emplace(std::move(path), std::move(icon));
        auto& found = scanned[i].apps;
        combined.insert(combined.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
    if (readsDesktopEntries) {
        for (const auto& folder : platform::applicationFolders()) (canList(folder) ? listed : unlisted).push_back(folder);
        auto found = VNDesktopApps::scan();
        combined.insert(combined.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
    std::vector<VNAppInfo> unique;
    unique.reserve(combined.size());
    std::unordered_set<std::string> seen;
    for (auto& app : combined) {
        if (seen.insert(app.id).second) unique.push_back(std::move(app));
    }
    apps = std::move(unique);
    unavailableSearchPaths = outOfReach(unlisted, listed);
    iconFiles = std::move(scannedIcons);
    if (this == sharedLoader().get()) VNIconCache::shared().useIconFiles(iconFiles);
}

std::vector<VNAppLoader::FolderScan> VNAppLoader::scanFolders(const std::vector<std::string>& folders) const {
    const std::vector<std::string> userLocalizations = userLocalizationFolders();
    std::vector<FolderScan> results(folders.size());
    std::vector<ScanRules> rules;
    rules.reserve(folders.size());
    std::vector<std::unique_ptr<OpenFolder>> opened;
    opened.reserve(folders.size());
    // The entries at the top of every folder, in scan order; the threads of the scan take them one
    // at a time, and each entry's applications (those of its subfolders too) come back in its slot.
    std::vector<ScanEntry> entries;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        rules.push_back({folders[i] == coreServicesApplicationsPath, &userLocalizations, &excludedBundleIdentifiers});
        opened.push_back(std::make_unique<OpenFolder>(folders[i]));
        auto listing = pathExists(folders[i]) ? listFolder(folders[i]) : std::nullopt;
        results[i].listed = listing.has_value();
        if (!listing) continue;
        for (auto& entry : *listing) entries.push_back({i, std::move(entry)});
    }
    std::vector<std::vector<VNAppInfo>> found(entries.size());
    std::vector<std::vector<std::pair<std::string, std::string>>> icons(entries.size());
    // Reading bundles is mostly waiting on the kernel's lookups, which run side by side on separate
    // processors; the caller waits for them all.
    platform::forEachInParallel(entries.size(), kMaxScanThreads, kEntriesPerScanThread, [&](std::size_t k) {
        const ScanEntry& item = entries[k];
        scanEntry(*opened[item.folder], item.entry, 0, rules[item.folder], found[k], icons[k]);
    });
    for (std::size_t k = 0; k < entries.size(); ++k) {
        auto& result = results[entries[k].folder];
        result.apps.insert(result.apps.end(), std::make_move_iterator(found[k].begin()), std::make_move_iterator(found[k].end()));
        result.iconFiles.insert(result.iconFiles.end(), std::make_move_iterator(icons[k].begin()),
                                std::make_move_iterator(icons[k].end()));
    }
    return results;
}

std::vector<VNAppInfo> VNAppLoader::scanApplications(const std::string& folderPath) const {
    return std::move(scanFolders({folderPath}).front().apps);
}

std::optional<std::string> VNAppLoader::bundleURL(const std::string& appPath) {
    return BundleReader(appPath).bundlePath();
}

std::string VNAppLoader::bundleIdentifier(const std::string& appPath) {
    if (platform::isDesktopEntryPath(appPath)) return VNDesktopApps::identifier(appPath);
    return BundleReader(appPath).identifier();
}

std::string VNAppLoader::identifierOfBundleAt(const std::string& path, std::string_view prefix) {
    // A bundle opened at the path itself: never the inner bundle of a wrapped application.
    for (bool flat : {false, true}) {
        const platform::BundleLocation bundle{path, flat};
        if (auto bytes = platform::readRegularFile(bundle.infoPlistPath(), platform::kMaxInfoFileBytes)) {
            if (!prefix.empty() && !infoPlistMayContain(asciiLowercased(*bytes), asciiLowercased(prefix))) return {};
            const auto info = platform::PropertyList::fromBytes(*bytes);
            std::string identifier = info ? info->stringForKey(kBundleIdentifierKey).value_or(std::string()) : std::string();
            if (asciiLowercased(std::string_view(identifier).substr(0, prefix.size())) != asciiLowercased(prefix)) return {};
            return identifier;
        }
    }
    return {};
}

std::optional<std::string> VNAppLoader::englishName(const std::string& appPath) {
    return BundleReader(appPath).englishName();
}

std::optional<std::string> VNAppLoader::chineseName(const std::string& appPath) {
    return BundleReader(appPath).chineseName();
}

std::optional<std::string> VNAppLoader::infoPlistURL(const std::string& appPath) {
    return BundleReader(appPath).infoPlistPath();
}

std::optional<std::string> VNAppLoader::infoPlistString(const std::string& key, const std::string& appURL) {
    return BundleReader(appURL).infoString(key);
}

std::optional<std::string> VNAppLoader::localizedBundleName(const std::string& bundlePath,
                                                            const std::string& localization) {
    return localizedNameInTable(AT_FDCWD, stringsTablePath(resourcesFolder(bundlePath), localization));
}

std::vector<std::string> VNAppLoader::userLocalizationFolders() {
    // The desktop's order: every entry of LANGUAGE, else the one locale of messages.
    std::vector<std::string> locales;
    const char* list = std::getenv("LANGUAGE");
    if (list && *list) {
        std::string rest = list;
        for (std::size_t start = 0; start <= rest.size();) {
            const auto colon = std::min(rest.find(':', start), rest.size());
            if (colon > start) locales.push_back(rest.substr(start, colon - start));
            start = colon + 1;
        }
    }
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) {
            locales.emplace_back(value);
            break;
        }
    }
    std::vector<std::string> folders;
    auto add = [&](const std::string& name) {
        if (!name.empty() && std::find(folders.begin(), folders.end(), name) == folders.end()) folders.push_back(name);
    };
    for (const auto& locale : locales) {
        std::string base = locale.substr(0, locale.find_first_of(".@"));
        if (base.empty() || base == "C" || base == "POSIX") continue;
        std::replace(base.begin(), base.end(), '-', '_');
        const auto underscore = base.find('_');
        const std::string language = base.substr(0, underscore);
        const std::string region = underscore == std::string::npos ? std::string() : base.substr(underscore + 1);
        if (!region.empty()) {
            add(language + "-" + region);
            add(base);
        }
        if (language == "zh") {
            // Chinese tables are kept by script; the region tells which one a reader expects.
            const bool traditional = region == "TW" || region == "HK" || region == "MO" || region == "Hant";
            const std::string script = traditional ? "Hant" : "Hans";
            add(language + "-" + script);
            add(language + "_" + script);
        }
        add(language);
    }
    return folders;
}

std::string VNAppLoader::displayName(const std::string& appPath) {
    if (platform::isDesktopEntryPath(appPath)) return VNDesktopApps::displayName(appPath);
    const auto name = lastComponent(appPath);
    if (platform::hasApplicationExtension(name)) return std::string(withoutExtension(name));
    return std::string(name);
}
