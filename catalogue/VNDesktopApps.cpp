/*
 * Turns the platform's desktop entries into catalogue entries and builds the locale lists used for
 * reading them. Each call to scan() or displayName() computes locales() afresh from the user's
 * localization folders.
 */
#include "catalogue/VNDesktopApps.h"

#include <algorithm>

#include "catalogue/VNAppLoader.h"

namespace VNDesktopApps {

namespace {

// Desktop entries name Chinese by region: the mainland's simplified first, then the generic
// language, then the traditional of Taiwan and Hong Kong.
const std::vector<std::string> kChineseLocales = {"zh_CN", "zh", "zh_TW", "zh_HK"};

}  // namespace

// Example: folders "en", "zh-Hans" and "zh-Hant" give names "en", "zh_CN", "zh_TW" and "zh_HK".
// Hyphens become underscores first, and a locale already listed is not added again.
platform::DesktopEntryLocales locales() {
    platform::DesktopEntryLocales result;
    result.chinese = kChineseLocales;
    auto add = [&](std::string locale) {
        if (std::find(result.name.begin(), result.name.end(), locale) == result.name.end())
            result.name.push_back(std::move(locale));
    };
    for (std::string folder : VNAppLoader::userLocalizationFolders()) {
        std::replace(folder.begin(), folder.end(), '-', '_');
        // Scripts are the bundles' way of naming Chinese; entries name the region instead.
        if (folder == "zh_Hans") {
            add("zh_CN");
        } else if (folder == "zh_Hant") {
            add("zh_TW");
            add("zh_HK");
        } else {
            add(std::move(folder));
        }
    }
    return result;
}

VNAppInfo appInfo(platform::DesktopEntry entry) {
    // The Chinese name is chosen before entry.name is moved out below, so the fallback still
    // copies a valid name.
    std::string chinese = entry.chineseName.empty() ? entry.name : std::move(entry.chineseName);
    return VNAppInfo(std::move(entry.name), std::move(entry.untranslatedName), std::move(chinese), std::move(entry.path));
}

std::vector<VNAppInfo> scan() {
    std::vector<VNAppInfo> apps;
    for (auto& entry : platform::scanDesktopEntries(locales())) apps.push_back(appInfo(std::move(entry)));
    return apps;
}

// Fallback example: "/usr/share/applications/foo.desktop" shows as "foo"; a name without the
// extension is shown whole.
std::string displayName(const std::string& path) {
    if (auto entry = platform::readDesktopEntry(path, locales())) return entry->name;
    const auto slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (platform::isDesktopEntryPath(name)) name.resize(name.size() - platform::kDesktopEntryExtension.size());
    return name;
}

// The suffix is stripped only when the desktop id ends with the entry extension; any other id is
// returned as it is.
std::string identifier(const std::string& path) {
    std::string id = platform::desktopIdForPath(path);
    if (platform::isDesktopEntryPath(id)) id.resize(id.size() - platform::kDesktopEntryExtension.size());
    return id;
}

}  // namespace VNDesktopApps
