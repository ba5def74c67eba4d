#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// A video file to play.
class PlayerItem {
public:
    static std::shared_ptr<PlayerItem> create(std::string path) {
        return std::shared_ptr<PlayerItem>(new PlayerItem(std::move(path)));
    }
    const std::string& path() const { return path_; }

private:
    explicit PlayerItem(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

enum class PlayerStatus { Unknown, ReadyToPlay, Failed };
// What the player does when its item has played to the end.
enum class PlayerActionAtItemEnd { Pause, None };

// One decoded picture as the decoder left it: `height()` rows `stride()` bytes apart, each pixel one
// native-endian 32-bit word 0x··RRGGBB whose top byte means nothing (video is opaque), which is
// how an opaque cairo image lays out its pixels. The pixels stay valid while the frame is held.
class VideoFrame {
public:
    VideoFrame(int width, int height, int stride, const uint8_t* pixels, double time, std::shared_ptr<void> owner)
        : width_(width), height_(height), stride_(stride), pixels_(pixels), time_(time), owner_(std::move(owner)) {}

    int width() const { return width_; }
    int height() const { return height_; }
    int stride() const { return stride_; }
    const uint8_t* pixels() const { return pixels_; }
    // Where the picture stands in its item, in seconds from the item's start.
    double time() const { return time_; }
    // 0xRRGGBB of one pixel; 0 outside the picture.
    uint32_t rgbAt(int x, int y) const;

private:
    int width_;
    int height_;
    int stride_;
    const uint8_t* pixels_;
    double time_;
    std::shared_ptr<void> owner_;
};

using VideoFrameRef = std::shared_ptr<const VideoFrame>;

// Plays the video stream of one item through a GStreamer pipeline (file source, decoder, one step
// that scales and converts, application sink). Only pictures are decoded: sound is never played,
// so the player is always muted. Pictures come at the video's own rate, scaled down to the size
// they are shown at (setPreferredFrameSize) in the decoder's threads, and are handed to the main
// loop as they are, without a copy: each becomes `currentFrame()` and `onFrame` runs. Everything
// but the hand-over is main thread only. Destroying the player stops its pipeline and ends its
// threads.
//
// GStreamer itself starts once per process, off the main thread (startMediaInBackground()): for
// a new user that builds its plugin registry, which takes a while. A player given an item before
// then builds its pipeline as soon as GStreamer is up; nothing on the main thread waits for it.
class QueuePlayer : public std::enable_shared_from_this<QueuePlayer> {
public:
    static std::shared_ptr<QueuePlayer> create();
    ~QueuePlayer();
    QueuePlayer(const QueuePlayer&) = delete;
    QueuePlayer& operator=(const QueuePlayer&) = delete;

    // Starts GStreamer on a thread of its own, once per process; later calls do nothing. Players
    // call it themselves; the launcher calls it when its start-up is done, so that the first
    // player finds GStreamer ready. With `preparesVideo` the start also loads what a player's
    // pipeline is made of, for a process that is about to play.
    static void startMediaInBackground(bool preparesVideo = false);
    // Whether GStreamer has started (or failed to); for tests and benchmarks.
    static bool mediaStartedForTesting();

    // Builds the pipeline for `item` (none stops playback); the last frame is kept until a new one
    // arrives. Playback starts with play().
    void replaceCurrentItem(std::shared_ptr<PlayerItem> item);
    const std::shared_ptr<PlayerItem>& currentItem() const { return item_; }
    // Pausing keeps the position: play() goes on from the picture shown.
    void play();
    void pause();
    bool isPlaying() const { return playing_; }

    PlayerActionAtItemEnd actionAtItemEnd() const { return actionAtItemEnd_; }
    void setActionAtItemEnd(PlayerActionAtItemEnd action) { actionAtItemEnd_ = action; }

    // The largest picture worth decoding, in pixels: pictures are scaled down, their aspect kept, to
    // fit inside it, and never scaled up. Zero in either: the video's own size. Applies from the
    // next pictures on.
    void setPreferredFrameSize(int width, int height);
    int preferredFrameWidth() const { return preferredWidth_; }
    int preferredFrameHeight() const { return preferredHeight_; }

    // Failed once the file cannot be opened or decoded, or a decoding error stopped it mid-play;
    // the picture then stays on the last frame shown.
    PlayerStatus status() const { return status_; }
    const VideoFrameRef& currentFrame() const { return frame_; }
    // The time of the picture shown, in seconds from the item's start; 0 before the first one.
    double currentTime() const { return frame_ ? frame_->time() : 0; }
    // How many times the item has been started again from its beginning.
    int loopCount() const { return loopCount_; }

    std::function<void()> onFrame;
    std::function<void()> onStatusChanged;

    // Pipelines alive in the process, for tests that check a closed view stopped its players.
    static int livePipelineCountForTesting();
    // Whether the pipeline is decoding now (GStreamer's own state, not the player's wish).
    bool pipelineDecodesForTesting() const;

private:
    friend class PlayerLooper;
    struct Pipeline;
    QueuePlayer() = default;

    void buildPipeline();
    void setLoops(bool loops) { loops_ = loops; }
    void deliverFrame();
    void handleEndOfStream();
    void handleError();
    void setStatus(PlayerStatus status);
    void stopPipeline();

    std::shared_ptr<PlayerItem> item_;
    std::shared_ptr<Pipeline> pipeline_;
    VideoFrameRef frame_;
    PlayerStatus status_ = PlayerStatus::Unknown;
    PlayerActionAtItemEnd actionAtItemEnd_ = PlayerActionAtItemEnd::Pause;
    bool playing_ = false;
    bool loops_ = false;
    bool waitsForMedia_ = false;
    int loopCount_ = 0;
    int preferredWidth_ = 0;
    int preferredHeight_ = 0;
};

// Repeats one item on a player without end: it makes the item the player's current one and starts
// it again from the beginning whenever it has played to the end (a seek on end of stream, so the
// loop shows no blank frame). Dropping the looper stops the repeating.
class PlayerLooper {
public:
    PlayerLooper(std::shared_ptr<QueuePlayer> player, std::shared_ptr<PlayerItem> templateItem);
    ~PlayerLooper();
    PlayerLooper(const PlayerLooper&) = delete;
    PlayerLooper& operator=(const PlayerLooper&) = delete;

private:
    std::weak_ptr<QueuePlayer> player_;
};

}  // namespace platform
