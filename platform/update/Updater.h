#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/runloop/ScopedTimer.h"
#include "platform/update/Appcast.h"
#include "platform/update/ArchiveUnpacker.h"

namespace platform {
class Bundle;
}

namespace platform::update {

class HttpFetch;

// Information-dictionary keys of the bundles the updater reads.
inline constexpr const char* kFeedURLInfoKey = "VNUpdateFeedURL";
inline constexpr const char* kPublicEDKeyInfoKey = "VNUpdatePublicEDKey";

// What the user chose in the update alert.
enum class UserChoice { skip = 0, install = 1, dismiss = 2 };

// Told what checks find. Every call arrives on the main loop.
class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;
    // The feed address to use; nothing falls back to the host bundle's own setting.
    virtual std::optional<std::string> feedURLString() { return std::nullopt; }
    // A check found an item newer than the running version.
    virtual void didFindValidUpdate(const UpdateItem& item) {}
    // A check found nothing newer, or failed (the feed could not be fetched or read).
    virtual void didNotFindUpdate() {}
    // The user answered the update alert.
    virtual void userDidMakeChoice(UserChoice choice, const UpdateItem& item) {}
};

// Asked by the standard interface about updates found by scheduled checks.
class UserDriverDelegate {
public:
    virtual ~UserDriverDelegate() = default;
    virtual bool supportsGentleScheduledUpdateReminders() { return false; }
    // False: the host shows such updates in its own way and the alert stays away.
    virtual bool standardUserDriverShouldHandleShowingScheduledUpdate(const UpdateItem& item) { return true; }
};

// What the updater shows to the user.
class UserDriver {
public:
    virtual ~UserDriver() = default;
    // Offers `item` (the running version is `currentVersion`); `reply` hears the choice, once.
    virtual void showUpdateFound(const UpdateItem& item, const std::string& currentVersion,
                                 std::function<void(UserChoice)> reply) = 0;
    // A check the user asked for found nothing newer.
    virtual void showUpdateNotFound(const std::string& currentVersion) = 0;
    // A check the user asked for, or an install, failed.
    virtual void showUpdaterError(const std::string& message) = 0;
    // The update cannot be installed in place; its page was opened instead.
    virtual void showInstallUnavailable(const UpdateItem& item, const std::string& reason) = 0;

    UserDriverDelegate* delegate = nullptr;
};

// Checks the feed for newer versions and installs them.
//
// A check fetches the feed over HTTPS, reads it and picks the newest item above the running version
// (the application bundle's "CFBundleVersion"). Three kinds exist: the information check shows
// nothing; the user-initiated check shows the user driver's alert (or says that nothing was found, or
// what failed); the scheduled checks, made every day while automatic checks are on, show the alert
// only when the driver's delegate lets them. One check runs at a time: a check asked for while another
// runs is dropped, except that a user-initiated one takes over a silent one.
//
// Installing downloads the item's archive to a private temporary file (its size held to the feed's
// length and to a cap); then, off the main loop, verifies its Ed25519 signature against the host
// bundle's public key and only then installs it into the install prefix of the running program
// (whole or not at all, and only when the new copy's own version is the item's: Installer.h), and asks
// for a relaunch. When the prefix cannot be written (a package of the system), the item's page is
// opened instead, when it is an https page. Nothing of a download is used or kept before its
// signature holds; a start removes what a killed earlier run left, and a cancelled install (a quit)
// removes its own. Main thread only.
class Updater : public std::enable_shared_from_this<Updater> {
public:
    static constexpr uint64_t kMaximumFeedBytes = 1024 * 1024;
    static constexpr uint64_t kMaximumArchiveBytes = 256ull * 1024 * 1024;
    static constexpr double kConnectTimeout = 15;
    static constexpr double kFeedTimeout = 60;
    static constexpr double kArchiveTimeout = 600;
    static constexpr double kScheduledCheckInterval = 86400;

    Updater(std::shared_ptr<Bundle> hostBundle, std::shared_ptr<Bundle> applicationBundle,
            std::shared_ptr<UserDriver> userDriver, UpdaterDelegate* delegate);
    ~Updater();

    // Makes the updater ready; false, with the reason in *error, when the host bundle's public key is
    // set but is not an Ed25519 key. Starting again after a success does nothing.
    bool start(std::string* error = nullptr);
    bool hasStarted() const { return started_; }

    bool automaticallyChecksForUpdates() const { return automaticChecks_; }
    void setAutomaticallyChecksForUpdates(bool on);

    // The delegate's address, else the host bundle's setting; nothing when neither is set.
    std::optional<std::string> feedURL() const;
    std::string currentVersion() const;
    // The running version as people read it ("CFBundleShortVersionString"), else the build.
    std::string currentDisplayVersion() const;

    void checkForUpdateInformation();
    void checkForUpdates();
    bool isChecking() const { return fetch_ != nullptr && !installing_; }
    bool isInstalling() const { return installing_; }

    // Asked once an update is unpacked; answers whether the new copy was started.
    std::function<bool()> onRelaunch;

    // Stops a download or install under way and removes what it has written (the program quits).
    // An install already switching versions finishes first.
    void cancelInstall();

    // Where updates are unpacked: the folder above the one holding the running program.
    static std::string installPrefixOfRunningProgram();
    void setInstallPrefixForTesting(std::string prefix) { installPrefix_ = std::move(prefix); }
    void setTimeoutsForTesting(double connect, double total);
    // Runs a scheduled check now, as the daily timer would.
    void runScheduledCheckForTesting() { check(Kind::scheduled); }
    void setUnpackLimitsForTesting(const UnpackLimits& limits) { unpackLimits_ = limits; }

private:
    enum class Kind { information, userInitiated, scheduled };

    void check(Kind kind);
    void finishCheck(Kind kind, const std::string& body, const std::string& error);
    void offer(const UpdateItem& item, Kind kind);
    void install(const UpdateItem& item);
    void finishDownload(const UpdateItem& item, const std::string& directory, const std::string& file,
                        const std::string& error);
    void finishInstall(bool signatureHolds, bool installed, const std::string& failure);
    void failInstall(const std::string& directory, const std::string& message);
    // Where the application bundle lies inside `prefix`, relative to it; empty when nowhere.
    std::string bundleFolderInPrefix(const std::string& prefix) const;
    std::optional<std::string> publicKey() const;
    std::string installPrefix() const;

    std::shared_ptr<Bundle> host_;
    std::shared_ptr<Bundle> application_;
    std::shared_ptr<UserDriver> driver_;
    UpdaterDelegate* delegate_;
    bool started_ = false;
    bool automaticChecks_ = false;
    ScopedTimer scheduleTimer_;
    std::shared_ptr<HttpFetch> fetch_;
    Kind running_ = Kind::information;
    bool installing_ = false;
    std::string installPrefix_;
    struct InstallJob;
    std::shared_ptr<InstallJob> job_;
    std::string downloadFolder_;
    UnpackLimits unpackLimits_;
    double connectTimeout_ = kConnectTimeout;
    double feedTimeout_ = kFeedTimeout;
    double archiveTimeout_ = kArchiveTimeout;
};

}  // namespace platform::update
