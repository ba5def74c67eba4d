/*
 * Places and draws an image inside the view's bounds. imageRect scales the image's size by the
 * scaling mode, then positions it by the alignment, using y upwards. drawContent tints template
 * images with the content tint colour and draws others as they are.
 */
#include "platform/ui/ImageView.h"

#include <algorithm>

#include "platform/paint/ViewDrawing.h"

namespace platform {

Rect ImageView::imageRect() const {
    if (!image_ || image_->isEmpty()) {
        return {};
    }
    const Rect area = bounds();
    Size size = image_->size();
    // A zero or negative dimension would make the scale factors below divide by zero.
    if (size.width <= 0 || size.height <= 0) {
        return {};
    }
    switch (scaling_) {
        case ImageScaling::AxesIndependently:
            return area;
        case ImageScaling::None:
            break;
        case ImageScaling::ProportionallyDown:
        case ImageScaling::ProportionallyUpOrDown: {
            // Example: a 200×100 image in 100×100 bounds gives factor min(0.5, 1) = 0.5, so
            // 100×50. With ProportionallyDown a 50×50 image would get 2, capped to 1.
            double factor = std::min(area.size.width / size.width, area.size.height / size.height);
            if (scaling_ == ImageScaling::ProportionallyDown) {
                factor = std::min(factor, 1.0);
            }
            size = {size.width * factor, size.height * factor};
            break;
        }
    }
    // With None an image larger than the bounds leaves negative free space, so a centred image
    // overhangs equally on both sides.
    const double freeX = area.size.width - size.width;
    const double freeY = area.size.height - size.height;
    double x = area.origin.x + freeX / 2;
    double y = area.origin.y + freeY / 2;
    switch (alignment_) {
        case ImageAlignment::Left: case ImageAlignment::TopLeft: case ImageAlignment::BottomLeft:
            x = area.origin.x; break;
        case ImageAlignment::Right: case ImageAlignment::TopRight: case ImageAlignment::BottomRight:
            x = area.origin.x + freeX; break;
        default: break;
    }
    switch (alignment_) {
        case ImageAlignment::Top: case ImageAlignment::TopLeft: case ImageAlignment::TopRight:
            // y grows upwards, so Top puts the image against the top edge at origin + free space.
            // For 100×50 in 100×100 bounds that is y = 50.
            y = area.origin.y + freeY; break;
        case ImageAlignment::Bottom: case ImageAlignment::BottomLeft: case ImageAlignment::BottomRight:
            y = area.origin.y; break;
        default: break;
    }
    return {x, y, size.width, size.height};
}

// Draws nothing without an image.
void ImageView::drawContent(ViewDrawing& drawing, const Rect& bounds) {
    if (!image_) return;
    const Rect rect = scaling_ == ImageScaling::AxesIndependently ? bounds : imageRect();
    if (image_->isTemplate()) {
        drawing.drawTemplateImage(image_, rect, contentTintColor());
    } else {
        drawing.drawImage(image_, rect);
    }
}

}  // namespace platform
