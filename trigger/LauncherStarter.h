#pragma once

#include <optional>
#include <string>
#include <vector>

// Starts the launcher when the trigger's request finds nobody listening, so that opening the show URL
// with the launcher installed but not running starts it, and the launcher takes the URL as the first
// one it handles. The launcher installed beside the trigger (the same bin folder) comes first, else
// the desktop's handler for the scheme. Always an argument vector, never a shell command line.
class LauncherStarter {
public:
    static constexpr const char* kLauncherProgram = "VennicServer";
    static constexpr const char* kScheme = "vennic";

    // The command that starts the launcher for `url`, with `ownExecutable` as the trigger's own path;
    // nothing when neither is there.
    static std::optional<std::vector<std::string>> command(const std::string& ownExecutable, const std::string& url);

    // Starts it detached; whether it was started.
    static bool start(const std::string& url);
};
