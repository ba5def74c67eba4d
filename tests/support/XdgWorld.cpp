/*
 * Builds a temporary XDG layout. It makes home, data, system, vendor and config folders and links
 * the MIME database into the vendor data folder. It then points HOME and the XDG variables at
 * these folders through its ScopedEnvironment member, so they revert when the object goes. entry
 * and addEntry build .desktop text and place it under a data folder's applications folder.
 */
#include "tests/support/XdgWorld.h"

namespace vntest {

void linkMimeDatabase(const std::filesystem::path& dataFolder) {
    std::error_code error;
    std::filesystem::create_directories(dataFolder, error);
    // The error code keeps an existing link, or a failure, from throwing, so calling this twice is
    // harmless.
    std::filesystem::create_directory_symlink(kMimeDatabase, dataFolder / "mime", error);
}

XdgWorld::XdgWorld() {
    for (const auto& folder : {home(), dataHome(), system(), vendor(), configHome()}) std::filesystem::create_directories(folder);
    linkMimeDatabase(vendor());
    environment.set("HOME", home().string());
    environment.set("XDG_DATA_HOME", dataHome().string());
    // XDG lookup gives earlier folders precedence, so the system folder overrides the vendor one.
    environment.set("XDG_DATA_DIRS", system().string() + ":" + vendor().string());
    environment.set("XDG_CONFIG_HOME", configHome().string());
    environment.set("XDG_CURRENT_DESKTOP", kDesktop);
}

std::string XdgWorld::entry(const std::string& name, const std::string& extraLines) {
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true\n" + extraLines;
}

std::string XdgWorld::addEntry(const std::filesystem::path& dataFolder, const std::string& relative,
                               const std::string& contents) const {
    const auto path = dataFolder / "applications" / relative;
    std::filesystem::create_directories(path.parent_path());
    // write takes a path relative to the temporary folder and makes parent folders itself, so
    // dataFolder must lie inside dir.path().
    dir.write(std::filesystem::relative(path, dir.path()).string(), contents);
    return path.string();
}

}  // namespace vntest
