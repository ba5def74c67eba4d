#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// How much of each kind of file the launcher will read. Anything larger is not a file of that kind
// but a mistake or an attack, and reading it would stall the main thread or fill memory.
inline constexpr std::size_t kMaxInfoFileBytes = 4u << 20;      // Info.plist and strings tables
inline constexpr std::size_t kMaxIconFileBytes = 32u << 20;     // an .icns file
inline constexpr std::size_t kMaxLayoutFileBytes = 64u << 20;   // the arrangement
inline constexpr std::size_t kMaxSettingsFileBytes = 16u << 20; // the settings file, an autostart entry
inline constexpr std::size_t kMaxPictureFileBytes = 64u << 20;  // the desktop picture

enum class FileReadStatus {
    ok,
    missing,     // nothing at the path (also a dangling link)
    notRegular,  // a folder, pipe, socket or device
    tooLarge,    // more than the limit
    unreadable,  // permissions, an I/O error
};

// What tells one state of a file or folder from another: a change of its content, its entries, its
// permissions or the file at its path changes one of these. Two changes within one tick of the
// file system's clock may leave the times alike, so a stamp proves nothing about a change made
// in the tick it was taken in (see isSettledBefore).
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;

    bool operator==(const FileStamp&) const = default;
    // Whether both times are before `ns` (nanoseconds of the real-time clock).
    bool isSettledBefore(std::int64_t ns) const { return modifiedNs < ns && changedNs < ns; }
};

// The stamp of what `path` names (links followed); nothing when there is nothing to stat.
std::optional<FileStamp> fileStamp(const std::string& path);

// The whole content of the regular file at `path`, at most `maxBytes` long. The file is opened
// without blocking (a pipe planted under the name cannot stall the caller) and without becoming
// a controlling terminal, and is read only when it is a regular file once open, so a name swapped
// between a check and the open cannot slip a device in. Nothing, with the reason in *status, for
// anything else.
std::optional<std::string> readRegularFile(const std::string& path, std::size_t maxBytes,
                                           FileReadStatus* status = nullptr, FileStamp* stamp = nullptr);

}  // namespace platform
