#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Replaces the file at `path` with `contents` so that a crash or a full disk leaves either the old file
// or the new one, never a mix. When `path` is a symbolic link (a settings file kept in a dotfiles
// folder), the file it points to is replaced and the link stays. The bytes go to an unnamed file in the
// target's folder, reach the disk, and are then linked in and renamed over the target, so an
// interrupted write leaves no temporary file behind. A new file gets the mode the user's umask allows;
// a replaced one keeps its mode. Missing parent folders are made. On failure the old file is untouched
// and *error says why; a target that is not a regular file (a folder, a device) is never replaced.
bool writeFileAtomically(const std::string& path, std::string_view contents, std::string* error = nullptr);

// The same write, made on a writer thread of the process so that the caller never waits for the disk.
// Writes reach the disk one at a time, in the order they were handed over. A write still waiting when
// a newer one to the same path comes is dropped and the newer one joins the end of the line, so the
// files only ever show a state the caller handed over, each file its newest. `onFailure`, when set,
// runs on the writer thread with the reason a write failed. Writes still waiting when the process
// exits are made before it ends.
void writeFileAtomicallyInBackground(std::string path, std::string contents,
                                     std::function<void(const std::string& error)> onFailure = {});
// The same with the bytes made on the writer thread, when their turn comes, by `makeContents` (which
// must only read what no one changes any more); a write dropped for a newer one never makes them.
void writeFileAtomicallyInBackground(std::string path, std::function<std::string()> makeContents,
                                     std::function<void(const std::string& error)> onFailure = {});

// Returns once every write handed over before the call is on disk or has failed. Anything that reads
// back, replaces or removes a file written in the background calls it first.
void waitForBackgroundWrites();

// Removes the temporary files that writes to `path` may have left when the process was killed in the
// moment between linking the new file in and renaming it (or on a file system without unnamed files),
// beside `path` and beside the file it links to. Only for a file no other process writes.
void removeStaleTemporaryFiles(const std::string& path);

// Keeps a file that cannot be used beside it before it is replaced, so the user's data is never lost
// without a trace: as "<path>.broken", or "<path>.broken.1", ".2" ... when earlier copies exist (an
// earlier copy is never overwritten). With `contents` (the bytes that were read) a copy is written and
// the file stays in place to be replaced through any link; a copy with the same bytes is not made
// twice. Without, the entry itself (a pipe, a device link, a file too large or unreadable) is moved
// aside. The name kept; nothing when nothing could be kept.
std::optional<std::string> keepBrokenFile(const std::string& path,
                                          const std::optional<std::string>& contents = std::nullopt);

}  // namespace platform
