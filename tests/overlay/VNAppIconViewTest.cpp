/*
 * Tests the application tile. Icon answers that arrive late, or for a tile already released, must
 * change nothing. The tests also cover how the label picks its text, the frames and alpha the
 * normal and folder-thumbnail layouts give, how an icon size animation restarts from the size on
 * screen, and what a launch opens. Tests call settleIconLoads before checking anything an icon
 * load could change. The state member resets the shared metrics when it is constructed, before
 * SetUp runs, so the kSide that SetUp writes is the one every layout in these tests uses.
 */
#include "overlay/views/VNAppIconView.h"

#include <gtest/gtest.h>

#include <memory>
#include <variant>

#include "catalogue/VNIconCache.h"
#include "overlay/model/VNDefine.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/services/Workspace.h"
#include "platform/ui/Window.h"
#include "tests/overlay/OverlayTestState.h"
#include "tests/support/AppTreeFixture.h"

using platform::Point;
using platform::Rect;

namespace {

class AppIconViewTest : public testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useManual();
        // Every frame expected below is derived from this side: 96 for a normal tile and 96 / 6 =
        // 16 for a folder thumbnail.
        VNLayoutMetrics::shared().normalIconSide = kSide;
    }
    void TearDown() override {
        // Recording is switched on by the launch test only; it is switched off here so the next
        // test's workspace records nothing.
        platform::Workspace::shared().setRecordsOpensForTesting(false);
        // Moves the manual clock on a little so that work already due runs before the fixture's
        // members are destroyed.
        loop().advance(0.1);
    }

    static platform::RunLoop& loop() { return platform::RunLoop::main(); }
    static VNAppInfo info(const std::string& name, const std::string& path) { return {name, name, name, path}; }

    // Waits until every icon lookup asked for so far has answered on the main thread: a barrier on
    // the cache's queue runs after the earlier lookups, which have posted their answers by then.
    static void settleIconLoads() {
        // Shared, so the flag stays alive if runUntil gives up before the posted block runs.
        auto done = std::make_shared<bool>(false);
        VNIconCache::shared().queueForTesting().asyncBarrier(
            [done] { platform::RunLoop::main().post([done] { *done = true; }); });
        // A failed ASSERT here returns only from this helper, and the calling test goes on.
        ASSERT_TRUE(loop().runUntil([done] { return *done; }, kQueueWait));
    }

    // The bound passed to runUntil while waiting for the barrier's answer.
    static constexpr double kQueueWait = 5.0;
    static constexpr double kSide = 96;
    vntest::AppTreeFixture tree;
    vntest::OverlayTestState state;
};

// The tile is configured for First and then for Second before First's load answers. The answer
// that arrives later must not replace Second's image or move the tile back to First.
TEST_F(AppIconViewTest, LateIconOfAnEarlierApplicationIsIgnored) {
    std::string first = tree.addApp("First");
    std::string second = tree.addApp("Second");
    // The second application's icon is in the cache; the first one's is not.
    VNIconCache::shared().loadIcon(second, [](platform::ImageRef) {});
    // Waits for Second's load, so that only First's lookup is still outstanding when the tile is
    // configured.
    settleIconLoads();
    ASSERT_NE(VNIconCache::shared().cachedIcon(second), nullptr);
    ASSERT_EQ(VNIconCache::shared().cachedIcon(first), nullptr);

    auto tile = VNAppIconView::create();
    tile->configure(info("First", first));
    // Reconfiguring switches the represented path to Second, the path the late answer is checked
    // against.
    tile->configure(info("Second", second));
    // Stands for the second application's own picture, whatever the first load delivers.
    auto shown = std::make_shared<const platform::Image>(platform::Image::filled(4, 4, platform::Color::white(1)));
    // Known pointer: if First's late answer were applied, the image would differ from this one.
    tile->iconDelegate()->setImage(shown);

    // By now First's load has finished and posted its answer to the main thread.
    settleIconLoads();
    ASSERT_NE(VNIconCache::shared().cachedIcon(first), nullptr);  // the first load did finish
    EXPECT_EQ(tile->iconDelegate()->image(), shown);
    EXPECT_EQ(tile->representedAppPath, second);
    EXPECT_EQ(tile->app->path, second);
}

// The only strong reference leaves scope while the icon lookup is still pending. After the loads
// settle, the weak pointer must be expired, so the pending answer did not keep the tile alive.
TEST_F(AppIconViewTest, IconArrivingForAReleasedTileGoesNowhere) {
    std::string path = tree.addApp("Gone");
    std::weak_ptr<VNAppIconView> weak;
    {
        auto tile = VNAppIconView::create();
        tile->configure(info("Gone", path));
        // First's icon is not cached, so the lookup is still pending when the tile is released.
        EXPECT_EQ(tile->iconDelegate()->image(), nullptr);
        weak = tile;
    }
    settleIconLoads();
    EXPECT_TRUE(weak.expired());
}

TEST_F(AppIconViewTest, LabelShowsTheDisplayNameElseTheApplicationName) {
    auto tile = VNAppIconView::create();
    tile->configure(info("Catalogue Name", "/Applications/Editor.app"));
    // The display name is the path's last component without its extension:
    // "/Applications/Editor.app" gives "Editor".
    EXPECT_EQ(tile->textlabel()->stringValue(), "Editor");
    // A path without a last component has an empty display name.
    tile->configure(info("Catalogue Name", "/"));
    // An empty display name falls back to the catalogue name given to configure.
    EXPECT_EQ(tile->textlabel()->stringValue(), "Catalogue Name");

    // A tile whose look waits shows the application configured last once its label is read.
    auto later = VNAppIconView::create({}, VNAppIconView::Look::later);
    // Two configures before the look exists; only the second application's name may show.
    later->configure(info("First", "/Applications/First.app"));
    later->configure(info("Second", "/Applications/Second.app"));
    // Configuring alone does not build the look.
    EXPECT_FALSE(later->hasLook());
    EXPECT_EQ(later->textlabel()->stringValue(), "Second");
    // Reading the label built the look.
    EXPECT_TRUE(later->hasLook());
}

// The same whether the look (icon layer, name label) was made with the tile or is made when read
// after the layouts.
TEST_F(AppIconViewTest, LayoutsSetSizeAlphaAndLaunchability) {
    // Both ways of building the look must give the same frames, alpha and launch flag.
    for (auto look : {VNAppIconView::Look::now, VNAppIconView::Look::later}) {
        SCOPED_TRACE(look == VNAppIconView::Look::now ? "look made with the tile" : "look made when read");
        auto tile = VNAppIconView::create({}, look);
        // A fresh tile cannot launch until a normal layout is applied.
        EXPECT_FALSE(tile->canLaunchOnClick);

        // The origin is passed as given; the size is the metrics' normal side.
        tile->applyNormalLayout({100, 200});
        EXPECT_EQ(tile->frame(), Rect(100, 200, kSide, kSide));
        EXPECT_TRUE(tile->canLaunchOnClick);
        EXPECT_EQ(tile->alpha(), 1);
        EXPECT_EQ(tile->textlabel()->alpha(), 1);
        // The image layer fills the tile in its own coordinates.
        EXPECT_EQ(tile->imageLayer()->frame(), Rect(0, 0, kSide, kSide));
        // 28 points wider on each side and 6 points below the tile.
        EXPECT_EQ(tile->textlabel()->frame(), Rect(-28, -40, kSide + 56, 34));

        // 96 / 6 = 16 points, the thumbnail side.
        const double mini = kSide / 6;
        struct Case {
            bool hidden;
            double alpha;
        };
        // Visible thumbnails keep alpha 1, and hidden ones get alpha 0. In both cases the label is
        // faded and launching is off.
        for (Case c : {Case{false, 1}, Case{true, 0}}) {
            auto miniature = VNAppIconView::create({}, look);
            miniature->applyNormalLayout({100, 200});
            // Applied after a normal layout, so each value it sets must override the normal
            // layout's value.
            miniature->applyFolderThumbnailLayout({5, 7}, c.hidden);
            EXPECT_EQ(miniature->frame(), Rect(5, 7, mini, mini));
            EXPECT_EQ(miniature->alpha(), c.alpha) << c.hidden;
            EXPECT_FALSE(miniature->canLaunchOnClick);
            EXPECT_EQ(miniature->textlabel()->alpha(), 0);
            EXPECT_EQ(miniature->imageLayer()->frame(), Rect(0, 0, mini, mini));
            // Same label offsets as the normal tile: -28 and a width of 16 + 56 = 72.
            EXPECT_EQ(miniature->textlabel()->frame(), Rect(-28, -40, mini + 56, 34));
        }
    }
}

// The model values jump to their targets at once, and separate bounds and position animations of
// the given duration carry the picture there.
TEST_F(AppIconViewTest, IconAnimationStartsFromWhatIsOnScreen) {
    auto tile = VNAppIconView::create();
    tile->applyNormalLayout({0, 0});
    // Shrinks the picture from 96 to 16 points.
    tile->animateImageLayer(16, 0.4);
    EXPECT_EQ(tile->imageLayer()->bounds(), Rect(0, 0, 16, 16));
    // The centre of a 16 by 16 layer placed at the tile's origin: (8, 8).
    EXPECT_EQ(tile->imageLayer()->position(), Point(8, 8));
    auto bounds = std::dynamic_pointer_cast<const platform::BasicAnimation>(tile->imageLayer()->animationForKey("bounds"));
    auto position =
        std::dynamic_pointer_cast<const platform::BasicAnimation>(tile->imageLayer()->animationForKey("position"));
    ASSERT_NE(bounds, nullptr);
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(bounds->duration, 0.4);
    EXPECT_EQ(position->duration, 0.4);

    // Half-way through, a new animation replaces the running one and starts from the size on screen.
    loop().advance(0.2);
    // The presentation state is what is on screen mid-flight, somewhere between 16 and 96 points
    // wide.
    const platform::LayerState midway = tile->imageLayer()->presentation();
    ASSERT_GT(midway.bounds.size.width, 16);
    ASSERT_LT(midway.bounds.size.width, kSide);
    tile->animateImageLayer(kSide, 0.4);
    auto restarted =
        std::dynamic_pointer_cast<const platform::BasicAnimation>(tile->imageLayer()->animationForKey("bounds"));
    ASSERT_NE(restarted, nullptr);
    ASSERT_TRUE(restarted->fromValue.has_value());
    // The restart begins exactly at the size on screen, so the picture does not jump back to 16
    // points.
    EXPECT_EQ(std::get<Rect>(*restarted->fromValue), midway.bounds);
    // Only bounds and position: the new animations replace the old ones under the same keys.
    EXPECT_EQ(tile->imageLayer()->animationKeys().size(), 2u);
}

// The tile lives in an ordinary borderless window. Launching an application opens its path,
// activating it without hiding, and orders that window out.
TEST_F(AppIconViewTest, LaunchFromAnOrdinaryWindowOrdersItOut) {
    platform::Workspace::shared().setRecordsOpensForTesting(true);
    auto window = std::make_shared<platform::Window>(Rect(0, 0, 400, 300), platform::windowstyle::kBorderless);
    auto tile = VNAppIconView::create();
    window->contentView()->addSubview(tile);
    window->orderFront();
    ASSERT_TRUE(window->isVisible());

    // Without a configured application the launch records no open and leaves the window visible.
    tile->launchApp();  // no application yet: nothing happens
    EXPECT_TRUE(platform::Workspace::shared().openRecordsForTesting().empty());
    EXPECT_TRUE(window->isVisible());

    tile->configure(info("Editor", "/Applications/Editor.app"));
    tile->launchApp();
    // Exactly one open, so the first launch attempt added nothing.
    ASSERT_EQ(platform::Workspace::shared().openRecordsForTesting().size(), 1u);
    EXPECT_EQ(platform::Workspace::shared().openRecordsForTesting()[0].target, "/Applications/Editor.app");
    EXPECT_TRUE(platform::Workspace::shared().openRecordsForTesting()[0].configuration.activates);
    EXPECT_FALSE(platform::Workspace::shared().openRecordsForTesting()[0].configuration.hides);
    // The window holding the tile is ordered out after a successful launch.
    EXPECT_FALSE(window->isVisible());
}

}  // namespace
