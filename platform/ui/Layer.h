#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Color.h"
#include "platform/base/Geometry.h"
#include "platform/base/Image.h"
#include "platform/base/Transform.h"
#include "platform/ui/AnimationTrack.h"

namespace platform {

class GraphicsContext;  // supplied by the painter
class Layer;
class View;

// Draws a layer's content when it has no contents image. Held weakly by the layer.
class LayerDelegate {
public:
    virtual ~LayerDelegate() = default;
    virtual void drawLayer(const Layer& layer, GraphicsContext& context) = 0;
};

enum class LayerFilter { Linear, Nearest, Trilinear };

// How a contents image fills the bounds: stretched over them, or fitted whole with its aspect kept
// (centred, the rest left clear).
enum class ContentsGravity { Resize, ResizeAspect };

// Every animatable property of a layer: the model values, or a presentation computed from them.
struct LayerState {
    Rect bounds;
    Point position;
    Point anchorPoint{0.5, 0.5};
    double zPosition = 0;
    Transform transform;
    double opacity = 1;
    Color backgroundColor = Color::clear();
    double cornerRadius = 0;
    double borderWidth = 0;
    Color borderColor = Color::black();
    double shadowOpacity = 0;
    double shadowRadius = 3;
    Size shadowOffset{0, -3};
    Color shadowColor = Color::black();

    // The rect the layer covers in its superlayer: its bounds placed with the anchor point at
    // `position`, transformed about that point.
    Rect frame() const;

    // Key paths: "bounds", "bounds.origin", "bounds.size", "position", "position.x", "position.y",
    // "anchorPoint", "zPosition", "transform", "opacity", "backgroundColor", "cornerRadius",
    // "borderWidth", "borderColor", "shadowOpacity", "shadowRadius", "shadowOffset", "shadowColor".
    std::optional<AnimationValue> value(const std::string& keyPath) const;
    bool setValue(const std::string& keyPath, const AnimationValue& value);
};

// A retained part of a scene that the painter composes: a rectangle with colour, border, shadow,
// an optional image or delegate-drawn content, and sublayers. Setting a property never animates;
// animations are added explicitly and only change what presentation() answers. Main thread only.
class Layer : public std::enable_shared_from_this<Layer> {
public:
    static std::shared_ptr<Layer> create() { return std::make_shared<Layer>(); }

    Layer();
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    const LayerState& model() const { return model_; }
    // The values on screen now: the model with every running animation applied at Clock::now().
    LayerState presentation() const;

    Rect bounds() const { return model_.bounds; }
    void setBounds(const Rect& bounds);
    Point position() const { return model_.position; }
    void setPosition(Point position) { model_.position = position; }
    Point anchorPoint() const { return model_.anchorPoint; }
    void setAnchorPoint(Point anchor) { model_.anchorPoint = anchor; }
    Rect frame() const { return model_.frame(); }
    // Places the untransformed bounds so that they cover `frame`.
    void setFrame(const Rect& frame);
    double zPosition() const { return model_.zPosition; }
    void setZPosition(double z) { model_.zPosition = z; }
    const Transform& transform() const { return model_.transform; }
    void setTransform(const Transform& transform) { model_.transform = transform; }
    double opacity() const { return model_.opacity; }
    void setOpacity(double opacity) { model_.opacity = opacity; }
    Color backgroundColor() const { return model_.backgroundColor; }
    void setBackgroundColor(Color color) { model_.backgroundColor = color; }
    double cornerRadius() const { return model_.cornerRadius; }
    void setCornerRadius(double radius) { model_.cornerRadius = radius; }
    double borderWidth() const { return model_.borderWidth; }
    void setBorderWidth(double width) { model_.borderWidth = width; }
    Color borderColor() const { return model_.borderColor; }
    void setBorderColor(Color color) { model_.borderColor = color; }
    double shadowOpacity() const { return model_.shadowOpacity; }
    void setShadowOpacity(double opacity) { model_.shadowOpacity = opacity; }
    double shadowRadius() const { return model_.shadowRadius; }
    void setShadowRadius(double radius) { model_.shadowRadius = radius; }
    Size shadowOffset() const { return model_.shadowOffset; }
    void setShadowOffset(Size offset) { model_.shadowOffset = offset; }
    Color shadowColor() const { return model_.shadowColor; }
    void setShadowColor(Color color) { model_.shadowColor = color; }

    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden) { hidden_ = hidden; }
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool masks) { masksToBounds_ = masks; }

    // Content: an image drawn into the bounds, else whatever the delegate draws.
    const ImageRef& contents() const { return contents_; }
    void setContents(ImageRef image);
    std::shared_ptr<LayerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<LayerDelegate>& delegate);
    ContentsGravity contentsGravity() const { return contentsGravity_; }
    void setContentsGravity(ContentsGravity gravity) { contentsGravity_ = gravity; }
    double contentsScale() const { return contentsScale_; }
    void setContentsScale(double scale) { contentsScale_ = scale > 0 ? scale : 1; }
    LayerFilter minificationFilter() const { return minificationFilter_; }
    void setMinificationFilter(LayerFilter filter) { minificationFilter_ = filter; }
    LayerFilter magnificationFilter() const { return magnificationFilter_; }
    void setMagnificationFilter(LayerFilter filter) { magnificationFilter_ = filter; }
    bool needsDisplayOnBoundsChange() const { return needsDisplayOnBoundsChange_; }
    void setNeedsDisplayOnBoundsChange(bool flag) { needsDisplayOnBoundsChange_ = flag; }
    // The painter redraws delegate content while this is set and clears it afterwards.
    bool needsDisplay() const { return needsDisplay_; }
    void setNeedsDisplay() { needsDisplay_ = true; }
    void clearNeedsDisplay() { needsDisplay_ = false; }

    // Sublayers, back to front.
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    Layer* superlayer() const { return superlayer_; }
    void addSublayer(const std::shared_ptr<Layer>& layer);
    // An index past the end appends.
    void insertSublayer(const std::shared_ptr<Layer>& layer, size_t index);
    void removeFromSuperlayer();

    // Explicit animations (see AnimationTrack). A key path the layer does not have is ignored.
    void addAnimation(const Animation& animation, const std::string& key);
    void removeAnimation(const std::string& key) { animations_.remove(key); }
    void removeAllAnimations() { animations_.removeAll(); }
    std::shared_ptr<const Animation> animationForKey(const std::string& key) const {
        return animations_.animationForKey(key);
    }
    std::vector<std::string> animationKeys() const { return animations_.keys(); }
    bool hasAnimations() const { return !animations_.empty(); }
    // Whether this layer or one of its sublayers has animations; kept up to date as they come and
    // go, so it is known without looking through the tree.
    bool subtreeAnimates() const { return animatingParts_ > 0; }

private:
    friend class View;
    // Where this layer's animating counts go: its superlayer, else the view it backs.
    void animatingPartsChanged(int delta);
    void tellAnimatingParent(bool animates);

    LayerState model_;
    bool hidden_ = false;
    bool masksToBounds_ = false;
    ImageRef contents_;
    std::weak_ptr<LayerDelegate> delegate_;
    ContentsGravity contentsGravity_ = ContentsGravity::Resize;
    double contentsScale_ = 1;
    LayerFilter minificationFilter_ = LayerFilter::Linear;
    LayerFilter magnificationFilter_ = LayerFilter::Linear;
    bool needsDisplayOnBoundsChange_ = false;
    bool needsDisplay_ = false;
    std::vector<std::shared_ptr<Layer>> sublayers_;
    Layer* superlayer_ = nullptr;
    View* ownerView_ = nullptr;  // the view this layer backs; cleared when the view lets go of it
    // This layer's own track when it animates, and each sublayer whose tree animates.
    int animatingParts_ = 0;
    AnimationTrack animations_;
};

using LayerRef = std::shared_ptr<Layer>;

}  // namespace platform
