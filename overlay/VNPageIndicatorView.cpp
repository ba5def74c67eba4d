#include "overlay/VNPageIndicatorView.h"

#include <algorithm>

#include "platform/base/Color.h"

using platform::Point;
using platform::Rect;

VNPageIndicatorView::VNPageIndicatorView(const Rect& frame) : platform::View(frame) {}

void VNPageIndicatorView::removeDots() {
    for (const auto& dot : dotViews) {
        dot->removeFromSuperview();
    }
    dotViews.clear();
}

void VNPageIndicatorView::update(int newTotalPages, int newCurrentPage) {
    totalPages = std::max(newTotalPages, 0);
    currentPage = std::clamp(newCurrentPage, 0, std::max(newTotalPages, 1) - 1);
    setHidden(newTotalPages < 2);
    if (newTotalPages < 2) {
        removeDots();
        return;
    }
    if (static_cast<int>(dotViews.size()) != newTotalPages) {
        removeDots();
        for (int i = 0; i < newTotalPages; ++i) {
            auto dot = std::make_shared<platform::View>(Rect(0, 0, dotSize, dotSize));
            dot->setWantsLayer(true);
            dot->layer()->setCornerRadius(dotSize / 2);
            addSubview(dot);
            dotViews.push_back(std::move(dot));
        }
    }
    for (std::size_t i = 0; i < dotViews.size(); ++i) {
        double alpha = static_cast<int>(i) == currentPage ? kCurrentDotAlpha : kDotAlpha;
        dotViews[i]->layer()->setBackgroundColor(platform::Color::white(1, alpha));
    }
    layoutDots();
}

void VNPageIndicatorView::layoutDots() {
    if (dotViews.empty()) {
        return;
    }
    double count = static_cast<double>(dotViews.size());
    Rect box = bounds();
    double rowWidth = dotSize * count + dotSpacing * std::max(count - 1, 0.0);
    double x0 = (box.size.width - rowWidth) / 2;
    for (std::size_t i = 0; i < dotViews.size(); ++i) {
        dotViews[i]->setFrame({x0 + (dotSize + dotSpacing) * static_cast<double>(i), (box.size.height - dotSize) / 2,
                               dotSize, dotSize});
    }
}

bool VNPageIndicatorView::selectDot(Point point) {
    if (totalPages < 2 || isHidden()) {
        return false;
    }
    for (std::size_t i = 0; i < dotViews.size(); ++i) {
        Point inDot = dotViews[i]->convertPointFrom(point, this);
        if (dotViews[i]->bounds().contains(inDot)) {
            if (onPageSelected) {
                onPageSelected(static_cast<int>(i));
            }
            return true;
        }
    }
    return false;
}

void VNPageIndicatorView::mouseUp(const platform::Event& event) {
    if (totalPages >= 2 && selectDot(convertPointFrom(event.locationInWindow, nullptr))) {
        return;
    }
    platform::View::mouseUp(event);
}

void VNPageIndicatorView::resizeSubviews(platform::Size oldSize) {
    platform::View::resizeSubviews(oldSize);
    layoutDots();
}
