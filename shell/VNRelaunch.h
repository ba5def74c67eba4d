#pragma once

#include <string>
#include <vector>

// Restarting the launcher: a detached shell waits a moment and then starts a new copy of our own
// program, while this copy quits. The program's path reaches the shell as its own argument ("$1"),
// never as part of the command text, so no character in it can change what the shell runs.
inline constexpr double kRelaunchQuitDelay = 0.1;
inline constexpr const char* kRelaunchShell = "/bin/sh";
// Starts the new copy 0.25 s after the shell, so 0.15 s after this copy was asked to quit.
inline constexpr const char* kRelaunchShellCommand = "sleep 0.25; exec \"$1\"";
inline constexpr const char* kRelaunchShellName = "relaunch";

struct VNRelaunchCommand {
    std::string executable;
    std::vector<std::string> arguments;
};

// Our own executable as the system names it now; empty when it cannot be read.
std::string resolveOwnExecutablePath();

// The program a relaunch starts. Resolved at start (before the file could be replaced by a new
// build); until it is set, resolved at the moment of the relaunch.
void setRelaunchExecutablePath(std::string path);
std::string relaunchExecutablePath();

// The process a relaunch of the program at `path` starts.
VNRelaunchCommand relaunchCommand(const std::string& path);

// Starts the new copy and asks the application to terminate 0.1 s later. When the program is gone
// from its path or the shell cannot be started, beeps and returns false; the launcher keeps running.
bool relaunchApplication();
