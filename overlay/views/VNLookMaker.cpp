/*
 * Makes the looks that a grid build deferred, either at once or in timed slices on the main run
 * loop. The static calls make the looks of given tiles, and of folder members, immediately.
 * `tilesBuilt()` records weak references to each application tile still without a look.
 * `frameDrawn()` posts the first slice, and each `runSlice()` then works through the queue until
 * its budget runs out, then schedules the next slice on a timer. `scheduled_` ensures there is at
 * most one pending slice.
 */
#include "overlay/views/VNLookMaker.h"

#include <chrono>

#include "overlay/folder/VNFolderIconView.h"
#include "overlay/views/VNAppIconView.h"
#include "platform/base/Weak.h"
#include "platform/runloop/RunLoop.h"

void VNLookMaker::makeLook(platform::View& tile) {
    if (auto* app = dynamic_cast<VNAppIconView*>(&tile)) {
        app->makeLook();
    } else if (auto* folder = dynamic_cast<VNFolderIconView*>(&tile)) {
        // A closed folder shows its first members as miniatures; an opening one all of them.
        for (const auto& page : folder->pageGroups()) {
            for (const auto& member : page) member->makeLook();
        }
    }
}

void VNLookMaker::makeLooks(const std::vector<std::shared_ptr<platform::View>>& tiles) {
    for (const auto& tile : tiles) {
        if (tile) makeLook(*tile);
    }
}

void VNLookMaker::tilesBuilt(const std::vector<std::shared_ptr<VNIconView>>& tiles) {
    // Earlier waiting tiles are dropped, and any pending timer slice is cancelled.
    waiting_.clear();
    next_ = 0;
    // The slices of the new tiles start at its first frame.
    nextSlice_.reset();
    scheduled_ = false;
    auto wait = [this](const std::shared_ptr<VNAppIconView>& app) {
        // Tiles whose look already exists, such as those of the pages in reach, are not queued.
        if (!app->hasLook()) waiting_.push_back(app);
    };
    for (const auto& tile : tiles) {
        if (auto app = std::dynamic_pointer_cast<VNAppIconView>(tile)) {
            wait(app);
        } else if (auto* folder = dynamic_cast<VNFolderIconView*>(tile.get())) {
            for (const auto& page : folder->pageGroups()) {
                for (const auto& member : page) wait(member);
            }
        }
    }
}

void VNLookMaker::frameDrawn() {
    // Nothing is posted while a slice is pending or when nothing waits.
    if (scheduled_ || waitingCount() == 0) {
        return;
    }
    scheduled_ = true;
    platform::RunLoop::main().post(platform::weakly(weak_from_this(), [](VNLookMaker& self) { self.runSlice(); }));
}

void VNLookMaker::scheduleNextSlice() {
    scheduled_ = true;
    nextSlice_.startOneShot(
        kSliceSpacing, platform::weakly(weak_from_this(), [](VNLookMaker& self) { self.runSlice(); }),
        platform::TimerMode::Common);
}

void VNLookMaker::runSlice() {
    scheduled_ = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kSliceBudget);
    bool madeOne = false;
    // `madeOne` makes every slice make at least one look, even if the 0.4 ms budget has already
    // run out by the first check.
    while (next_ < waiting_.size() && (!madeOne || std::chrono::steady_clock::now() < end)) {
        // A tile released since the build is skipped but still counted as done.
        if (auto tile = waiting_[next_].lock()) tile->makeLook();
        ++next_;
        madeOne = true;
    }
    if (next_ < waiting_.size()) {
        scheduleNextSlice();
        return;
    }
    // A finished queue gives its storage back and starts again from index 0.
    waiting_.clear();
    waiting_.shrink_to_fit();
    next_ = 0;
}
