#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Geometry.h"
#include "platform/ui/AnimationTrack.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Responder.h"

namespace platform {

class View;
class ViewDrawing;
class Window;

// Autoresizing mask bits: which margins and which size of a view follow its superview's size. The
// values are the ones the launcher's rules give.
namespace autoresizing {
constexpr unsigned kNotSizable = 0;
constexpr unsigned kMinXMargin = 1;
constexpr unsigned kWidthSizable = 2;
constexpr unsigned kMaxXMargin = 4;
constexpr unsigned kMinYMargin = 8;
constexpr unsigned kHeightSizable = 16;
constexpr unsigned kMaxYMargin = 32;
}  // namespace autoresizing

enum class WindowOrdering { Above, Below };

enum class LayoutAxis { Horizontal, Vertical };

// Layout priorities: 1000 must hold, lower values give way first.
namespace layoutpriority {
constexpr float kRequired = 1000;
constexpr float kDefaultHigh = 750;
constexpr float kDefaultLow = 250;
}  // namespace layoutpriority

// Fixed or least sizes a container must give a view; unset parts leave the view's own size.
struct SizeConstraints {
    std::optional<double> width;
    std::optional<double> height;
    double minWidth = 0;
    double minHeight = 0;

    static SizeConstraints exactly(double w, double h) { return {w, h, 0, 0}; }
    static SizeConstraints atLeast(double w, double h) { return {std::nullopt, std::nullopt, w, h}; }
};

// Sets a view's frame and alpha so that, inside an animation group, the change animates with the
// group's duration and timing; the model value changes at once either way. A layer-backed view
// animates its layer ("position", "bounds", "opacity"), so removing the layer's animations stops it;
// a view without a layer keeps its own animations ("frameOrigin", "frameSize", "alpha").
class ViewAnimator {
public:
    explicit ViewAnimator(View& view) : view_(view) {}

    void setFrame(const Rect& frame);
    void setFrameOrigin(Point origin);
    void setFrameSize(Size size);
    void setAlpha(double alpha);

private:
    View& view_;
};

// A rectangle of the window's content in a tree of views. Coordinates: a view's frame is in its
// superview's coordinates, its bounds in its own (y upwards, origin at the lower left). A view owns
// its subviews; the link back to the superview and the window is non-owning and is cleared when
// the view leaves them, so it never dangles. Views are held by std::shared_ptr. Main thread only.
class View : public Responder, public std::enable_shared_from_this<View> {
public:
    explicit View(const Rect& frame = {});
    ~View() override;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Geometry. setFrame calls setFrameOrigin and setFrameSize, so overriding those two catches
    // every change. A change of size resizes the subviews by their autoresizing masks.
    Rect frame() const { return frame_; }
    virtual void setFrame(const Rect& frame);
    virtual void setFrameOrigin(Point origin);
    virtual void setFrameSize(Size size);
    Rect bounds() const { return {boundsOrigin_, frame_.size}; }
    void setBoundsOrigin(Point origin);

    // Hierarchy, back to front. Adding a view that has a superview moves it.
    View* superview() const { return superview_; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    // Adds in front of all siblings (a view already here moves to the front).
    void addSubview(const std::shared_ptr<View>& view);
    // Adds just above or below `relativeTo`; with no such sibling, at the very front or back.
    void addSubview(const std::shared_ptr<View>& view, WindowOrdering ordering, const View* relativeTo);
    // Adds each of `views` in front in turn, as addSubview(view) would one after the other (and
    // tells each it moved as that does, but a view already here is not told it left its window and
    // came back), in time that grows with their number alone: a grid puts thousands of tiles back
    // in their order without moving the list of subviews for each. When `views` hold every subview,
    // only those between the first and the last out of place move and are told.
    template <typename T>
    void addSubviewsInOrder(const std::vector<std::shared_ptr<T>>& views) {
        std::vector<View*> plain;
        plain.reserve(views.size());
        for (const auto& view : views) plain.push_back(view.get());
        addSubviewsInOrder(plain);
    }
    void addSubviewsInOrder(const std::vector<View*>& views);
    void removeFromSuperview();
    bool isDescendantOf(const View* ancestor) const;
    Window* window() const;
    virtual void viewDidMoveToSuperview() {}
    virtual void viewDidMoveToWindow() {}

    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    bool isHiddenOrHasHiddenAncestor() const;
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);
    // Whether the painter clips subviews to the bounds.
    virtual bool clipsToBounds() const { return clipsToBounds_; }
    void setClipsToBounds(bool clips) { clipsToBounds_ = clips; }

    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool flag) { autoresizesSubviews_ = flag; }
    virtual void resizeSubviews(Size oldSize);
    // Spreads the superview's change of size evenly over the flexible parts of each axis.
    virtual void resizeWithOldSuperviewSize(Size oldSuperviewSize);

    // What containers (stack, inset and scroll views) read to size a view. A view without a size of
    // its own answers kNoIntrinsicMetric; one that wraps its content answers for a given width.
    static constexpr double kNoIntrinsicMetric = -1;
    virtual Size intrinsicContentSize() const { return {kNoIntrinsicMetric, kNoIntrinsicMetric}; }
    virtual Size intrinsicContentSizeForWidth(double width) const { return intrinsicContentSize(); }
    // The size a container gives the view when offering `width`: its own size within the
    // constraints (a missing metric counts as 0).
    Size layoutSize(double width) const;
    const SizeConstraints& sizeConstraints() const { return sizeConstraints_; }
    void setSizeConstraints(const SizeConstraints& constraints) { sizeConstraints_ = constraints; }
    // How strongly the view keeps to its own size against growing (hugging) and shrinking
    // (compression). Unless set, a view with a size of its own along the axis hugs at 750 and a view
    // without one at 250 (a spacer); compression resistance is 750.
    float contentHuggingPriority(LayoutAxis axis) const;
    void setContentHuggingPriority(float priority, LayoutAxis axis);
    float compressionResistancePriority(LayoutAxis axis) const;
    void setCompressionResistancePriority(float priority, LayoutAxis axis);
    const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
    void setAccessibilityIdentifier(std::string identifier) { accessibilityIdentifier_ = std::move(identifier); }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    // Layout runs from layoutSubtreeIfNeeded (the painter calls the variant below before each
    // frame), which goes only into the branches that hold a view that needs it: a view asking for
    // layout marks its superviews, and so does a view added with a subtree in want of it.
    bool needsLayout() const { return needsLayout_; }
    void setNeedsLayout(bool needs = true);
    virtual void layout() {}
    void layoutSubtreeIfNeeded();
    // The same, except below a view that says which of its subviews show in a rectangle
    // (subviewsInRect): such a view is laid out itself, but its subviews are left to whoever draws
    // them, each laid out with layoutSubtreeIfNeeded as it comes to be drawn; the branches above
    // stay marked while any of them needs it. None of them can change where an ancestor reaches.
    void layoutSubtreeIfNeededAboveIndexedSubviews();
    // Draws what the view shows of its own, over its layer's background and contents and under
    // its subviews, inside its clip: the painter calls it every frame the view is drawn, with its
    // context and caches (see ViewDrawing), `bounds` the view's bounds as it is shown now. Draws
    // nothing unless a kind of view has a look of its own.
    virtual void drawContent(ViewDrawing& drawing, const Rect& bounds) {}
    bool needsDisplay() const { return needsDisplay_; }
    void setNeedsDisplay(bool needs = true) { needsDisplay_ = needs; }

    // The backing layer follows the view's frame (anchor point at the lower left), alpha and hidden.
    bool wantsLayer() const { return layer_ != nullptr; }
    void setWantsLayer(bool wants);
    const std::shared_ptr<Layer>& layer() const { return layer_; }

    // Conversion between this view and `other` (null: the window's base coordinates).
    Point convertPointFrom(Point point, const View* from) const;
    Point convertPointTo(Point point, const View* to) const;
    Rect convertRectFrom(const Rect& rect, const View* from) const;
    Rect convertRectTo(const Rect& rect, const View* to) const;

    // The frontmost visible view under `point` (in the superview's coordinates), this view or one
    // of its descendants; null when the point is outside or the view is hidden.
    virtual View* hitTest(Point pointInSuperview);

    Responder* nextResponder() const override;
    // Whether a click that makes the window key is also handed to the view.
    virtual bool acceptsFirstMouse(const Event* event) const { return false; }

    // Touch input the view wants: bit 1 indirect (trackpad), bit 2 direct.
    unsigned allowedTouchTypes() const { return allowedTouchTypes_; }
    void setAllowedTouchTypes(unsigned types) { allowedTouchTypes_ = types; }
    bool wantsRestingTouches() const { return wantsRestingTouches_; }
    void setWantsRestingTouches(bool wants) { wantsRestingTouches_ = wants; }

    ViewAnimator animator() { return ViewAnimator(*this); }
    // Frame and alpha as shown now, with running animations applied.
    Rect presentationFrame() const;
    double presentationAlpha() const;
    // The view's own animations (a view without a layer).
    const AnimationTrack& animations() const { return animations_; }
    // Whether this view, its layer's tree or a subview's tree has animations; kept up to date as
    // they come and go, so it is known without looking through the tree.
    bool subtreeAnimates() const { return animatingParts_ > 0; }
    // A view with very many subviews (pages of tiles side by side, most of them off screen) may say
    // which of them can show inside a rectangle of its bounds: every one that draws there, others
    // allowed, in any order; or nothing, when it cannot say. The painter then draws those alone.
    using SubviewsInRect = std::function<std::optional<std::vector<std::shared_ptr<View>>>(const Rect& rect)>;
    const SubviewsInRect& subviewsInRect() const { return subviewsInRect_; }
    void setSubviewsInRect(SubviewsInRect answer) { subviewsInRect_ = std::move(answer); }
    // Where the view stands among its siblings: greater is further in front. Answered without a
    // search, for a painter that draws a few of many subviews in their order.
    double siblingOrder() const { return siblingOrder_; }

private:
    friend class ViewAnimator;
    friend class Window;
    friend class Layer;

    Point toBase(Point point) const;
    Point fromBase(Point point) const;
    void syncLayerGeometry();
    Point layerPositionFor(const Rect& frame) const;
    void insertSubview(const std::shared_ptr<View>& view, size_t index);
    void setRootWindow(Window* window);
    void notifyMovedToWindow();
    // addSubviewsInOrder's short way, for `views` that hold every subview once: false, with nothing
    // changed, for any other list.
    bool reorderWithinSubviews(const std::vector<View*>& views);
    std::optional<AnimationValue> ownValue(const std::string& keyPath) const;
    void animatingPartsChanged(int delta);
    // Marks the superviews up to the root as holding a view that needs layout.
    void noteDescendantNeedsLayout();
    // Lays out what needs it below; not below a view with subviewsInRect unless `intoIndexedSubviews`.
    void layoutSubtree(bool intoIndexedSubviews);
    void placeInSiblingOrder(size_t index);

    Rect frame_;
    Point boundsOrigin_;
    View* superview_ = nullptr;
    Window* rootWindow_ = nullptr;  // set on a window's content view only
    std::vector<std::shared_ptr<View>> subviews_;
    bool hidden_ = false;
    double alpha_ = 1;
    bool clipsToBounds_ = false;
    unsigned autoresizingMask_ = autoresizing::kNotSizable;
    bool autoresizesSubviews_ = true;
    bool needsLayout_ = true;
    bool descendantNeedsLayout_ = false;
    // The view's own track when it animates, its layer's tree when that does, and each subview
    // whose tree does.
    int animatingParts_ = 0;
    double siblingOrder_ = 0;
    bool movingToFront_ = false;  // while addSubviewsInOrder moves it
    SubviewsInRect subviewsInRect_;
    bool needsDisplay_ = true;
    unsigned allowedTouchTypes_ = 1;
    bool wantsRestingTouches_ = false;
    std::shared_ptr<Layer> layer_;
    AnimationTrack animations_;
    SizeConstraints sizeConstraints_;
    std::optional<float> hugging_[2];
    std::optional<float> compression_[2];
    std::string accessibilityIdentifier_;
    int tag_ = 0;
};

using ViewRef = std::shared_ptr<View>;

}  // namespace platform
