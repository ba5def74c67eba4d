#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "overlay/controllers/VNEdgeSwitcher.h"
#include "overlay/folder/VNOpenFolderHost.h"
#include "overlay/model/VNFolderPageModel.h"
#include "platform/base/Geometry.h"
#include "platform/runloop/ScopedTimer.h"

class VNAppIconView;


// The open folder's side of a drag among its members. The overlay owns the pointer and lifts the
// dragged tile; this follows the tile's centre among the tiles of the page shown, picks an insertion
// target next to a tile edge, and once the tile has rested there for 0.15 s moves it in the page
// model while the other members slide to their new slots. Held at the left or right edge for 1.0 s,
// the pointer turns the folder's page; past the last page one blank page is added per drag. On
// release the tile flies into its slot. Every timer and completion holds the folder weakly.
class VNFolderReorderController : private VNEdgeSwitchHost {
public:
    // The tile has to travel this fraction of a tile side before a target is chosen.
    static constexpr double kDeadZoneFraction = 0.3;
    static constexpr double kDropFlightDuration = 0.2;
    static constexpr double kSlidingTolerance = 0.5;

    // Held at an edge, the pointer turns one page; it turns the next once it has moved again.
    static constexpr VNEdgeSwitchNumbers kEdgeSwitchNumbers{.repeatsWhileHeld = false};

    using Member = std::shared_ptr<VNAppIconView>;
    using PageModel = VNFolderPageModel<Member>;

    VNFolderReorderController(VNOpenFolderHost& folder, PageModel& pages)
        : folder_(folder), pages_(pages), edgeSwitcher_(*this, kEdgeSwitchNumbers) {}

    void begin(const std::shared_ptr<VNAppIconView>& tile);
    void beginDraggingApp(const std::shared_ptr<VNAppIconView>& tile);
    void updateEdgeSwitch(double x);
    void updateCandidate(platform::Point centre);
    void execute();
    void animateRelayout(const VNAppIconView* excluded);
    void relayoutExpandedPagesAndNotify();
    void drop(const std::shared_ptr<VNAppIconView>& tile, std::function<void()> landed = {});
    void reset();
    void performEdgeSwitch() { edgeSwitcher_.perform(); }
    void cancelEdgeSwitch() { edgeSwitcher_.cancel(); }
    const VNEdgeSwitcher& edgeSwitcher() const { return edgeSwitcher_; }
    // Stops both timers without touching the rest of the state (the tile left the folder).
    void stopTimers();

    bool isActive() const { return isFolderReorderActive; }
    // The frame of slot `slot` of page `page` in the pages container's coordinates.
    platform::Rect slotFrame(int page, int slot) const;

    platform::ScopedTimer folderReorderTimer;
    std::optional<int> folderReorderSourceIndex;
    std::optional<int> folderReorderCandidateIndex;
    bool isFolderReorderActive = false;
    std::optional<platform::Point> folderReorderDragStartPoint;
    bool folderReorderKeepBoundaryAsPageStart = false;
    // Counts the reorder drags begun, so that a drop's late completion leaves a newer drag alone.
    unsigned long long dropToken = 0;

private:
    void cancelCandidate();
    void log(const std::string& message) const;
    // After a change of the page count: the dots, the clamped page and the container, at once.
    void syncPageCount();

    // VNEdgeSwitchHost: the open folder's pages, turned by the pointer at the folder's edges.
    double edgeSpan() const override;
    int currentPage() const override;
    int pageCount() const override;
    bool hasBlankPage() const override;
    void addBlankPage() override;
    void turnToPage(int page) override;

    VNOpenFolderHost& folder_;
    PageModel& pages_;
    VNEdgeSwitcher edgeSwitcher_;
};
