/*
 * Counts work under way and keeps keyed rebuilds until the gate is idle. beginWork raises a
 * counter and hands out a Work whose shared State calls endWork exactly once, either on end() or
 * when the last copy is destroyed. endWork lowers the count and calls runDeferredWorkSoon, which
 * posts runDeferredWork to the main run loop. That posted step runs the waiting entries only if
 * nothing is busy by then. Busy also covers the drag callback and every hold predicate still
 * holding.
 */
#include "overlay/controllers/VNRebuildGate.h"

#include <algorithm>

#include "platform/base/Weak.h"
#include "platform/runloop/RunLoop.h"

struct VNRebuildGate::Work::State {
    std::weak_ptr<VNRebuildGate> gate;
    bool ended = false;

    void end() {
        if (ended) {
            return;
        }
        // Set before calling the gate, so a later end() or the destructor does nothing. A gate
        // already gone is skipped because the weak pointer no longer locks.
        ended = true;
        if (auto owner = gate.lock()) {
            owner->endWork();
        }
    }
    ~State() { end(); }
};

void VNRebuildGate::Work::end() const {
    if (state_) {
        state_->end();
    }
}

bool VNRebuildGate::Work::isPending() const { return state_ && !state_->ended; }

void VNRebuildGate::holdWhile(std::function<bool()> pending) {
    // Holds that no longer hold are pruned whenever a new one arrives, so the list does not keep
    // growing; isBusy still asks each one that remains.
    std::erase_if(holds_, [](const auto& hold) { return !hold(); });
    holds_.push_back(std::move(pending));
}

bool VNRebuildGate::isBusy() const {
    if (pendingWork_ > 0 || (dragInProgress_ && dragInProgress_())) {
        return true;
    }
    return std::any_of(holds_.begin(), holds_.end(), [](const auto& hold) { return hold(); });
}

VNRebuildGate::Work VNRebuildGate::beginWork() {
    ++pendingWork_;
    auto state = std::make_shared<Work::State>();
    state->gate = weak_from_this();
    return Work(std::move(state));
}

void VNRebuildGate::endWork() {
    // The count is kept at zero or above.
    pendingWork_ = std::max(pendingWork_ - 1, 0);
    runDeferredWorkSoon();
}

bool VNRebuildGate::deferWhileBusy(const std::string& key, std::function<void()> work) {
    if (!isBusy()) {
        return false;
    }
    // A key already waiting keeps its place in the order and only has its work replaced; a new key
    // goes to the end. Each key therefore runs once, with the latest work asked for.
    auto found = std::find_if(deferred_.begin(), deferred_.end(), [&key](const auto& entry) { return entry.first == key; });
    if (found != deferred_.end()) {
        found->second = std::move(work);
    } else {
        deferred_.emplace_back(key, std::move(work));
    }
    return true;
}

void VNRebuildGate::runDeferredWorkSoon() {
    if (isBusy() || deferred_.empty()) {
        return;
    }
    // On the next turn, so the step that ended the work has finished before the grid is rebuilt.
    platform::RunLoop::main().post(platform::weakly(weak_from_this(), [](VNRebuildGate& gate) { gate.runDeferredWork(); }));
}

void VNRebuildGate::runDeferredWork() {
    // Checked again on the posted turn: work begun after the post keeps everything waiting until
    // that work's own end posts again.
    if (isBusy()) {
        return;
    }
    // The list is moved out before running and then cleared, so work that a running entry defers
    // again lands in a fresh list rather than the one being walked.
    auto work = std::move(deferred_);
    deferred_.clear();
    for (auto& entry : work) {
        entry.second();
    }
}
