#pragma once

#include <memory>
#include <string>
#include <vector>

class AppDelegate;

// The launcher program around the application delegate: one copy per user, found through the
// URL socket; the real clock; the headless display when there is no other; SIGTERM and SIGINT end
// the main loop cleanly.
class VennicApp {
public:
    // Exit statuses.
    static constexpr int kExitSuccess = 0;
    static constexpr int kExitAlreadyRunning = 1;
    static constexpr int kExitFailure = 2;

    // `arguments` are the launch arguments after the program name.
    explicit VennicApp(std::vector<std::string> arguments);

    // Runs until the application terminates or a signal arrives; returns the exit status.
    int run();

private:
    std::vector<std::string> arguments_;
    // The one application delegate, made with the program and handed to the application once
    // this copy holds the URL socket.
    std::shared_ptr<AppDelegate> _appDelegate;
};
