#include <gst/gst.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/media/QueuePlayer.h"
#include "platform/ui/PlayerLayer.h"
#include "tests/platform/UiFixture.h"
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
    int frames = 0;
    player->onFrame = [&] { ++frames; };
    player->play();

    ASSERT_TRUE(waitFor([&] { return player->loopCount() >= 2; }));
    EXPECT_EQ(player->status(), PlayerStatus::ReadyToPlay);
    EXPECT_GT(frames, 6);
    ASSERT_TRUE(player->currentFrame());
    EXPECT_EQ(player->currentFrame()->pixelWidth(), 64);
    EXPECT_EQ(player->currentFrame()->pixelHeight(), 40);
    // Decoded pictures are opaque.
    EXPECT_EQ(player->currentFrame()->pixelAt(10, 10) & 0xff, 0xffu);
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
        ASSERT_TRUE(waitFor([&] { return layer->contents() != nullptr; }));
        EXPECT_EQ(QueuePlayer::livePipelineCountForTesting(), before + 1);
        EXPECT_EQ(layer->contentsGravity(), platform::ContentsGravity::ResizeAspect);
        layer->setPlayer(nullptr);
        EXPECT_FALSE(layer->contents());
    }
    EXPECT_EQ(QueuePlayer::livePipelineCountForTesting(), before);
    // Hand-overs already queued by the ended pipeline find no player.
    vntest::UiTest::turn();
    EXPECT_FALSE(layer->contents());
}

}  // namespace
