#pragma once

#include <string>
#include <vector>

// The live launcher process around the application delegate: one copy per user, found through the
// URL socket; the real clock; the headless display when there is no other; SIGTERM and SIGINT end
// the main loop cleanly.
class VNLauncherProcess {
public:
    // Exit statuses.
    static constexpr int kExitSuccess = 0;
    static constexpr int kExitAlreadyRunning = 1;
    static constexpr int kExitFailure = 2;

    // `arguments` are the launch arguments after the program name.
    explicit VNLauncherProcess(std::vector<std::string> arguments);

    // Runs until the application terminates or a signal arrives; returns the exit status.
    int run();

private:
    std::vector<std::string> arguments_;
};
