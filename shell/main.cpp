// VennicServer: the launcher. It keeps running in the main loop, waiting for status-item clicks,
// URL commands from the trigger program, and settings changes.

#include <string>
#include <vector>

#include "shell/VennicApp.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return VennicApp(std::move(arguments)).run();
}
