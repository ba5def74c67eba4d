#pragma once

#include <cstddef>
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

// The whole content of the regular file at `path`, at most `maxBytes` long. The file is opened
// without blocking (a pipe planted under the name cannot stall the caller) and without becoming
// a controlling terminal, and is read only when it is a regular file once open, so a name swapped
// between a check and the open cannot slip a device in. Nothing, with the reason in *status, for
// anything else.
std::optional<std::string> readRegularFile(const std::string& path, std::size_t maxBytes,
                                           FileReadStatus* status = nullptr);
// The same for `path` taken relative to the open folder `directory` (AT_FDCWD: the working
// folder), so a reader of many files in one folder does not have the kernel walk the folder's own
// path again for each of them.
std::optional<std::string> readRegularFileAt(int directory, const std::string& path, std::size_t maxBytes,
                                             FileReadStatus* status = nullptr);

}  // namespace platform
