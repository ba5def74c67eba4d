#include "platform/runloop/ConcurrentQueue.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

namespace {
// Thread names are cut to 15 bytes by the kernel.
constexpr size_t kThreadNameLimit = 15;

// The queue whose block the calling thread is running: set for good on a queue's own threads, and for
// the length of the block during a sync on any other thread.
thread_local const void* tlsCurrentQueue = nullptr;
}  // namespace

struct ConcurrentQueue::State {
    struct Task {
        std::function<void()> block;
        bool barrier;
    };

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Task> tasks;
    // Ordinary blocks running now, on the queue's threads or inline in a sync caller.
    int running = 0;
    // Barriers submitted and not yet started: a sync block must not overtake one.
    int pendingBarriers = 0;
    bool barrierRunning = false;
    bool stopping = false;
    int liveThreads = 0;

    // The front task may start when it does not overlap a barrier: an ordinary block waits only for a
    // running barrier, a barrier waits until nothing runs.
    bool frontMayStart() const {
        if (tasks.empty() || barrierRunning) {
            return false;
        }
        return !tasks.front().barrier || running == 0;
    }

    void work() {
        tlsCurrentQueue = this;
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return frontMayStart() || (stopping && tasks.empty()); });
            if (tasks.empty()) {
                break;
            }
            Task task = std::move(tasks.front());
            tasks.pop_front();
            ++running;
            barrierRunning = task.barrier;
            if (task.barrier) {
                --pendingBarriers;
            }
            lock.unlock();
            task.block();
            task.block = nullptr;  // captured state is released outside the lock
            lock.lock();
            --running;
            if (task.barrier) {
                barrierRunning = false;
            }
            changed.notify_all();
        }
        --liveThreads;
        changed.notify_all();
    }
};

ConcurrentQueue::ConcurrentQueue(std::string label, int threadCount)
    : label_(std::move(label)), state_(std::make_shared<State>()) {
    const int count = threadCount < 1 ? 1 : threadCount;
    std::lock_guard<std::mutex> lock(state_->mutex);
    for (int i = 0; i < count; ++i) {
        // Each thread holds the state, so it stays valid even if the queue object goes away first.
        std::thread thread([state = state_] { state->work(); });
        const std::string name = label_.size() > kThreadNameLimit ? label_.substr(label_.size() - kThreadNameLimit)
                                                                   : label_;
        pthread_setname_np(thread.native_handle(), name.c_str());
        ++state_->liveThreads;
        thread.detach();
    }
}

ConcurrentQueue::~ConcurrentQueue() {
    const bool onOwnThread = isCurrent();
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->stopping = true;
    state_->changed.notify_all();
    if (!onOwnThread) {
        state_->changed.wait(lock, [this] { return state_->liveThreads == 0; });
    }
}

void ConcurrentQueue::async(std::function<void()> block) {
    if (!block) {
        return;
    }
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->tasks.push_back({std::move(block), false});
    state_->changed.notify_all();
}

void ConcurrentQueue::asyncBarrier(std::function<void()> block) {
    if (!block) {
        return;
    }
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->tasks.push_back({std::move(block), true});
    ++state_->pendingBarriers;
    state_->changed.notify_all();
}

// A sync block runs right on the calling thread, as a reader: handing it to a worker and waiting for
// the answer would cost two thread switches for what is usually one dictionary lookup. It still waits
// for every barrier submitted before it, and a barrier submitted meanwhile waits for it to end.
ConcurrentQueue::SyncScope::SyncScope(const ConcurrentQueue& queue)
    : state_(queue.state_), previous_(tlsCurrentQueue) {
    State& state = *state_;
    {
        std::unique_lock<std::mutex> lock(state.mutex);
        state.changed.wait(lock, [&state] { return state.pendingBarriers == 0 && !state.barrierRunning; });
        ++state.running;
    }
    tlsCurrentQueue = &state;
}

ConcurrentQueue::SyncScope::~SyncScope() {
    tlsCurrentQueue = previous_;
    State& state = *state_;
    std::lock_guard<std::mutex> lock(state.mutex);
    --state.running;
    if (state.running == 0 && !state.tasks.empty()) {
        state.changed.notify_all();
    }
}

bool ConcurrentQueue::isCurrent() const { return tlsCurrentQueue == state_.get(); }

}  // namespace platform
