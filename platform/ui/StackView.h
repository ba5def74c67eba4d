#pragma once

#include <memory>
#include <set>
#include <vector>

#include "platform/ui/View.h"

namespace platform {

enum class StackOrientation { Horizontal, Vertical };
// Cross-axis placement: Leading/Trailing are left/right of a vertical stack, Top/Bottom of a
// horizontal one; Center is centre X or centre Y; Fill stretches every view across.
enum class StackAlignment { Leading, Center, Trailing, Top, Bottom, Fill };
enum class StackDistribution { Fill, FillEqually };

// A row or column of arranged views with fixed spacing. Hidden views drop out (and their spacing
// with them). Along the main axis each view gets its own size (layoutSize); room left over goes to
// the views that hug least (spacers at 250), shared equally; a shortage is taken from the views that
// resist compression least, never below their fixed or least sizes. A vertical stack runs from its
// top edge downwards, as a column reads. Across, a view keeps its own size, placed by the alignment,
// unless it is told to match the stack (setMatchesCrossSize). Laid out in layout(); its own size is
// what its arranged views need.
class StackView : public View {
public:
    explicit StackView(StackOrientation orientation = StackOrientation::Horizontal, const Rect& frame = {});
    static std::shared_ptr<StackView> make(StackOrientation orientation, const std::vector<ViewRef>& views);

    StackOrientation orientation() const { return orientation_; }
    double spacing() const { return spacing_; }
    void setSpacing(double spacing) { spacing_ = spacing; }
    StackAlignment alignment() const { return alignment_; }
    void setAlignment(StackAlignment alignment) { alignment_ = alignment; }
    StackDistribution distribution() const { return distribution_; }
    void setDistribution(StackDistribution distribution) { distribution_ = distribution; }

    const std::vector<ViewRef>& arrangedSubviews() const { return arranged_; }
    void addArrangedSubview(const ViewRef& view);
    void removeArrangedSubview(const View* view);
    // The view's cross size equals the stack's (a card as wide as its column).
    void setMatchesCrossSize(const View* view, bool matches);
    bool matchesCrossSize(const View* view) const { return matching_.count(view) != 0; }

    Size intrinsicContentSize() const override;
    Size intrinsicContentSizeForWidth(double width) const override;
    void layout() override;

private:
    struct Placement {
        std::vector<Rect> frames;  // per visible arranged view, in the stack's coordinates
        Size size;
    };
    std::vector<View*> visibleViews() const;
    // Frames for the stack at this size; a negative extent means "as much as needed".
    Placement place(double width, double height) const;

    StackOrientation orientation_;
    double spacing_ = 8;
    StackAlignment alignment_ = StackAlignment::Center;
    StackDistribution distribution_ = StackDistribution::Fill;
    std::vector<ViewRef> arranged_;
    std::set<const View*> matching_;
};

// A container of one view inset by fixed margins: a padded row, a card around its column, a frame
// around an image. The content fills the inset rectangle, or, with a content width, keeps that width
// centred across. Its own size is the content's plus the insets, at least the least height.
class InsetView : public View {
public:
    struct Insets {
        double leading = 0;
        double trailing = 0;
        double top = 0;
        double bottom = 0;
    };
    InsetView(ViewRef content, Insets insets);

    const ViewRef& content() const { return content_; }
    const Insets& insets() const { return insets_; }
    std::optional<double> contentWidth() const { return contentWidth_; }
    void setContentWidth(std::optional<double> width) { contentWidth_ = width; }

    Size intrinsicContentSize() const override;
    Size intrinsicContentSizeForWidth(double width) const override;
    void layout() override;

private:
    ViewRef content_;
    Insets insets_;
    std::optional<double> contentWidth_;
};

}  // namespace platform
