#pragma once

#include <cstddef>
#include <string>

namespace vnbench {

// The floor of any scan of an application folder: list the folder and the folders below it that are
// not bundles, and open and read every file a bundle reader needs, with no parsing and no rules.
// Gives the bytes read.
size_t rawWalk(const std::string& folder);

// Opens and reads one whole file; gives its length (0 when it cannot be opened).
size_t readWholeFile(const std::string& path);

}  // namespace vnbench
