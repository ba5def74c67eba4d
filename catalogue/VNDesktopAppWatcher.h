#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/FileWatcher.h"

// Watches the XDG applications folders the way the bundle folders are watched: every entry made,
// removed or renamed in an applications folder or any folder below it calls `onChange` at once. An
// applications folder that does not exist yet is waited for at its nearest existing parent, and a
// folder that appears (a data folder made, a subfolder added) is watched from then on, with one more
// call once it is, for what went into it before. Main thread only.
class VNDesktopAppWatcher : public std::enable_shared_from_this<VNDesktopAppWatcher> {
public:
    // At most this many folders are watched, each one kernel watch (of a per-user limit).
    static constexpr std::size_t kMaxWatchedFolders = 48;

    static std::shared_ptr<VNDesktopAppWatcher> start(std::vector<std::string> applicationFolders,
                                                      std::function<void()> onChange);
    ~VNDesktopAppWatcher();
    VNDesktopAppWatcher(const VNDesktopAppWatcher&) = delete;
    VNDesktopAppWatcher& operator=(const VNDesktopAppWatcher&) = delete;

    void cancel();
    // The folders watched now: applications folders and their subfolders, and the parents waited at.
    std::vector<std::string> watchedFolders() const;

private:
    VNDesktopAppWatcher(std::vector<std::string> applicationFolders, std::function<void()> onChange);
    // A folder to watch and, when it is a parent waited at, the child on the way that may appear.
    struct Target {
        std::string folder;
        std::string awaitedChild;
        bool operator==(const Target&) const = default;
    };
    struct Watch {
        Target target;
        std::unique_ptr<platform::FileWatcher> watcher;
    };

    // Watches what should be watched now, keeping the watchers still wanted; true when one was added.
    bool arm();
    std::vector<Target> targets() const;
    std::unique_ptr<platform::FileWatcher> watch(const Target& target);
    void scheduleRearm();

    std::vector<std::string> applicationFolders_;
    std::shared_ptr<std::function<void()>> onChange_;
    std::vector<Watch> watches_;
    bool rearmScheduled_ = false;
    bool cancelled_ = false;
};
