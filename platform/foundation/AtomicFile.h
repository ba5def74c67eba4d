#pragma once

#include <string>
#include <string_view>

namespace platform {

// Replaces the file at `path` with `contents` so that a crash or a full disk leaves either the old file
// or the new one, never a mix: the bytes go to a temporary file in the same folder, are flushed to
// disk, and the temporary file is renamed over the target. Missing parent folders are made. On
// failure the old file is untouched, the temporary file is removed, and *error says why.
bool writeFileAtomically(const std::string& path, std::string_view contents, std::string* error = nullptr);

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
std::string configHomeDirectory();

}  // namespace platform
