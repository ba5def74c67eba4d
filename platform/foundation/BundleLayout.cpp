/*
 * Works out where an application bundle keeps its Info.plist, executable and resources, and joins
 * paths without doubled separators. bundleAt probes a candidate root by checking for its
 * Info.plist, preferring the Contents form over the flat one. locateApplicationBundle first tries
 * the entry folder itself, then the ".app" children of its Wrapper folder in sorted order. The
 * BundleLocation it returns derives all three folders from just its root and flat flag.
 */
#include "platform/foundation/BundleLayout.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

namespace platform {

namespace {

constexpr const char* kContentsFolder = "Contents";
constexpr const char* kInfoPlist = "Info.plist";
constexpr const char* kExecutableFolder = "MacOS";
constexpr const char* kResourcesFolder = "Resources";
constexpr const char* kWrapperFolder = "Wrapper";
constexpr std::string_view kApplicationExtension = "app";

// stat follows links, so a link to an existing file counts and a dangling one does not; a file of
// any kind, folder included, counts.
bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::string contentsInfo(const std::string& root) {
    return appendPathComponent(appendPathComponent(root, kContentsFolder), kInfoPlist);
}

std::optional<BundleLocation> bundleAt(const std::string& root, bool acceptFlat) {
    if (exists(contentsInfo(root))) return BundleLocation{root, false};
    if (acceptFlat && exists(appendPathComponent(root, kInfoPlist))) return BundleLocation{root, true};
    return std::nullopt;
}

}  // namespace

std::string BundleLocation::infoPlistPath() const {
    return flat ? appendPathComponent(root, kInfoPlist) : contentsInfo(root);
}

std::string BundleLocation::executableFolder() const {
    return flat ? root : appendPathComponent(appendPathComponent(root, kContentsFolder), kExecutableFolder);
}

std::string BundleLocation::resourcesFolder() const {
    return flat ? root : appendPathComponent(appendPathComponent(root, kContentsFolder), kResourcesFolder);
}

bool hasApplicationExtension(std::string_view name) {
    const auto dot = name.rfind('.');
    // A dot at index 0 leaves no stem, so ".app" alone is rejected. "Foo.APP" gives dot 3 and
    // extension "APP", which lowercases to match; "Foo.apps" fails on size.
    if (dot == std::string_view::npos || dot == 0) return false;
    const auto extension = name.substr(dot + 1);
    return extension.size() == kApplicationExtension.size() &&
           std::equal(extension.begin(), extension.end(), kApplicationExtension.begin(),
                      [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
}

std::string appendPathComponent(std::string_view base, std::string_view component) {
    while (base.size() > 1 && base.back() == '/') base.remove_suffix(1);
    std::string result(base);
    if (result.empty() || result.back() != '/') result.push_back('/');
    result.append(component);
    return result;
}

std::optional<BundleLocation> locateApplicationBundle(const std::string& entryPath, bool acceptFlatEntry) {
    if (auto direct = bundleAt(entryPath, acceptFlatEntry)) return direct;
    const std::string wrapper = appendPathComponent(entryPath, kWrapperFolder);
    DIR* dir = ::opendir(wrapper.c_str());
    // A missing or unreadable Wrapper folder gives nothing, the same as one with no bundle inside.
    if (!dir) return std::nullopt;
    std::vector<std::string> children;
    while (const dirent* entry = ::readdir(dir)) {
        // The dot test also skips "." and "..".
        if (entry->d_name[0] != '.' && hasApplicationExtension(entry->d_name)) children.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    // readdir's order is unspecified, so sorting makes the choice repeatable: the first bundle in
    // byte order wins.
    std::sort(children.begin(), children.end());
    for (const auto& child : children) {
        if (auto inner = bundleAt(appendPathComponent(wrapper, child), true)) return inner;
    }
    return std::nullopt;
}

}  // namespace platform
