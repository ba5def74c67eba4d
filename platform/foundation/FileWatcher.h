#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// Watches one folder's own entries through inotify: an entry made, written, renamed or removed
// directly in it, or the folder itself moved or deleted. Changes deeper inside are not reported.
// Events arrive on the main loop, one callback per event, with no merging. Main thread only.
//
// Every watcher of the process is one watch on the process's one inotify instance, made on first
// use and kept to the end (the kernel allows a user few instances, and closing one waits for the
// kernel). Several watchers of one folder share its watch and each is told every event; a watcher
// is told only of what happens after it was made. Each watcher gives up its watch exactly once: by
// cancel() or by the destructor.
class FileWatcher {
public:
    enum class EventKind { Created, Written, Renamed, Deleted };

    struct Event {
        EventKind kind;
        // The entry's name inside the folder; empty when the event concerns the folder itself.
        std::string name;
    };

    using Callback = std::function<void(const Event&)>;

    // Nothing when the folder does not exist or cannot be watched, or inotify is not to be had; a
    // folder made later is not picked up.
    static std::unique_ptr<FileWatcher> watchFolder(const std::string& path, Callback callback);

    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    void cancel();
    bool isCancelled() const { return wd_ < 0; }
    const std::string& path() const { return path_; }
    // The watch descriptor on the shared instance: the same for watchers of one folder.
    int descriptor() const { return wd_; }

    // How many watchers hold a watch in this process; lets tests prove none leaks.
    static int openDescriptorCountForTesting();
    // How many watches the process holds in the kernel: one per folder however many watch it.
    static int kernelWatchCountForTesting();

private:
    FileWatcher(std::string path, int wd, std::uint64_t receiver);

    std::string path_;
    int wd_;
    std::uint64_t receiver_;
};

}  // namespace platform
