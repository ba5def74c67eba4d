// VennicServer: the launcher. It keeps running in the main loop, waiting for status-item clicks,
// URL commands from the trigger program, and settings changes.

#include <string>
#include <vector>

#include "shell/VNLauncherProcess.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return VNLauncherProcess(std::move(arguments)).run();
}
