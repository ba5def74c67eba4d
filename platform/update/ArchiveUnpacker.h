#pragma once

#include <string>

namespace platform::update {

// Unpacks an update archive (tar, compressed or not, or zip) into a folder.
//
// The whole archive is checked before anything reaches the destination: every entry must be a
// regular file, a folder or a symbolic link; its path must be relative and must not step out through
// ".."; a link must point inside the unpacked tree (a relative target without ".."); hard links,
// device files, pipes and sockets are refused. The entries are unpacked
// into a private staging folder beside the destination and then moved into place file by file, so a
// refused or broken archive leaves the destination as it was.
class ArchiveUnpacker {
public:
    // True when every entry was installed; false with the reason in *error.
    static bool unpack(const std::string& archivePath, const std::string& destination, std::string* error);
};

}  // namespace platform::update
