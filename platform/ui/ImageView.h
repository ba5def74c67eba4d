#pragma once

#include <string>

#include "platform/base/Image.h"
#include "platform/ui/View.h"

namespace platform {

enum class ImageScaling { ProportionallyDown, AxesIndependently, None, ProportionallyUpOrDown };
enum class ImageAlignment { Center, Top, TopLeft, TopRight, Left, Bottom, BottomLeft, BottomRight, Right };

// Shows an image in its bounds.
class ImageView : public View {
public:
    using View::View;

    const ImageRef& image() const { return image_; }
    void setImage(ImageRef image) {
        image_ = std::move(image);
        setNeedsDisplay();
    }
    ImageScaling imageScaling() const { return scaling_; }
    void setImageScaling(ImageScaling scaling) { scaling_ = scaling; }
    ImageAlignment imageAlignment() const { return alignment_; }
    void setImageAlignment(ImageAlignment alignment) { alignment_ = alignment; }
    // Template images take this colour (a symbol drawn in one colour).
    Color contentTintColor() const { return tint_; }
    void setContentTintColor(Color color) { tint_ = color; }
    const std::string& accessibilityDescription() const { return accessibilityDescription_; }
    void setAccessibilityDescription(std::string text) { accessibilityDescription_ = std::move(text); }

    // The rect the image is drawn into, in the view's coordinates; empty without an image.
    Rect imageRect() const;

    void drawContent(ViewDrawing& drawing, const Rect& bounds) override;

private:
    ImageRef image_;
    ImageScaling scaling_ = ImageScaling::ProportionallyDown;
    ImageAlignment alignment_ = ImageAlignment::Center;
    Color tint_ = Color::black();
    std::string accessibilityDescription_;
};

}  // namespace platform
