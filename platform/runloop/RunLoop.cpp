/*
 * The main-thread event loop. Blocks posted from any thread go into a mutex-guarded queue, delayed
 * work items sit in a map ordered by due time and sequence, timers sit in a vector, and descriptor
 * sources are polled together with an eventfd that other threads write to wake a sleeping poll.
 * Each pass drains posts, fires due events one at a time with posts drained after each, then polls
 * descriptors, and waits there only when nothing ran. runUntilIdle, advance and runUntil drive
 * passes for tests, and run drives them live until stop. One shared sequence counter orders timers
 * and delayed items that come due at the same time.
 */
#include "platform/runloop/RunLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "platform/runloop/Clock.h"

namespace platform {

namespace {

// Captured during static initialisation, which runs on the thread that starts the process.
const std::thread::id gMainThreadId = std::this_thread::get_id();

// A runaway block that keeps posting itself must not hang a test forever.
constexpr size_t kMaxPassesPerIdle = 1'000'000;
// runUntil() wakes at least this often to re-check its condition.
constexpr double kRunUntilSlice = 0.01;
// Cancelled delayed items are swept out once the queue has doubled since the last sweep, and not
// before it holds this many.
constexpr size_t kDelayedPruneMinimum = 64;

// Turns seconds into a poll() timeout: a non-finite value gives -1 (no limit), zero or less gives
// 0, and anything else rounds up so the wait never ends early, e.g. 0.0012 s gives ceil(1.2) = 2
// ms.
int millisecondsUntil(double seconds) {
    if (!std::isfinite(seconds)) {
        return -1;
    }
    if (seconds <= 0) {
        return 0;
    }
    const double ms = std::ceil(seconds * 1000.0);
    // Capped at one minute, which also keeps the cast within int range; e.g. 120 s gives 60000.
    return ms > 60'000 ? 60'000 : static_cast<int>(ms);
}

}  // namespace

void FdSource::cancel() {
    cancelled_ = true;
    callback_ = nullptr;
}

RunLoop& RunLoop::main() {
    // Never destroyed: timers and sources held by other static objects may still reach it at exit.
    static RunLoop* loop = new RunLoop();
    return *loop;
}

bool RunLoop::isMainThread() {
    return std::this_thread::get_id() == gMainThreadId;
}

RunLoop::RunLoop() {
    // Non-blocking; if eventfd fails, wakeFd_ is negative, and post() and pollSources() then do
    // without the wake descriptor.
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

RunLoop::~RunLoop() {
    if (wakeFd_ >= 0) {
        close(wakeFd_);
    }
}

void RunLoop::post(std::function<void()> block) {
    if (!block) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(postMutex_);
        posted_.push_back(std::move(block));
    }
    // The main thread needs no wake-up: runPass checks hasPendingPosts() before polling and then
    // polls with timeout 0. A failed write is ignored, because a counter that is already nonzero
    // keeps the descriptor readable.
    if (wakeFd_ >= 0 && !isMainThread()) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
    }
}

void RunLoop::performOnMain(std::function<void()> block) {
    if (!block) {
        return;
    }
    // Runs nested inside the caller, so its effects are visible as soon as performOnMain returns.
    if (isMainThread()) {
        block();
    } else {
        post(std::move(block));
    }
}

WorkItemRef RunLoop::postAfter(double delay, std::function<void()> block) {
    auto item = std::make_shared<WorkItem>(std::move(block));
    postAfter(delay, item);
    return item;
}

void RunLoop::postAfter(double delay, const WorkItemRef& item) {
    if (!item) {
        return;
    }
    // A non-finite or negative delay makes the item due at once, on the next pass.
    if (!std::isfinite(delay) || delay < 0) {
        delay = 0;
    }
    // The fresh sequence number keeps two items with the same due time distinct in the map and
    // runs them in the order they were posted.
    delayed_.emplace(DelayedKey{Clock::now() + delay, nextSequence_++}, item);
    // Cancelled items otherwise stay until they reach the front. E.g. after a sweep leaves 40, the
    // next sweep comes once the size exceeds max(64, 80) = 80, which keeps the cost of sweeping
    // amortised.
    if (delayed_.size() > std::max(kDelayedPruneMinimum, 2 * delayedPruneSize_)) {
        std::erase_if(delayed_, [](const auto& entry) { return entry.second->isCancelled(); });
        delayedPruneSize_ = delayed_.size();
    }
}

FdSourceRef RunLoop::addFdSource(int fd, short events, FdSource::Callback callback) {
    auto source = std::make_shared<FdSource>(fd, events, std::move(callback));
    // A negative descriptor still yields a source for the caller to hold, but an already cancelled
    // one that is never polled.
    if (fd < 0) {
        source->cancel();
        return source;
    }
    sources_.push_back(source);
    return source;
}

void RunLoop::schedule(const TimerRef& timer) {
    // The fire date counts from now. The loop's reference in timers_ keeps the timer alive while
    // it is scheduled.
    timer->fireDate_ = Clock::now() + timer->interval_;
    timer->sequence_ = nextSequence_++;
    timers_.push_back(timer);
}

void RunLoop::unschedule(const Timer* timer) {
    // Matched by raw pointer, because Timer::invalidate passes `this`.
    std::erase_if(timers_, [timer](const TimerRef& t) { return t.get() == timer; });
}

bool RunLoop::timerEligible(const Timer& timer) const {
    // Tracking mode holds default-mode timers back without unscheduling them; they fire again once
    // the mode returns to default.
    return timer.valid_ && (timer.mode_ == TimerMode::Common || mode_ == RunLoopMode::Default);
}

double RunLoop::nextFireDate() const {
    double next = std::numeric_limits<double>::infinity();
    for (const auto& t : timers_) {
        if (timerEligible(*t)) {
            next = std::min(next, t->fireDate_);
        }
    }
    return std::min(next, nextDelayedTime());
}

double RunLoop::nextDelayedTime() const {
    // The map is in due order, so the first item that is not cancelled is the earliest. Cancelled
    // ones are only skipped here, because this method is const.
    for (const auto& [key, item] : delayed_) {
        if (!item->isCancelled()) return key.first;
    }
    return std::numeric_limits<double>::infinity();
}

std::map<RunLoop::DelayedKey, WorkItemRef>::iterator RunLoop::firstDelayed() {
    while (!delayed_.empty() && delayed_.begin()->second->isCancelled()) {
        delayed_.erase(delayed_.begin());
    }
    return delayed_.begin();
}

bool RunLoop::hasPendingPosts() const {
    std::lock_guard<std::mutex> lock(postMutex_);
    return !posted_.empty();
}

size_t RunLoop::drainPosts() {
    // Only what was posted before this pass runs now; blocks posted meanwhile wait for the next turn.
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> lock(postMutex_);
        // The queue is swapped out under the lock and the blocks run outside it, so a block can
        // call post() without deadlocking on the non-recursive mutex.
        batch.swap(posted_);
    }
    for (auto& block : batch) {
        block();
    }
    return batch.size();
}

// Fires at most one event per call, so runPass can drain posts between events and rescan timers
// that a callback added or invalidated.
bool RunLoop::fireOneDue(double now) {
    // The earliest due event wins; equal times go in the order they were scheduled.
    TimerRef timer;
    for (const auto& t : timers_) {
        if (timerEligible(*t) && t->fireDate_ <= now &&
            (!timer || t->fireDate_ < timer->fireDate_ ||
             (t->fireDate_ == timer->fireDate_ && t->sequence_ < timer->sequence_))) {
            timer = t;
        }
    }
    auto delayed = firstDelayed();
    // A delayed item that is not yet due takes no part.
    if (delayed != delayed_.end() && delayed->first.first > now) delayed = delayed_.end();
    const bool delayedFirst =
        delayed != delayed_.end() &&
        (!timer || delayed->first < DelayedKey{timer->fireDate_, timer->sequence_});
    if (delayedFirst) {
        // The reference is copied and the entry erased before perform(), so the item stays alive
        // and the block can schedule more delayed work freely.
        WorkItemRef item = delayed->second;
        delayed_.erase(delayed);
        item->perform();
        return true;
    }
    if (timer) {
        // A fresh sequence number puts this timer behind anything scheduled earlier when both
        // share its next fire date.
        timer->sequence_ = nextSequence_++;
        timer->fireScheduled(now);
        return true;
    }
    return false;
}

void RunLoop::drainWake() {
    if (wakeFd_ < 0) {
        return;
    }
    uint64_t value = 0;
    // Reading resets the eventfd counter to zero, so poll stops reporting the descriptor; EAGAIN
    // is ignored.
    [[maybe_unused]] ssize_t n = read(wakeFd_, &value, sizeof value);
}

size_t RunLoop::pollSources(int timeoutMs) {
    std::erase_if(sources_, [](const FdSourceRef& s) { return s->isCancelled(); });
    std::vector<pollfd> fds;
    // A copy, so callbacks that add or cancel sources don't shift the indices paired with fds, and
    // its references keep each source alive through its callback.
    std::vector<FdSourceRef> polled = sources_;
    fds.reserve(polled.size() + 1);
    for (const auto& s : polled) {
        fds.push_back({s->fd_, s->events_, 0});
    }
    if (wakeFd_ >= 0) {
        fds.push_back({wakeFd_, POLLIN, 0});
    }
    // With no descriptor at all, sleeping keeps the requested wait.
    if (fds.empty()) {
        if (timeoutMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        }
        return 0;
    }
    const int ready = poll(fds.data(), fds.size(), timeoutMs);
    // A timeout or an error such as EINTR runs nothing.
    if (ready <= 0) {
        return 0;
    }
    size_t ran = 0;
    for (size_t i = 0; i < polled.size(); ++i) {
        const short revents = fds[i].revents;
        // Skips a source that a callback earlier in this same round cancelled.
        if (revents == 0 || polled[i]->isCancelled()) {
            continue;
        }
        if (revents & POLLNVAL) {
            // The descriptor was closed behind the source's back; polling it again would spin.
            polled[i]->cancel();
            continue;
        }
        // Copied, because cancel() inside the callback clears callback_ and would otherwise
        // destroy the running function.
        FdSource::Callback cb = polled[i]->callback_;
        if (cb) {
            cb(revents);
            ++ran;
        }
    }
    // The wake descriptor was pushed last, so it is fds.back().
    if (wakeFd_ >= 0 && fds.back().revents != 0) {
        drainWake();
    }
    return ran;
}

size_t RunLoop::runPass(int pollTimeoutMs) {
    size_t ran = drainPosts();
    while (fireOneDue(Clock::now())) {
        ++ran;
        ran += drainPosts();
    }
    // Blocks in poll only when this pass ran nothing and no block waits; otherwise polls with 0 so
    // that new work runs promptly.
    ran += pollSources(ran > 0 || hasPendingPosts() ? 0 : pollTimeoutMs);
    ranCount_ += ran;
    return ran;
}

size_t RunLoop::runUntilIdle() {
    size_t total = 0;
    // Ends at the first pass that runs nothing with no posts left; the pass cap stops a block that
    // keeps reposting itself.
    for (size_t pass = 0; pass < kMaxPassesPerIdle; ++pass) {
        const size_t ran = runPass(0);
        total += ran;
        if (ran == 0 && !hasPendingPosts()) {
            break;
        }
    }
    return total;
}

// E.g. clock at 10, items due at 10.5 and 11.2, advance(1): runs at 10, sets 10.5 and runs, skips
// 11.2 as past 11, then sets 11 and runs. A repeating timer is picked up again at each new fire
// date.
void RunLoop::advance(double seconds) {
    if (!Clock::isManual()) {
        Clock::useManual(Clock::now());
    }
    if (!std::isfinite(seconds) || seconds < 0) {
        seconds = 0;
    }
    const double target = Clock::now() + seconds;
    runUntilIdle();
    for (;;) {
        const double next = nextFireDate();
        // Written as a negation, so infinity (nothing due) and NaN both stop the loop.
        if (!(next <= target)) {
            break;
        }
        Clock::setManualTime(next);
        runUntilIdle();
    }
    Clock::setManualTime(target);
    runUntilIdle();
}

bool RunLoop::runUntil(const std::function<bool()>& done, double realTimeout) {
    using namespace std::chrono;
    // The deadline is in real steady time, independent of the manual clock.
    const auto deadline = steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(realTimeout));
    runUntilIdle();
    while (!done()) {
        const double left = duration<double>(deadline - steady_clock::now()).count();
        if (left <= 0) {
            return false;
        }
        // Waits at most 10 ms or the time left, so `done` is re-checked even when no event
        // arrives.
        runPass(millisecondsUntil(std::min(left, kRunUntilSlice)));
        runUntilIdle();
    }
    return true;
}

void RunLoop::run() {
    stopRequested_ = false;
    while (!stopRequested_) {
        // Sleep until the earliest timer may fire; its tolerance lets nearby timers share one wake-up.
        double wake = std::numeric_limits<double>::infinity();
        // E.g. a timer due at 5.0 with tolerance 0.2 lets the loop sleep until 5.2, and it fires
        // then.
        for (const auto& t : timers_) {
            if (timerEligible(*t)) {
                wake = std::min(wake, t->fireDate_ + t->tolerance_);
            }
        }
        wake = std::min(wake, nextDelayedTime());
        // With nothing scheduled, the wake time is infinite, so the wait is -1 and poll blocks
        // until a descriptor or the wake eventfd is ready.
        const size_t ran = runPass(millisecondsUntil(wake - Clock::now()));
        if (ran > 0 && beforeWaiting_ && !stopRequested_) {
            // Copied, so an observer that replaces itself doesn't destroy the running function.
            auto observer = beforeWaiting_;
            observer();
        }
    }
}

void RunLoop::stop() {
    stopRequested_ = true;
    if (!isMainThread()) {
        // The empty post writes the eventfd, waking a loop that is blocked in poll so that it sees
        // the flag.
        post([] {});
    }
}

void RunLoop::resetForTesting() {
    {
        std::lock_guard<std::mutex> lock(postMutex_);
        posted_.clear();
    }
    for (auto& t : timers_) {
        // Marked invalid so that holders of these timers see they will not fire; sources are
        // cancelled for the same reason.
        t->valid_ = false;
    }
    timers_.clear();
    delayed_.clear();
    delayedPruneSize_ = 0;
    for (auto& s : sources_) {
        s->cancel();
    }
    sources_.clear();
    mode_ = RunLoopMode::Default;
    stopRequested_ = false;
}

}  // namespace platform
