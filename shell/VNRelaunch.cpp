#include "shell/VNRelaunch.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/ProcessLauncher.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Application.h"

namespace {

std::string& storedExecutablePath() {
    static std::string path;
    return path;
}

// The program must be there and runnable now: spawning the shell would succeed anyway, and the
// launcher would then quit with nothing to take its place.
bool isRunnable(const std::string& path) {
    std::error_code ec;
    return !path.empty() && path.front() == '/' && std::filesystem::is_regular_file(path, ec) &&
           ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string resolveOwnExecutablePath() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : path.string();
}

void setRelaunchExecutablePath(std::string path) { storedExecutablePath() = std::move(path); }

std::string relaunchExecutablePath() {
    const std::string& stored = storedExecutablePath();
    return stored.empty() ? resolveOwnExecutablePath() : stored;
}

VNRelaunchCommand relaunchCommand(const std::string& path) {
    return {kRelaunchShell, {"-c", kRelaunchShellCommand, kRelaunchShellName, path}};
}

bool relaunchApplication() {
    auto& application = platform::Application::shared();
    const std::string path = relaunchExecutablePath();
    if (!isRunnable(path)) {
        std::printf("Relaunch failed: %s is not a program that can be started\n", path.c_str());
        std::fflush(stdout);
        application.beep();
        return false;
    }
    // The settings and the arrangement are written in the background; the new copy must read what
    // this one last set, whenever it starts.
    platform::waitForBackgroundWrites();
    const auto command = relaunchCommand(path);
    std::string error;
    if (!platform::ProcessLauncher::launchDetached(command.executable, command.arguments, &error)) {
        std::printf("Relaunch failed: %s\n", error.c_str());
        std::fflush(stdout);
        application.beep();
        return false;
    }
    platform::RunLoop::main().postAfter(kRelaunchQuitDelay, [] { platform::Application::shared().terminate(); });
    return true;
}
