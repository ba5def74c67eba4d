#pragma once

#include <memory>

namespace platform {

// Follows the desktop's light or dark setting through the settings portal on the session bus: the
// "color-scheme" value of "org.freedesktop.appearance", asked for once when started and then
// followed through the portal's SettingChanged signal. Every answer goes to Appearance. Without a
// session bus or a portal nothing is reported, and the environment decides (see Appearance).
// Everything happens on the main run loop; start-up never waits for the portal.
class AppearancePortal {
public:
    static constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
    static constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
    static constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
    static constexpr const char* kAppearanceNamespace = "org.freedesktop.appearance";
    static constexpr const char* kColorSchemeKey = "color-scheme";

    // Starts following the session bus's portal (once; later calls do nothing while it runs).
    static void start();
    // Stops following and forgets the portal's answer.
    static void stop();
    // Whether it is connected to a session bus.
    static bool isRunning();

    ~AppearancePortal();
    AppearancePortal(const AppearancePortal&) = delete;
    AppearancePortal& operator=(const AppearancePortal&) = delete;

private:
    struct Connection;
    AppearancePortal();
    std::unique_ptr<Connection> connection_;
};

}  // namespace platform
