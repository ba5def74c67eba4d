/*
 * Runs atomic file writes on one lazily started thread that drains a queue in handover order. Each
 * write handed over takes the next number from handedOver_, and finished_ records the number of
 * the last one done. Because numbers only grow along the queue, waiting for finished_ to reach the
 * count seen at the call covers every earlier write. One mutex guards the queue, both counters,
 * the stop flag and the thread's start.
 */
#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/foundation/AtomicFile.h"

namespace platform {

namespace {

class BackgroundWriter {
public:
    static BackgroundWriter& shared() {
        // Destroyed among the statics at exit, after making what is still waiting.
        static BackgroundWriter writer;
        return writer;
    }

    ~BackgroundWriter() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The worker returns only once the queue is empty, so the join below makes every
            // waiting write before exit.
            stopping_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    void submit(std::string path, std::string contents, std::function<std::string()> makeContents,
                std::function<void(const std::string&)> onFailure) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Drops any waiting write to the same path; one the worker has already taken is no
            // longer in the queue and still completes.
            std::erase_if(waiting_, [&](const Write& write) { return write.path == path; });
            waiting_.push_back({std::move(path), std::move(contents), std::move(makeContents), std::move(onFailure),
                                ++handedOver_});
            // The first submit starts the worker, which then lives until the destructor.
            if (!thread_.joinable()) {
                thread_ = std::thread([this] { work(); });
                pthread_setname_np(thread_.native_handle(), "file writer");
            }
        }
        changed_.notify_all();
    }

    // A dropped write's turn is covered by the newer one that replaced it, which comes later in line.
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        // With nothing ever handed over, target and finished_ are both 0 and this returns at once.
        const std::uint64_t target = handedOver_;
        changed_.wait(lock, [&] { return finished_ >= target; });
    }

private:
    struct Write {
        std::string path;
        std::string contents;
        std::function<std::string()> makeContents;  // when set, makes `contents` at the write's turn
        std::function<void(const std::string&)> onFailure;
        std::uint64_t turn;
    };

    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
            if (waiting_.empty()) return;  // stopping, with nothing left to write
            Write write = std::move(waiting_.front());
            waiting_.pop_front();
            // Making the bytes and writing them run unlocked, so submit and wait never block on
            // the disk.
            lock.unlock();
            if (write.makeContents) write.contents = write.makeContents();
            std::string error;
            if (!writeFileAtomically(write.path, write.contents, &error) && write.onFailure) write.onFailure(error);
            const std::uint64_t turn = write.turn;
            write = {};  // the bytes go before the lock is taken again
            lock.lock();
            // Turns are popped in increasing order, so finished_ only grows: after turn 3 is done,
            // a wait that saw handedOver_ at 3 wakes.
            finished_ = turn;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Write> waiting_;
    std::uint64_t handedOver_ = 0;
    std::uint64_t finished_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace

void writeFileAtomicallyInBackground(std::string path, std::string contents,
                                     std::function<void(const std::string& error)> onFailure) {
    BackgroundWriter::shared().submit(std::move(path), std::move(contents), {}, std::move(onFailure));
}

void writeFileAtomicallyInBackground(std::string path, std::function<std::string()> makeContents,
                                     std::function<void(const std::string& error)> onFailure) {
    BackgroundWriter::shared().submit(std::move(path), {}, std::move(makeContents), std::move(onFailure));
}

void waitForBackgroundWrites() { BackgroundWriter::shared().wait(); }

}  // namespace platform
