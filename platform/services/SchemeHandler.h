#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// The program the desktop registered for URLs of `scheme`, as the argument vector that opens `url`
// with it: the desktop entry named for "x-scheme-handler/<scheme>" in a mimeapps.list (the user's
// first, then the system's), else the first entry (by name) whose MimeType lists it, looked up in the
// applications folders under $XDG_DATA_HOME and $XDG_DATA_DIRS. Its Exec line is split by the
// desktop-entry quoting rules and the URL goes in as one argument in place of %u (or %U, %f, %F);
// no shell ever sees it. The first element is a full path. Nothing when no usable entry exists.
std::optional<std::vector<std::string>> schemeHandlerCommand(const std::string& scheme, const std::string& url);

// The arguments of an Exec value with `url` in place of its file or URL field code; nothing when the
// value cannot be split (an open quote) or names no program.
std::optional<std::vector<std::string>> expandExecLine(const std::string& exec, const std::string& url);

}  // namespace platform
