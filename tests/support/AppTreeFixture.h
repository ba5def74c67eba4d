#pragma once

#include "tests/support/Environment.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vntest {

// A small installed-applications world in a temporary folder: a system root with its application
// folders, a home folder, and the data and config folders, with the environment pointed at them
// (VENNIC_SYSTEM_ROOT, HOME, XDG_DATA_HOME, XDG_DATA_DIRS, XDG_CONFIG_HOME, XDG_RUNTIME_DIR) for the life of the
// object. The previous values come back when it goes away.
//
// Every bundle gets a Contents/Info.plist and an executable shell script that, when spawned,
// leaves a marker file named after the bundle, so a test can tell which application was launched.
class AppTreeFixture {
public:
    struct AppOptions {
        // Folder under the system root ("Applications") or, with `inHome`, under $HOME.
        std::string folder = "Applications";
        bool inHome = false;
        std::string bundleIdentifier;  // "com.example.<name>" when empty
        std::string executableName;    // the bundle's name when empty
        bool withExecutable = true;
        // Extra InfoPlist.strings tables: localisation ("en", "zh-Hans") -> CFBundleDisplayName.
        std::map<std::string, std::string> displayNames;
    };

    AppTreeFixture();
    ~AppTreeFixture();
    AppTreeFixture(const AppTreeFixture&) = delete;
    AppTreeFixture& operator=(const AppTreeFixture&) = delete;

    const TempDir& dir() const { return dir_; }
    std::filesystem::path systemRoot() const { return dir_.path() / "root"; }
    std::filesystem::path home() const { return dir_.path() / "home"; }
    std::filesystem::path dataHome() const { return dir_.path() / "data"; }
    std::filesystem::path configHome() const { return dir_.path() / "config"; }
    std::filesystem::path runtimeDir() const { return dir_.path() / "run"; }
    // Where the launcher keeps its arrangement.
    std::filesystem::path layoutFile() const { return dataHome() / "Vennic" / "layout.json"; }
    std::filesystem::path markerDir() const { return dir_.path() / "markers"; }

    // Makes "<name>.app" and returns the bundle's path as the catalogue reports it.
    std::string addApp(const std::string& name, const AppOptions& options);
    std::string addApp(const std::string& name) { return addApp(name, AppOptions{}); }
    // Makes `count` bundles "App 000" ... in the system Applications folder; returns their paths.
    std::vector<std::string> addApps(int count, const std::string& prefix = "App ");

    // The marker that the executable of `name` leaves when it runs.
    std::filesystem::path launchMarker(const std::string& name) const;
    bool wasLaunched(const std::string& name) const;
    // A launch is a real child process, so this is a real wait, bounded by `timeoutSeconds`.
    bool waitForLaunch(const std::string& name, double timeoutSeconds = kRealProcessTimeout) const;

    // Writes the layout file as given (any bytes, so tests can store broken files too).
    void writeLayout(const std::string& json) const;
    std::string readLayout() const;
    bool layoutExists() const;

    // Counts the saves of the layout file from now on: every atomic write ends with the file moved
    // into place, which the kernel reports on a watch of the folder. The count includes every save
    // handed to the background writer before the call.
    void watchLayoutSaves();
    int layoutSaveCount() const;

private:
    ScopedEnvironment environment_;
    TempDir dir_;
    mutable int layoutSaves_ = 0;
    int layoutWatch_ = -1;  // an inotify descriptor, read without blocking
};

}  // namespace vntest
