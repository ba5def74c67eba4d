#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace platform::update {

// How much an update archive may unpack to. A real release is a few hundred files of some
// megabytes that compress to about a third; these leave room for many times that and stop an
// archive made to fill the disk or the file table.
struct UnpackLimits {
    // All files of the archive together.
    uint64_t maximumBytes = 1024ull * 1024 * 1024;
    uint64_t maximumEntries = 50000;
    // Unpacked bytes per byte of the archive, once the archive unpacks to more than `ratioAllowance`.
    uint64_t maximumRatio = 50;
    uint64_t ratioAllowance = 64ull * 1024 * 1024;
};

// Unpacks an update archive (tar, compressed or not, or zip) into a folder of its own.
//
// The whole archive is checked before anything is written: every entry must be a regular file, a
// folder or a symbolic link; its path must be relative, must not step out through ".." and must not
// hold control characters; a link must point inside the unpacked tree (a relative target without
// ".."); hard links, device files, pipes and sockets are refused. The entries' count and their
// declared sizes are held to `limits`, and so are the bytes actually written, for formats whose
// headers may not tell the size.
class ArchiveUnpacker {
public:
    // True when every entry was unpacked into `folder` (made when missing); false with the reason in
    // *error, and then `folder` may hold part of the archive. `cancelled`, when set, stops the work
    // between two blocks.
    static bool unpack(const std::string& archivePath, const std::string& folder, const UnpackLimits& limits,
                       std::string* error, const std::atomic<bool>* cancelled = nullptr);
};

}  // namespace platform::update
