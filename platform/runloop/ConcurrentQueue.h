#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform {

// A queue of our own threads on which ordinary blocks may run at the same time, while a barrier block
// runs alone: it waits for every block submitted before it and holds back every block submitted after
// it. That gives a reader-writer discipline without locks in the caller: reads as ordinary blocks,
// writes as barriers.
//
// Blocks already queued when the queue is destroyed still run; the destructor waits for them unless it
// is itself running on one of the queue's threads.
class ConcurrentQueue {
public:
    static constexpr int kDefaultThreadCount = 2;

    explicit ConcurrentQueue(std::string label, int threadCount = kDefaultThreadCount);
    ~ConcurrentQueue();
    ConcurrentQueue(const ConcurrentQueue&) = delete;
    ConcurrentQueue& operator=(const ConcurrentQueue&) = delete;

    void async(std::function<void()> block);
    void asyncBarrier(std::function<void()> block);
    // Runs `block` as an ordinary block on the calling thread and returns when it is done. Like any
    // ordinary block it waits for the barriers submitted before it and overlaps other ordinary blocks;
    // a barrier submitted while it runs starts only after it. Must not be called from the queue itself.
    // A template, so that a lookup's small closure is not copied into a heap-held function.
    template <typename Block>
    void sync(Block&& block) {
        SyncScope scope(*this);
        block();
    }

    const std::string& label() const { return label_; }
    // Whether the caller runs a block of this queue: on one of its threads, or inside sync().
    bool isCurrent() const;

private:
    struct State;
    // Holds the queue as a reader on the calling thread for as long as it lives.
    class SyncScope {
    public:
        explicit SyncScope(const ConcurrentQueue& queue);
        ~SyncScope();
        SyncScope(const SyncScope&) = delete;
        SyncScope& operator=(const SyncScope&) = delete;

    private:
        // A copy keeps the state alive should the block itself end the queue.
        std::shared_ptr<State> state_;
        const void* previous_;
    };

    std::string label_;
    std::shared_ptr<State> state_;
};

}  // namespace platform
