/*
 * Paints and lays out the row of page dots. The dot views are hidden frames used only for placing
 * and hit testing. The visible dots are painted by the layer delegate `dotsDrawing_` from a `Row`
 * snapshot (dot count, current page, first dot's rect, step between dots), which `layoutDots`
 * hands over under a mutex. `update` sizes the list of dot views, `layoutDots` centres the row and
 * passes the snapshot on, and `mouseUp` turns a click on a dot into `onPageSelected`.
 */
#include "overlay/VNPageIndicatorView.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/base/Color.h"
#include "platform/paint/GraphicsContext.h"

using platform::Point;
using platform::Rect;

void VNPageDotsDrawing::setRow(const Row& row) {
    // The same lock `drawLayer` reads with, so a draw never sees a half-written row.
    std::lock_guard<std::mutex> guard(lock_);
    row_ = row;
}

void VNPageDotsDrawing::drawLayer(const platform::Layer&, platform::GraphicsContext& context) {
    // Copied out under the lock so the drawing itself runs without holding it.
    Row row;
    {
        std::lock_guard<std::mutex> guard(lock_);
        row = row_;
    }
    // No dots, or a step that is not positive, draws nothing; the step is also a divisor just
    // below.
    if (row.count < 1 || !(row.step > 0)) return;
    cairo_t* cr = context.cairo();
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    // Only the dots that may touch the clip are painted. Taking one dot width off the left edge
    // keeps a dot that starts left of the clip but reaches into it. Example: first dot at x 100, 8
    // wide, step 18, clip from 130 to 160: left 22 gives dot 1, right 60 gives dot 4, so dots 1 to
    // 4 are painted (capped at count - 1).
    const double left = std::min(x1, x2) - row.first.minX() - row.first.width();
    const double right = std::max(x1, x2) - row.first.minX();
    const int first = std::max(0, static_cast<int>(std::floor(left / row.step)));
    const int last = std::min(row.count - 1, static_cast<int>(std::ceil(right / row.step)));
    auto dot = [&](int i) { return row.first.offsetBy(row.step * i, 0); };
    const double radius = row.first.width() / 2;
    for (int i = first; i <= last; ++i) {
        // Every other dot joins one path, filled once at `kDotAlpha`.
        if (i != row.current) platform::GraphicsContext::addRoundedRectPath(cr, dot(i), radius);
    }
    platform::GraphicsContext::setSourceColor(cr, platform::Color::white(1, VNPageIndicatorView::kDotAlpha));
    cairo_fill(cr);
    // The current dot is filled on its own, brighter, and only when it lies in the clipped range.
    if (row.current >= first && row.current <= last) {
        context.fillRoundedRect(dot(row.current), radius, platform::Color::white(1, VNPageIndicatorView::kCurrentDotAlpha));
    }
}

VNPageIndicatorView::VNPageIndicatorView(const Rect& frame) : platform::View(frame) {
    // The view is layer-backed so that the delegate set next paints the dots.
    setWantsLayer(true);
    layer()->setDelegate(dotsDrawing_);
}

void VNPageIndicatorView::removeDots() {
    for (const auto& dot : dotViews) {
        dot->removeFromSuperview();
    }
    dotViews.clear();
}

void VNPageIndicatorView::update(int newTotalPages, int newCurrentPage) {
    // Negative counts become 0. The page is clamped into range, e.g. update(3, 7) keeps page 2 and
    // update(0, 5) keeps page 0.
    totalPages = std::max(newTotalPages, 0);
    currentPage = std::clamp(newCurrentPage, 0, std::max(newTotalPages, 1) - 1);
    setHidden(newTotalPages < 2);
    // With fewer than two pages the dots go, but `layoutDots` still runs so the drawing gets a row
    // of 0 dots and paints nothing.
    if (newTotalPages < 2) {
        removeDots();
        layoutDots();
        return;
    }
    // Dot views are rebuilt only when the page count changes; a new current page only relays the
    // row.
    if (static_cast<int>(dotViews.size()) != newTotalPages) {
        removeDots();
        for (int i = 0; i < newTotalPages; ++i) {
            auto dot = std::make_shared<platform::View>(Rect(0, 0, dotSize, dotSize));
            // Hidden on purpose: the view gives a frame to hit-test, and the dot is painted by the
            // layer delegate.
            dot->setHidden(true);
            addSubview(dot);
            dotViews.push_back(std::move(dot));
        }
    }
    layoutDots();
}

void VNPageIndicatorView::layoutDots() {
    double count = static_cast<double>(dotViews.size());
    Rect box = bounds();
    // Row width, e.g. 3 dots: 8 * 3 + 10 * 2 = 44; in a bounds 200 wide the row starts at x 78 and
    // dot i sits at 78 + 18 * i.
    double rowWidth = dotSize * count + dotSpacing * std::max(count - 1, 0.0);
    double x0 = (box.size.width - rowWidth) / 2;
    const Rect first{x0, (box.size.height - dotSize) / 2, dotSize, dotSize};
    for (std::size_t i = 0; i < dotViews.size(); ++i) {
        dotViews[i]->setFrame(first.offsetBy((dotSize + dotSpacing) * static_cast<double>(i), 0));
    }
    // The step handed to the drawing is dotSize + dotSpacing, 18 with the defaults.
    dotsDrawing_->setRow({static_cast<int>(dotViews.size()), currentPage, first, dotSize + dotSpacing});
}

bool VNPageIndicatorView::selectDot(Point point) {
    if (totalPages < 2 || isHidden()) {
        return false;
    }
    for (std::size_t i = 0; i < dotViews.size(); ++i) {
        // The hit area of each dot is its own 8 by 8 bounds, tested in that view's coordinates.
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
    // The window location converts into this view's coordinates; a click that hits no dot goes on
    // to the base class.
    if (totalPages >= 2 && selectDot(convertPointFrom(event.locationInWindow, nullptr))) {
        return;
    }
    platform::View::mouseUp(event);
}

void VNPageIndicatorView::resizeSubviews(platform::Size oldSize) {
    platform::View::resizeSubviews(oldSize);
    // Dot positions depend on the bounds, so a resize lays the row out again.
    layoutDots();
}
