/*
 * Works out where the running program's read-only data and resources folders are, from its own
 * folder and layout settings fixed at build time. `current()` makes one shared `ProgramPaths` on
 * first call, taking the program folder from `/proc/self/exe`. `runsFromBuildTree()` compares
 * resolved paths to choose between the build tree's data folder and the installed one.
 * `resourcesFolder()` checks the installed resources before falling back to the source tree.
 */
#include "platform/foundation/ProgramPaths.h"

#include <filesystem>
#include <system_error>

// The build passes its layout in; a build that does not still gets a program that runs from its own
// folder's neighbour "../share".
#ifndef VENNIC_INSTALLED_DATA
#define VENNIC_INSTALLED_DATA "../share"
#endif
#ifndef VENNIC_BUILD_TREE
#define VENNIC_BUILD_TREE ""
#endif
#ifndef VENNIC_BUILD_DATA
#define VENNIC_BUILD_DATA ""
#endif
#ifndef VENNIC_SOURCE_RESOURCES
#define VENNIC_SOURCE_RESOURCES ""
#endif

namespace platform {

namespace {

namespace fs = std::filesystem;

constexpr const char* kResourcesFolder = "resources";

// The path with "." and ".." resolved, links followed as far as the path exists, and no trailing
// separator.
fs::path resolved(const std::string& path) {
    std::error_code error;
    fs::path result = fs::weakly_canonical(path, error);
    if (error) result = fs::path(path).lexically_normal();
    // Drops the empty last element that a trailing separator leaves, so "/x/build/" compares as
    // "/x/build".
    if (result.has_relative_path() && result.filename().empty()) result = result.parent_path();
    return result;
}

bool isFolder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

std::string runningProgramFolder() {
    std::error_code error;
    // When the link cannot be read, the folder is empty, and `dataFolder()` then returns empty
    // too.
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : program.parent_path().string();
}

}  // namespace

const ProgramPaths& ProgramPaths::current() {
    static const ProgramPaths paths{runningProgramFolder(), VENNIC_INSTALLED_DATA, VENNIC_BUILD_TREE,
                                    VENNIC_BUILD_DATA, VENNIC_SOURCE_RESOURCES};
    return paths;
}

bool ProgramPaths::runsFromBuildTree() const {
    if (programFolder.empty() || buildTree.empty()) return false;
    // "/x/build/bin" against "/x/build" gives "bin" (inside), "/x/other" gives "../other"
    // (outside), and the root itself gives "." (inside).
    const fs::path inside = resolved(programFolder).lexically_relative(resolved(buildTree));
    return !inside.empty() && *inside.begin() != "..";
}

std::string ProgramPaths::dataFolder() const {
    if (runsFromBuildTree()) return buildData;
    if (programFolder.empty()) return {};
    // With the default "../share", a program in "/opt/v/bin" gets "/opt/v/share".
    return (fs::path(programFolder) / installedData).lexically_normal().string();
}

std::string ProgramPaths::resourcesFolder() const {
    const std::string data = dataFolder();
    const fs::path installed = data.empty() ? fs::path() : fs::path(data) / kResourcesFolder;
    if (!installed.empty() && isFolder(installed)) return installed.string();
    if (runsFromBuildTree() && !sourceResources.empty()) return sourceResources;
    return installed.string();
}

}  // namespace platform
