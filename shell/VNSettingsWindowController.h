#pragma once

#include <memory>

#include "platform/ui/Window.h"

namespace platform {
class Switch;
}

// The settings window's owner. Its window is made with the controller, on first use, and is kept:
// closing it only orders it out, so every later show() brings back the same window.
class VNSettingsWindowController {
public:
    static constexpr double kWindowWidth = 440;
    static constexpr double kWindowHeight = 620;

    static VNSettingsWindowController& shared();
    // Whether shared() has been used; for tests that check the window is not made too early.
    static bool hasSharedInstance();
    // Drops the shared controller and its window, so the next shared() makes both anew and
    // hasSharedInstance() reads false until then.
    static void resetSharedForTesting();

    const std::shared_ptr<platform::Window>& window() const { return window_; }

    // Activates the application and brings the window forward.
    void show();

    // Stores the switch's state as `showStatusBarIcon` and posts VNShowStatusBarIconChanged with it.
    // Shared by the window's own switch and the status menu's.
    static void applyStatusBarIconSwitch(const platform::Switch& sender);

private:
    VNSettingsWindowController();

    std::shared_ptr<platform::Window> window_;
};
