#pragma once

#include <atomic>
#include <functional>
#include <memory>

namespace platform {

// A block of delayed work (RunLoop::postAfter). Cancelling before it runs means it never runs;
// cancelling afterwards does nothing.
class WorkItem {
public:
    explicit WorkItem(std::function<void()> block) : block_(std::move(block)) {}

    void cancel() { cancelled_.store(true, std::memory_order_release); }
    bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }
    bool hasRun() const { return ran_; }

    // Runs the block unless it was cancelled; at most once.
    void perform();

private:
    std::function<void()> block_;
    std::atomic<bool> cancelled_{false};
    bool ran_ = false;
};

using WorkItemRef = std::shared_ptr<WorkItem>;

}  // namespace platform
