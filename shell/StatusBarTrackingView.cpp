#include "shell/StatusBarTrackingView.h"

#include "shell/AppDelegate.h"

void StatusBarTrackingView::rightMouseDown(const platform::Event&) {
    // The event stops here: the button must not see a right click as a press.
    if (auto owner = delegate.lock()) {
        owner->showStatusMenu();
    }
}
