/*
 * Finds resources and localized strings inside a resource folder. A Bundle picks one localization
 * on first use, from the languages it was given or read from the environment at construction, and
 * keeps it; the Info.plist and each strings table are read on first use and kept under the
 * object's own mutex. Bundle::open keeps one object per path string for the life of the process,
 * and main() keeps one for the program's resources, both under a single process-wide mutex that
 * resetMainForTesting also takes to empty them.
 */
#include "platform/foundation/Bundle.h"

#include "platform/foundation/FileRead.h"
#include "platform/foundation/ProgramPaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <dirent.h>


namespace platform {
namespace {

constexpr const char* kLocalizationSuffix = ".lproj";
constexpr const char* kDefaultTable = "Localizable";
constexpr const char* kStringsExtension = ".strings";
constexpr const char* kInfoFile = "Info.plist";
constexpr const char* kDevelopmentRegionKey = "CFBundleDevelopmentRegion";
constexpr const char* kDefaultDevelopmentRegion = "en";
constexpr const char* kChineseLocalization = "zh-Hans";

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string joinPath(const std::string& base, const std::string& part) {
    // Adds a slash only when base lacks one: ("/r", "a") and ("/r/", "a") both give "/r/a".
    if (part.empty()) return base;
    if (base.empty() || base.back() == '/') return base + part;
    return base + "/" + part;
}

std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Tags compare case-insensitively with '-' and '_' as the same separator.
std::string tagKey(const std::string& tag) {
    // Keeps the tag's length, so a position found in the key holds in the original: "en_GB" and
    // "EN-gb" both become "en-gb".
    std::string key = lowered(tag);
    std::replace(key.begin(), key.end(), '_', '-');
    return key;
}

bool allOf(const std::string& text, int (*predicate)(int)) {
    // False on empty text; each char goes to the predicate as unsigned char, so bytes above 0x7F
    // stay in range.
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [predicate](char c) { return predicate(static_cast<unsigned char>(c)); });
}

std::mutex& mainMutex() {
    static std::mutex mutex;
    return mutex;
}

std::unique_ptr<Bundle>& mainSlot() {
    static std::unique_ptr<Bundle> bundle;
    return bundle;
}

std::map<std::string, std::shared_ptr<Bundle>>& openedBundles() {
    static std::map<std::string, std::shared_ptr<Bundle>> bundles;
    return bundles;
}

}  // namespace

// An empty list reads the environment now, so later changes to it do not reach this bundle.
Bundle::Bundle(std::string resourcePath, std::vector<std::string> preferredLanguages)
    : resourcePath_(std::move(resourcePath)),
      preferredLanguages_(preferredLanguages.empty() ? preferredLanguagesFromEnvironment()
                                                     : std::move(preferredLanguages)) {}

std::shared_ptr<Bundle> Bundle::open(const std::string& path) {
    // A path that is not a folder gets no object and is not remembered.
    if (!isDirectory(path)) return nullptr;
    // One object per folder for the life of the process, so its tables are read only once.
    std::lock_guard lock(mainMutex());
    // Keyed by the string as given, so "/r" and "/r/" make two objects.
    auto& bundle = openedBundles()[path];
    if (!bundle) bundle = std::make_shared<Bundle>(path);
    return bundle;
}

Bundle& Bundle::main() {
    std::lock_guard lock(mainMutex());
    auto& slot = mainSlot();
    if (!slot) slot = std::make_unique<Bundle>(mainResourcePath());
    return *slot;
}

void Bundle::resetMainForTesting() {
    std::lock_guard lock(mainMutex());
    mainSlot().reset();
    openedBundles().clear();
}

std::string Bundle::mainResourcePath() {
    // A non-empty value of this environment variable overrides the program's resources folder.
    if (const char* env = std::getenv("VENNIC_RESOURCES"); env && *env) return env;
    return ProgramPaths::current().resourcesFolder();
}

std::optional<std::string> Bundle::pathForResource(const std::string& name, const std::string& extension,
                                                   const std::string& subdirectory) const {
    if (name.empty()) return std::nullopt;
    std::string file = name;
    // A leading dot is optional: ("icon", "png") and ("icon", ".png") both look for icon.png.
    if (!extension.empty()) file += (extension.front() == '.' ? "" : ".") + extension;

    // Searched in order: the unlocalized folder, the chosen localization, then the development
    // region; with resources /r, chosen "de" and region "en", that is /r/sub, /r/de.lproj/sub,
    // /r/en.lproj/sub.
    std::vector<std::string> folders{joinPath(resourcePath_, subdirectory)};
    const std::string chosen = preferredLocalization();
    // With no localization folders at all the chosen name is empty and this folder is skipped.
    if (!chosen.empty()) folders.push_back(joinPath(joinPath(resourcePath_, chosen + kLocalizationSuffix), subdirectory));
    const std::string development = infoString(kDevelopmentRegionKey).value_or(kDefaultDevelopmentRegion);
    if (development != chosen)
        folders.push_back(joinPath(joinPath(resourcePath_, development + kLocalizationSuffix), subdirectory));

    for (const auto& folder : folders) {
        const std::string candidate = joinPath(folder, file);
        if (exists(candidate)) return candidate;
    }
    return std::nullopt;
}

const PropertyList& Bundle::infoDictionary() const {
    std::lock_guard lock(mutex_);
    if (!info_) {
        auto read = PropertyList::fromFile(joinPath(resourcePath_, kInfoFile), kMaxInfoFileBytes);
        // A broken or non-dictionary Info.plist reads as an empty one rather than as garbage values.
        info_ = (read && read->isDictionary()) ? std::move(*read) : PropertyList();
    }
    return *info_;
}

std::vector<std::string> Bundle::localizations() const {
    std::vector<std::string> names;
    DIR* dir = ::opendir(resourcePath_.c_str());
    if (!dir) return names;
    const std::string suffix = kLocalizationSuffix;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Needs a non-empty name before the suffix, so a bare ".lproj" is skipped.
        if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        if (!isDirectory(joinPath(resourcePath_, name))) continue;
        names.push_back(name.substr(0, name.size() - suffix.size()));
    }
    ::closedir(dir);
    // Sorted so the last fallback in chooseLocalization does not depend on directory order.
    std::sort(names.begin(), names.end());
    return names;
}

std::string Bundle::preferredLocalization() const {
    std::lock_guard lock(mutex_);
    // Chosen once; later changes to the folder or to the environment do not change it.
    if (!localization_) localization_ = chooseLocalization();
    return *localization_;
}

std::string Bundle::chooseLocalization() const {
    const auto available = localizations();
    if (available.empty()) return {};
    auto find = [&](const std::string& tag) -> std::optional<std::string> {
        for (const auto& name : available)
            if (tagKey(name) == tagKey(tag)) return name;
        return std::nullopt;
    };
    // Each preference tries itself and then its base before the next preference is tried: with
    // en-GB then fr and tables de, en and fr, "en" wins before "fr" is tried.
    for (const auto& language : preferredLanguages_) {
        if (auto exact = find(language)) return *exact;
        // "en-GB" is served by "en" when there is no British table.
        const auto dash = tagKey(language).find('-');
        if (dash != std::string::npos)
            if (auto base = find(language.substr(0, dash))) return *base;
    }
    // No preference matched: the Info.plist development region, "en" when unset, and then the
    // alphabetically first table.
    if (auto development = find(infoString(kDevelopmentRegionKey).value_or(kDefaultDevelopmentRegion)))
        return *development;
    return available.front();
}

const strings::Table& Bundle::stringsTable(const std::string& localization, const std::string& table) const {
    std::lock_guard lock(mutex_);
    const std::string tableName = table.empty() ? kDefaultTable : table;
    const auto key = std::make_pair(localization, tableName);
    auto it = tables_.find(key);
    if (it == tables_.end()) {
        std::string folder = resourcePath_;
        if (!localization.empty()) folder = joinPath(folder, localization + kLocalizationSuffix);
        auto parsed = strings::readTable(joinPath(folder, tableName + kStringsExtension));
        // A missing or unreadable file is cached as an empty table, so it is not read again.
        it = tables_.emplace(key, parsed.table ? std::move(*parsed.table) : strings::Table{}).first;
    }
    return it->second;
}

std::string Bundle::localizedString(const std::string& key, const std::string& value, const std::string& table) const {
    const auto& entries = stringsTable(preferredLocalization(), table);
    if (const auto it = entries.find(key); it != entries.end()) return it->second;
    // A missing key gives the value passed, or the key itself when that is empty, so
    // localizedString("OK", "") shows OK.
    return value.empty() ? key : value;
}

std::string Bundle::languageTagForLocale(const std::string& locale) {
    // Drops the codeset and modifier: "en_GB.UTF-8@euro" gives "en_GB", then "en-GB" below.
    std::string base = locale.substr(0, locale.find_first_of(".@"));
    if (base.empty() || base == "C" || base == "POSIX") return {};
    std::replace(base.begin(), base.end(), '_', '-');

    const auto dash = base.find('-');
    std::string language = lowered(base.substr(0, dash));
    // The language part must be 2 or 3 letters; anything else yields no tag.
    if (language.size() < 2 || language.size() > 3 || !allOf(language, std::isalpha)) return {};
    if (language == "zh") return kChineseLocalization;  // the one Chinese table serves every region
    if (dash == std::string::npos) return language;

    std::string region = base.substr(dash + 1);
    // A region holding other characters keeps only the language: "sr-Latn-RS" has region "Latn-RS"
    // with a dash and gives "sr", and "en_" gives "en".
    if (!allOf(region, std::isalnum)) return language;
    // Regions come out in capitals: "pt_br" gives "pt-BR".
    for (char& c : region) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return language + "-" + region;
}

std::vector<std::string> Bundle::preferredLanguagesFromEnvironment() {
    // The first variable whose value gives any tag wins, so LC_ALL=C falls through to LC_MESSAGES;
    // if none gives a tag the list is empty.
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value) continue;
        std::vector<std::string> languages;
        std::string list = value;
        std::size_t start = 0;
        // Using <= also reads the piece after the last colon; empty pieces give no tag, and
        // "de_DE:en:de_DE" gives de-DE and en, each duplicate keeping its first place.
        while (start <= list.size()) {
            const auto colon = std::min(list.find(':', start), list.size());
            const std::string tag = languageTagForLocale(list.substr(start, colon - start));
            if (!tag.empty() && std::find(languages.begin(), languages.end(), tag) == languages.end())
                languages.push_back(tag);
            start = colon + 1;
        }
        if (!languages.empty()) return languages;
    }
    return {};
}

std::string Bundle::localeFromEnvironment(const std::vector<const char*>& variables) {
    for (const char* variable : variables) {
        const char* value = std::getenv(variable);
        if (!value || !*value) continue;
        const std::string locale = value;
        // Unlike languageTagForLocale, the base comes back as written, underscores and case kept:
        // "de_DE.UTF-8" gives "de_DE".
        std::string base = locale.substr(0, locale.find_first_of(".@"));
        if (base.empty() || base == "C" || base == "POSIX") continue;
        return base;
    }
    return {};
}

}  // namespace platform
