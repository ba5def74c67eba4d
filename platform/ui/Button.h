#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/base/Color.h"
#include "platform/base/Image.h"
#include "platform/ui/Font.h"
#include "platform/ui/View.h"

namespace platform {

// A push button with a title and/or an image. A click (press and release inside) runs onAction.
class Button : public View {
public:
    using View::View;

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const ImageRef& image() const { return image_; }
    void setImage(ImageRef image) { image_ = std::move(image); }
    bool imageIsTemplate() const { return imageIsTemplate_; }
    void setImageIsTemplate(bool flag) { imageIsTemplate_ = flag; }
    // The colour of the title and of a template image; unset, the control's standard colour.
    const std::optional<Color>& contentTintColor() const { return contentTintColor_; }
    void setContentTintColor(std::optional<Color> color) { contentTintColor_ = color; }
    const Font& font() const { return font_; }
    void setFont(Font font) { font_ = std::move(font); }
    bool isBordered() const { return bordered_; }
    void setBordered(bool bordered) { bordered_ = bordered; }
    // The button Return presses in its window; a bordered one is drawn in the accent colour.
    bool isDefaultButton() const { return defaultButton_; }
    void setDefaultButton(bool isDefault) { defaultButton_ = isDefault; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isHighlighted() const { return highlighted_; }
    const std::string& toolTip() const { return toolTip_; }
    void setToolTip(std::string tip) { toolTip_ = std::move(tip); }

    // The title's width with room on both sides, and a height for its font; an empty button has none.
    Size intrinsicContentSize() const override;

    // Runs the action as a click would; nothing while disabled.
    void performClick();

    void mouseDown(const Event& event) override;
    void mouseDragged(const Event& event) override;
    void mouseUp(const Event& event) override;
    bool acceptsFirstMouse(const Event*) const override { return true; }

    std::function<void(Button&)> onAction;

    void drawContent(ViewDrawing& drawing, const Rect& bounds) override;

private:
    bool contains(const Event& event) const;

    std::string title_;
    ImageRef image_;
    bool imageIsTemplate_ = false;
    std::optional<Color> contentTintColor_;
    Font font_;
    bool bordered_ = true;
    bool defaultButton_ = false;
    bool enabled_ = true;
    bool highlighted_ = false;
    bool tracking_ = false;
    std::string toolTip_;
};

}  // namespace platform
