#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/runloop/RunLoop.h"

namespace platform {

// Watches one folder's own entries through inotify: an entry made, written, renamed or removed
// directly in it, or the folder itself moved or deleted. Changes deeper inside are not reported.
// Events arrive on the main loop, one callback per event, with no merging.
//
// Each watcher owns one descriptor, given up exactly once: by cancel() or by the destructor, which
// return at once and leave the closing itself to a background thread.
class FileWatcher {
public:
    enum class EventKind { Created, Written, Renamed, Deleted };

    struct Event {
        EventKind kind;
        // The entry's name inside the folder; empty when the event concerns the folder itself.
        std::string name;
    };

    using Callback = std::function<void(const Event&)>;

    // Nothing when the folder does not exist or cannot be watched; a folder made later is not picked up.
    static std::unique_ptr<FileWatcher> watchFolder(const std::string& path, Callback callback);

    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    void cancel();
    bool isCancelled() const { return fd_ < 0; }
    const std::string& path() const { return path_; }
    int descriptor() const { return fd_; }

    // How many watcher descriptors are open in this process; lets tests prove none leaks.
    static int openDescriptorCountForTesting();

private:
    FileWatcher(std::string path, int fd, Callback callback);
    void readEvents();

    std::string path_;
    int fd_;
    std::shared_ptr<Callback> callback_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    FdSourceRef source_;
};

}  // namespace platform
