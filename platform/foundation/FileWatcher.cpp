#include "platform/foundation/FileWatcher.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace platform {

namespace {

constexpr uint32_t kWatchMask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr size_t kReadBufferSize = 16 * 1024;

std::atomic<int> gOpenDescriptors{0};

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

// Closing an inotify descriptor waits until the kernel has retired its watches, often for several
// milliseconds. Watchers are replaced on every show, so their descriptors are closed on a thread
// of their own rather than on the main loop; the number stays taken until then, so it is never
// reused while the old descriptor is still open.
class BackgroundCloser {
public:
    static BackgroundCloser& shared() {
        // Never destroyed: the thread may still be closing while the process exits.
        static auto* closer = new BackgroundCloser();
        return *closer;
    }

    void close(int fd) {
        {
            std::lock_guard lock(mutex_);
            pending_.push_back(fd);
        }
        wake_.notify_one();
    }

private:
    BackgroundCloser() {
        std::thread([this] { run(); }).detach();
    }

    [[noreturn]] void run() {
        for (;;) {
            std::vector<int> batch;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return !pending_.empty(); });
                batch.swap(pending_);
            }
            for (int fd : batch) ::close(fd);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<int> pending_;
};

}  // namespace

std::unique_ptr<FileWatcher> FileWatcher::watchFolder(const std::string& path, Callback callback) {
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    if (inotify_add_watch(fd, path.c_str(), kWatchMask) < 0) {
        BackgroundCloser::shared().close(fd);
        return nullptr;
    }
    ++gOpenDescriptors;
    return std::unique_ptr<FileWatcher>(new FileWatcher(path, fd, std::move(callback)));
}

FileWatcher::FileWatcher(std::string path, int fd, Callback callback)
    : path_(std::move(path)), fd_(fd), callback_(std::make_shared<Callback>(std::move(callback))) {
    source_ = RunLoop::main().addFdSource(fd_, POLLIN, [this](short) { readEvents(); });
}

FileWatcher::~FileWatcher() {
    cancel();
}

void FileWatcher::cancel() {
    if (fd_ < 0) {
        return;
    }
    // The source goes first so the loop never polls a closed (or reused) descriptor.
    if (source_) {
        source_->cancel();
        source_.reset();
    }
    *alive_ = false;
    BackgroundCloser::shared().close(fd_);
    fd_ = -1;
    --gOpenDescriptors;
}

int FileWatcher::openDescriptorCountForTesting() {
    return gOpenDescriptors.load();
}

void FileWatcher::readEvents() {
    alignas(inotify_event) char buffer[kReadBufferSize];
    std::vector<Event> events;
    while (fd_ >= 0) {
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + offset);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            if (e->mask & IN_Q_OVERFLOW) {
                // Events were lost; one report still tells the receiver to look again.
                events.push_back({EventKind::Written, {}});
                continue;
            }
            // A change of the folder's own attributes (its mode, its times) neither adds, removes
            // nor renames an entry, so it is not an event of the folder's entries.
            if (e->len == 0 && (e->mask & IN_ATTRIB) && !(e->mask & ~(IN_ATTRIB | IN_ISDIR))) {
                continue;
            }
            if (auto kind = kindOf(e->mask)) {
                events.push_back({*kind, e->len > 0 ? std::string(e->name) : std::string()});
            }
        }
    }
    // Held by local copies: a callback may cancel or destroy this watcher, after which nothing more
    // is delivered.
    auto callback = callback_;
    auto alive = alive_;
    for (const Event& event : events) {
        if (!*alive) {
            break;
        }
        if (*callback) {
            (*callback)(event);
        }
    }
}

}  // namespace platform
