#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace platform {

// Starts programs with posix_spawn from an argument vector. Every argument reaches the child exactly
// as given (spaces, quotes, "$(...)" and all): no shell ever sees text built from data.
class ProcessLauncher {
public:
    struct Options {
        // Working folder of the child; empty keeps ours.
        std::string workingDirectory;
        // When set, the child's standard output and error go to this file (made or truncated).
        std::string outputPath;
    };

    // Starts `executable` (a path, not looked up in $PATH) with `arguments` as argv[1...]. The child is
    // detached: a reaper waits for it, so no zombie is left behind and nobody has to call wait.
    // Returns its process id, or nothing with a reason in *error.
    static std::optional<pid_t> launchDetached(const std::string& executable, const std::vector<std::string>& arguments,
                                               const Options& options, std::string* error = nullptr);
    static std::optional<pid_t> launchDetached(const std::string& executable,
                                               const std::vector<std::string>& arguments,
                                               std::string* error = nullptr) {
        return launchDetached(executable, arguments, Options{}, error);
    }

    // Starts the program and waits for it; its exit status, or nothing when it could not be started or
    // did not exit normally.
    static std::optional<int> run(const std::string& executable, const std::vector<std::string>& arguments,
                                  const Options& options = {}, std::string* error = nullptr);

    // Looks `name` up in $PATH the way a shell would, without running one; nothing when absent.
    static std::optional<std::string> findExecutable(const std::string& name);
};

}  // namespace platform
