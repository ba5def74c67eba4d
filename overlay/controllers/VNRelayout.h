#pragma once

#include <vector>

#include "overlay/model/VNDragRules.h"
#include "platform/base/Geometry.h"

namespace platform {
class View;
}

// The tiles of the grid or of an open folder moving to their slots after a reorder step, in one
// animation group: a tile already in its slot is left alone, one on the page shown slides there with
// an ease-out, and one of another page slides too or moves at once as the numbers say.
namespace VNRelayout {

struct Numbers {
    double duration;
    // Tiles of the pages not shown slide as well (a folder's pages are clipped to its box).
    bool slidesOffScreenPages;
};
// The grid's tiles of other pages move at once: nothing of them is on screen.
inline constexpr Numbers kGrid{VNDragRules::kRelayoutDuration, false};
inline constexpr Numbers kFolder{VNDragRules::kRelayoutDuration, true};

struct Move {
    platform::View* tile;
    platform::Rect slot;
    bool onPageShown;
};

void run(const Numbers& numbers, const std::vector<Move>& moves);

}  // namespace VNRelayout
