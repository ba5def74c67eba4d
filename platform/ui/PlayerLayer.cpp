/*
 * Shows a QueuePlayer's pictures in a Layer. setPlayer installs the player's onFrame callback,
 * which runs showCurrentFrame(). That copies the current picture into one cairo RGB24 image
 * surface and asks for a redraw. The layer's own Drawer delegate then calls drawFrame(), which
 * reports the on-screen pixel size back to the player and paints the surface fitted into the
 * bounds and flipped. surface_ and frameWidth_/frameHeight_ change together, and both are cleared
 * when there is no picture or the surface cannot be made.
 */
#include "platform/ui/PlayerLayer.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/paint/GraphicsContext.h"

namespace platform {

// The layer's content is drawn by the layer itself, from its own surface.
class PlayerLayer::Drawer : public LayerDelegate {
public:
    // The Drawer is private and is set as a delegate only in PlayerLayer's constructor, so the
    // layer passed here is a PlayerLayer.
    void drawLayer(const Layer& layer, GraphicsContext& context) override {
        static_cast<const PlayerLayer&>(layer).drawFrame(context);
    }
};

struct PlayerLayer::Surface {
    cairo_surface_t* pixels = nullptr;
    // A surface whose creation failed is still destroyed here when the holder `made` goes out of
    // scope.
    ~Surface() { cairo_surface_destroy(pixels); }
};

std::shared_ptr<PlayerLayer> PlayerLayer::create() { return std::make_shared<PlayerLayer>(); }

PlayerLayer::PlayerLayer() : drawer_(std::make_shared<Drawer>()) {
    setContentsGravity(ContentsGravity::ResizeAspect);
    setDelegate(drawer_);
}

PlayerLayer::~PlayerLayer() {
    // This stops the player from keeping a callback for a layer that is gone.
    if (player_) player_->onFrame = nullptr;
}

void PlayerLayer::setPlayer(std::shared_ptr<QueuePlayer> player) {
    // Setting the same player again keeps the callback that is already installed.
    if (player_ == player) return;
    if (player_) player_->onFrame = nullptr;
    player_ = std::move(player);
    if (player_) {
        // The callback holds the layer only weakly, so the player does not keep it alive. If no
        // shared_ptr owns the layer (as it does after create()), the weak pointer is empty and
        // later frames are ignored.
        std::weak_ptr<Layer> weak = weak_from_this();
        player_->onFrame = [weak] {
            if (auto self = std::static_pointer_cast<PlayerLayer>(weak.lock())) self->showCurrentFrame();
        };
    }
    // This shows the new player's picture at once, or clears the old one when the player is null.
    showCurrentFrame();
}

void PlayerLayer::showCurrentFrame() {
    const VideoFrameRef frame = player_ ? player_->currentFrame() : nullptr;
    // The redraw is requested before any return, so clearing the picture also clears the screen.
    setNeedsDisplay();
    if (!frame) {
        surface_.reset();
        frameWidth_ = frameHeight_ = 0;
        return;
    }
    // A new surface is made only when the size changes, for example from 1280 x 720 to 1920 x
    // 1080. surfacesMade_ counts these.
    if (!surface_ || frame->width() != frameWidth_ || frame->height() != frameHeight_) {
        auto made = std::make_unique<Surface>();
        made->pixels = cairo_image_surface_create(CAIRO_FORMAT_RGB24, frame->width(), frame->height());
        if (cairo_surface_status(made->pixels) != CAIRO_STATUS_SUCCESS) {
            surface_.reset();
            frameWidth_ = frameHeight_ = 0;
            return;
        }
        surface_ = std::move(made);
        frameWidth_ = frame->width();
        frameHeight_ = frame->height();
        ++surfacesMade_;
    }
    // The decoder's pixels are laid out as this surface's: one copy a row, nothing converted.
    cairo_surface_flush(surface_->pixels);
    uint8_t* target = cairo_image_surface_get_data(surface_->pixels);
    const int targetStride = cairo_image_surface_get_stride(surface_->pixels);
    // RGB24 uses 4 bytes per pixel, so a 1280-wide frame copies 5120 bytes per row. The copy goes
    // row by row because the two strides may differ.
    const size_t row = static_cast<size_t>(frameWidth_) * 4;
    for (int y = 0; y < frameHeight_; ++y) {
        std::memcpy(target + static_cast<ptrdiff_t>(y) * targetStride,
                    frame->pixels() + static_cast<ptrdiff_t>(y) * frame->stride(), row);
    }
    cairo_surface_mark_dirty(surface_->pixels);
}

void PlayerLayer::drawFrame(GraphicsContext& context) const {
    cairo_t* cr = context.cairo();
    const Rect box = bounds();
    if (box.isEmpty()) return;
    // The size the video covers on the canvas, in pixels: the player decodes no larger.
    double wx = box.width(), wy = 0, hx = 0, hy = box.height();
    // Mapping both edge vectors and taking their lengths keeps the size right under a scale or a
    // rotation. A 320-wide box at scale 2 maps to (640, 0), giving 640 pixels.
    cairo_user_to_device_distance(cr, &wx, &wy);
    cairo_user_to_device_distance(cr, &hx, &hy);
    // The size is reported even before the first picture arrives, so the player can choose a size
    // early.
    if (player_) {
        player_->setPreferredFrameSize(static_cast<int>(std::ceil(std::hypot(wx, wy))),
                                       static_cast<int>(std::ceil(std::hypot(hx, hy))));
    }
    if (!surface_) return;

    // Fitted whole, centred (aspect gravity).
    const double scale = std::min(box.width() / frameWidth_, box.height() / frameHeight_);
    const double width = frameWidth_ * scale;
    const double height = frameHeight_ * scale;
    const double x = box.minX() + (box.width() - width) / 2;
    const double y = box.minY() + (box.height() - height) / 2;
    cairo_save(cr);
    // Rows run top to bottom while y grows upwards here: flip within the rect.
    cairo_translate(cr, x, y + height);
    // Translating to the rect's top and scaling y by a negative factor puts pixel row 0 at the
    // top.
    cairo_scale(cr, scale, -scale);
    cairo_set_source_surface(cr, surface_->pixels, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    // Pad extension keeps bilinear sampling at the edges from blending toward transparent.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_rectangle(cr, 0, 0, frameWidth_, frameHeight_);
    cairo_fill(cr);
    cairo_restore(cr);
}

}  // namespace platform
