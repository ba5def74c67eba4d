#include "platform/foundation/FileWatcher.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "platform/foundation/InotifyWatchTable.h"
#include "platform/runloop/RunLoop.h"

namespace platform {

namespace {

constexpr uint32_t kWatchMask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr size_t kReadBufferSize = 16 * 1024;

std::optional<FileWatcher::EventKind> kindOf(uint32_t mask) {
    if (mask & IN_CREATE) {
        return FileWatcher::EventKind::Created;
    }
    if (mask & (IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF)) {
        return FileWatcher::EventKind::Renamed;
    }
    if (mask & (IN_DELETE | IN_DELETE_SELF)) {
        return FileWatcher::EventKind::Deleted;
    }
    if (mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB)) {
        return FileWatcher::EventKind::Written;
    }
    return std::nullopt;
}

// The process's one inotify instance, read by one source on the main loop that hands each event to
// the watchers of its watch descriptor. Removing a watch is cheap (some microseconds; the kernel
// retires it later), unlike closing an instance, which waits for the kernel: so the instance is
// never closed, and watches are removed on the main thread as their watchers go.
class SharedInstance {
public:
    using Receiver = InotifyWatchTable::Receiver;

    static SharedInstance& shared() {
        // Never destroyed: watchers held by other static objects may still go at exit.
        static auto* instance = new SharedInstance();
        return *instance;
    }

    // The watch descriptor of `path` for `receiver`; nothing when it cannot be watched.
    std::optional<int> watch(const std::string& path, Receiver receiver, std::shared_ptr<FileWatcher::Callback> callback) {
        if (!ready()) {
            return std::nullopt;
        }
        // What is queued already happened before this watcher: read now, it goes only to the
        // watchers there were, on a later turn.
        if (readQueued()) {
            RunLoop::main().post([this] { deliverRead(); });
        }
        // The kernel's answer tells a folder already watched (its watch is shared, the mask kept)
        // from a new watch that may have taken the number of one the kernel let go. (Kernels
        // before 4.18 ignore IN_MASK_CREATE: there only the first watcher of a folder is told.)
        bool existing = false;
        int wd = inotify_add_watch(fd_, path.c_str(), kWatchMask | IN_MASK_CREATE);
        if (wd < 0 && errno == EEXIST) {
            existing = true;
            wd = inotify_add_watch(fd_, path.c_str(), kWatchMask);
        }
        if (wd < 0) {
            return std::nullopt;
        }
        table_.add(wd, existing, receiver);
        callbacks_[receiver] = std::move(callback);
        return wd;
    }

    void unwatch(int wd, Receiver receiver) {
        callbacks_.erase(receiver);
        if (table_.remove(wd, receiver)) {
            // Fails harmlessly when the kernel has let the watch go already (its folder deleted).
            inotify_rm_watch(fd_, wd);
        }
    }

    int kernelWatchCount() const { return static_cast<int>(table_.kernelWatchCount()); }

private:
    struct ReadEvent {
        FileWatcher::Event event;
        std::vector<Receiver> receivers;
    };

    // Makes the instance on first use (again after a failure) and the source that reads it.
    bool ready() {
        if (fd_ < 0) {
            fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            if (fd_ < 0) {
                return false;
            }
        }
        if (!source_ || source_->isCancelled()) {
            if (source_) {
                // A test reset the loop and with it the source: the watchers made before are told
                // nothing more, as when each had a source of its own.
                callbacks_.clear();
                read_.clear();
            }
            source_ = RunLoop::main().addFdSource(fd_, POLLIN, [this](short) {
                readQueued();
                deliverRead();
            });
        }
        return true;
    }

    // Reads every event queued and settles whom each goes to; true when one is to be delivered.
    bool readQueued() {
        alignas(inotify_event) char buffer[kReadBufferSize];
        bool any = false;
        for (;;) {
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + offset);
                offset += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                any = take(*e) || any;
            }
        }
        return any;
    }

    bool take(const inotify_event& e) {
        if (e.mask & IN_Q_OVERFLOW) {
            // Events were lost; one report still tells every watcher to look again.
            table_.overflowed();
            std::vector<Receiver> everyone;
            for (const auto& [receiver, callback] : callbacks_) everyone.push_back(receiver);
            return queue({FileWatcher::EventKind::Written, {}}, std::move(everyone));
        }
        if (e.mask & IN_IGNORED) {
            table_.ignored(e.wd);
            return false;
        }
        // A change of the folder's own attributes (its mode, its times) neither adds, removes nor
        // renames an entry, so it is not an event of the folder's entries.
        if (e.len == 0 && (e.mask & IN_ATTRIB) && !(e.mask & ~(IN_ATTRIB | IN_ISDIR))) {
            return false;
        }
        const auto kind = kindOf(e.mask);
        if (!kind) {
            return false;
        }
        return queue({*kind, e.len > 0 ? std::string(e.name) : std::string()}, table_.receiversOf(e.wd));
    }

    bool queue(FileWatcher::Event event, std::vector<Receiver> receivers) {
        if (receivers.empty()) {
            return false;
        }
        read_.push_back({std::move(event), std::move(receivers)});
        return true;
    }

    void deliverRead() {
        // A callback may make, cancel or destroy watchers, itself included: each receiver is looked
        // up as its turn comes, and its callback held by a copy while it runs.
        while (!read_.empty()) {
            const ReadEvent next = std::move(read_.front());
            read_.pop_front();
            for (const Receiver receiver : next.receivers) {
                const auto found = callbacks_.find(receiver);
                if (found == callbacks_.end()) {
                    continue;
                }
                const auto callback = found->second;
                if (*callback) {
                    (*callback)(next.event);
                }
            }
        }
    }

    int fd_ = -1;
    FdSourceRef source_;
    InotifyWatchTable table_;
    // In the order the watchers were made.
    std::map<Receiver, std::shared_ptr<FileWatcher::Callback>> callbacks_;
    std::deque<ReadEvent> read_;
};

SharedInstance::Receiver gNextReceiver = 1;
int gOpenWatchers = 0;

}  // namespace

std::unique_ptr<FileWatcher> FileWatcher::watchFolder(const std::string& path, Callback callback) {
    const auto receiver = gNextReceiver++;
    const auto wd = SharedInstance::shared().watch(path, receiver, std::make_shared<Callback>(std::move(callback)));
    if (!wd) {
        return nullptr;
    }
    ++gOpenWatchers;
    return std::unique_ptr<FileWatcher>(new FileWatcher(path, *wd, receiver));
}

FileWatcher::FileWatcher(std::string path, int wd, std::uint64_t receiver)
    : path_(std::move(path)), wd_(wd), receiver_(receiver) {}

FileWatcher::~FileWatcher() {
    cancel();
}

void FileWatcher::cancel() {
    if (wd_ < 0) {
        return;
    }
    SharedInstance::shared().unwatch(wd_, receiver_);
    wd_ = -1;
    --gOpenWatchers;
}

int FileWatcher::openDescriptorCountForTesting() {
    return gOpenWatchers;
}

int FileWatcher::kernelWatchCountForTesting() {
    return SharedInstance::shared().kernelWatchCount();
}

}  // namespace platform
