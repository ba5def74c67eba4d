// VennicServer: the launcher. It keeps running in the main loop, waiting for status-item clicks,
// URL commands from the trigger program, and settings changes.

#include <string>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/ProgramIdentity.h"
#include "shell/VennicApp.h"

int main(int argc, char** argv) {
    // Everything the platform names for us (settings file, socket folder, autostart entry, URL scheme)
    // follows the bundle's Info.plist; a value it lacks falls back to the executable's name.
    platform::ProgramIdentity::setCurrent(platform::ProgramIdentity::fromInfoDictionary(
        platform::Bundle::main().infoDictionary(), platform::ProgramIdentity::current()));
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return VennicApp(std::move(arguments)).run();
}
