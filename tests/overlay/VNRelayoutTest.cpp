#include "overlay/controllers/VNRelayout.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/View.h"

namespace {

using platform::Rect;

constexpr Rect kFrom{0, 0, 80, 80};
constexpr Rect kSlot{200, 0, 80, 80};

// Where a tile is on screen halfway through a relayout, for the grid's and a folder's numbers: a tile
// already in its slot stays, one on the page shown is on its way, and one of another page is there
// at once in the grid and on its way in a folder.
TEST(Relayout, TilesOfThePageShownSlideAndOthersAsTheNumbersSay) {
    platform::Clock::useManual();
    struct Case {
        const char* name;
        const VNRelayout::Numbers& numbers;
        Rect from;
        bool onPageShown;
        bool halfway;  // false: at its slot halfway through
    };
    const Case cases[] = {
        {"grid, page shown", VNRelayout::kGrid, kFrom, true, true},
        {"grid, other page", VNRelayout::kGrid, kFrom, false, false},
        {"grid, in its slot", VNRelayout::kGrid, kSlot, true, false},
        {"folder, page shown", VNRelayout::kFolder, kFrom, true, true},
        {"folder, other page", VNRelayout::kFolder, kFrom, false, true},
    };
    for (const Case& c : cases) {
        auto tile = std::make_shared<platform::View>(c.from);
        tile->setWantsLayer(true);
        VNRelayout::run(c.numbers, {{tile.get(), kSlot, c.onPageShown}});
        EXPECT_EQ(tile->frame(), kSlot) << c.name;
        platform::RunLoop::main().advance(c.numbers.duration / 2);
        const double x = tile->presentationFrame().origin.x;
        if (c.halfway) {
            EXPECT_GT(x, kFrom.origin.x) << c.name;
            EXPECT_LT(x, kSlot.origin.x) << c.name;
        } else {
            EXPECT_DOUBLE_EQ(x, kSlot.origin.x) << c.name;
        }
        platform::RunLoop::main().advance(c.numbers.duration);
        EXPECT_DOUBLE_EQ(tile->presentationFrame().origin.x, kSlot.origin.x) << c.name;
    }
}

}  // namespace
