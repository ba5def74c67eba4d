#pragma once

#include <memory>

#include "platform/ui/View.h"

class AppDelegate;

// Laid over the status item's button to catch the right click, which pops the status menu. Every
// other event falls through to the button, so a left click still sends the button's action.
class StatusBarTrackingView : public platform::View {
public:
    using View::View;

    std::weak_ptr<AppDelegate> delegate;

    void rightMouseDown(const platform::Event& event) override;
};
