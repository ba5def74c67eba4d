/*
 * Keeps a layer's model state and derives what is shown from it. LayerState reads and writes its
 * fields by key path through an AnimationValue variant. The layer's animation set uses that to
 * overlay animated values onto a copy of the model in presentation(). Each layer also counts its
 * animating parts: its own animations and sublayers whose subtrees animate. Only a change between
 * animating and not animating is passed up to the superlayer, or to the owner view for a root
 * layer. Tree edits move that count with the sublayer. Sublayers are held by shared pointers; the
 * superlayer link is a plain pointer.
 */
#include "platform/ui/Layer.h"

#include <algorithm>

#include "platform/ui/View.h"

namespace platform {

namespace {

template <typename T>
std::optional<T> as(const AnimationValue& value) {
    // Matches only when the variant holds exactly T; no conversion, so a double never reads as a
    // float field.
    if (const T* v = std::get_if<T>(&value)) {
        return *v;
    }
    return std::nullopt;
}

}  // namespace

Rect LayerState::frame() const {
    // Example: position (100, 50), anchor (0.5, 0.5), size 40×20 gives origin (100 − 20, 50 − 10)
    // = (80, 40).
    const Rect untransformed{position.x - anchorPoint.x * bounds.size.width,
                             position.y - anchorPoint.y * bounds.size.height, bounds.size.width, bounds.size.height};
    if (transform.isIdentity()) {
        return untransformed;
    }
    // The transform acts about `position`, the anchor's place, not about the coordinate origin:
    // shift it to the origin, transform, shift back.
    const Transform aboutAnchor = Transform::translation(-position.x, -position.y)
                                      .concat(transform)
                                      .concat(Transform::translation(position.x, position.y));
    return aboutAnchor.apply(untransformed);
}

std::optional<AnimationValue> LayerState::value(const std::string& keyPath) const {
    if (keyPath == "bounds") return bounds;
    if (keyPath == "bounds.origin") return bounds.origin;
    if (keyPath == "bounds.size") return bounds.size;
    if (keyPath == "position") return position;
    if (keyPath == "position.x") return position.x;
    if (keyPath == "position.y") return position.y;
    if (keyPath == "anchorPoint") return anchorPoint;
    if (keyPath == "zPosition") return zPosition;
    if (keyPath == "transform") return transform;
    if (keyPath == "opacity") return opacity;
    if (keyPath == "backgroundColor") return backgroundColor;
    if (keyPath == "cornerRadius") return cornerRadius;
    if (keyPath == "borderWidth") return borderWidth;
    if (keyPath == "borderColor") return borderColor;
    if (keyPath == "shadowOpacity") return shadowOpacity;
    if (keyPath == "shadowRadius") return shadowRadius;
    if (keyPath == "shadowOffset") return shadowOffset;
    if (keyPath == "shadowColor") return shadowColor;
    return std::nullopt;
}

bool LayerState::setValue(const std::string& keyPath, const AnimationValue& v) {
    auto assign = [&](auto& field) {
        using T = std::decay_t<decltype(field)>;
        // A value of the wrong type, such as a Point for "opacity", leaves the field unchanged and
        // answers false.
        if (auto typed = as<T>(v)) {
            field = *typed;
            return true;
        }
        return false;
    };
    if (keyPath == "bounds") return assign(bounds);
    if (keyPath == "bounds.origin") return assign(bounds.origin);
    if (keyPath == "bounds.size") return assign(bounds.size);
    if (keyPath == "position") return assign(position);
    if (keyPath == "position.x") return assign(position.x);
    if (keyPath == "position.y") return assign(position.y);
    if (keyPath == "anchorPoint") return assign(anchorPoint);
    if (keyPath == "zPosition") return assign(zPosition);
    if (keyPath == "transform") return assign(transform);
    if (keyPath == "opacity") return assign(opacity);
    if (keyPath == "backgroundColor") return assign(backgroundColor);
    if (keyPath == "cornerRadius") return assign(cornerRadius);
    if (keyPath == "borderWidth") return assign(borderWidth);
    if (keyPath == "borderColor") return assign(borderColor);
    if (keyPath == "shadowOpacity") return assign(shadowOpacity);
    if (keyPath == "shadowRadius") return assign(shadowRadius);
    if (keyPath == "shadowOffset") return assign(shadowOffset);
    if (keyPath == "shadowColor") return assign(shadowColor);
    return false;
}

Layer::Layer() {
    // An animation set that becomes active adds one animating part; one that becomes idle removes
    // it.
    animations_.setOnActivityChanged([this](bool active) { animatingPartsChanged(active ? 1 : -1); });
}

void Layer::animatingPartsChanged(int delta) {
    const bool before = subtreeAnimates();
    animatingParts_ += delta;
    // Parents hear only when the subtree flips between animating and not, so each ancestor counts
    // child subtrees, not single animations.
    if (subtreeAnimates() != before) tellAnimatingParent(subtreeAnimates());
}

void Layer::tellAnimatingParent(bool animates) {
    if (superlayer_) {
        superlayer_->animatingPartsChanged(animates ? 1 : -1);
    } else if (ownerView_) {
        ownerView_->animatingPartsChanged(animates ? 1 : -1);
    }
}

Layer::~Layer() {
    for (auto& sublayer : sublayers_) {
        sublayer->superlayer_ = nullptr;
        // Once detached, an animating sublayer reports to its own owner view, if it has one.
        if (sublayer->subtreeAnimates()) sublayer->tellAnimatingParent(true);
    }
}

LayerState Layer::presentation() const {
    LayerState shown = model_;
    // Animations read their base values from the model and write into the copy; the model itself
    // is never changed here.
    animations_.apply([this](const std::string& path) { return model_.value(path); },
                      [&shown](const std::string& path, const AnimationValue& value) { shown.setValue(path, value); });
    return shown;
}

void Layer::setBounds(const Rect& bounds) {
    const bool resized = bounds.size != model_.bounds.size;
    model_.bounds = bounds;
    // Only a size change can ask for a redraw, and only when needsDisplayOnBoundsChange_ is set;
    // moving the origin never does.
    if (resized && needsDisplayOnBoundsChange_) {
        needsDisplay_ = true;
    }
}

void Layer::setFrame(const Rect& frame) {
    const Rect r = frame.standardized();
    setBounds({model_.bounds.origin, r.size});
    // The bounds origin is kept, and the position follows from the anchor. Frame (10, 20, 40, 20)
    // with anchor (0.5, 0.5) puts it at (30, 30). The transform is not taken into account.
    model_.position = {r.origin.x + model_.anchorPoint.x * r.size.width, r.origin.y + model_.anchorPoint.y * r.size.height};
}

void Layer::setContents(ImageRef image) {
    contents_ = std::move(image);
    needsDisplay_ = true;
}

void Layer::setDelegate(const std::shared_ptr<LayerDelegate>& delegate) {
    delegate_ = delegate;
    needsDisplay_ = true;
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) { insertSublayer(layer, sublayers_.size()); }

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, size_t index) {
    if (!layer || layer.get() == this) {
        return;
    }
    // A layer cannot hold one of its own ancestors; that would make the tree a cycle.
    for (Layer* up = superlayer_; up; up = up->superlayer_) {
        if (up == layer.get()) {
            return;
        }
    }
    // Holding a reference keeps the layer alive while removeFromSuperlayer takes it out of a list
    // that may be its last owner.
    auto keep = layer;
    keep->removeFromSuperlayer();
    // An index past the end appends: 10 with 3 sublayers inserts at 3.
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), keep);
    // After removeFromSuperlayer an animating layer has reported to its owner view. This takes
    // that back, and the line after the next reports to this layer instead.
    if (keep->subtreeAnimates()) keep->tellAnimatingParent(false);
    keep->superlayer_ = this;
    if (keep->subtreeAnimates()) keep->tellAnimatingParent(true);
}

void Layer::removeFromSuperlayer() {
    Layer* parent = superlayer_;
    if (!parent) {
        return;
    }
    if (subtreeAnimates()) tellAnimatingParent(false);
    superlayer_ = nullptr;
    // Reports to the owner view, if any, now that the layer has no superlayer.
    if (subtreeAnimates()) tellAnimatingParent(true);
    auto& siblings = parent->sublayers_;
    auto it = std::find_if(siblings.begin(), siblings.end(), [this](const auto& l) { return l.get() == this; });
    if (it != siblings.end()) {
        // Keep this layer alive until the erase is done; its last owner may be the sibling list.
        auto self = *it;
        siblings.erase(it);
    }
}

void Layer::addAnimation(const Animation& animation, const std::string& key) {
    // New animations read starting values from the presentation, so an animated path starts from
    // what is shown, not from the model.
    animations_.add(animation, key, [this](const std::string& path) { return presentation().value(path); });
}

}  // namespace platform
