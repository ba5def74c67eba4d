#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

namespace platform {

// Which watchers each watch descriptor of the process's one inotify instance reports to. Plain
// bookkeeping, apart from the system calls, so that what the kernel may do with its numbers can be
// tested with numbers of one's own.
//
// The kernel gives one descriptor per watched folder (per inode): a second watch of a folder, under
// another path or through a link, gets the same number, so the watchers of a descriptor are counted
// and its kernel watch removed only with the last of them. A descriptor the kernel has let go (its
// folder deleted, or the watch removed) is reported once more, by IN_IGNORED, after every event it
// had queued. Its number may come back for another folder before that report is read, so each
// number holds a queue of watches, oldest first: the events read go to the oldest, and IN_IGNORED
// retires it.
class InotifyWatchTable {
public:
    using Receiver = std::uint64_t;

    // The kernel answered a watch of `receiver`'s folder with `wd`; `existing` when it said the
    // folder was already watched (the number is shared), else it made a new watch.
    void add(int wd, bool existing, Receiver receiver);
    // `receiver` no longer wants events. True when it was the last of a watch the kernel still
    // holds for it: the caller removes that watch, whose IN_IGNORED is then awaited.
    bool remove(int wd, Receiver receiver);
    // Who is told of an event read for `wd` now: the receivers of its oldest watch; none for a
    // number not watched, or a watch whose receivers are all gone.
    const std::vector<Receiver>& receiversOf(int wd) const;
    // IN_IGNORED was read for `wd`: its oldest watch is over, and a receiver still in it is left
    // with no watch (removing it later asks for nothing).
    void ignored(int wd);
    // The kernel's queue overflowed: the IN_IGNORED of a watch that was ending may be among the
    // events lost, so ending watches are forgotten rather than awaited forever.
    void overflowed();

    // How many watches the kernel holds for this table's receivers.
    std::size_t kernelWatchCount() const;

private:
    enum class State {
        // The kernel holds the watch; more receivers may join it.
        Held,
        // Let go by the kernel or removed here; only its IN_IGNORED is still to come.
        Ending,
    };
    struct Watch {
        State state = State::Held;
        std::vector<Receiver> receivers;
    };
    std::unordered_map<int, std::deque<Watch>> watches_;
};

}  // namespace platform
