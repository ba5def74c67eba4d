#include "platform/ui/ScrollView.h"

#include <algorithm>

#include "platform/ui/Event.h"

namespace platform {

void ScrollView::setDocumentView(const ViewRef& view) {
    if (document_) document_->removeFromSuperview();
    document_ = view;
    offset_ = 0;
    if (document_) addSubview(document_);
    setNeedsLayout();
}

double ScrollView::maximumScrollOffset() const {
    if (!document_) return 0;
    const Size size = frame().size;
    return std::max(0.0, document_->layoutSize(size.width).height - size.height);
}

void ScrollView::scrollTo(double offset) {
    offset_ = std::clamp(offset, 0.0, maximumScrollOffset());
    setNeedsLayout();
    layout();
}

void ScrollView::layout() {
    if (!document_) return;
    const Size size = frame().size;
    // The document keeps its own height; a short one sits at the top with the rest left empty.
    const double height = document_->layoutSize(size.width).height;
    offset_ = std::clamp(offset_, 0.0, std::max(0.0, height - size.height));
    document_->setFrame({0, size.height - height + offset_, size.width, height});
    document_->setNeedsLayout();
}

void ScrollView::scrollWheel(const Event& event) {
    if (!document_ || maximumScrollOffset() <= 0) {
        View::scrollWheel(event);
        return;
    }
    // A positive delta moves the content down, showing what lies above.
    scrollTo(offset_ - event.scrollingDeltaY);
}

}  // namespace platform
