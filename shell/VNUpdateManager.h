#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "overlay/window/VNOverlayShell.h"
#include "platform/runloop/ScopedTimer.h"
#include "platform/update/Updater.h"

namespace platform {
class Bundle;
}

// Keeps the launcher informed about newer versions and lets the user install them.
//
// The updater is started once per process, with its own daily checks on; besides, the manager
// probes silently right after the start and every six hours. All that a probe or check finds comes
// down to one piece of state, the available version, kept in the user's defaults (so the overlay's
// badge and the settings card survive a restart) and announced by `vnUpdateAvailableChanged`.
// A version the user skipped is remembered and never offered again. Main thread only: the calls
// that may come from elsewhere hop to it.
class VNUpdateManager : public platform::update::UpdaterDelegate,
                        public platform::update::UserDriverDelegate,
                        public std::enable_shared_from_this<VNUpdateManager> {
public:
    // userInfo "version": the new available version, or null when it was cleared.
    static constexpr const char* updateAvailableNotificationName = VNOverlayShell::kUpdateAvailableChangedNotification;

    struct UpdaterComponents {
        std::shared_ptr<platform::Bundle> hostBundle;
        std::shared_ptr<platform::Bundle> applicationBundle;
        std::shared_ptr<platform::update::UserDriver> userDriver;
        std::shared_ptr<platform::update::Updater> updater;
    };

    static VNUpdateManager& shared();
    // Replaces the shared manager with a fresh one, read anew from the defaults.
    static void resetSharedForTesting();
    // A manager of its own, for tests; shared() is the one the launcher uses.
    static std::shared_ptr<VNUpdateManager> make();

    const std::string targetHostBundleIdentifier = "com.vennic.app";
    const std::string targetApplicationBundleIdentifier = "com.vennic.server";
    const std::string feedURLInfoKey = platform::update::kFeedURLInfoKey;
    std::optional<UpdaterComponents> updaterComponents;
    bool didStart = false;
    const double autoCheckInterval = 21600;
    const std::string updateVersionDefaultsKey = "VNUpdateAvailableVersion";
    const std::string skippedVersionDefaultsKey = "VNUpdateSkippedVersion";
    const std::string badgeDismissedVersionDefaultsKey = "VNUpdateBadgeDismissedVersion";
    const std::vector<std::string> obsoleteDefaultsKeys = {"VNUpdateBubbleShownVersion", "VNUpdateDailyPromptDate",
                                                           "VNUpdateScheduledAlertVersion",
                                                           "VNUpdateAutoCheckEnabled"};
    std::optional<std::string> availableUpdateVersion;
    platform::ScopedTimer autoCheckTimer;

    void startIfNeeded();
    void checkForUpdates();
    void probeForUpdate();
    void scheduleAutomaticChecks();
    void startAutoCheckTimer();
    void removeObsoleteDefaults();

    bool shouldShowUpdateBadge() const;
    void dismissUpdateBadge();
    void setAvailableUpdateVersion(const std::optional<std::string>& version);

    UpdaterComponents& makeUpdaterComponents();
    std::shared_ptr<platform::Bundle> resolveHostBundle() const;
    std::shared_ptr<platform::Bundle> resolveApplicationBundle() const;
    std::optional<std::string> feedURLString(const std::shared_ptr<platform::Bundle>& bundle) const;
    static std::string versionString(const platform::update::UpdateItem& item);

    // What the updater tells its delegate.
    std::optional<std::string> feedURLString() override;
    void handleFoundUpdate(const platform::update::UpdateItem& item);
    void handleNoUpdateFound();
    void handleUserChoice(platform::update::UserChoice choice, const platform::update::UpdateItem& item);
    void didFindValidUpdate(const platform::update::UpdateItem& item) override { handleFoundUpdate(item); }
    void didNotFindUpdate() override { handleNoUpdateFound(); }
    void userDidMakeChoice(platform::update::UserChoice choice, const platform::update::UpdateItem& item) override {
        handleUserChoice(choice, item);
    }
    // Updates found by scheduled checks are shown by the badge and the settings card, gently, and
    // never by the updater's own alert.
    bool supportsGentleScheduledUpdateReminders() override { return true; }
    bool standardUserDriverShouldHandleShowingScheduledUpdate(const platform::update::UpdateItem&) override {
        return false;
    }

    // Test hooks: the bundles the process has (the main bundle when unset) and the interface the
    // updater is given (the standard alert when unset).
    static void setProcessBundlesForTesting(std::vector<std::shared_ptr<platform::Bundle>> bundles);
    static void setUserDriverFactoryForTesting(
        std::function<std::shared_ptr<platform::update::UserDriver>()> factory);
    int startRequestCountForTesting() const { return startRequests_; }

    VNUpdateManager();
    ~VNUpdateManager() override;

private:
    // Runs `work` now on the main thread, else queues it there holding the manager weakly.
    void onMain(void (VNUpdateManager::*work)());
    void startNow();
    void checkNow();
    void probeNow();
    void scheduleNow();

    int startRequests_ = 0;
};
