#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string>

#include "platform/media/QueuePlayer.h"
#include "platform/paint/Painter.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "platform/ui/PlayerLayer.h"
#include "tests/platform/UiFixture.h"
#include "tests/support/Environment.h"
#include "tests/support/TempDir.h"

namespace {

using platform::PlayerItem;
using platform::PlayerLayer;
using platform::PlayerLooper;
using platform::PlayerStatus;
using platform::QueuePlayer;

// Decoding runs in real time on GStreamer's threads; these waits bound it.
constexpr double kDecodeTimeout = 10;

class QueuePlayerTest : public vntest::UiTest {
protected:
    // A short clip of `frames` pictures, 64 x 40, written with the same framework that plays it.
    std::string makeClip(int frames) {
        gst_init(nullptr, nullptr);
        const std::string path = dir_.str() + "/clip.avi";
        GError* error = nullptr;
        const std::string description =
            "videotestsrc num-buffers=" + std::to_string(frames) +
            " ! video/x-raw,width=64,height=40,framerate=30/1 ! jpegenc ! avimux ! filesink name=out";
        GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
        EXPECT_EQ(error, nullptr);
        GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
        g_object_set(out, "location", path.c_str(), nullptr);
        gst_object_unref(out);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        GstBus* bus = gst_element_get_bus(pipeline);
        GstMessage* done = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND,
                                                      static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        EXPECT_NE(done, nullptr);
        EXPECT_EQ(GST_MESSAGE_TYPE(done), GST_MESSAGE_EOS);
        if (done) gst_message_unref(done);
        gst_object_unref(bus);
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        return path;
    }

    static bool waitFor(const std::function<bool()>& condition) {
        return platform::RunLoop::main().runUntil(condition, kDecodeTimeout);
    }

    vntest::TempDir dir_;
};

TEST_F(QueuePlayerTest, LooperPlaysFramesAndStartsTheItemAgainAtItsEnd) {
    const std::string clip = makeClip(6);
    auto player = QueuePlayer::create();
    auto looper = std::make_unique<PlayerLooper>(player, PlayerItem::create(clip));
    // A slow main loop sees only the newest picture, so what counts is that pictures keep
    // coming after the item started again, not how many of them there were.
    int frames = 0;
    int framesAfterRestart = 0;
    player->onFrame = [&] {
        ++frames;
        if (player->loopCount() >= 1) ++framesAfterRestart;
    };
    player->play();

    ASSERT_TRUE(waitFor([&] { return player->loopCount() >= 2 && framesAfterRestart > 0; }));
    EXPECT_EQ(player->status(), PlayerStatus::ReadyToPlay);
    EXPECT_GE(frames, 2);
    ASSERT_TRUE(player->currentFrame());
    EXPECT_EQ(player->currentFrame()->width(), 64);
    EXPECT_EQ(player->currentFrame()->height(), 40);
    // The test pattern's first bar is a light grey.
    const uint32_t rgb = player->currentFrame()->rgbAt(2, 2);
    EXPECT_GT(rgb & 0xff, 0x80u);
    EXPECT_NEAR(static_cast<int>(rgb >> 16), static_cast<int>(rgb & 0xff), 8);
}

TEST_F(QueuePlayerTest, PicturesAreDecodedToFitThePreferredSizeAndNeverLarger) {
    const std::string clip = makeClip(60);
    struct Case {
        int preferredWidth, preferredHeight, width, height;
    };
    for (const Case& c : {Case{0, 0, 64, 40}, Case{32, 32, 32, 20}, Case{640, 400, 64, 40}, Case{100, 10, 16, 10}}) {
        SCOPED_TRACE(std::to_string(c.preferredWidth) + " x " + std::to_string(c.preferredHeight));
        auto player = QueuePlayer::create();
        player->setPreferredFrameSize(c.preferredWidth, c.preferredHeight);
        PlayerLooper looper(player, PlayerItem::create(clip));
        player->play();
        ASSERT_TRUE(waitFor([&] { return player->currentFrame() != nullptr; }));
        EXPECT_EQ(player->currentFrame()->width(), c.width);
        EXPECT_EQ(player->currentFrame()->height(), c.height);
    }
    // A change while playing applies to the pictures that follow.
    auto player = QueuePlayer::create();
    PlayerLooper looper(player, PlayerItem::create(clip));
    player->play();
    ASSERT_TRUE(waitFor([&] { return player->currentFrame() != nullptr; }));
    player->setPreferredFrameSize(32, 20);
    ASSERT_TRUE(waitFor([&] { return player->currentFrame()->width() == 32; }));
    EXPECT_EQ(player->currentFrame()->height(), 20);
}

TEST_F(QueuePlayerTest, PauseStopsDecodingAndPlayGoesOnFromThePictureShown) {
    const std::string clip = makeClip(90);  // three seconds
    auto player = QueuePlayer::create();
    PlayerLooper looper(player, PlayerItem::create(clip));
    player->play();
    ASSERT_TRUE(waitFor([&] { return player->currentTime() >= 0.3; }));
    player->pause();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_FALSE(player->pipelineDecodesForTesting());
    turn();  // a picture handed over just before the pause
    const double pausedAt = player->currentTime();

    player->play();
    EXPECT_TRUE(player->pipelineDecodesForTesting());
    ASSERT_TRUE(waitFor([&] { return player->currentTime() > pausedAt; }));
    EXPECT_LT(player->currentTime(), pausedAt + 0.5);
    EXPECT_EQ(player->loopCount(), 0);
}

TEST_F(QueuePlayerTest, WithoutLooperTheLastFrameStaysAfterTheEnd) {
    const std::string clip = makeClip(3);
    auto player = QueuePlayer::create();
    player->replaceCurrentItem(PlayerItem::create(clip));
    player->play();
    ASSERT_TRUE(waitFor([&] { return !player->isPlaying(); }));
    EXPECT_EQ(player->loopCount(), 0);
    EXPECT_TRUE(player->currentFrame());
}

TEST_F(QueuePlayerTest, MissingOrUndecodableFilesFailWithoutAPicture) {
    const std::string garbage = dir_.str() + "/garbage.mp4";
    std::ofstream(garbage) << std::string(4096, 'x');
    for (const std::string& path : {dir_.str() + "/missing.mp4", garbage}) {
        SCOPED_TRACE(path);
        auto player = QueuePlayer::create();
        int statusChanges = 0;
        player->onStatusChanged = [&] { ++statusChanges; };
        PlayerLooper looper(player, PlayerItem::create(path));
        player->play();
        ASSERT_TRUE(waitFor([&] { return player->status() == PlayerStatus::Failed; }));
        EXPECT_FALSE(player->currentFrame());
        EXPECT_EQ(statusChanges, 1);
    }
}

TEST_F(QueuePlayerTest, DroppingThePlayerEndsItsPipelineAndLateFramesGoNowhere) {
    const std::string clip = makeClip(30);
    const int before = QueuePlayer::livePipelineCountForTesting();
    auto layer = PlayerLayer::create();
    {
        auto player = QueuePlayer::create();
        PlayerLooper looper(player, PlayerItem::create(clip));
        layer->setPlayer(player);
        player->play();
        ASSERT_TRUE(waitFor([&] { return layer->hasFrame(); }));
        EXPECT_EQ(QueuePlayer::livePipelineCountForTesting(), before + 1);
        EXPECT_EQ(layer->contentsGravity(), platform::ContentsGravity::ResizeAspect);
        layer->setPlayer(nullptr);
        EXPECT_FALSE(layer->hasFrame());
    }
    EXPECT_EQ(QueuePlayer::livePipelineCountForTesting(), before);
    // Hand-overs already queued by the ended pipeline find no player.
    vntest::UiTest::turn();
    EXPECT_FALSE(layer->hasFrame());
}

// The layer in a window of the video's size, painted as a display paints each frame.
TEST_F(QueuePlayerTest, PlayerLayerDrawsEveryPictureFromOneSurfaceOutsideTheImageCache) {
    const std::string clip = makeClip(60);
    auto window = std::make_shared<platform::Window>(platform::Rect{0, 0, 64, 40}, platform::windowstyle::kBorderless);
    window->contentView()->setWantsLayer(true);
    auto layer = PlayerLayer::create();
    layer->setFrame({0, 0, 64, 40});
    window->contentView()->layer()->addSublayer(layer);
    auto player = QueuePlayer::create();
    PlayerLooper looper(player, PlayerItem::create(clip));
    layer->setPlayer(player);
    player->play();

    platform::Painter painter;
    int frames = 0;
    player->onFrame = [&, previous = player->onFrame] {
        previous();
        ++frames;
        auto picture = painter.renderWindow(*window);
        ASSERT_TRUE(picture);
        cairo_surface_flush(picture.get());
        const auto* row = cairo_image_surface_get_data(picture.get()) + 30 * cairo_image_surface_get_stride(picture.get());
        uint32_t painted = 0;
        std::memcpy(&painted, row + 50 * 4, sizeof painted);
        const uint32_t decoded = player->currentFrame()->rgbAt(50, 30);
        for (int shift : {0, 8, 16}) {
            EXPECT_NEAR(static_cast<int>((painted >> shift) & 0xff), static_cast<int>((decoded >> shift) & 0xff), 2);
        }
    };
    ASSERT_TRUE(waitFor([&] { return frames >= 12; }));
    EXPECT_EQ(layer->surfacesMadeForTesting(), 1);
    EXPECT_EQ(painter.images().size(), 0u);
    // Drawn at 64 x 40 pixels, the video is decoded at that size and no larger.
    EXPECT_EQ(player->preferredFrameWidth(), 64);
    EXPECT_EQ(player->preferredFrameHeight(), 40);

    // At two pixels a point the layer asks for twice the pixels (the video itself stays at its own).
    player->onFrame = nullptr;
    layer->setPlayer(nullptr);
    layer->setPlayer(player);
    painter.renderWindow(*window, 2);
    EXPECT_EQ(player->preferredFrameWidth(), 128);
    EXPECT_EQ(player->preferredFrameHeight(), 80);
}

// The guide's videos are of a kind the base and good plugin sets decode. A video that needs the
// libav plugin would load it with its long list of libraries, tens of megabytes that stay mapped
// until the process ends, although the guide shows once per user.
TEST(GuideVideoTest, ShippedVideosDecodeWithoutTheLibavPlugin) {
    gst_init(nullptr, nullptr);
    for (const char* name : {"dockguide.mp4", "statusguide.mp4"}) {
        SCOPED_TRACE(name);
        const std::string path = (vntest::sourceRoot() / "resources" / "Onboarding" / name).string();
        GstElement* pipeline = gst_pipeline_new(nullptr);
        GstElement* source = gst_element_factory_make("filesrc", nullptr);
        GstElement* decode = gst_element_factory_make("decodebin", nullptr);
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        ASSERT_TRUE(pipeline && source && decode && sink);
        g_object_set(source, "location", path.c_str(), nullptr);
        gst_bin_add_many(GST_BIN(pipeline), source, decode, sink, nullptr);
        ASSERT_TRUE(gst_element_link(source, decode));
        // The video stream goes to the sink; what decodebin plugs in on the way is noted.
        g_signal_connect(decode, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer data) {
                             GstPad* sinkPad = gst_element_get_static_pad(static_cast<GstElement*>(data), "sink");
                             if (!gst_pad_is_linked(sinkPad)) gst_pad_link(pad, sinkPad);
                             gst_object_unref(sinkPad);
                         }),
                         sink);
        std::set<std::string> plugins;
        g_signal_connect(decode, "deep-element-added", G_CALLBACK(+[](GstBin*, GstBin*, GstElement* element, gpointer data) {
                             GstElementFactory* factory = gst_element_get_factory(element);
                             const gchar* plugin = factory ? gst_plugin_feature_get_plugin_name(GST_PLUGIN_FEATURE(factory)) : nullptr;
                             if (plugin) static_cast<std::set<std::string>*>(data)->insert(plugin);
                         }),
                         &plugins);
        gst_element_set_state(pipeline, GST_STATE_PAUSED);
        // Prerolled: the first picture has been decoded and reached the sink.
        EXPECT_EQ(gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND), GST_STATE_CHANGE_SUCCESS);
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        EXPECT_EQ(plugins.count("libav"), 0u);
    }
}

}  // namespace
