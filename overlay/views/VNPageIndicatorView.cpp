#include "overlay/views/VNPageIndicatorView.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/base/Color.h"
#include "platform/paint/GraphicsContext.h"

using platform::Point;
using platform::Rect;

void VNPageDotsDrawing::setRow(const Row& row) {
    std::lock_guard<std::mutex> guard(lock_);
    row_ = row;
}

namespace {

// A picture made at one scale serves a transform this close to it (an opening's zoom), resampled.
constexpr double kPictureScaleSlack = 0.25;

double fraction(double value) { return value - std::floor(value); }

}  // namespace

void VNPageDotsDrawing::drawDots(cairo_t* cr, const Row& row, double left, double right) {
    const int first = std::max(0, static_cast<int>(std::floor((left - row.first.maxX()) / row.step)));
    const int last = std::min(row.count - 1, static_cast<int>(std::ceil((right - row.first.minX()) / row.step)));
    const double radius = row.first.width() / 2;
    for (int i = first; i <= last; ++i) {
        const double alpha = i == row.current ? VNPageIndicatorView::kCurrentDotAlpha : VNPageIndicatorView::kDotAlpha;
        platform::GraphicsContext::setSourceColor(cr, platform::Color::white(1, alpha));
        platform::GraphicsContext::addRoundedRectPath(cr, row.first.offsetBy(row.step * i, 0), radius);
        cairo_fill(cr);
    }
}

std::shared_ptr<const VNPageDotsDrawing::Picture> VNPageDotsDrawing::makePicture(const Row& row, const Rect& bounds,
                                                                                 cairo_t* cr) {
    cairo_matrix_t device;
    cairo_get_matrix(cr, &device);
    // The layer's bounds under the transform's scale and flip, placed so that the picture's pixels
    // fall on the device's.
    cairo_matrix_t linear = device;
    linear.x0 = linear.y0 = 0;
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (Point corner : {Point{bounds.minX(), bounds.minY()}, Point{bounds.maxX(), bounds.minY()},
                         Point{bounds.minX(), bounds.maxY()}, Point{bounds.maxX(), bounds.maxY()}}) {
        cairo_matrix_transform_point(&linear, &corner.x, &corner.y);
        minX = std::min(minX, corner.x), maxX = std::max(maxX, corner.x);
        minY = std::min(minY, corner.y), maxY = std::max(maxY, corner.y);
    }
    linear.x0 = -minX + fraction(device.x0 + minX);
    linear.y0 = -minY + fraction(device.y0 + minY);
    const int width = static_cast<int>(std::ceil(maxX - minX)) + 1;
    const int height = static_cast<int>(std::ceil(maxY - minY)) + 1;
    if (width <= 1 || height <= 1 || width > 1 << 15 || height > 1 << 15) return nullptr;

    auto picture = std::make_shared<Picture>();
    picture->row = row;
    picture->bounds = bounds;
    picture->surface = std::shared_ptr<cairo_surface_t>(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height),
                                                        cairo_surface_destroy);
    const double matrix[6] = {linear.xx, linear.yx, linear.xy, linear.yy, linear.x0, linear.y0};
    std::copy(std::begin(matrix), std::end(matrix), picture->toPixels);
    cairo_t* pc = cairo_create(picture->surface.get());
    cairo_set_matrix(pc, &linear);
    drawDots(pc, row, bounds.minX(), bounds.maxX());
    cairo_destroy(pc);
    cairo_surface_flush(picture->surface.get());
    return picture;
}

bool VNPageDotsDrawing::fits(const Picture& picture, const Row& row, const Rect& bounds, cairo_t* cr) {
    if (!(picture.row == row) || picture.bounds != bounds) return false;
    cairo_matrix_t device;
    cairo_get_matrix(cr, &device);
    const double* made = picture.toPixels;
    if (device.yx != made[1] || device.xy != made[2]) return false;
    if (device.xx == made[0] && device.yy == made[3]) {
        // At the scale it was made for, only on whole pixels: never blurred at rest.
        return fraction(device.x0 - made[4]) == 0 && fraction(device.y0 - made[5]) == 0;
    }
    return device.xx * made[0] > 0 && device.yy * made[3] > 0 &&
           std::abs(device.xx - made[0]) <= kPictureScaleSlack * std::abs(made[0]) &&
           std::abs(device.yy - made[3]) <= kPictureScaleSlack * std::abs(made[3]);
}

void VNPageDotsDrawing::drawLayer(const platform::Layer& layer, platform::GraphicsContext& context) {
    Row row;
    std::shared_ptr<const Picture> picture;
    {
        std::lock_guard<std::mutex> guard(lock_);
        row = row_;
        picture = picture_;
    }
    if (row.count < 1 || !(row.step > 0)) return;
    cairo_t* cr = context.cairo();
    const Rect bounds = layer.bounds();
    if (!picture || !fits(*picture, row, bounds, cr)) {
        picture = makePicture(row, bounds, cr);
        if (!picture) return;
        std::lock_guard<std::mutex> guard(lock_);
        picture_ = picture;
    }
    const double* m = picture->toPixels;
    cairo_matrix_t toPixels;
    cairo_matrix_init(&toPixels, m[0], m[1], m[2], m[3], m[4], m[5]);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(picture->surface.get());
    cairo_pattern_set_matrix(pattern, &toPixels);
    cairo_save(cr);
    cairo_set_source(cr, pattern);
    cairo_rectangle(cr, bounds.minX(), bounds.minY(), bounds.width(), bounds.height());
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_pattern_destroy(pattern);
}

VNPageIndicatorView::VNPageIndicatorView(const Rect& frame) : platform::View(frame) {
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
    totalPages = std::max(newTotalPages, 0);
    currentPage = std::clamp(newCurrentPage, 0, std::max(newTotalPages, 1) - 1);
    setHidden(newTotalPages < 2);
    if (newTotalPages < 2) {
        removeDots();
        layoutDots();
        return;
    }
    if (static_cast<int>(dotViews.size()) != newTotalPages) {
        removeDots();
        for (int i = 0; i < newTotalPages; ++i) {
            auto dot = std::make_shared<platform::View>(Rect(0, 0, dotSize, dotSize));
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
    double rowWidth = dotSize * count + dotSpacing * std::max(count - 1, 0.0);
    double x0 = (box.size.width - rowWidth) / 2;
    const Rect first{x0, (box.size.height - dotSize) / 2, dotSize, dotSize};
    for (std::size_t i = 0; i < dotViews.size(); ++i) {
        dotViews[i]->setFrame(first.offsetBy((dotSize + dotSpacing) * static_cast<double>(i), 0));
    }
    dotsDrawing_->setRow({static_cast<int>(dotViews.size()), currentPage, first, dotSize + dotSpacing});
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
