#pragma once

#include <memory>

#include "platform/ui/View.h"

namespace platform {

// Shows part of a taller document view. The document is as wide as the visible area and as tall as
// its own size at that width, and it is read from the top:
// at scroll offset 0 its top edge lies at the top of the visible area, and the offset grows as the
// user scrolls down. Scroll-wheel and trackpad scrolls move it, clamped to the document. Scrollers are
// not drawn: they autohide, and none is wanted here.
class ScrollView : public View {
public:
    using View::View;

    const ViewRef& documentView() const { return document_; }
    void setDocumentView(const ViewRef& view);
    bool hasVerticalScroller() const { return hasVerticalScroller_; }
    void setHasVerticalScroller(bool has) { hasVerticalScroller_ = has; }
    bool hasHorizontalScroller() const { return hasHorizontalScroller_; }
    void setHasHorizontalScroller(bool has) { hasHorizontalScroller_ = has; }
    bool autohidesScrollers() const { return autohidesScrollers_; }
    void setAutohidesScrollers(bool hides) { autohidesScrollers_ = hides; }
    bool drawsBackground() const { return drawsBackground_; }
    void setDrawsBackground(bool draws) { drawsBackground_ = draws; }

    // How far the document is scrolled down, in points from its top.
    double scrollOffset() const { return offset_; }
    void scrollTo(double offset);
    double maximumScrollOffset() const;

    bool clipsToBounds() const override { return true; }
    void layout() override;
    void scrollWheel(const Event& event) override;

private:
    ViewRef document_;
    double offset_ = 0;
    bool hasVerticalScroller_ = true;
    bool hasHorizontalScroller_ = false;
    bool autohidesScrollers_ = false;
    bool drawsBackground_ = true;
};

}  // namespace platform
