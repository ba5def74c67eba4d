#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class AppDelegate;

namespace platform {
class LauncherSocketServer;
}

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
    ~VennicApp();
    VennicApp(const VennicApp&) = delete;
    VennicApp& operator=(const VennicApp&) = delete;

    // Runs until the application terminates or a signal arrives; returns the exit status.
    int run();

    // The launcher's start-up, which run() goes through, for a program that runs the main loop
    // itself (the live benchmarks): takes the URL socket (or hands the launch URLs to the copy that
    // holds it), installs the display (pictures when asked for them, else the live one when there
    // is one, with the desktop's tray and appearance, else none) and finishes the application's
    // launch with the delegate. Nothing when the launcher now runs on the main loop; else the exit
    // status to end with.
    std::optional<int> start();
    // Ends what start() began: the socket, the displays, the tray and the delegate. Called by the
    // destructor when it was not.
    void stop();

private:
    // start(), calling `listening` once this copy holds the socket.
    std::optional<int> startUp(const std::function<void()>& listening);

    std::vector<std::string> arguments_;
    std::unique_ptr<platform::LauncherSocketServer> server_;
    // The one application delegate, made with the program and handed to the application once
    // this copy holds the URL socket.
    std::shared_ptr<AppDelegate> _appDelegate;
};
