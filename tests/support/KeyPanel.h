#pragma once

#include "platform/ui/Window.h"

namespace vntest {

// A borderless panel that can become key, so the views in it take the keyboard.
class KeyPanel : public platform::Panel {
public:
    using platform::Panel::Panel;
    bool canBecomeKeyWindow() const override { return true; }
};

}  // namespace vntest
