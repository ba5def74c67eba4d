#pragma once

#include <memory>

// What the overlay asks of the application around it, which links above the overlay: whether the
// settings button shows the update badge, and opening the settings window. The shell installs its
// implementation at start-up and owns it; the overlay holds it weakly. With none installed the
// badge stays hidden and the settings button only hides the overlay.
class VNOverlayShell {
public:
    // Posted on the default centre whenever the available update changed; the badge then asks
    // shouldShowUpdateBadge() again.
    static constexpr const char* kUpdateAvailableChangedNotification = "vnUpdateAvailableChanged";

    virtual ~VNOverlayShell() = default;

    virtual bool shouldShowUpdateBadge() const = 0;
    virtual void showSettingsWindow() = 0;

    static void install(std::weak_ptr<VNOverlayShell> shell);
    // Null when none is installed or it has gone.
    static std::shared_ptr<VNOverlayShell> installed();
};
