/*
 * Resolves the user's home, data, config and runtime folders from environment variables, falling
 * back to the password database, then to "/", with trailing slashes stripped.
 */
#include "platform/foundation/UserFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {

namespace {

// Strips trailing slashes but keeps a lone "/": "/home/a//" becomes "/home/a".
std::string trimmed(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Only an absolute value counts: a relative one would depend on the working folder.
std::string absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/') return {};
    return trimmed(value);
}

std::string underHome(const char* relative) {
    const std::string home = homeFolder();
    // With a home of "/", this gives "/.config", not "//.config".
    return (home == "/" ? std::string() : home) + "/" + relative;
}

}  // namespace

std::string homeFolder() {
    if (std::string home = absoluteVariable("HOME"); !home.empty()) return home;
    // A password entry counts only when its home is absolute, as with $HOME.
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/')
        return trimmed(entry->pw_dir);
    return "/";
}

std::string dataHomeFolder() {
    if (std::string folder = absoluteVariable("XDG_DATA_HOME"); !folder.empty()) return folder;
    return underHome(".local/share");
}

std::string configHomeFolder() {
    if (std::string folder = absoluteVariable("XDG_CONFIG_HOME"); !folder.empty()) return folder;
    return underHome(".config");
}

// No default: an unset or relative value gives an empty string.
std::string runtimeFolder() { return absoluteVariable("XDG_RUNTIME_DIR"); }

}  // namespace platform
