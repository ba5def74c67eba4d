#pragma once

#include "overlay/model/VNDragRules.h"
#include "platform/runloop/ScopedTimer.h"
#include "platform/runloop/WorkItem.h"

// The pages a dragged tile turns at the edges: the grid's, or those of the open folder.
class VNEdgeSwitchHost {
public:
    virtual ~VNEdgeSwitchHost() = default;
    // The width of the surface the pointer's x is measured in.
    virtual double edgeSpan() const = 0;
    virtual int currentPage() const = 0;
    virtual int pageCount() const = 0;
    // The drag has added its blank page past the last one; adds it (and records that it did).
    virtual bool hasBlankPage() const = 0;
    virtual void addBlankPage() = 0;
    virtual void turnToPage(int page) = 0;
};

// How a surface turns pages at its edges.
struct VNEdgeSwitchNumbers {
    double interval = VNDragRules::kEdgeSwitchInterval;
    double cooldown = VNDragRules::kEdgeSwitchCooldown;
    // Held at an edge, the pointer turns a page every interval (the grid). Otherwise it turns one
    // page and the pointer has to move again, after the cooldown, to turn the next (the folder).
    bool repeatsWhileHeld = true;
};

// Turns the pages while the pointer of a drag is held in the edge zone (VNDragRules::edgeDirection):
// after the interval, towards the zone's side; past the last page it adds one blank page per drag
// and goes there. After each turn the next one waits for the cooldown.
class VNEdgeSwitcher {
public:
    VNEdgeSwitcher(VNEdgeSwitchHost& host, VNEdgeSwitchNumbers numbers) : host_(host), numbers_(numbers) {}
    ~VNEdgeSwitcher();
    VNEdgeSwitcher(const VNEdgeSwitcher&) = delete;
    VNEdgeSwitcher& operator=(const VNEdgeSwitcher&) = delete;

    // The pointer is at `x` of the surface.
    void update(double x);
    // Back to rest: no timer, no direction, no turn under way.
    void cancel();
    // Stops the timer only; the pointer's next move in the zone starts it again.
    void stopTimer() { timer_.reset(); }
    // The turn the timer makes.
    void perform();

    int direction() const { return direction_; }
    bool isSwitching() const { return switching_; }
    bool isTimerRunning() const { return timer_.isScheduled(); }

private:
    void endCooldown();

    VNEdgeSwitchHost& host_;
    const VNEdgeSwitchNumbers numbers_;
    platform::ScopedTimer timer_;
    platform::WorkItemRef cooldown_;
    int direction_ = 0;
    bool switching_ = false;
};
