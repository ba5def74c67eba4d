#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Rebuilds of the grid (an application installed or removed, a refresh of the tiles) wait while
// work that acts on the tiles it knows is under way: a tile dragged, a flight, settling or dissolve
// that changes the grid, a folder opening or closing. The gate counts that work, keeps the rebuilds
// asked for meanwhile (one per key, the latest winning) and runs them on the turn after the last
// work has ended, so no step acts on tiles that a rebuild has replaced.
class VNRebuildGate : public std::enable_shared_from_this<VNRebuildGate> {
public:
    // One piece of pending work. It ends once: on `end()`, or when its last copy is destroyed, so a
    // completion dropped without running never keeps rebuilds waiting.
    class Work {
    public:
        Work() = default;
        void end() const;
        bool isPending() const;

    private:
        friend class VNRebuildGate;
        struct State;
        explicit Work(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    VNRebuildGate() = default;
    VNRebuildGate(const VNRebuildGate&) = delete;
    VNRebuildGate& operator=(const VNRebuildGate&) = delete;

    // Tells whether a tile is being dragged; rebuilds wait while one is.
    void setDragInProgress(std::function<bool()> dragInProgress) { dragInProgress_ = std::move(dragInProgress); }
    // Rebuilds also wait while `pending` holds (a folder opening or closing); it is asked until it
    // no longer holds.
    void holdWhile(std::function<bool()> pending);

    bool isBusy() const;
    [[nodiscard]] Work beginWork();
    // Runs `work` now when nothing is pending (false), else keeps it under `key` until everything
    // pending has ended (true).
    bool deferWhileBusy(const std::string& key, std::function<void()> work);
    // Runs what waited, on the next turn, once nothing is pending any more.
    void runDeferredWorkSoon();
    int pendingWorkCount() const { return pendingWork_; }

private:
    void endWork();
    void runDeferredWork();

    std::function<bool()> dragInProgress_;
    int pendingWork_ = 0;
    std::vector<std::pair<std::string, std::function<void()>>> deferred_;
    std::vector<std::function<bool()>> holds_;
};
