#pragma once

#include <string>

namespace platform {

// The user's own folders, by the XDG rules: a variable that is unset, empty or not an absolute path
// counts as unset, and the default is used instead. None of these makes a folder; the results carry
// no trailing separator (except the root itself).

// $HOME when it is an absolute path, else the password database's home, else "/".
std::string homeFolder();

// $XDG_DATA_HOME, else ~/.local/share: where the launcher keeps its arrangement.
std::string dataHomeFolder();

// $XDG_CONFIG_HOME, else ~/.config: settings and the autostart entry.
std::string configHomeFolder();

// $XDG_RUNTIME_DIR; empty when the session has none (the caller picks its own private place).
std::string runtimeFolder();

}  // namespace platform
