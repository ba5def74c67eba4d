#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/base/Image.h"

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

// Plays the video stream of one item through a GStreamer pipeline (file source, decoder, colour
// conversion, application sink). Only pictures are decoded: sound is never played, so the player
// is always muted. Decoding runs on GStreamer's own threads; each decoded picture is handed to the
// main loop, where it becomes `currentFrame()` and `onFrame` runs. Everything but the hand-over is
// main thread only. Destroying the player stops its pipeline and ends its threads.
class QueuePlayer : public std::enable_shared_from_this<QueuePlayer> {
public:
    static std::shared_ptr<QueuePlayer> create();
    ~QueuePlayer();
    QueuePlayer(const QueuePlayer&) = delete;
    QueuePlayer& operator=(const QueuePlayer&) = delete;

    // Builds the pipeline for `item` (none stops playback); the last frame is kept until a new one
    // arrives. Playback starts with play().
    void replaceCurrentItem(std::shared_ptr<PlayerItem> item);
    const std::shared_ptr<PlayerItem>& currentItem() const { return item_; }
    void play();
    void pause();
    bool isPlaying() const { return playing_; }

    PlayerActionAtItemEnd actionAtItemEnd() const { return actionAtItemEnd_; }
    void setActionAtItemEnd(PlayerActionAtItemEnd action) { actionAtItemEnd_ = action; }

    // Failed once the file cannot be opened or decoded, or a decoding error stopped it mid-play;
    // the picture then stays on the last frame shown.
    PlayerStatus status() const { return status_; }
    const ImageRef& currentFrame() const { return frame_; }
    // How many times the item has been started again from its beginning.
    int loopCount() const { return loopCount_; }

    std::function<void()> onFrame;
    std::function<void()> onStatusChanged;

    // Pipelines alive in the process, for tests that check a closed view stopped its players.
    static int livePipelineCountForTesting();

private:
    friend class PlayerLooper;
    struct Pipeline;
    QueuePlayer() = default;

    void setLoops(bool loops) { loops_ = loops; }
    void deliverFrame();
    void handleEndOfStream();
    void handleError();
    void setStatus(PlayerStatus status);
    void stopPipeline();

    std::shared_ptr<PlayerItem> item_;
    std::shared_ptr<Pipeline> pipeline_;
    ImageRef frame_;
    PlayerStatus status_ = PlayerStatus::Unknown;
    PlayerActionAtItemEnd actionAtItemEnd_ = PlayerActionAtItemEnd::Pause;
    bool playing_ = false;
    bool loops_ = false;
    int loopCount_ = 0;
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
