#pragma once

#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/runloop/Timer.h"
#include "platform/runloop/WorkItem.h"

namespace platform {

// Tracking mode is entered while a drag or menu is being tracked; only common-mode timers fire then.
// Posted blocks, delayed work items and file-descriptor sources run in every mode.
enum class RunLoopMode { Default, Tracking };

// A file descriptor watched by poll() on the main loop. The loop holds the source until it is
// cancelled; the owner cancels it before closing the descriptor.
class FdSource {
public:
    using Callback = std::function<void(short revents)>;

    FdSource(int fd, short events, Callback callback) : fd_(fd), events_(events), callback_(std::move(callback)) {}

    int fd() const { return fd_; }
    // The poll() events waited for from the next wait on.
    void setEvents(short events) { events_ = events; }
    void cancel();
    bool isCancelled() const { return cancelled_; }

private:
    friend class RunLoop;
    int fd_;
    short events_;
    Callback callback_;
    bool cancelled_ = false;
};

using FdSourceRef = std::shared_ptr<FdSource>;

// The main run loop: everything the launcher does runs on its thread (the thread that started the
// process). Only post() and isMainThread() may be called from other threads.
//
// Tests use the manual clock and drive the loop with runUntilIdle() and advance(); the live process
// calls run(), which sleeps in poll() until the next timer, posted block or readable descriptor.
class RunLoop {
public:
    static RunLoop& main();
    static bool isMainThread();

    // Runs `block` on a later turn, in the order posted. Safe from any thread; wakes a sleeping loop.
    void post(std::function<void()> block);
    // Runs `block` at once when called on the main thread, else posts it: the hop for the few calls
    // that may arrive from elsewhere.
    void performOnMain(std::function<void()> block);

    // Runs `block` once `delay` seconds have passed, unless the returned item is cancelled first.
    WorkItemRef postAfter(double delay, std::function<void()> block);
    void postAfter(double delay, const WorkItemRef& item);

    FdSourceRef addFdSource(int fd, short events, FdSource::Callback callback);

    void setMode(RunLoopMode mode) { mode_ = mode; }
    RunLoopMode mode() const { return mode_; }

    // Runs every posted block, every timer and work item already due, and every ready descriptor,
    // repeatedly, until nothing is left to do at the current time. Returns how many things ran.
    size_t runUntilIdle();
    // Moves the manual clock forward by `seconds`, stopping at each due time on the way so that
    // timers and work items fire in time order, each at its own time. Switches the process to the
    // manual clock (continuing from the current time) if it is not yet in use.
    void advance(double seconds);
    // Runs the loop, waiting in poll() for at most `realTimeout` seconds of real time, until `done`
    // answers true. For tests that wait on real I/O (inotify); returns whether `done` came true.
    bool runUntil(const std::function<bool()>& done, double realTimeout);

    // The live loop; returns after stop().
    void run();
    // Called by run() after a turn that did something, before the loop sleeps again: a display
    // draws what that turn changed. Null removes it.
    void setBeforeWaitingObserver(std::function<void()> observer) { beforeWaiting_ = std::move(observer); }
    // How many blocks, timers, work items and source callbacks have run so far, so an observer
    // can tell which of its own callbacks made up a turn.
    unsigned long long ranCount() const { return ranCount_; }
    void stop();

    // The earliest fire date among timers eligible in the current mode and pending work items;
    // infinity when there is none.
    double nextFireDate() const;
    bool hasPendingPosts() const;
    size_t scheduledTimerCount() const { return timers_.size(); }

    // Drops every posted block, timer, work item and source; the mode returns to default.
    void resetForTesting();

    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

private:
    friend class Timer;
    RunLoop();
    ~RunLoop();

    // Delayed work items in the order they come due: by time, then by the order they were scheduled.
    using DelayedKey = std::pair<double, unsigned long long>;

    void schedule(const TimerRef& timer);
    void unschedule(const Timer* timer);
    bool timerEligible(const Timer& timer) const;

    size_t drainPosts();
    bool fireOneDue(double now);
    // The earliest delayed item that is not cancelled, or the end; the cancelled ones before it
    // come out.
    std::map<DelayedKey, WorkItemRef>::iterator firstDelayed();
    // The time of the earliest delayed item that is not cancelled; infinity when there is none.
    double nextDelayedTime() const;
    // Polls the sources (and the wake descriptor) for at most `timeoutMs`; how many sources ran.
    size_t pollSources(int timeoutMs);
    void drainWake();
    size_t runPass(int pollTimeoutMs);

    mutable std::mutex postMutex_;
    std::deque<std::function<void()>> posted_;
    int wakeFd_ = -1;

    std::vector<TimerRef> timers_;
    std::map<DelayedKey, WorkItemRef> delayed_;
    size_t delayedPruneSize_ = 0;
    std::vector<FdSourceRef> sources_;
    unsigned long long nextSequence_ = 1;
    RunLoopMode mode_ = RunLoopMode::Default;
    bool stopRequested_ = false;
    std::function<void()> beforeWaiting_;
    unsigned long long ranCount_ = 0;
};

}  // namespace platform
