/*
 * Finds and starts the launcher for the trigger. command prefers an executable VennicServer in the
 * trigger's own folder, then asks the platform for the desktop's handler of the vennic scheme.
 * start supplies the trigger's path from /proc/self/exe and launches the result detached.
 */
#include "trigger/LauncherStarter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/foundation/ProcessLauncher.h"
#include "platform/services/SchemeHandler.h"

namespace {

// Returns an empty string on failure, which makes command skip the lookup beside the trigger.
std::string ownExecutablePath() {
    std::error_code ec;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : path.string();
}

// Rejects directories and files this process may not execute.
bool isExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::vector<std::string>> LauncherStarter::command(const std::string& ownExecutable,
                                                                 const std::string& url) {
    if (!ownExecutable.empty()) {
        const std::string beside = (std::filesystem::path(ownExecutable).parent_path() / kLauncherProgram).string();
        if (isExecutableFile(beside)) return std::vector<std::string>{beside, url};
    }
    return platform::schemeHandlerCommand(kScheme, url);
}

bool LauncherStarter::start(const std::string& url) {
    auto argv = command(ownExecutablePath(), url);
    if (!argv) {
        std::fprintf(stderr, "Vennic: no launcher is running, and none is installed to start\n");
        return false;
    }
    // The first element is the program, and the remaining elements are passed to it as arguments.
    const std::string program = argv->front();
    argv->erase(argv->begin());
    std::string error;
    if (!platform::ProcessLauncher::launchDetached(program, *argv, &error)) {
        std::fprintf(stderr, "Vennic: %s\n", error.c_str());
        return false;
    }
    return true;
}
