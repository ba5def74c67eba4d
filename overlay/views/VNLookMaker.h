#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/runloop/ScopedTimer.h"
#include "platform/ui/View.h"

class VNAppIconView;
class VNIconView;

// Makes the looks of the grid's tiles that a build left for later (their icons and name labels:
// see VNAppIconView). A build makes at once only the looks of the page shown and of the pages on
// either side, which a slide shows at once; the others are made here once the overlay has drawn a
// frame: a slice of at most `kSliceBudget` of work on the turn after it, then a slice every
// `kSliceSpacing`, so that no frame shares its interval with more than one slice; and at once for
// any tile a frame is about to show.
class VNLookMaker : public std::enable_shared_from_this<VNLookMaker> {
public:
    // Work per slice, in seconds of real time; at least one tile's look is made per slice. Small
    // beside a frame's own cost, so a frame that shares its interval with a slice is hardly dearer.
    static constexpr double kSliceBudget = 0.0004;
    // From the end of one slice to the start of the next: a little over a frame at 60 a second, so
    // that two slices never fall between the same two frames, also when a frame comes late.
    static constexpr double kSliceSpacing = 1.25 / 60;

    // The looks of `tiles`, folders with their members, at once.
    static void makeLooks(const std::vector<std::shared_ptr<platform::View>>& tiles);
    static void makeLook(platform::View& tile);

    // The tiles of a new build: every application tile among them and among their folders'
    // members that has no look waits for the slices, which start at the next `frameDrawn()`.
    // Replaces the tiles of an earlier build that still wait.
    void tilesBuilt(const std::vector<std::shared_ptr<VNIconView>>& tiles);
    // A frame of the overlay is being drawn (or the opening is over): the slices start on the next
    // turn, when tiles wait for them.
    void frameDrawn();
    // Tiles that still wait for their look (those gone since count too).
    std::size_t waitingCount() const { return waiting_.size() - next_; }
    bool isRunning() const { return scheduled_; }

private:
    void runSlice();
    void scheduleNextSlice();

    std::vector<std::weak_ptr<VNAppIconView>> waiting_;
    std::size_t next_ = 0;
    bool scheduled_ = false;
    platform::ScopedTimer nextSlice_;
};
