/*
 * Lays out a row or column of views, plus a padded container for a single view. StackView keeps
 * its arranged views in order and keeps a set of views that match the cross size. Every size query
 * and layout goes through place(). place() measures the visible views through layoutSize and
 * settles main-axis sizes: equal shares, surplus to the views that hug least, or shortage taken in
 * rounds from the views that resist compression least. It then settles cross sizes and builds the
 * frames. layout() calls place() at the current frame, and the intrinsic sizes call it with
 * negative extents, which mean unbounded. InsetView adds fixed margins around one content view and
 * measures it through the same layoutSize call.
 */
#include "platform/ui/StackView.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

bool horizontal(StackOrientation o) { return o == StackOrientation::Horizontal; }

LayoutAxis mainAxis(StackOrientation o) { return horizontal(o) ? LayoutAxis::Horizontal : LayoutAxis::Vertical; }

// The least a view may shrink to along an axis.
double floorOf(const View& view, LayoutAxis axis) {
    const SizeConstraints& c = view.sizeConstraints();
    // A fixed width wins over the minimum width, so a view with width 40 and minWidth 10 never
    // shrinks below 40.
    if (axis == LayoutAxis::Horizontal) return c.width ? *c.width : c.minWidth;
    return c.height ? *c.height : c.minHeight;
}

// True when the view's size is pinned along the axis; such views never take surplus room.
bool hasFixedExtent(const View& view, LayoutAxis axis) {
    const SizeConstraints& c = view.sizeConstraints();
    return axis == LayoutAxis::Horizontal ? c.width.has_value() : c.height.has_value();
}

}  // namespace

StackView::StackView(StackOrientation orientation, const Rect& frame) : View(frame), orientation_(orientation) {
    alignment_ = horizontal(orientation) ? StackAlignment::Center : StackAlignment::Center;
}

// Adds the views in the order given; addArrangedSubview skips null entries.
std::shared_ptr<StackView> StackView::make(StackOrientation orientation, const std::vector<ViewRef>& views) {
    auto stack = std::make_shared<StackView>(orientation);
    for (const auto& view : views) stack->addArrangedSubview(view);
    return stack;
}

void StackView::addArrangedSubview(const ViewRef& view) {
    // Null views are ignored, so arranged_ never holds null and visibleViews can dereference every
    // entry.
    if (!view) return;
    arranged_.push_back(view);
    addSubview(view);
    setNeedsLayout();
}

// Removes by identity from the arranged list and the matching set only; the view itself is not
// removed from the subviews here.
void StackView::removeArrangedSubview(const View* view) {
    arranged_.erase(std::remove_if(arranged_.begin(), arranged_.end(), [&](const ViewRef& v) { return v.get() == view; }),
                    arranged_.end());
    // Dropping the pointer stops a later view at the same address from inheriting the matching
    // flag.
    matching_.erase(view);
    setNeedsLayout();
}

// Kept by raw pointer, so the flag can be set before the view is arranged; place() consults it
// only for visible arranged views.
void StackView::setMatchesCrossSize(const View* view, bool matches) {
    if (matches) {
        matching_.insert(view);
    } else {
        matching_.erase(view);
    }
    setNeedsLayout();
}

// Hidden views are left out, so the gap count in place() and the frames applied in layout() both
// follow this list.
std::vector<View*> StackView::visibleViews() const {
    std::vector<View*> views;
    for (const auto& view : arranged_) {
        if (!view->isHidden()) views.push_back(view.get());
    }
    return views;
}

StackView::Placement StackView::place(double width, double height) const {
    const std::vector<View*> views = visibleViews();
    Placement placement;
    const size_t n = views.size();
    // With nothing visible the stack takes the offered size, clamped at zero, so an unbounded
    // request (-1, -1) gives 0 by 0.
    if (n == 0) {
        placement.size = {std::max(width, 0.0), std::max(height, 0.0)};
        return placement;
    }
    const bool across = horizontal(orientation_);
    const LayoutAxis axis = mainAxis(orientation_);
    // Gaps fall only between visible views: three views with spacing 8 give 16.
    const double gaps = spacing_ * static_cast<double>(n - 1);
    const double crossOffered = across ? height : width;
    const double mainOffered = across ? width : height;

    // Main-axis sizes: each view's own, then the room left over or missing shared out.
    std::vector<double> main(n);
    for (size_t i = 0; i < n; ++i) {
        // A column offers its width to a wrapping label; a row offers nothing but the label's own line.
        const Size own = across ? views[i]->layoutSize(-1) : views[i]->layoutSize(crossOffered);
        main[i] = across ? own.width : own.height;
    }
    // FillEqually applies only to a bounded main extent, and it ignores the views' own sizes and
    // floors. Example: 300 offered, three views, spacing 8, so each gets (300 - 16) / 3 = 94.67.
    // When the extent is unbounded, each view keeps its own size.
    if (distribution_ == StackDistribution::FillEqually && mainOffered >= 0) {
        const double each = std::max(0.0, (mainOffered - gaps) / static_cast<double>(n));
        std::fill(main.begin(), main.end(), each);
    } else if (mainOffered >= 0) {
        double total = gaps;
        for (double m : main) total += m;
        double extra = mainOffered - total;
        // Surplus beyond a tiny tolerance goes only to views without a fixed extent that share the
        // lowest hugging priority. lowest starts above kRequired, so if every view is fixed no
        // view matches and the surplus stays unused.
        if (extra > 1e-9) {
            float lowest = layoutpriority::kRequired + 1;
            for (View* v : views) {
                if (!hasFixedExtent(*v, axis)) lowest = std::min(lowest, v->contentHuggingPriority(axis));
            }
            std::vector<size_t> takers;
            for (size_t i = 0; i < n; ++i) {
                if (!hasFixedExtent(*views[i], axis) && views[i]->contentHuggingPriority(axis) == lowest) takers.push_back(i);
            }
            // Example: 40 points left over, two spacers at 250 and a label at 750, so each spacer
            // grows by 20 and the label keeps its size.
            for (size_t i : takers) main[i] += extra / static_cast<double>(takers.size());
        } else if (extra < -1e-9) {
            // Take the shortage from the least resistant views first, never below their floors.
            std::vector<size_t> order(n);
            for (size_t i = 0; i < n; ++i) order[i] = i;
            // A stable sort keeps the arranged order among equal priorities, so each group is
            // formed in a predictable order.
            std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
                return views[a]->compressionResistancePriority(axis) < views[b]->compressionResistancePriority(axis);
            });
            size_t start = 0;
            // Groups of equal resistance are shrunk in rising order of priority. The next group is
            // touched only if some shortage remains after the previous group reached its floors.
            while (extra < -1e-9 && start < n) {
                const float level = views[order[start]]->compressionResistancePriority(axis);
                size_t end = start;
                while (end < n && views[order[end]]->compressionResistancePriority(axis) == level) ++end;
                // Shrink this group evenly, as far as their floors allow, in a few rounds.
                for (int round = 0; round < 8 && extra < -1e-9; ++round) {
                    std::vector<size_t> able;
                    for (size_t k = start; k < end; ++k) {
                        // A view counts as shrinkable only while it is above its floor; once every
                        // member sits on its floor, the group is done.
                        if (main[order[k]] > floorOf(*views[order[k]], axis) + 1e-9) able.push_back(order[k]);
                    }
                    if (able.empty()) break;
                    // Each round splits the remaining shortage evenly. A view that reaches its
                    // floor takes less, and the rest carries into the next round. Example: 30
                    // short, views at 50 and 20 with floors 0 and 15. Round one cuts 15 and 5,
                    // leaving 10 short; round two takes all 10 from the first view. Any shortage
                    // that cannot be taken remains.
                    const double share = -extra / static_cast<double>(able.size());
                    for (size_t i : able) {
                        const double cut = std::min(share, main[i] - floorOf(*views[i], axis));
                        main[i] -= cut;
                        extra += cut;
                    }
                }
                start = end;
            }
        }
    }

    // Cross sizes, with the main sizes known (a wrapping label is as tall as its lines at its width).
    std::vector<double> cross(n);
    double crossNeeded = 0;
    for (size_t i = 0; i < n; ++i) {
        const View& v = *views[i];
        if (across) {
            // In a row the height is measured at the width just assigned, so a wrapping label
            // grows taller as it is narrowed.
            cross[i] = v.layoutSize(main[i]).height;
        } else {
            const Size own = v.layoutSize(crossOffered);
            // In a column a view is held to the offered width; a fixed width overrides this clamp
            // just below.
            cross[i] = crossOffered >= 0 ? std::min(own.width, crossOffered) : own.width;
            if (hasFixedExtent(v, LayoutAxis::Horizontal)) cross[i] = own.width;
            // After the clamp, a view without a fixed height is measured again at its new width.
            // Its main size may only grow, never shrink, and that can push the total past the
            // offered height.
            if (crossOffered >= 0 && !hasFixedExtent(v, LayoutAxis::Vertical)) {
                main[i] = std::max(main[i], v.layoutSize(cross[i]).height);
            }
        }
        crossNeeded = std::max(crossNeeded, cross[i]);
    }
    // A bounded cross extent is used as offered; otherwise it is the largest cross size among the
    // views.
    const double crossSize = crossOffered >= 0 ? crossOffered : crossNeeded;
    for (size_t i = 0; i < n; ++i) {
        // Fill stretches every view to crossSize, and a matching view is stretched on its own even
        // under another alignment.
        if (alignment_ == StackAlignment::Fill || matching_.count(views[i])) cross[i] = crossSize;
    }
    double mainNeeded = gaps;
    for (double m : main) mainNeeded += m;
    // A bounded main extent is reported as offered even when the views need more or less. An
    // unbounded one is the sum of the sizes and the gaps.
    const double mainSize = mainOffered >= 0 ? mainOffered : mainNeeded;

    placement.size = across ? Size{mainSize, crossSize} : Size{crossSize, mainSize};
    double cursor = 0;
    for (size_t i = 0; i < n; ++i) {
        double offset = 0;
        // free is negative when a fixed-width view is wider than the offered cross extent; Center
        // then shifts that view by half that amount.
        const double free = crossSize - cross[i];
        switch (alignment_) {
        case StackAlignment::Center:
            offset = free / 2;
            break;
        case StackAlignment::Leading:
        case StackAlignment::Bottom:
            offset = 0;
            break;
        case StackAlignment::Trailing:
        case StackAlignment::Top:
            offset = free;
            break;
        case StackAlignment::Fill:
            offset = 0;
            break;
        }
        if (across) {
            // y grows upwards: "top" is the far side of the cross axis.
            placement.frames.push_back({cursor, offset, main[i], cross[i]});
        } else {
            // A column reads downwards from the top edge; Leading is the left side.
            const double x = alignment_ == StackAlignment::Trailing ? free : (alignment_ == StackAlignment::Center ? free / 2 : 0);
            // Frames use y-up coordinates, so the first view sits at the top: with mainSize 100
            // and a first view 30 tall, its y is 70.
            placement.frames.push_back({x, mainSize - cursor - main[i], cross[i], main[i]});
        }
        // The cursor advances by size plus spacing; the spacing added after the last view is never
        // used.
        cursor += main[i] + spacing_;
    }
    return placement;
}

// Both extents unbounded: the size the views need with no surplus or shortage to share.
Size StackView::intrinsicContentSize() const { return place(-1, -1).size; }

Size StackView::intrinsicContentSizeForWidth(double width) const {
    if (width < 0) return intrinsicContentSize();
    if (horizontal(orientation_)) {
        const Size natural = intrinsicContentSize();
        // A row is placed at its natural width or the given width, whichever is smaller, with its
        // height unbounded so wrapped text can grow taller.
        return place(std::min(natural.width, width), -1).size;
    }
    // A column caps its cross extent the same way, so a wide offer does not stretch the stack
    // beyond what its views need.
    return place(std::min(intrinsicContentSize().width, width), -1).size;
}

void StackView::layout() {
    // Frames come back in visibleViews order, so the indexes line up with the list fetched next.
    // The loop bound guards against a length mismatch.
    const Placement placement = place(frame().size.width, frame().size.height);
    const std::vector<View*> views = visibleViews();
    for (size_t i = 0; i < views.size() && i < placement.frames.size(); ++i) {
        views[i]->setFrame(placement.frames[i]);
        views[i]->setNeedsLayout();
    }
}

// The content becomes a subview at once; a null content leaves the view empty.
InsetView::InsetView(ViewRef content, Insets insets) : content_(std::move(content)), insets_(insets) {
    if (content_) addSubview(content_);
}

Size InsetView::intrinsicContentSize() const { return intrinsicContentSizeForWidth(-1); }

Size InsetView::intrinsicContentSizeForWidth(double width) const {
    const double horizontalInsets = insets_.leading + insets_.trailing;
    // The offered width minus the horizontal insets, never negative; -1 passes the unbounded
    // request on.
    double inner = width >= 0 ? std::max(0.0, width - horizontalInsets) : -1;
    // A content width overrides the offered width entirely.
    if (contentWidth_) inner = *contentWidth_;
    // A hidden or missing content contributes zero, so the size is just the insets.
    Size size = content_ && !content_->isHidden() ? content_->layoutSize(inner) : Size{};
    // With a bounded inner width the content is reported exactly that wide. Example: width 200 and
    // insets of 16 on each side give inner 168 and a result 200 wide.
    if (inner >= 0 && content_) size.width = inner;
    return {size.width + horizontalInsets, size.height + insets_.top + insets_.bottom};
}

void InsetView::layout() {
    if (!content_) return;
    const Size size = frame().size;
    double width = std::max(0.0, size.width - insets_.leading - insets_.trailing);
    double x = insets_.leading;
    if (contentWidth_) {
        // Centred across the whole view, so the horizontal insets do not apply here. Example:
        // width 300 and content width 200 give x 50.
        x = (size.width - *contentWidth_) / 2;
        width = *contentWidth_;
    }
    const double height = std::max(0.0, size.height - insets_.top - insets_.bottom);
    // The content starts at the bottom inset because y grows upwards.
    content_->setFrame({x, insets_.bottom, width, height});
    content_->setNeedsLayout();
}

}  // namespace platform
