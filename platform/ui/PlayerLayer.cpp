#include "platform/ui/PlayerLayer.h"

namespace platform {

std::shared_ptr<PlayerLayer> PlayerLayer::create() { return std::make_shared<PlayerLayer>(); }

PlayerLayer::PlayerLayer() { setContentsGravity(ContentsGravity::ResizeAspect); }

PlayerLayer::~PlayerLayer() {
    if (player_) player_->onFrame = nullptr;
}

void PlayerLayer::setPlayer(std::shared_ptr<QueuePlayer> player) {
    if (player_ == player) return;
    if (player_) player_->onFrame = nullptr;
    player_ = std::move(player);
    if (player_) {
        std::weak_ptr<Layer> weak = weak_from_this();
        player_->onFrame = [weak] {
            if (auto self = std::static_pointer_cast<PlayerLayer>(weak.lock())) self->showCurrentFrame();
        };
    }
    showCurrentFrame();
}

void PlayerLayer::showCurrentFrame() { setContents(player_ ? player_->currentFrame() : nullptr); }

}  // namespace platform
