#pragma once

#include <memory>
#include <string>

namespace platform {
class Alert;
}

// The explanation of how to let the launcher read the touchpad, which the pinch gesture needs: the
// user joins the `input` group (the command to type is shown, with the user's own name) and logs out
// and in again. The launcher never runs a privileged command itself. On a machine without a touchpad
// it says so instead. Shown as the accessibility
// prompt, at the first switch to a pinch mode, and by the settings window's privacy-pane action.
class VNAccessibilityHelp {
public:
    // Shows the explanation; while it is up, a second call brings the same one forward.
    static void show();
    // The one shown now, else null.
    static std::shared_ptr<platform::Alert> currentAlert();

    // The command shown, for the given user name.
    static std::string grantCommand(const std::string& userName);
    // The name of the user running the launcher ("$USER" when it cannot be found).
    static std::string currentUserName();
};
