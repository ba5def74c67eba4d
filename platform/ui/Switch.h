#pragma once

#include <functional>

#include "platform/ui/View.h"

namespace platform {

enum class ControlSize { Regular, Small, Mini };

// An on/off switch. A click (press and release inside) flips the state and then runs onAction;
// setting the state from code runs nothing.
class Switch : public View {
public:
    using View::View;

    bool isOn() const { return on_; }
    void setOn(bool on) { on_ = on; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    ControlSize controlSize() const { return controlSize_; }
    void setControlSize(ControlSize size) { controlSize_ = size; }

    // The size the switch draws at for its control size.
    Size intrinsicContentSize() const override;

    // Flips the state and runs the action as a click would; nothing while disabled.
    void performClick();

    void mouseDown(const Event& event) override;
    void mouseUp(const Event& event) override;
    bool acceptsFirstMouse(const Event*) const override { return true; }

    std::function<void(Switch&)> onAction;

    void drawContent(ViewDrawing& drawing, const Rect& bounds) override;

private:
    bool on_ = false;
    bool enabled_ = true;
    bool tracking_ = false;
    ControlSize controlSize_ = ControlSize::Regular;
};

}  // namespace platform
