/*
 * Tests the launch guide panel's layout at fixed sizes, its frame on small screens, its two
 * looping video tiles, how they pause and resume with their window, their fallback when a video is
 * missing or undecodable, and the close button. Each test runs with a manual clock and a reset
 * main run loop. Each test also has its own copy of the resources, which VENNIC_RESOURCES names,
 * so removing or moving a video affects only that test. Waits for decoded pictures spin the main
 * run loop through runUntil with a limit of 10, and fail the assertion instead of hanging.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "overlay/views/VNOverlayLaunchGuideView.h"
#include "platform/foundation/Bundle.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Window.h"
#include "tests/support/Environment.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using platform::Rect;

// The launcher's resources copied to a temporary folder, so that a test can take videos away or
// move them; VENNIC_RESOURCES points there for the test's length and is restored afterwards.
class GuideViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useManual();
        platform::RunLoop::main().resetForTesting();
        fs::copy(vntest::sourceRoot() / "resources", resources_.path(), fs::copy_options::recursive);
        environment_.set("VENNIC_RESOURCES", resources_.str());
        // Reset after VENNIC_RESOURCES is set, so the next lookup of the main bundle is made
        // against the copied folder rather than a bundle cached by an earlier test.
        platform::Bundle::resetMainForTesting();
    }
    void TearDown() override {
        platform::RunLoop::main().resetForTesting();
        environment_.restore();
        platform::Bundle::resetMainForTesting();
    }

    fs::path onboarding() const { return resources_.path() / "Onboarding"; }

    static bool waitForPicture(const VNGuideLoopVideoView& tile) {
        // Returns false if the layer has no decoded frame within the limit, which lets callers
        // fail with ASSERT_TRUE.
        return platform::RunLoop::main().runUntil([&] { return tile.playerLayer->hasFrame(); }, 10);
    }

    vntest::TempDir resources_;
    vntest::ScopedEnvironment environment_;
};

TEST_F(GuideViewTest, PanelLaysOutTitleVideosStepsAndCloseButton) {
    VNOverlayLaunchGuideView panel(Rect{316, 211, 880, 560});
    // Worked margins for an 880 x 560 panel: 880 - 840 - 24 = 16 to the right edge, and 560 - 522
    // - 24 = 14 to the top edge.
    EXPECT_EQ(panel.closeButton->frame(), (Rect{840, 522, 24, 24}));
    const Rect title = panel.titleLabel->frame();
    // Frames count y upward from the bottom, so maxY 536 is 24 below the top. 24 + 796 = 820
    // leaves 20 before the close button at 840.
    EXPECT_EQ(title.minX(), 24);
    EXPECT_EQ(title.maxY(), 536);
    EXPECT_EQ(title.width(), 796);

    // Tiles 409 wide, 14 apart, 18 under the title; short steps let them grow to 220.
    const Rect dock = panel.dockVideoView->frame();
    const Rect status = panel.statusVideoView->frame();
    EXPECT_EQ(dock.width(), 409);
    EXPECT_EQ(dock.height(), 220);
    EXPECT_EQ(dock.maxY(), title.minY() - 18);
    // 24 + 409 + 14 = 447. The two 409-wide tiles and their gap span 832, the same width as each
    // step below (880 - 2 * 24).
    EXPECT_EQ(status.minX(), 24 + 409 + 14);
    EXPECT_EQ(status.minY(), dock.minY());

    const Rect one = panel.stepOneLabel->frame();
    const Rect two = panel.stepTwoLabel->frame();
    const Rect three = panel.stepThreeLabel->frame();
    // With y growing upward, each step's top sits below the bottom of the thing above it: 18 under
    // the tiles, then 8 between steps.
    EXPECT_EQ(one.maxY(), dock.minY() - 18);
    EXPECT_EQ(two.maxY(), one.minY() - 8);
    EXPECT_EQ(three.maxY(), two.minY() - 8);
    for (const Rect& step : {one, two, three}) {
        EXPECT_EQ(step.width(), 832);
        EXPECT_GT(step.height(), 0);
    }
}

TEST_F(GuideViewTest, TilesStopShrinkingAtTheirMinimumHeightUnlessTheStepsWouldBeCut) {
    // 620 x 420 is the smallest panel size, and the close button keeps the same 16 and 14 margins:
    // 620 - 24 - 16 = 580, 420 - 24 - 14 = 382.
    VNOverlayLaunchGuideView panel(Rect{0, 0, 620, 420});
    EXPECT_GE(panel.dockVideoView->frame().height(), 150);
    EXPECT_LE(panel.dockVideoView->frame().height(), 220);
    EXPECT_EQ(panel.closeButton->frame(), (Rect{580, 382, 24, 24}));
    // Shorter than any screen of the usual sizes makes it: the tiles give way to the steps.
    panel.setFrameSize({620, 260});
    // The tile is now under its usual minimum of 150, yet still shown, and the steps below it stay
    // within the panel.
    EXPECT_LT(panel.dockVideoView->frame().height(), 150);
    EXPECT_FALSE(panel.dockVideoView->isHidden());
    EXPECT_GE(panel.stepThreeLabel->frame().minY(), 0);
    EXPECT_LE(panel.stepOneLabel->frame().maxY(), panel.dockVideoView->frame().minY());
}

// On a screen smaller than the panel's smallest size the panel keeps a margin to the screen's edges,
// and its title, close button and steps stay inside it; tiles too short to show anything go.
TEST_F(GuideViewTest, OnATinyScreenThePanelKeepsToTheScreenAndShowsAllItsText) {
    struct Case {
        double width, height;
        Rect frame;
    };
    const Case cases[] = {
        {320, 240, {16, 16, 288, 208}},
        {640, 480, {16, 30, 608, 420}},
        {800, 600, {90, 90, 620, 420}},  // the smallest panel fits: unchanged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const Rect frame = VNOverlayLaunchGuideView::frameFor({c.width, c.height});
        EXPECT_EQ(frame, c.frame);
        VNOverlayLaunchGuideView panel(frame);
        const Rect inside = panel.bounds();
        for (const auto& view : std::initializer_list<std::shared_ptr<platform::View>>{
                 panel.titleLabel, panel.closeButton, panel.stepOneLabel, panel.stepTwoLabel, panel.stepThreeLabel}) {
            const Rect f = view->frame();
            EXPECT_GE(f.minX(), inside.minX());
            EXPECT_GE(f.minY(), inside.minY());
            EXPECT_LE(f.maxX(), inside.maxX());
            EXPECT_LE(f.maxY(), inside.maxY());
        }
        EXPECT_LT(panel.stepOneLabel->frame().maxY(), panel.titleLabel->frame().minY());
        EXPECT_LE(panel.titleLabel->frame().maxX(), panel.closeButton->frame().minX());
        // Fitting at a width of 1e6 gives the title's one-line width, so a frame at least that
        // wide means the title is neither wrapped nor cut.
        EXPECT_LE(panel.titleLabel->fittingSize(1e6).width, panel.titleLabel->frame().width()) << "the title is whole";
        // On the smallest screens the tiles may be hidden, and then there is nothing to compare
        // the steps against.
        if (!panel.dockVideoView->isHidden()) {
            EXPECT_LE(panel.stepOneLabel->frame().maxY(), panel.dockVideoView->frame().minY());
        }
    }
}

TEST_F(GuideViewTest, TilesPlayTheirVideosMutedAndLooping) {
    VNOverlayLaunchGuideView panel(Rect{0, 0, 880, 560});
    for (const auto& tile : {panel.dockVideoView, panel.statusVideoView}) {
        ASSERT_TRUE(tile->queuePlayer);
        EXPECT_TRUE(tile->playerLooper);
        EXPECT_TRUE(tile->queuePlayer->isPlaying());
        EXPECT_TRUE(tile->fallbackLabel->isHidden());
        ASSERT_TRUE(waitForPicture(*tile));
        // The player fills the area under the title.
        const Rect video = tile->playerLayer->frame();
        EXPECT_EQ(video.minY(), 0);
        // The player layer starts at the tile's bottom edge and stops 10 short of the tile's own
        // title.
        EXPECT_EQ(video.height(), tile->titleLabel->frame().minY() - 10);
    }
    EXPECT_EQ(panel.dockVideoView->titleLabel->stringValue(), "Open from the application menu");
}

// As a pinch that ends closed leaves the overlay window: kept, but ordered out.
TEST_F(GuideViewTest, VideosPauseWhileTheirWindowIsHiddenAndGoOnWhereTheyWere) {
    auto window = std::make_shared<platform::Window>(Rect{0, 0, 1512, 982}, platform::windowstyle::kBorderless);
    window->orderFront();
    auto panel = std::make_shared<VNOverlayLaunchGuideView>(Rect{316, 211, 880, 560});
    window->contentView()->addSubview(panel);
    const auto tiles = {panel->dockVideoView, panel->statusVideoView};
    for (const auto& tile : tiles) ASSERT_TRUE(waitForPicture(*tile));
    const auto& dock = *panel->dockVideoView->queuePlayer;
    // Letting the dock video run to 0.2 means a later resume can be told apart from a restart at
    // 0.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return dock.currentTime() >= 0.2; }, 10));

    window->orderOut();
    for (const auto& tile : tiles) {
        EXPECT_FALSE(tile->queuePlayer->isPlaying());
        // This checks that decoding itself stops, not only that the player reports it is paused.
        EXPECT_FALSE(tile->queuePlayer->pipelineDecodesForTesting());
    }
    // Pending run loop work is drained first, so pausedAt is the settled position rather than one
    // still being updated.
    platform::RunLoop::main().runUntilIdle();
    const double pausedAt = dock.currentTime();

    window->orderFront();
    for (const auto& tile : tiles) EXPECT_TRUE(tile->queuePlayer->isPlaying());
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return dock.currentTime() > pausedAt; }, 10));
    // Staying under pausedAt + 0.5 shows that playback goes on from where it paused instead of
    // jumping ahead.
    EXPECT_LT(dock.currentTime(), pausedAt + 0.5);
    window->close();
}

TEST_F(GuideViewTest, VideoAtTheResourceRootPlaysAndAMissingOneShowsTheFallback) {
    // Only the dock video moves to the resource root, and it must still be found there; the status
    // video is removed outright.
    fs::rename(onboarding() / "dockguide.mp4", resources_.path() / "dockguide.mp4");
    fs::remove(onboarding() / "statusguide.mp4");
    VNOverlayLaunchGuideView panel(Rect{0, 0, 880, 560});

    EXPECT_TRUE(panel.dockVideoView->queuePlayer);
    EXPECT_TRUE(waitForPicture(*panel.dockVideoView));

    const auto& missing = *panel.statusVideoView;
    EXPECT_FALSE(missing.queuePlayer);
    EXPECT_FALSE(missing.playerLooper);
    EXPECT_FALSE(missing.fallbackLabel->isHidden());
    EXPECT_EQ(missing.fallbackLabel->stringValue(), "Video unavailable");
    // The fallback text takes exactly the area that the player layer would fill.
    EXPECT_EQ(missing.fallbackLabel->frame(), missing.playerLayer->frame());
}

TEST_F(GuideViewTest, AVideoThatDoesNotDecodeShowsTheFallback) {
    fs::remove(onboarding() / "statusguide.mp4");
    // The file exists but holds text, so the failure is found only when decoding fails, which is
    // why the wait below runs until the fallback appears.
    std::FILE* file = std::fopen((onboarding() / "statusguide.mp4").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("not a video at all, only text that looks nothing like one", file);
    std::fclose(file);
    VNOverlayLaunchGuideView panel(Rect{0, 0, 880, 560});
    const auto& tile = *panel.statusVideoView;
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !tile.fallbackLabel->isHidden(); }, 10));
    EXPECT_FALSE(tile.playerLayer->hasFrame());
    // After the decode failure the tile drops its player, as it does for a missing file.
    EXPECT_FALSE(tile.queuePlayer);
}

TEST_F(GuideViewTest, CloseButtonRemovesThePanelAndStopsItsPlayers) {
    // A baseline, because pipelines from elsewhere may still be alive; the panel is expected to
    // add exactly one per tile.
    const int before = platform::QueuePlayer::livePipelineCountForTesting();
    auto host = std::make_shared<platform::View>(Rect{0, 0, 1512, 982});
    auto panel = std::make_shared<VNOverlayLaunchGuideView>(Rect{316, 211, 880, 560});
    host->addSubview(panel);
    // The pipelines are built as soon as GStreamer is up.
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] { return platform::QueuePlayer::livePipelineCountForTesting() == before + 2; }, 10));
    int dismissals = 0;
    panel->onDismiss = [&] { ++dismissals; };

    panel->closeButton->performClick();
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(panel->superview(), nullptr);
    EXPECT_TRUE(host->subviews().empty());
    // The count is checked only after the last reference to the panel is dropped, because removal
    // from the host alone leaves the panel alive here.
    panel.reset();
    EXPECT_EQ(platform::QueuePlayer::livePipelineCountForTesting(), before);
}

}  // namespace
