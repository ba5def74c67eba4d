/*
 * Draws a row of page dots for a pager. The view keeps one hidden subview per page only to place
 * the dots and test clicks on them, and passes a Row (count, current page, first dot's rect, step)
 * to a layer delegate that paints the whole row at once. The delegate reuses its own picture of
 * the row if it fits the current transform. Failing that it tries a process-wide list of recent
 * pictures, either one that matches exactly or a copy of one with only the changed dots redrawn.
 * Otherwise it renders a new ARGB32 surface. The row and picture are swapped under the delegate's
 * mutex, and the shared list under a static one.
 */
#include "overlay/views/VNPageIndicatorView.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/base/Color.h"
#include "platform/paint/GraphicsContext.h"

using platform::Point;
using platform::Rect;

// The stored picture is not touched here; the next drawLayer sees that the picture's row differs
// from this one and replaces the picture.
void VNPageDotsDrawing::setRow(const Row& row) {
    std::lock_guard<std::mutex> guard(lock_);
    row_ = row;
}

namespace {

// A picture made at one scale serves a transform this close to it (an opening's zoom), resampled.
constexpr double kPictureScaleSlack = 0.25;

// Fractional part in [0, 1), also for negatives: -1.25 gives 0.75.
double fraction(double value) { return value - std::floor(value); }

// A smoothed edge reaches a pixel past a dot's shape; a dot's pixels are cleared with one more
// about them, so dots this far apart keep their own pixels.
constexpr double kDotsApartPixels = 4;

// The grid's row and a folder's or two, of this window and the last.
constexpr size_t kSharedPictures = 4;

}  // namespace

// Dot i spans first.minX + i·step to first.maxX + i·step, so flooring and ceiling may take in one
// extra dot at each end but never drop one that overlaps. Example: first 0..8, step 18, span
// 40..100: (40−8)/18 floors to 1 and 100/18 ceils to 6, which is then clamped to count−1. A count
// of 0 gives last −1, so no dots.
std::pair<int, int> VNPageDotsDrawing::dotsBetween(const Row& row, double left, double right) {
    return {std::max(0, static_cast<int>(std::floor((left - row.first.maxX()) / row.step))),
            std::min(row.count - 1, static_cast<int>(std::ceil((right - row.first.minX()) / row.step)))};
}

// Each dot is a separate fill, so drawing a subrange gives the same pixels as drawing the whole
// row there.
void VNPageDotsDrawing::drawDots(cairo_t* cr, const Row& row, double left, double right) {
    const auto [first, last] = dotsBetween(row, left, right);
    for (int i = first; i <= last; ++i) drawDot(cr, row, i);
}

void VNPageDotsDrawing::drawDot(cairo_t* cr, const Row& row, int dot) {
    const double alpha = dot == row.current ? VNPageIndicatorView::kCurrentDotAlpha : VNPageIndicatorView::kDotAlpha;
    platform::GraphicsContext::setSourceColor(cr, platform::Color::white(1, alpha));
    // The radius is half the width, so a square 8×8 dot becomes a circle of radius 4.
    platform::GraphicsContext::addRoundedRectPath(cr, row.first.offsetBy(row.step * dot, 0), row.first.width() / 2);
    cairo_fill(cr);
}

std::shared_ptr<const VNPageDotsDrawing::Picture> VNPageDotsDrawing::makePicture(const Row& row, const Rect& bounds,
                                                                                 cairo_t* cr) {
    cairo_matrix_t device;
    cairo_get_matrix(cr, &device);
    // The layer's bounds under the transform's scale and flip, placed so that the picture's pixels
    // fall on the device's.
    cairo_matrix_t linear = device;
    // The translation is dropped so the corners below only go through the scale, flip or rotation.
    linear.x0 = linear.y0 = 0;
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (Point corner : {Point{bounds.minX(), bounds.minY()}, Point{bounds.maxX(), bounds.minY()},
                         Point{bounds.minX(), bounds.maxY()}, Point{bounds.maxX(), bounds.maxY()}}) {
        cairo_matrix_transform_point(&linear, &corner.x, &corner.y);
        minX = std::min(minX, corner.x), maxX = std::max(maxX, corner.x);
        minY = std::min(minY, corner.y), maxY = std::max(maxY, corner.y);
    }
    // This shifts the bounding box to the origin, keeping the device's sub-pixel phase so that
    // picture pixels fall on device pixels. Example: scale 2, minX 0, device.x0 10.5 gives x0 0.5,
    // so layer x 0 lands at 0.5 here and at 10.5 on the device, a whole 10 pixels apart.
    linear.x0 = -minX + fraction(device.x0 + minX);
    linear.y0 = -minY + fraction(device.y0 + minY);
    // The extra pixel holds the sub-pixel shift: bounds 100 wide at scale 2 give 201 pixels.
    const int width = static_cast<int>(std::ceil(maxX - minX)) + 1;
    const int height = static_cast<int>(std::ceil(maxY - minY)) + 1;
    // Empty bounds or sides over 32768 pixels give no picture, and drawLayer then draws nothing.
    if (width <= 1 || height <= 1 || width > 1 << 15 || height > 1 << 15) return nullptr;

    auto picture = std::make_shared<Picture>();
    picture->row = row;
    picture->bounds = bounds;
    picture->surface = std::shared_ptr<cairo_surface_t>(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height),
                                                        cairo_surface_destroy);
    // This is the order of cairo_matrix_t's fields, which drawLayer and fits read back by index.
    const double matrix[6] = {linear.xx, linear.yx, linear.xy, linear.yy, linear.x0, linear.y0};
    std::copy(std::begin(matrix), std::end(matrix), picture->toPixels);
    cairo_t* pc = cairo_create(picture->surface.get());
    cairo_set_matrix(pc, &linear);
    drawDots(pc, row, bounds.minX(), bounds.maxX());
    cairo_destroy(pc);
    // The flush comes before withCurrentPage copies these pixels directly.
    cairo_surface_flush(picture->surface.get());
    return picture;
}

std::vector<std::shared_ptr<const VNPageDotsDrawing::Picture>>& VNPageDotsDrawing::sharedPictures() {
    static std::vector<std::shared_ptr<const Picture>> pictures;
    return pictures;
}

std::mutex& VNPageDotsDrawing::sharedPicturesLock() {
    static std::mutex lock;
    return lock;
}

// Layers that still hold a picture keep it alive through their own shared_ptr; only the shared
// list lets go.
void VNPageDotsDrawing::forgetSharedPictures() {
    std::lock_guard<std::mutex> guard(sharedPicturesLock());
    sharedPictures().clear();
}

void VNPageDotsDrawing::rememberPicture(const std::shared_ptr<const Picture>& picture) {
    std::lock_guard<std::mutex> guard(sharedPicturesLock());
    auto& pictures = sharedPictures();
    // Entries are matched by pointer, so the list works as most-recent-first: [A,B,C,D] plus C
    // gives [C,A,B,D], and then E gives [E,C,A,B].
    std::erase(pictures, picture);
    pictures.insert(pictures.begin(), picture);
    if (pictures.size() > kSharedPictures) pictures.resize(kSharedPictures);
}

std::shared_ptr<const VNPageDotsDrawing::Picture> VNPageDotsDrawing::sharedPicture(const Row& row, const Rect& bounds,
                                                                                   cairo_t* cr) {
    std::vector<std::shared_ptr<const Picture>> pictures;
    {
        std::lock_guard<std::mutex> guard(sharedPicturesLock());
        // The list is copied so that matching and pixel copying run without holding the static
        // lock.
        pictures = sharedPictures();
    }
    // An exact fit wins over any copy that needs redrawing.
    for (const auto& picture : pictures) {
        if (fits(*picture, row, bounds, cr)) return picture;
    }
    for (const auto& picture : pictures) {
        Row other = row;
        // Taking the picture's own current page lets fits compare everything except the current
        // page.
        other.current = picture->row.current;
        if (fits(*picture, other, bounds, cr)) {
            // A null result here (a rotated picture, dots too close, a stride mismatch) moves the
            // search on to the next picture.
            if (auto changed = withCurrentPage(*picture, row)) return changed;
        }
    }
    return nullptr;
}

std::shared_ptr<const VNPageDotsDrawing::Picture> VNPageDotsDrawing::withCurrentPage(const Picture& picture,
                                                                                     const Row& row) {
    const double* m = picture.toPixels;
    // Upright pictures only, with dots far enough apart that clearing around one leaves the others.
    const double gap = std::abs(m[0]) * (row.step - row.first.width());
    if (m[1] != 0 || m[2] != 0 || !(gap >= kDotsApartPixels)) return nullptr;
    cairo_surface_t* from = picture.surface.get();
    const int width = cairo_image_surface_get_width(from);
    const int height = cairo_image_surface_get_height(from);
    // The copy keeps the bounds and toPixels, so the result still fits the same transform; only
    // the surface is replaced.
    auto changed = std::make_shared<Picture>(picture);
    changed->row = row;
    changed->surface = std::shared_ptr<cairo_surface_t>(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height),
                                                        cairo_surface_destroy);
    cairo_surface_t* to = changed->surface.get();
    if (cairo_surface_status(to) != CAIRO_STATUS_SUCCESS) return nullptr;
    cairo_surface_flush(from);
    cairo_surface_flush(to);
    const int stride = cairo_image_surface_get_stride(from);
    // Same format and width normally give the same stride; the check guards the single
    // whole-buffer memcpy.
    if (stride != cairo_image_surface_get_stride(to)) return nullptr;
    std::memcpy(cairo_image_surface_get_data(to), cairo_image_surface_get_data(from),
                static_cast<size_t>(stride) * static_cast<size_t>(height));
    // Cairo must be told the pixels were written behind its back before it draws on them.
    cairo_surface_mark_dirty(to);

    cairo_matrix_t linear;
    cairo_matrix_init(&linear, m[0], m[1], m[2], m[3], m[4], m[5]);
    // Dots outside the picture's bounds were never drawn into it, so they are not redrawn.
    const auto [first, last] = dotsBetween(row, picture.bounds.minX(), picture.bounds.maxX());
    cairo_t* pc = cairo_create(to);
    // The old current dot is redrawn dim and the new one bright.
    for (int dot : {picture.row.current, row.current}) {
        if (dot < first || dot > last) continue;
        const Rect shape = row.first.offsetBy(row.step * dot, 0);
        double x1 = shape.minX(), y1 = shape.minY(), x2 = shape.maxX(), y2 = shape.maxY();
        // On an upright matrix two opposite corners bound the dot even under a flip, because min
        // and max are taken next.
        cairo_matrix_transform_point(&linear, &x1, &y1);
        cairo_matrix_transform_point(&linear, &x2, &y2);
        // The dot's pixels and the one its smoothed edge may reach, on whole pixels.
        const double left = std::floor(std::min(x1, x2)) - 1, right = std::ceil(std::max(x1, x2)) + 1;
        const double bottom = std::floor(std::min(y1, y2)) - 1, top = std::ceil(std::max(y1, y2)) + 1;
        // The identity matrix puts the clear rectangle in pixel units; the layer matrix is
        // restored before the dot is drawn.
        cairo_identity_matrix(pc);
        cairo_set_operator(pc, CAIRO_OPERATOR_CLEAR);
        cairo_rectangle(pc, left, bottom, right - left, top - bottom);
        cairo_fill(pc);
        cairo_set_operator(pc, CAIRO_OPERATOR_OVER);
        cairo_set_matrix(pc, &linear);
        drawDot(pc, row, dot);
    }
    cairo_destroy(pc);
    cairo_surface_flush(to);
    return changed;
}

bool VNPageDotsDrawing::fits(const Picture& picture, const Row& row, const Rect& bounds, cairo_t* cr) {
    if (!(picture.row == row) || picture.bounds != bounds) return false;
    cairo_matrix_t device;
    cairo_get_matrix(cr, &device);
    const double* made = picture.toPixels;
    // Rotation and skew must match exactly; only scale may differ.
    if (device.yx != made[1] || device.xy != made[2]) return false;
    if (device.xx == made[0] && device.yy == made[3]) {
        // At the scale it was made for, only on whole pixels: never blurred at rest.
        return fraction(device.x0 - made[4]) == 0 && fraction(device.y0 - made[5]) == 0;
    }
    // A positive product excludes a flip or zero scale. Within 25% means a picture made at scale 2
    // serves device scales from 1.5 to 2.5, resampled by the pattern.
    return device.xx * made[0] > 0 && device.yy * made[3] > 0 &&
           std::abs(device.xx - made[0]) <= kPictureScaleSlack * std::abs(made[0]) &&
           std::abs(device.yy - made[3]) <= kPictureScaleSlack * std::abs(made[3]);
}

void VNPageDotsDrawing::drawLayer(const platform::Layer& layer, platform::GraphicsContext& context) {
    Row row;
    std::shared_ptr<const Picture> picture;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The row and picture are copied under the lock, and drawing happens outside it.
        row = row_;
        picture = picture_;
    }
    // The negated test also rejects a NaN step.
    if (row.count < 1 || !(row.step > 0)) return;
    cairo_t* cr = context.cairo();
    const Rect bounds = layer.bounds();
    if (!picture || !fits(*picture, row, bounds, cr)) {
        picture = sharedPicture(row, bounds, cr);
        if (!picture) picture = makePicture(row, bounds, cr);
        if (!picture) return;
        // Reused pictures are remembered too, so whatever was drawn last stays at the front of the
        // list.
        rememberPicture(picture);
        std::lock_guard<std::mutex> guard(lock_);
        picture_ = picture;
    }
    const double* m = picture->toPixels;
    cairo_matrix_t toPixels;
    // A cairo pattern matrix maps user space to pattern space, so toPixels is used as it stands.
    cairo_matrix_init(&toPixels, m[0], m[1], m[2], m[3], m[4], m[5]);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(picture->surface.get());
    cairo_pattern_set_matrix(pattern, &toPixels);
    // The save and restore keep the pattern source from leaking into later drawing on this
    // context.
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
    // Example: 5 pages with current 7 gives 4, current −2 gives 0, and 0 pages gives 0.
    currentPage = std::clamp(newCurrentPage, 0, std::max(newTotalPages, 1) - 1);
    setHidden(newTotalPages < 2);
    if (newTotalPages < 2) {
        removeDots();
        // With no dot views the row has count 0, so the layer draws nothing.
        layoutDots();
        return;
    }
    // Dot views are rebuilt only when the page count changes; a page change alone just passes the
    // new current page through layoutDots.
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
    // Example: 5 dots of 8 with spacing 10 give 80; in a 200-wide box, x0 is 60 and the step 18.
    double rowWidth = dotSize * count + dotSpacing * std::max(count - 1, 0.0);
    double x0 = (box.size.width - rowWidth) / 2;
    const Rect first{x0, (box.size.height - dotSize) / 2, dotSize, dotSize};
    for (std::size_t i = 0; i < dotViews.size(); ++i) {
        dotViews[i]->setFrame(first.offsetBy((dotSize + dotSpacing) * static_cast<double>(i), 0));
    }
    // The fields follow Row's order: count, current, first, step.
    dotsDrawing_->setRow({static_cast<int>(dotViews.size()), currentPage, first, dotSize + dotSpacing});
}

bool VNPageIndicatorView::selectDot(Point point) {
    if (totalPages < 2 || isHidden()) {
        return false;
    }
    for (std::size_t i = 0; i < dotViews.size(); ++i) {
        // Hidden dot views still keep their frames, so hit-testing works against them. A hit
        // returns true even when no callback is set.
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
    // A null view means the window's coordinates are converted into the indicator's. Clicks that
    // miss every dot go to the base class.
    if (totalPages >= 2 && selectDot(convertPointFrom(event.locationInWindow, nullptr))) {
        return;
    }
    platform::View::mouseUp(event);
}

void VNPageIndicatorView::resizeSubviews(platform::Size oldSize) {
    platform::View::resizeSubviews(oldSize);
    // The dots are recentred and the layer gets the new row.
    layoutDots();
}
