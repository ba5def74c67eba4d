#pragma once

#include <memory>

#include "platform/media/QueuePlayer.h"
#include "platform/ui/Layer.h"

namespace platform {

// A layer that shows the pictures of a player: each frame the player hands over becomes the
// layer's contents, fitted whole into its bounds (letterboxed) by the aspect gravity. Without a
// player it shows nothing. Main thread only.
class PlayerLayer : public Layer {
public:
    static std::shared_ptr<PlayerLayer> create();

    PlayerLayer();
    ~PlayerLayer() override;

    const std::shared_ptr<QueuePlayer>& player() const { return player_; }
    void setPlayer(std::shared_ptr<QueuePlayer> player);

private:
    void showCurrentFrame();

    std::shared_ptr<QueuePlayer> player_;
};

}  // namespace platform
