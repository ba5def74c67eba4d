#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/StringsFile.h"

namespace platform {

// A folder of resources: an Info.plist at its root, localisation folders "<language>.lproj" holding
// strings tables, and any other files looked up by name. The main bundle is the launcher's own
// resource folder: $VENNIC_RESOURCES when set, else the program's resources folder (see ProgramPaths:
// the installed one, or the source tree's for a program of the build tree).
//
// The Info dictionary and every strings table are read once, on first use, and kept; a missing or
// broken file reads as empty. The localisation is picked once per bundle from the user's locale.
class Bundle {
public:
    // A bundle over `resourcePath` whose localisation is picked from `preferredLanguages` (most
    // preferred first); an empty list means the user's locale.
    explicit Bundle(std::string resourcePath, std::vector<std::string> preferredLanguages = {});

    // The bundle over the folder at `path`, the same object for the same path; nothing when `path` is
    // not a folder.
    static std::shared_ptr<Bundle> open(const std::string& path);

    static Bundle& main();
    // Forgets the main bundle and every opened one, so the next use reads the environment and files again.
    static void resetMainForTesting();
    static std::string mainResourcePath();

    const std::string& resourcePath() const { return resourcePath_; }

    // The path of "<name>.<extension>" in `subdirectory` of the resources (then in the chosen and the
    // development localisation folders); nothing when no such file or folder exists. `extension` may
    // be empty when `name` already carries one.
    std::optional<std::string> pathForResource(const std::string& name, const std::string& extension,
                                               const std::string& subdirectory = {}) const;

    const PropertyList& infoDictionary() const;
    const PropertyList* infoValue(const std::string& key) const { return infoDictionary().find(key); }
    std::optional<std::string> infoString(const std::string& key) const { return infoDictionary().stringForKey(key); }

    // Names of the localisation folders without ".lproj", sorted.
    std::vector<std::string> localizations() const;
    // The localisation texts come from: the first preferred language that one of `localizations()`
    // serves, else the development region ("CFBundleDevelopmentRegion", default "en"), else none.
    std::string preferredLocalization() const;

    // The entries of "<table>.strings" ("Localizable" when empty) in `localization`'s folder, or at
    // the root when `localization` is empty.
    const strings::Table& stringsTable(const std::string& localization, const std::string& table = {}) const;

    // The text for `key` in the chosen localisation's table. A missing key gives `value`, or the key
    // itself when `value` is empty.
    std::string localizedString(const std::string& key, const std::string& value = {},
                                const std::string& table = {}) const;

    // The user's languages, most preferred first, from the first of LANGUAGE (a colon-separated list),
    // LC_ALL, LC_MESSAGES and LANG that is set and names a real locale (not "C" or "POSIX"). Each entry
    // is a language tag ("en", "en-GB"); Chinese of any region or script is "zh-Hans".
    static std::vector<std::string> preferredLanguagesFromEnvironment();
    // The locale of one category (ICU form, e.g. "de_DE"): the first of `variables` that is set and not
    // "C" or "POSIX"; empty (the root locale) when there is none.
    static std::string localeFromEnvironment(const std::vector<const char*>& variables);
    // "zh_CN.UTF-8" -> "zh-Hans", "en_GB@euro" -> "en-GB"; empty for "C", "POSIX" and junk.
    static std::string languageTagForLocale(const std::string& locale);

private:
    std::string resourcePath_;
    std::vector<std::string> preferredLanguages_;

    mutable std::recursive_mutex mutex_;
    mutable std::optional<PropertyList> info_;
    mutable std::optional<std::string> localization_;
    mutable std::map<std::pair<std::string, std::string>, strings::Table> tables_;

    std::string chooseLocalization() const;
};

}  // namespace platform
