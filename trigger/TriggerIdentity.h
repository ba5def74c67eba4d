#pragma once

#include "platform/foundation/ProgramIdentity.h"
#include "trigger/LauncherStarter.h"

// The trigger's identity, which it hands to the platform at start-up: its own name and bundle
// identifier, and the launcher's URL scheme. Its display name is the launcher's, so both programs
// keep their sockets in the one folder that name gives.
inline platform::ProgramIdentity triggerIdentity() {
    platform::ProgramIdentity identity;
    identity.name = "Vennic";
    identity.displayName = "Vennic";
    identity.bundleIdentifier = "com.vennic.app";
    identity.urlScheme = LauncherStarter::kScheme;
    identity.folderName = platform::ProgramIdentity::folderNameFor(identity.displayName);
    return identity;
}
