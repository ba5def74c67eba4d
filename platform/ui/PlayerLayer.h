#pragma once

#include <memory>

#include "platform/media/QueuePlayer.h"
#include "platform/ui/Layer.h"

namespace platform {

// A layer that shows the pictures of a player, fitted whole into its bounds (letterboxed). Each
// picture the player hands over is copied into the one surface the layer keeps (made again only
// when the pictures change size) and drawn from there; pictures never pass through the painter's
// image cache, so a playing video holds one picture's memory, whatever it plays. Drawing tells the
// player the size in pixels the video is shown at, so it decodes no larger than that. Without a
// player the layer shows nothing. Main thread only.
class PlayerLayer : public Layer {
public:
    static std::shared_ptr<PlayerLayer> create();

    PlayerLayer();
    ~PlayerLayer() override;

    const std::shared_ptr<QueuePlayer>& player() const { return player_; }
    void setPlayer(std::shared_ptr<QueuePlayer> player);

    // Whether a picture is up: the player has handed one over since it was set.
    bool hasFrame() const { return frameWidth_ > 0; }
    // The pixel size of the picture up; 0 without one.
    int frameWidth() const { return frameWidth_; }
    int frameHeight() const { return frameHeight_; }
    // How often the layer made the surface it copies pictures into.
    int surfacesMadeForTesting() const { return surfacesMade_; }

private:
    class Drawer;
    struct Surface;

    void showCurrentFrame();
    void drawFrame(GraphicsContext& context) const;

    std::shared_ptr<QueuePlayer> player_;
    std::shared_ptr<Drawer> drawer_;
    std::unique_ptr<Surface> surface_;
    int frameWidth_ = 0;
    int frameHeight_ = 0;
    int surfacesMade_ = 0;
};

}  // namespace platform
