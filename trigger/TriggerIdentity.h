#pragma once

#include <string_view>

#include "platform/foundation/ProgramIdentity.h"
#include "trigger/LauncherStarter.h"

// The trigger's own socket, beside the launcher's: a second launch hands its reopen over to the
// running copy there.
inline constexpr std::string_view kTriggerSocketName = "trigger.sock";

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
