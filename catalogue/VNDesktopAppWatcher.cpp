/*
 * Keeps a set of folder watches in step with the applications folders given to start(). targets()
 * lists each existing folder and the subfolders below it, or the nearest existing parent of a
 * missing one, and arm() compares that list with the current watches, keeping matches, creating
 * the rest and cancelling what is no longer wanted. A watcher's callback either calls the shared
 * onChange_ function or, for an event that may change which folders need watching, asks
 * scheduleRearm() to run arm() later on the main run loop. Callbacks and posted re-arms hold only
 * a weak pointer, so they do nothing once the object is gone, and after cancel() no re-arm runs.
 */
#include "catalogue/VNDesktopAppWatcher.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/foundation/BundleLayout.h"
#include "platform/runloop/RunLoop.h"

namespace {

// Subfolders of an applications folder are one or two deep; the same limit as the scan's.
constexpr int kMaxFolderDepth = 8;

// stat follows symbolic links, so a link to a folder counts as a folder; any stat failure, such as
// a missing path, gives false.
bool isFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// "/a/b" gives "/a", while "/a" and a path with no slash at all both give "/", which ends the
// upward walk in targets().
std::string parentOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

std::string lastComponent(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::shared_ptr<VNDesktopAppWatcher> VNDesktopAppWatcher::start(std::vector<std::string> applicationFolders,
                                                                 std::function<void()> onChange) {
    // The constructor is private, so make_shared cannot reach it; the shared_ptr must own the
    // object before arm(), because watch() takes weak_from_this() and would otherwise get an empty
    // pointer.
    std::shared_ptr<VNDesktopAppWatcher> watcher(new VNDesktopAppWatcher(std::move(applicationFolders), std::move(onChange)));
    watcher->arm();
    return watcher;
}

VNDesktopAppWatcher::VNDesktopAppWatcher(std::vector<std::string> applicationFolders, std::function<void()> onChange)
    : applicationFolders_(std::move(applicationFolders)),
      onChange_(std::make_shared<std::function<void()>>(std::move(onChange))) {}

VNDesktopAppWatcher::~VNDesktopAppWatcher() { cancel(); }

void VNDesktopAppWatcher::cancel() {
    cancelled_ = true;
    // cancelled_ is set before the watchers go, so a re-arm already posted to the run loop returns
    // without watching again.
    for (auto& watch : watches_) watch.watcher->cancel();
    watches_.clear();
}

std::vector<std::string> VNDesktopAppWatcher::watchedFolders() const {
    std::vector<std::string> folders;
    for (const auto& watch : watches_) folders.push_back(watch.target.folder);
    return folders;
}

namespace {

// Walks depth first in pre-order, each folder before its children, and skips names that begin with
// a dot. The children are sorted so the order is stable between runs, and therefore so is which
// folders fall under kMaxWatchedFolders. A link or an entry of unknown type is counted only when
// stat shows a folder.
void addTree(const std::string& folder, int depth, std::vector<std::string>& folders) {
    folders.push_back(folder);
    if (depth >= kMaxFolderDepth) return;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> children;
    while (const dirent* item = ::readdir(dir)) {
        if (item->d_name[0] == '.') continue;
        const std::string child = platform::appendPathComponent(folder, item->d_name);
        if (item->d_type == DT_DIR || ((item->d_type == DT_LNK || item->d_type == DT_UNKNOWN) && isFolder(child)))
            children.push_back(child);
    }
    ::closedir(dir);
    std::sort(children.begin(), children.end());
    for (const auto& child : children) addTree(child, depth + 1, folders);
}

}  // namespace

std::vector<VNDesktopAppWatcher::Target> VNDesktopAppWatcher::targets() const {
    std::vector<Target> result;
    auto add = [&](Target target) {
        // Drops duplicates, and once kMaxWatchedFolders targets are listed it drops everything
        // after them, including the waits for later applications folders.
        if (result.size() < kMaxWatchedFolders && std::find(result.begin(), result.end(), target) == result.end())
            result.push_back(std::move(target));
    };
    for (const auto& folder : applicationFolders_) {
        if (isFolder(folder)) {
            std::vector<std::string> tree;
            addTree(folder, 0, tree);
            // An empty awaitedChild marks a folder whose own entries are reported.
            for (auto& path : tree) add({std::move(path), {}});
            continue;
        }
        // Wait at the nearest parent that exists for the next folder on the way to appear.
        std::string awaited = folder;
        std::string parent = parentOf(folder);
        // For example, "/h/.local/share/applications" with only "/h/.local" existing ends with
        // awaited "/h/.local/share" and parent "/h/.local", so the parent is watched for "share"
        // to appear.
        while (parent != "/" && !isFolder(parent)) {
            awaited = parent;
            parent = parentOf(parent);
        }
        add({parent, lastComponent(awaited)});
    }
    return result;
}

bool VNDesktopAppWatcher::arm() {
    std::vector<Watch> kept;
    bool added = false;
    for (auto& target : targets()) {
        // Only an entry with a live watcher is reused. An entry whose watcher was already moved
        // into kept has a null watcher, so a duplicate target cannot take it twice.
        auto existing = std::find_if(watches_.begin(), watches_.end(),
                                     [&](const Watch& watch) { return watch.target == target && watch.watcher; });
        if (existing != watches_.end()) {
            kept.push_back(std::move(*existing));
            continue;
        }
        // A target whose watch could not be made is left out, and it is tried again at the next
        // arm().
        if (auto watcher = watch(target)) {
            kept.push_back({std::move(target), std::move(watcher)});
            added = true;
        }
    }
    // The reused entries were moved out and left null, so only the watchers no longer wanted are
    // cancelled, and only after the new ones exist.
    for (auto& watch : watches_) {
        if (watch.watcher) watch.watcher->cancel();
    }
    watches_ = std::move(kept);
    // The caller uses a true result to call onChange once more, for entries made before the new
    // folder was watched.
    return added;
}

std::unique_ptr<platform::FileWatcher> VNDesktopAppWatcher::watch(const Target& target) {
    const bool waiting = !target.awaitedChild.empty();
    std::weak_ptr<VNDesktopAppWatcher> weakSelf = weak_from_this();
    // onChange_ is held through a shared_ptr, so the callback keeps the function alive without
    // keeping the watcher alive.
    auto onChange = onChange_;
    return platform::FileWatcher::watchFolder(
        target.folder, [weakSelf, onChange, waiting, awaited = target.awaitedChild](const platform::FileWatcher::Event& event) {
            using Kind = platform::FileWatcher::EventKind;
            // A parent waited at never calls onChange. Only the creation or renaming of the
            // awaited name makes targets() worth recomputing.
            if (waiting) {
                // Only the folder on the way to an applications folder matters here.
                if (event.name == awaited && (event.kind == Kind::Created || event.kind == Kind::Renamed)) {
                    if (auto self = weakSelf.lock()) self->scheduleRearm();
                }
                return;
            }
            // As for the bundle folders: a file's content written is no change of the folder.
            if (event.kind == Kind::Written && !event.name.empty()) return;
            if (*onChange) (*onChange)();
            // A folder made or moved in, or this one gone, may change what has to be watched.
            if (event.kind != Kind::Written) {
                if (auto self = weakSelf.lock()) self->scheduleRearm();
            }
        });
}

void VNDesktopAppWatcher::scheduleRearm() {
    // Coalesces: while one re-arm is posted, further requests are dropped, so a burst of events
    // costs one arm().
    if (rearmScheduled_ || cancelled_) return;
    rearmScheduled_ = true;
    // Never inside a watcher's own callback: re-arming may end that watcher.
    std::weak_ptr<VNDesktopAppWatcher> weakSelf = weak_from_this();
    platform::RunLoop::main().post([weakSelf] {
        auto self = weakSelf.lock();
        if (!self || self->cancelled_) return;
        // The flag is cleared before arm(), so an event arriving during or after this re-arm can
        // schedule another one.
        self->rearmScheduled_ = false;
        // Entries may have gone into a folder before it was watched.
        if (self->arm() && *self->onChange_) (*self->onChange_)();
    });
}
