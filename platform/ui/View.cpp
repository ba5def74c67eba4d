/*
 * Implements the view tree: frame and bounds with autoresizing, insertion, reordering and removal
 * of subviews, layout marking, coordinate conversion, hit testing, and animated frame and alpha
 * changes through ViewAnimator. Each view keeps summaries of its subtree (animatingParts_ for
 * animations, descendantNeedsLayout_ for pending layout, siblingOrder_ for its place among
 * siblings), and every change to a subview list updates them upwards, so none of them needs a walk
 * through the tree to answer. A move by addSubview or removeFromSuperview runs in this order: the
 * window hears that the view leaves, the list and the back pointer change, viewDidMoveToSuperview
 * fires, and only once the view stands in its new place does notifyMovedToWindow run down its
 * subtree. Geometry setters keep an optional backing layer in step, and ViewAnimator adds an
 * animation to that layer or to the view's own track before it sets the model value.
 */
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/AnimationContext.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/Window.h"

namespace platform {

namespace {

// One axis of an autoresizing step: the change of the superview is shared evenly by the flexible
// parts among the leading margin, the size and the trailing margin.
void resizeAxis(double delta, bool minFlexible, bool sizeFlexible, bool maxFlexible, double& origin, double& size) {
    // The trailing margin takes its share implicitly: nothing is stored for it, so with only the
    // max margin flexible neither origin nor size moves.
    const int flexible = int(minFlexible) + int(sizeFlexible) + int(maxFlexible);
    if (flexible == 0 || delta == 0) {
        return;
    }
    // Example: delta 30 with the leading margin and the size flexible gives a share of 15, so
    // origin grows by 15 and size by 15.
    const double share = delta / flexible;
    if (minFlexible) {
        origin += share;
    }
    if (sizeFlexible) {
        // A size that would go negative stops at 0, and the part cut off is not handed to the
        // other flexible parts.
        size = std::max(0.0, size + share);
    }
}

BasicAnimation makeAnimation(const std::string& keyPath, AnimationValue from, AnimationValue to) {
    BasicAnimation animation(keyPath);
    animation.fromValue = std::move(from);
    animation.toValue = std::move(to);
    // Inside an animation context the animation takes that context's duration, and linear timing
    // when the context sets none; outside one, both stay as BasicAnimation's constructor leaves
    // them.
    if (auto* context = AnimationContext::current()) {
        animation.duration = context->duration();
        animation.timingFunction = context->timingFunction().value_or(TimingFunction::linear());
    }
    return animation;
}

}  // namespace

View::View(const Rect& frame) : frame_(frame) {
    // The view's own track counts as one animating part while it has any animation, so its start
    // and end reach the superviews through animatingPartsChanged.
    animations_.setOnActivityChanged([this](bool active) { animatingPartsChanged(active ? 1 : -1); });
}

View::~View() {
    // Subviews or a layer held elsewhere can outlive this view, so their back pointers are cleared
    // here rather than left dangling.
    for (auto& subview : subviews_) {
        subview->superview_ = nullptr;
    }
    if (layer_) layer_->ownerView_ = nullptr;
}

void View::animatingPartsChanged(int delta) {
    const bool before = subtreeAnimates();
    animatingParts_ += delta;
    // Only a flip of subtreeAnimates travels upwards, because a superview counts each animating
    // subview as one part. Example: 0 to 1 tells the superview +1, but 1 to 2 tells it nothing.
    if (subtreeAnimates() != before && superview_) superview_->animatingPartsChanged(subtreeAnimates() ? 1 : -1);
}

void View::setNeedsLayout(bool needs) {
    needsLayout_ = needs;
    if (needs) noteDescendantNeedsLayout();
}

void View::noteDescendantNeedsLayout() {
    // A marked view has its superviews marked already.
    for (View* up = superview_; up && !up->descendantNeedsLayout_; up = up->superview_) {
        up->descendantNeedsLayout_ = true;
    }
}

void View::placeInSiblingOrder(size_t index) {
    const auto& siblings = superview_->subviews_;
    const bool hasBack = index > 0;
    const bool hasFront = index + 1 < siblings.size();
    // The order is a double, so a view placed between two siblings needs no renumbering of the
    // others: a view with no siblings gets 0, one at either end gets its neighbour's value plus or
    // minus 1.
    if (!hasBack && !hasFront) {
        siblingOrder_ = 0;
    } else if (!hasFront) {
        siblingOrder_ = siblings[index - 1]->siblingOrder_ + 1;
    } else if (!hasBack) {
        siblingOrder_ = siblings[index + 1]->siblingOrder_ - 1;
    } else {
        const double back = siblings[index - 1]->siblingOrder_;
        const double front = siblings[index + 1]->siblingOrder_;
        // Example: between 2 and 3 the view gets 2.5; after many insertions at one place the
        // midpoint can round to one of its neighbours.
        siblingOrder_ = back + (front - back) / 2;
        if (!(siblingOrder_ > back && siblingOrder_ < front)) {
            // No number left between the two: number the siblings afresh.
            for (size_t i = 0; i < siblings.size(); ++i) siblings[i]->siblingOrder_ = static_cast<double>(i);
        }
    }
}

void View::setFrame(const Rect& frame) {
    // Origin before size, so overrides of the two setters see every change of a full frame.
    setFrameOrigin(frame.origin);
    setFrameSize(frame.size);
}

void View::setFrameOrigin(Point origin) {
    frame_.origin = origin;
    syncLayerGeometry();
}

void View::setFrameSize(Size size) {
    const Size old = frame_.size;
    frame_.size = size;
    // The layer is synced even when the size is equal, since the bounds origin may differ from
    // what the layer holds.
    syncLayerGeometry();
    if (old != size) {
        if (autoresizesSubviews_) {
            // frame_.size already holds the new size, which the subviews read from their
            // superview; they get the old one as the argument.
            resizeSubviews(old);
        }
        setNeedsLayout();
        needsDisplay_ = true;
    }
}

void View::setBoundsOrigin(Point origin) {
    boundsOrigin_ = origin;
    syncLayerGeometry();
}

void View::addSubview(const std::shared_ptr<View>& view) { addSubview(view, WindowOrdering::Above, nullptr); }

void View::addSubview(const std::shared_ptr<View>& view, WindowOrdering ordering, const View* relativeTo) {
    // Adding an ancestor of this view would make a cycle in the tree, so it is refused along with
    // null and the view itself.
    if (!view || view.get() == this || isDescendantOf(view.get())) {
        return;
    }
    // The copy keeps the view alive: `view` may refer to an element of a subview list that
    // removeFromSuperview moves out of.
    auto keep = view;
    // The view is taken out before the index is computed, so `relativeTo` equal to the view itself
    // is not found and the view goes to the very front or back.
    keep->removeFromSuperview();
    size_t index = ordering == WindowOrdering::Above ? subviews_.size() : 0;
    if (relativeTo) {
        auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == relativeTo; });
        if (it != subviews_.end()) {
            // Example: with relativeTo at position 2, Above inserts at 3 and Below at 2, pushing
            // relativeTo one step back.
            index = static_cast<size_t>(it - subviews_.begin()) + (ordering == WindowOrdering::Above ? 1 : 0);
        }
    }
    insertSubview(keep, index);
}

void View::insertSubview(const std::shared_ptr<View>& view, size_t index) {
    // An index past the end is clamped, appending the view at the front.
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
    view->superview_ = this;
    view->placeInSiblingOrder(index);
    if (view->subtreeAnimates()) animatingPartsChanged(1);
    // A view arriving with pending layout in its subtree marks this view and its ancestors, so a
    // later layout pass reaches it.
    if (view->needsLayout_ || view->descendantNeedsLayout_) {
        descendantNeedsLayout_ = true;
        noteDescendantNeedsLayout();
    }
    view->viewDidMoveToSuperview();
    if (window()) {
        // The window is told only after the view sits in the list with its back pointer set, so
        // that window() from inside viewDidMoveToWindow finds it.
        view->notifyMovedToWindow();
    }
}

void View::addSubviewsInOrder(const std::vector<View*>& views) {
    // The short way handles lists holding every current subview and reports false, with nothing
    // changed, for any other.
    if (reorderWithinSubviews(views)) return;
    // Each view leaves and comes back in front, told as removeFromSuperview and addSubview tell it,
    // except that a view already here is not told it left the window and came back to it; only the
    // list of subviews is put in its new order once, at the end.
    std::vector<View*> moved;
    moved.reserve(views.size());
    for (View* view : views) {
        // Null, this view and its ancestors are skipped, as addSubview refuses them.
        if (!view || view == this || isDescendantOf(view)) continue;
        const bool here = view->superview_ == this;
        if (!here) {
            auto keep = view->shared_from_this();
            keep->removeFromSuperview();
            // A newcomer is appended at once, so it stays owned by this list after its old
            // superview let it go.
            subviews_.push_back(keep);
        } else {
            // A view already here is taken out of the counts and told it has no superview, exactly
            // as removeFromSuperview would do, but it stays in the list.
            if (Window* shownIn = window()) shownIn->viewLeavingWindow(*view);
            if (view->subtreeAnimates()) animatingPartsChanged(-1);
            view->superview_ = nullptr;
            view->viewDidMoveToSuperview();
        }
        view->superview_ = this;
        // The mark finds the moved views in one pass over the list, however often a view came up
        // in `views`.
        view->movingToFront_ = true;
        moved.push_back(view);
        if (view->subtreeAnimates()) animatingPartsChanged(1);
        if (view->needsLayout_ || view->descendantNeedsLayout_) {
            descendantNeedsLayout_ = true;
            noteDescendantNeedsLayout();
        }
        view->viewDidMoveToSuperview();
        if (!here && window()) view->notifyMovedToWindow();
    }
    if (moved.empty()) return;
    // The views not moved keep their order behind; a view added twice stands where it came last.
    std::vector<std::shared_ptr<View>> alive;
    alive.reserve(moved.size());
    for (const auto& sub : subviews_) {
        if (sub->movingToFront_) alive.push_back(sub);
    }
    std::erase_if(subviews_, [](const auto& sub) { return sub->movingToFront_; });
    const size_t kept = subviews_.size();
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
        // Walking backwards, a view listed twice is put back at its last occurrence, and the flag,
        // cleared then, makes earlier occurrences skipped. Example: [A, B, A] yields B then A at
        // the front.
        if (!(*it)->movingToFront_) continue;
        (*it)->movingToFront_ = false;
        // A view whose callbacks moved it to another superview in the meantime is not put back
        // here.
        if ((*it)->superview_ == this) subviews_.push_back((*it)->shared_from_this());
    }
    // The backward walk appended the views front first, so the tail is reversed into the order of
    // `views`.
    std::reverse(subviews_.begin() + static_cast<std::ptrdiff_t>(kept), subviews_.end());
    // Sibling orders are renumbered as plain indices after the reorder, which keeps them strictly
    // increasing.
    for (size_t i = 0; i < subviews_.size(); ++i) subviews_[i]->siblingOrder_ = static_cast<double>(i);
}

bool View::reorderWithinSubviews(const std::vector<View*>& views) {
    // The short way takes `views` that hold every subview once, and perhaps views from elsewhere:
    // then the subviews end in the order of `views`, the stretch between the first and the last
    // view out of place alone changes, and the views before and after it are not told anything.
    const std::size_t have = subviews_.size();
    const std::size_t want = views.size();
    // A list shorter than the subviews cannot hold each of them.
    if (want < have) return false;
    std::size_t front = 0;
    while (front < have && subviews_[front].get() == views[front]) ++front;
    std::size_t haveBack = have;
    std::size_t wantBack = want;
    // The common tail is matched backwards; it cannot go below `front`, so no subview is counted
    // both in the head and the tail.
    while (haveBack > front && subviews_[haveBack - 1].get() == views[wantBack - 1]) {
        --haveBack;
        --wantBack;
    }
    // Same views in the same order: nothing to do and nobody is told.
    if (front == have && front == want) return true;
    // Each subview of the stretch must come once among the stretch of `views`, and each view from
    // elsewhere once: `movingToFront_` marks the subviews not yet found and the newcomers seen.
    for (std::size_t i = front; i < haveBack; ++i) subviews_[i]->movingToFront_ = true;
    bool fits = true;
    std::size_t found = 0;
    for (std::size_t i = front; i < wantBack && fits; ++i) {
        View* view = views[i];
        if (!view || view == this || isDescendantOf(view)) {
            fits = false;
        } else if (view->superview_ == this) {
            // A subview fits only while still marked: one from the unchanged head or tail, or one
            // already found, is unmarked and fails the list.
            fits = view->movingToFront_;
            view->movingToFront_ = false;
            ++found;
        } else {
            // A newcomer fits only the first time; the mark it leaves catches a second appearance.
            fits = !view->movingToFront_;
            view->movingToFront_ = true;
        }
    }
    // Every subview of the stretch must have turned up, else the list leaves some out.
    fits = fits && found == haveBack - front;
    // All marks are cleared before any return, including the views a failed check never reached,
    // so the flag is false again for the next caller.
    for (std::size_t i = front; i < wantBack; ++i) {
        if (views[i]) views[i]->movingToFront_ = false;
    }
    for (std::size_t i = front; i < haveBack; ++i) subviews_[i]->movingToFront_ = false;
    if (!fits) return false;

    std::vector<std::shared_ptr<View>> stretch;
    stretch.reserve(wantBack - front);
    std::vector<View*> arrived;
    for (std::size_t i = front; i < wantBack; ++i) {
        View* view = views[i];
        auto keep = view->shared_from_this();
        // Told as the longer way tells each view it moves.
        const bool here = view->superview_ == this;
        if (!here) {
            // A newcomer leaves its old superview, which tells it and its window as usual.
            keep->removeFromSuperview();
        } else {
            if (Window* shownIn = window()) shownIn->viewLeavingWindow(*view);
            view->superview_ = nullptr;
            view->viewDidMoveToSuperview();
        }
        view->superview_ = this;
        if (!here) {
            // Only newcomers add to the counts and layout marks; a subview already here never left
            // them.
            if (view->subtreeAnimates()) animatingPartsChanged(1);
            if (view->needsLayout_ || view->descendantNeedsLayout_) {
                descendantNeedsLayout_ = true;
                noteDescendantNeedsLayout();
            }
            arrived.push_back(view);
        }
        view->viewDidMoveToSuperview();
        stretch.push_back(std::move(keep));
    }
    subviews_.erase(subviews_.begin() + static_cast<std::ptrdiff_t>(front),
                    subviews_.begin() + static_cast<std::ptrdiff_t>(haveBack));
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(front), std::make_move_iterator(stretch.begin()),
                     std::make_move_iterator(stretch.end()));
    // With equal lengths the stretch replaces an equal number of views, so the tail keeps its
    // indices and its orders; newcomers lengthen the list and shift the tail, which is renumbered
    // up to the new end. Example: have 5 and want 7 renumber from `front` to 7.
    const std::size_t moved = want == have ? wantBack : want;
    for (std::size_t i = front; i < moved; ++i) subviews_[i]->siblingOrder_ = static_cast<double>(i);
    if (window()) {
        for (View* view : arrived) {
            // Windows are told after the list is rebuilt, and not for a newcomer that has since
            // moved away.
            if (view->superview_ == this) view->notifyMovedToWindow();
        }
    }
    return true;
}

void View::notifyMovedToWindow() {
    viewDidMoveToWindow();
    // Copied, since a callback may change this view's subviews during the walk.
    const auto children = subviews_;
    for (const auto& child : children) {
        child->notifyMovedToWindow();
    }
}

void View::removeFromSuperview() {
    View* parent = superview_;
    if (!parent) {
        return;
    }
    // Read before the back pointer is cleared, since afterwards window() no longer reaches the
    // window.
    Window* oldWindow = window();
    if (oldWindow) {
        oldWindow->viewLeavingWindow(*this);
    }
    auto& siblings = parent->subviews_;
    // Searched from the front-most end: views taken out in bulk go last first, and a view re-added to
    // come to the front is usually near the end already.
    auto found = std::find_if(siblings.rbegin(), siblings.rend(), [this](const auto& v) { return v.get() == this; });
    // The sibling list may hold the last reference; keep the view alive until it is told.
    std::shared_ptr<View> self;
    if (found != siblings.rend()) {
        self = std::move(*found);
        siblings.erase(std::next(found).base());
    }
    // The superview stops counting this subtree while the view is still known to animate.
    if (subtreeAnimates()) parent->animatingPartsChanged(-1);
    superview_ = nullptr;
    viewDidMoveToSuperview();
    if (oldWindow) {
        // Told only when the view was in a window; after removal, window() of the view answers
        // null unless it is itself a window's content view. The held reference is released on
        // return, after every notification.
        notifyMovedToWindow();
    }
}

bool View::isDescendantOf(const View* ancestor) const {
    // The walk starts at this view, so a view counts as its own descendant.
    for (const View* v = this; v; v = v->superview_) {
        if (v == ancestor) {
            return true;
        }
    }
    return false;
}

Window* View::window() const {
    const View* root = this;
    while (root->superview_) {
        root = root->superview_;
    }
    // Only a content view has rootWindow_ set, so a tree not shown in a window answers null.
    return root->rootWindow_;
}

void View::setRootWindow(Window* window) { rootWindow_ = window; }

void View::setHidden(bool hidden) {
    // The window hears of a view about to hide only on the change from shown to hidden, and before
    // the flag changes.
    if (hidden && !hidden_) {
        if (Window* w = window()) {
            w->viewLeavingWindow(*this, true);
        }
    }
    hidden_ = hidden;
    if (layer_) {
        layer_->setHidden(hidden);
    }
}

bool View::isHiddenOrHasHiddenAncestor() const {
    for (const View* v = this; v; v = v->superview_) {
        if (v->hidden_) {
            return true;
        }
    }
    return false;
}

void View::setAlpha(double alpha) {
    // Non-finite values become 1 and the rest is clamped. Example: 1.7 gives 1, -0.2 gives 0, NaN
    // gives 1.
    alpha_ = std::isfinite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 1.0;
    if (layer_) {
        layer_->setOpacity(alpha_);
    }
}

void View::resizeSubviews(Size oldSize) {
    // Copy: a subview's resize may change the list.
    const auto children = subviews_;
    for (const auto& child : children) {
        child->resizeWithOldSuperviewSize(oldSize);
    }
}

void View::resizeWithOldSuperviewSize(Size oldSuperviewSize) {
    if (!superview_ || autoresizingMask_ == autoresizing::kNotSizable) {
        return;
    }
    const Size now = superview_->frame_.size;
    Rect next = frame_;
    // Example: superview width 100 to 160 with both horizontal margins flexible gives each 30, so
    // origin.x grows by 30 and the view stays centred.
    const unsigned m = autoresizingMask_;
    resizeAxis(now.width - oldSuperviewSize.width, m & autoresizing::kMinXMargin, m & autoresizing::kWidthSizable,
               m & autoresizing::kMaxXMargin, next.origin.x, next.size.width);
    resizeAxis(now.height - oldSuperviewSize.height, m & autoresizing::kMinYMargin, m & autoresizing::kHeightSizable,
               m & autoresizing::kMaxYMargin, next.origin.y, next.size.height);
    if (next != frame_) {
        // setFrame is skipped when nothing changed; otherwise it runs setFrameSize, which resizes
        // this view's own subviews in turn.
        setFrame(next);
    }
}

Size View::layoutSize(double width) const {
    const SizeConstraints& c = sizeConstraints_;
    // A fixed width is what the view is offered, so a view whose height depends on its width is
    // measured at the width it will get.
    const double offered = c.width ? *c.width : width;
    Size own = intrinsicContentSizeForWidth(offered);
    double w = c.width ? *c.width : std::max(own.width, 0.0);
    double h = c.height ? *c.height : std::max(own.height, 0.0);
    // kNoIntrinsicMetric (-1) counts as 0 before the minimums apply. Example: intrinsic (-1, 20)
    // with minWidth 10 gives (10, 20).
    return {std::max(w, c.minWidth), std::max(h, c.minHeight)};
}

float View::contentHuggingPriority(LayoutAxis axis) const {
    const auto& set = hugging_[static_cast<int>(axis)];
    if (set) return *set;
    const Size own = intrinsicContentSize();
    const double metric = axis == LayoutAxis::Horizontal ? own.width : own.height;
    // Only the plain intrinsicContentSize is read here, not the width-dependent one.
    return metric >= 0 ? layoutpriority::kDefaultHigh : layoutpriority::kDefaultLow;
}

void View::setContentHuggingPriority(float priority, LayoutAxis axis) { hugging_[static_cast<int>(axis)] = priority; }

float View::compressionResistancePriority(LayoutAxis axis) const {
    return compression_[static_cast<int>(axis)].value_or(layoutpriority::kDefaultHigh);
}

void View::setCompressionResistancePriority(float priority, LayoutAxis axis) {
    compression_[static_cast<int>(axis)] = priority;
}

void View::layoutSubtreeIfNeeded() { layoutSubtree(true); }

void View::layoutSubtreeIfNeededAboveIndexedSubviews() { layoutSubtree(false); }

void View::layoutSubtree(bool intoIndexedSubviews) {
    if (needsLayout_) {
        // The flag is cleared before layout() so that a layout asking again for layout stays
        // marked.
        needsLayout_ = false;
        layout();
    }
    // A view answering subviewsInRect keeps its descendant mark on the painter's pass, which lets
    // the ancestors see below that a branch is still pending.
    if (!descendantNeedsLayout_ || (subviewsInRect_ && !intoIndexedSubviews)) return;
    // Cleared before descending, so a child re-marked during layout marks this view again through
    // noteDescendantNeedsLayout.
    descendantNeedsLayout_ = false;
    std::vector<std::shared_ptr<View>> marked;
    for (const auto& child : subviews_) {
        // Shared copies of the marked children: their layout may change the subview list and must
        // not free a child still being laid out.
        if (child->needsLayout_ || child->descendantNeedsLayout_) marked.push_back(child);
    }
    for (const auto& child : marked) {
        child->layoutSubtree(intoIndexedSubviews);
    }
    if (intoIndexedSubviews) return;
    // A branch whose drawing lays out the rest keeps its mark, so that a whole layout still finds it.
    if (std::any_of(marked.begin(), marked.end(),
                    [](const auto& child) { return child->needsLayout_ || child->descendantNeedsLayout_; })) {
        // Example: a child with subviewsInRect returns still marked, so this view stays marked too
        // and layoutSubtreeIfNeeded reaches it later.
        descendantNeedsLayout_ = true;
    }
}

void View::setWantsLayer(bool wants) {
    if (wants == wantsLayer()) {
        return;
    }
    if (!wants) {
        // The layer's animating tree is given back only for a layer without a superlayer, which is
        // the case in which the view counted it.
        if (!layer_->superlayer_ && layer_->subtreeAnimates()) animatingPartsChanged(-1);
        // The owner pointer is cleared before release, since the layer may be kept elsewhere and
        // must not point back at this view.
        layer_->ownerView_ = nullptr;
        layer_.reset();
        return;
    }
    layer_ = Layer::create();
    layer_->ownerView_ = this;
    // An anchor at the lower left makes the layer's position equal to the frame origin.
    layer_->setAnchorPoint({0, 0});
    layer_->setOpacity(alpha_);
    layer_->setHidden(hidden_);
    syncLayerGeometry();
}

Point View::layerPositionFor(const Rect& frame) const {
    const Point anchor = layer_ ? layer_->anchorPoint() : Point{};
    // Example: anchor (0.5, 0.5) and frame (10, 20, 100, 40) give (60, 40); without a layer the
    // anchor is (0, 0).
    return {frame.origin.x + anchor.x * frame.size.width, frame.origin.y + anchor.y * frame.size.height};
}

void View::syncLayerGeometry() {
    if (!layer_) {
        return;
    }
    layer_->setBounds({boundsOrigin_, frame_.size});
    layer_->setPosition(layerPositionFor(frame_));
}

Point View::toBase(Point p) const {
    for (const View* v = this; v; v = v->superview_) {
        // Each level adds its frame origin and takes off its bounds origin. Example: a point (5,
        // 5) in a view at (10, 10) with bounds origin (0, 2) becomes (15, 13) in the superview.
        p = {p.x - v->boundsOrigin_.x + v->frame_.origin.x, p.y - v->boundsOrigin_.y + v->frame_.origin.y};
    }
    return p;
}

Point View::fromBase(Point p) const {
    std::vector<const View*> chain;
    for (const View* v = this; v; v = v->superview_) {
        chain.push_back(v);
    }
    // The inverse of toBase, applied from the root down so each step works in the coordinates of
    // the level above.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const View* v = *it;
        p = {p.x - v->frame_.origin.x + v->boundsOrigin_.x, p.y - v->frame_.origin.y + v->boundsOrigin_.y};
    }
    return p;
}

Point View::convertPointFrom(Point point, const View* from) const {
    // A null `from` means the point is already in base coordinates.
    return fromBase(from ? from->toBase(point) : point);
}

Point View::convertPointTo(Point point, const View* to) const {
    const Point base = toBase(point);
    return to ? to->fromBase(base) : base;
}

Rect View::convertRectFrom(const Rect& rect, const View* from) const {
    // Only the origin is converted; the size is kept, since conversions here only translate.
    return {convertPointFrom(rect.origin, from), rect.size};
}

Rect View::convertRectTo(const Rect& rect, const View* to) const { return {convertPointTo(rect.origin, to), rect.size}; }

View* View::hitTest(Point pointInSuperview) {
    // A hidden view hides its whole subtree from hit testing.
    if (hidden_ || !frame_.contains(pointInSuperview)) {
        return nullptr;
    }
    const Point local{pointInSuperview.x - frame_.origin.x + boundsOrigin_.x,
                      pointInSuperview.y - frame_.origin.y + boundsOrigin_.y};
    if (subviewsInRect_) {
        // Only what shows at the point can take it, front first.
        if (auto shown = subviewsInRect_(Rect{local, Size{}})) {
            std::vector<View*> candidates;
            candidates.reserve(shown->size());
            for (const auto& sub : *shown) {
                // The answer may include views that are not subviews of this one, so those are
                // dropped.
                if (sub && sub->superview_ == this) candidates.push_back(sub.get());
            }
            std::sort(candidates.begin(), candidates.end(),
                      [](const View* l, const View* r) { return l->siblingOrder_ > r->siblingOrder_; });
            for (View* sub : candidates) {
                if (View* hit = sub->hitTest(local)) return hit;
            }
            // No candidate took the point, so the view itself does; a null answer instead falls
            // through to the full scan.
            return this;
        }
    }
    // The list runs back to front, so it is walked in reverse to try the front-most subview first.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        if (View* hit = (*it)->hitTest(local)) {
            return hit;
        }
    }
    return this;
}

Responder* View::nextResponder() const {
    if (superview_) {
        return superview_;
    }
    // A root view without a window answers null.
    return rootWindow_;
}

std::optional<AnimationValue> View::ownValue(const std::string& keyPath) const {
    // The model values the view's own track animates from; any other key path has none.
    if (keyPath == "frameOrigin") return frame_.origin;
    if (keyPath == "frameSize") return frame_.size;
    if (keyPath == "alpha") return alpha_;
    return std::nullopt;
}

Rect View::presentationFrame() const {
    if (layer_) {
        const LayerState shown = layer_->presentation();
        const Size size = shown.bounds.size;
        // The frame shown now is rebuilt from the presentation layer: position minus anchor times
        // size, the inverse of layerPositionFor.
        return {shown.position.x - shown.anchorPoint.x * size.width, shown.position.y - shown.anchorPoint.y * size.height,
                size.width, size.height};
    }
    Rect shown = frame_;
    // Without a layer, the track's running animations are laid over the model frame, starting from
    // the values ownValue gives.
    animations_.apply([this](const std::string& path) { return ownValue(path); },
                      [&shown](const std::string& path, const AnimationValue& value) {
                          if (path == "frameOrigin") shown.origin = std::get<Point>(value);
                          if (path == "frameSize") shown.size = std::get<Size>(value);
                      });
    return shown;
}

double View::presentationAlpha() const {
    if (layer_) {
        return layer_->presentation().opacity;
    }
    double shown = alpha_;
    animations_.apply([this](const std::string& path) { return ownValue(path); },
                      [&shown](const std::string& path, const AnimationValue& value) {
                          if (path == "alpha") shown = std::get<double>(value);
                      });
    return shown;
}

void ViewAnimator::setFrame(const Rect& frame) {
    setFrameOrigin(frame.origin);
    setFrameSize(frame.size);
}

void ViewAnimator::setFrameOrigin(Point origin) {
    View& v = view_;
    if (Transaction::animatorShouldAnimate()) {
        if (v.layer_) {
            // The target position is taken for the new origin with the current size, which
            // setFrameSize then animates separately.
            const Rect target{origin, v.frame_.size};
            // The animation starts from the position shown now, so a change made during a running
            // animation continues from where the layer stands instead of jumping.
            v.layer_->addAnimation(makeAnimation("position", v.layer_->presentation().position, v.layerPositionFor(target)),
                                   "position");
        } else {
            v.animations_.add(makeAnimation("frameOrigin", v.presentationFrame().origin, origin), "frameOrigin", nullptr);
        }
    }
    // The model value changes at once whether or not anything animates.
    v.setFrameOrigin(origin);
}

void ViewAnimator::setFrameSize(Size size) {
    View& v = view_;
    if (Transaction::animatorShouldAnimate()) {
        if (v.layer_) {
            const LayerState shown = v.layer_->presentation();
            v.layer_->addAnimation(makeAnimation("bounds", shown.bounds, Rect{v.boundsOrigin_, size}), "bounds");
            const Point anchor = v.layer_->anchorPoint();
            // With the anchor at the lower left the position does not depend on the size; any
            // other anchor moves the position as the size changes. Example: anchor (0.5, 0.5) and
            // a width going from 100 to 200 move position.x by 50.
            if (anchor.x != 0 || anchor.y != 0) {
                const Rect target{v.frame_.origin, size};
                v.layer_->addAnimation(makeAnimation("position", shown.position, v.layerPositionFor(target)), "position");
            }
        } else {
            v.animations_.add(makeAnimation("frameSize", v.presentationFrame().size, size), "frameSize", nullptr);
        }
    }
    v.setFrameSize(size);
}

void ViewAnimator::setAlpha(double alpha) {
    View& v = view_;
    if (Transaction::animatorShouldAnimate()) {
        // The same clamping as View::setAlpha, so the animation ends at the value the model takes.
        const double target = std::isfinite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 1.0;
        if (v.layer_) {
            v.layer_->addAnimation(makeAnimation("opacity", v.layer_->presentation().opacity, target), "opacity");
        } else {
            v.animations_.add(makeAnimation("alpha", v.presentationAlpha(), target), "alpha", nullptr);
        }
    }
    v.setAlpha(alpha);
}

}  // namespace platform
