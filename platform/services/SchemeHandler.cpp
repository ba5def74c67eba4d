/*
 * Finds the program the desktop registered for a MIME type such as x-scheme-handler/<scheme> and
 * turns its Exec value into an argument vector. defaultEntryName reads the mimeapps.list files for
 * a preferred entry name. handlerExec then looks for that name in each data folder's applications
 * directory and falls back to the first .desktop file by name whose MimeType lists the type.
 * keyFileValue and unescapeValue parse the key-file text. expandExecLine splits the value and
 * fills in the field codes, and schemeHandlerCommand turns a bare program name into a path.
 */
#include "platform/services/SchemeHandler.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>

#include "platform/foundation/FileRead.h"
#include "platform/foundation/ProcessLauncher.h"
#include "platform/foundation/UserFolders.h"

namespace platform {

namespace {

// Used when XDG_DATA_DIRS is unset or empty.
constexpr const char* kDefaultDataDirs = "/usr/local/share:/usr/share";
constexpr const char* kMimeAppsList = "mimeapps.list";
constexpr const char* kApplicationsFolder = "applications";
constexpr const char* kDesktopSuffix = ".desktop";
constexpr const char* kEntryGroup = "[Desktop Entry]";
constexpr const char* kDefaultsGroup = "[Default Applications]";

// Empty pieces are dropped, so "a;;b;" gives {"a","b"} and an empty text gives nothing. The loop
// runs until start passes the end, which keeps a last piece that has no separator after it.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = std::min(text.find(separator, start), text.size());
        if (end > start) parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The value of `key` in `group` of a key file; nothing when absent.
std::optional<std::string> keyFileValue(const std::string& contents, const std::string& group, const std::string& key) {
    bool inGroup = false;
    // Each group header sets inGroup for the lines after it, so a group that appears twice is
    // searched in both places. The first matching key wins.
    for (const auto& raw : split(contents, '\n')) {
        std::string line = raw;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            inGroup = line == group;
            continue;
        }
        if (!inGroup) continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string name = line.substr(0, equals);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        // The comparison is exact, so a localized key such as Exec[de] never matches the plain
        // key.
        if (name != key) continue;
        std::string value = line.substr(equals + 1);
        // Only the leading spaces of the value are dropped; trailing spaces stay.
        value.erase(0, value.find_first_not_of(' '));
        return value;
    }
    return std::nullopt;
}

// The key file's own escapes: \s \n \t \r \\.
std::string unescapeValue(const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A lone backslash at the very end is copied as it is.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const char next = value[++i];
        switch (next) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        default:  // left for the Exec quoting rules
            // For example \" stays \" here, so expandExecLine still sees an escaped quote.
            out += '\\';
            out += next;
            break;
        }
    }
    return out;
}

std::vector<std::string> dataFolders() {
    // The data home comes first, so the user's entries are searched before the system's.
    std::vector<std::string> folders{dataHomeFolder()};
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    for (const auto& dir : split(dirs && *dirs ? dirs : kDefaultDataDirs, ':')) {
        // Relative entries are skipped. split never yields an empty piece, so dir[0] always
        // exists.
        if (dir[0] == '/') folders.push_back(dir);
    }
    return folders;
}

// Every file is read through readRegularFile with the kMaxSettingsFileBytes limit; each caller
// skips a file that yields nothing.
std::optional<std::string> readSmallFile(const std::string& path) { return readRegularFile(path, kMaxSettingsFileBytes); }

// The entry named in a mimeapps.list for `type`, the user's list first.
std::optional<std::string> defaultEntryName(const std::string& type) {
    // The list in the config home comes first, then applications/mimeapps.list in each data
    // folder, the data home included.
    std::vector<std::string> lists{configHomeFolder() + "/" + kMimeAppsList};
    for (const auto& folder : dataFolders()) lists.push_back(folder + "/" + kApplicationsFolder + "/" + kMimeAppsList);
    for (const auto& list : lists) {
        const auto contents = readSmallFile(list);
        if (!contents) continue;
        if (auto value = keyFileValue(*contents, kDefaultsGroup, type)) {
            // Returns the first non-empty name of the semicolon list. An empty value runs the loop
            // zero times, so the search goes on to the next list.
            for (const auto& name : split(*value, ';')) return name;
        }
    }
    return std::nullopt;
}

// The entry counts only if its MimeType list holds the type exactly and its Hidden value is not
// exactly "true". It then yields its raw Exec value, which may itself be absent.
std::optional<std::string> execOfEntry(const std::string& contents, const std::string& type) {
    const auto mimeTypes = keyFileValue(contents, kEntryGroup, "MimeType");
    if (!mimeTypes) return std::nullopt;
    const auto types = split(*mimeTypes, ';');
    if (std::find(types.begin(), types.end(), type) == types.end()) return std::nullopt;
    if (keyFileValue(contents, kEntryGroup, "Hidden") == std::optional<std::string>("true")) return std::nullopt;
    return keyFileValue(contents, kEntryGroup, "Exec");
}

std::optional<std::string> handlerExec(const std::string& type) {
    const auto preferred = defaultEntryName(type);
    std::optional<std::string> firstListed;
    for (const auto& folder : dataFolders()) {
        const std::string applications = folder + "/" + kApplicationsFolder;
        // The preferred name is tried in every folder. A preferred entry in a later folder
        // therefore still wins over a listed entry already found in an earlier one.
        if (preferred) {
            if (auto contents = readSmallFile(applications + "/" + *preferred)) {
                if (auto exec = execOfEntry(*contents, type)) return exec;
            }
        }
        // Once a fallback is found, only the preferred name is still looked for in the remaining
        // folders.
        if (firstListed) continue;
        DIR* dir = ::opendir(applications.c_str());
        if (!dir) continue;
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            const std::string suffix = kDesktopSuffix;
            // The name needs something before ".desktop", so a file named just ".desktop" is
            // skipped.
            if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                names.push_back(name);
        }
        ::closedir(dir);
        // readdir gives no order; sorting makes "first" the byte-wise smallest file name.
        std::sort(names.begin(), names.end());
        for (const auto& name : names) {
            const auto contents = readSmallFile(applications + "/" + name);
            if (!contents) continue;
            if (auto exec = execOfEntry(*contents, type)) {
                firstListed = exec;
                break;
            }
        }
    }
    return firstListed;
}

}  // namespace

// Example: the Exec value app --new "a b" --url=%u %i with url "x:y" gives {"app","--new","a
// b","--url=x:y"}. %i on its own is dropped, while "" gives an empty argument because the quote
// set hasArgument.
std::optional<std::vector<std::string>> expandExecLine(const std::string& exec, const std::string& url) {
    // Split into arguments: spaces separate them outside double quotes; inside, a backslash keeps
    // the next of " ` $ \ literal.
    std::vector<std::string> arguments;
    std::string current;
    bool inQuotes = false;
    bool hasArgument = false;
    // The key-file escapes come off first. A doubled backslash pair in the file becomes one pair
    // here, and then one literal backslash inside quotes.
    const std::string value = unescapeValue(exec);
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (inQuotes) {
            // Whatever character follows the backslash is taken literally.
            if (c == '\\' && i + 1 < value.size()) {
                current += value[++i];
            } else if (c == '"') {
                inQuotes = false;
            } else {
                current += c;
            }
            continue;
        }
        if (c == '"') {
            inQuotes = true;
            hasArgument = true;
        } else if (c == ' ' || c == '\t') {
            if (hasArgument) arguments.push_back(current);
            current.clear();
            hasArgument = false;
        } else {
            current += c;
            hasArgument = true;
        }
    }
    // An unclosed quote means the whole value cannot be split.
    if (inQuotes) return std::nullopt;
    if (hasArgument) arguments.push_back(current);

    // Field codes: the URL for %u %U %f %F, a percent for %%, nothing for the rest.
    std::vector<std::string> expanded;
    for (const auto& argument : arguments) {
        if (argument == "%u" || argument == "%U" || argument == "%f" || argument == "%F") {
            expanded.push_back(url);
            continue;
        }
        std::string out;
        bool dropped = false;
        for (std::size_t i = 0; i < argument.size(); ++i) {
            if (argument[i] != '%' || i + 1 == argument.size()) {
                out += argument[i];
                continue;
            }
            const char code = argument[++i];
            if (code == '%') {
                out += '%';
            } else if (code == 'u' || code == 'U' || code == 'f' || code == 'F') {
                out += url;
            } else {
                dropped = true;
            }
        }
        // An argument left empty only because codes were dropped disappears. An argument that was
        // empty to begin with, from "", is kept.
        if (!out.empty() || !dropped) expanded.push_back(out);
    }
    // This makes sure front() is a non-empty string, which schemeHandlerCommand relies on when it
    // reads its first character.
    if (expanded.empty() || expanded.front().empty()) return std::nullopt;
    return expanded;
}

std::optional<std::vector<std::string>> schemeHandlerCommand(const std::string& scheme, const std::string& url) {
    const auto exec = handlerExec("x-scheme-handler/" + scheme);
    if (!exec) return std::nullopt;
    auto command = expandExecLine(*exec, url);
    if (!command) return std::nullopt;
    // A name without a leading slash is looked up with ProcessLauncher::findExecutable; if none is
    // found, there is no command.
    if (command->front()[0] != '/') {
        auto found = ProcessLauncher::findExecutable(command->front());
        if (!found) return std::nullopt;
        command->front() = *found;
    }
    return command;
}

}  // namespace platform
