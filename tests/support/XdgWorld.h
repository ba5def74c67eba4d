#pragma once

#include <filesystem>
#include <string>

#include "tests/support/Environment.h"
#include "tests/support/TempDir.h"

namespace vntest {

// The machine's file type database, which picture decoding needs to tell formats apart.
inline constexpr const char* kMimeDatabase = "/usr/share/mime";
// Gives a data folder of a test world the machine's file type database (as "mime", a link).
void linkMimeDatabase(const std::filesystem::path& dataFolder);

// Desktop entries and icon themes in a temporary folder: a home, a user data folder
// ($XDG_DATA_HOME), two system data folders ($XDG_DATA_DIRS, "system" before "vendor"), a config
// folder, and "VennicTest" as the current desktop, for the life of the object. The machine's own
// entries and themes are never seen; only its file type database is linked into "vendor".
class XdgWorld {
public:
    static constexpr const char* kDesktop = "VennicTest";

    XdgWorld();
    XdgWorld(const XdgWorld&) = delete;
    XdgWorld& operator=(const XdgWorld&) = delete;

    std::filesystem::path home() const { return dir.path() / "home"; }
    std::filesystem::path dataHome() const { return dir.path() / "data"; }
    std::filesystem::path system() const { return dir.path() / "system"; }
    std::filesystem::path vendor() const { return dir.path() / "vendor"; }
    std::filesystem::path configHome() const { return dir.path() / "config"; }

    // An entry that every desktop shows: Type=Application, the name, Exec=true and the extra lines.
    static std::string entry(const std::string& name, const std::string& extraLines = {});
    // Writes `contents` to "<dataFolder>/applications/<relative>" and returns its path.
    std::string addEntry(const std::filesystem::path& dataFolder, const std::string& relative, const std::string& contents) const;

    TempDir dir;
    ScopedEnvironment environment;
};

}  // namespace vntest
