#pragma once

#include "platform/ui/View.h"

namespace platform {

// A blurred, tinted backdrop of what lies behind it, drawn from the painter's cache of blurs.
class VisualEffectView : public View {
public:
    // The materials in use, numbered as the launcher's rules and settings store them.
    enum class Material { Titlebar = 3, Menu = 5, Popover = 6, Sidebar = 7, HeaderView = 10, Sheet = 11,
                          WindowBackground = 12, HUDWindow = 13, FullScreenUI = 15, ToolTip = 17,
                          ContentBackground = 18, UnderWindowBackground = 21, UnderPageBackground = 22 };
    enum class BlendingMode { BehindWindow = 0, WithinWindow = 1 };
    enum class State { FollowsWindowActiveState = 0, Active = 1, Inactive = 2 };

    using View::View;

    Material material() const { return material_; }
    void setMaterial(Material material) { material_ = material; }
    BlendingMode blendingMode() const { return blendingMode_; }
    void setBlendingMode(BlendingMode mode) { blendingMode_ = mode; }
    State state() const { return state_; }
    void setState(State state) { state_ = state; }

    void drawContent(ViewDrawing& drawing, const Rect& bounds) override;

private:
    Material material_ = Material::WindowBackground;
    BlendingMode blendingMode_ = BlendingMode::BehindWindow;
    State state_ = State::FollowsWindowActiveState;
};

}  // namespace platform
