#pragma once

#include <string>
#include <vector>

namespace platform {

// Starts the application of the desktop entry at `path` as GIO launches one: the Exec line with its
// field codes filled in (%U and %F from `uris`, %i, %c and %k from the entry), over D-Bus for a
// DBusActivatable entry, in a terminal for Terminal=true, in the folder that Path names. An entry
// that asks for startup notification gets a fresh DESKTOP_STARTUP_ID; the launcher's own startup
// id or activation token, which were meant for it, are never handed on. False, with the reason in
// *error, when the entry is no application or the start failed.
bool launchDesktopEntry(const std::string& path, const std::vector<std::string>& uris = {}, std::string* error = nullptr);

// The startup id the next launch would hand to an application ("vennic-<pid>-<n>"), for tests.
std::string nextStartupIdForTesting();

}  // namespace platform
