/*
 * Finds newer versions of the launcher and passes what it finds to the overlay and the settings
 * window. The updater and its bundles and user driver are built once, on first use, and cached in
 * updaterComponents. Tests can override the bundle list and the driver factory through
 * function-local statics. Public calls hop to the main thread through onMain. startNow starts the
 * updater at most once per manager and then begins the repeating probes. Every result from the
 * updater funnels into setAvailableUpdateVersion, which stores the version in the user defaults
 * and posts the change notification.
 */
#include "shell/VNUpdateManager.h"

#include <iostream>

#include "platform/base/Weak.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runloop/RunLoop.h"
#include "platform/update/StandardUserDriver.h"
#include "shell/VNRelaunch.h"

namespace {

using platform::Bundle;
using platform::UserDefaults;

std::vector<std::shared_ptr<Bundle>>& processBundlesOverride() {
    static std::vector<std::shared_ptr<Bundle>> bundles;
    return bundles;
}

std::function<std::shared_ptr<platform::update::UserDriver>()>& userDriverFactory() {
    static std::function<std::shared_ptr<platform::update::UserDriver>()> factory;
    return factory;
}

std::shared_ptr<Bundle> mainBundle() {
    // When tests set a bundle list, its first bundle counts as the main bundle.
    if (!processBundlesOverride().empty()) return processBundlesOverride().front();
    return Bundle::open(Bundle::main().resourcePath());
}

// Every bundle the process has loaded; the launcher loads only its own.
std::vector<std::shared_ptr<Bundle>> processBundles() {
    if (!processBundlesOverride().empty()) return processBundlesOverride();
    if (auto main = mainBundle()) return {main};
    return {};
}

bool hasIdentifier(const std::shared_ptr<Bundle>& bundle, const std::string& identifier) {
    return bundle && bundle->infoString("CFBundleIdentifier") == identifier;
}

std::string trimmed(const std::string& text) {
    const char* space = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

std::shared_ptr<VNUpdateManager>& sharedManager() {
    // Lives to the end of the process, like every shared instance of the shell.
    static auto* manager = new std::shared_ptr<VNUpdateManager>();
    return *manager;
}

}  // namespace

VNUpdateManager& VNUpdateManager::shared() {
    auto& manager = sharedManager();
    // The manager is made on first use. After resetSharedForTesting, the next call makes a fresh
    // one.
    if (!manager) manager = make();
    return *manager;
}

void VNUpdateManager::resetSharedForTesting() { sharedManager().reset(); }

std::shared_ptr<VNUpdateManager> VNUpdateManager::make() { return std::make_shared<VNUpdateManager>(); }

VNUpdateManager::VNUpdateManager() {
    // Reloads the last known available version, so the badge and the settings card show it again
    // after a restart.
    availableUpdateVersion = UserDefaults::standard().stringForKey(updateVersionDefaultsKey);
}

VNUpdateManager::~VNUpdateManager() = default;

void VNUpdateManager::setProcessBundlesForTesting(std::vector<std::shared_ptr<Bundle>> bundles) {
    processBundlesOverride() = std::move(bundles);
}

void VNUpdateManager::setUserDriverFactoryForTesting(
    std::function<std::shared_ptr<platform::update::UserDriver>()> factory) {
    userDriverFactory() = std::move(factory);
}

void VNUpdateManager::onMain(void (VNUpdateManager::*work)()) {
    // The queued work captures the manager only weakly, so work queued for a manager that has
    // since gone away does nothing.
    platform::RunLoop::main().performOnMain(
        platform::weakly(weak_from_this(), [work](VNUpdateManager& self) { (self.*work)(); }));
}

// Bundles.

std::shared_ptr<Bundle> VNUpdateManager::resolveHostBundle() const {
    for (const auto& bundle : processBundles()) {
        if (hasIdentifier(bundle, targetHostBundleIdentifier)) return bundle;
    }
    return nullptr;
}

std::shared_ptr<Bundle> VNUpdateManager::resolveApplicationBundle() const {
    if (auto main = mainBundle(); hasIdentifier(main, targetApplicationBundleIdentifier)) return main;
    for (const auto& bundle : processBundles()) {
        if (hasIdentifier(bundle, targetApplicationBundleIdentifier)) return bundle;
    }
    return nullptr;
}

VNUpdateManager::UpdaterComponents& VNUpdateManager::makeUpdaterComponents() {
    // Later calls return the cached components, so the bundles and the driver are chosen only
    // once.
    if (updaterComponents) return *updaterComponents;
    UpdaterComponents components;
    components.hostBundle = resolveHostBundle();
    // When no loaded bundle has the expected identifier, the main bundle stands in for both the
    // host and the application bundle.
    if (!components.hostBundle) components.hostBundle = mainBundle();
    components.applicationBundle = resolveApplicationBundle();
    if (!components.applicationBundle) components.applicationBundle = mainBundle();
    components.userDriver = userDriverFactory() ? userDriverFactory()()
                                                : std::make_shared<platform::update::StandardUserDriver>();
    // A test factory may return no driver; the updater is then built with a null driver and
    // nothing is set as its delegate.
    if (components.userDriver) components.userDriver->delegate = this;
    components.updater = std::make_shared<platform::update::Updater>(
        components.hostBundle, components.applicationBundle, components.userDriver, this);
    components.updater->onRelaunch = [] { return relaunchApplication(); };
    updaterComponents = std::move(components);
    return *updaterComponents;
}

std::optional<std::string> VNUpdateManager::feedURLString(const std::shared_ptr<Bundle>& bundle) const {
    if (!bundle) return std::nullopt;
    const auto value = bundle->infoString(feedURLInfoKey);
    if (!value) return std::nullopt;
    std::string url = trimmed(*value);
    // A value made only of whitespace counts as missing, so the caller at 462 moves on to the next
    // bundle.
    if (url.empty()) return std::nullopt;
    return url;
}

std::optional<std::string> VNUpdateManager::feedURLString() {
    // The search order is the host bundle, then the application bundle, then the main bundle. The
    // first non-blank feed address wins.
    if (auto url = feedURLString(resolveHostBundle())) return url;
    if (auto url = feedURLString(resolveApplicationBundle())) return url;
    return feedURLString(mainBundle());
}

std::string VNUpdateManager::versionString(const platform::update::UpdateItem& item) {
    // A display version of "  " trims to empty, so the plain version is used instead.
    std::string version = trimmed(item.displayVersion);
    if (version.empty()) version = trimmed(item.version);
    return version;
}

// Start and checks.

void VNUpdateManager::startIfNeeded() { onMain(&VNUpdateManager::startNow); }
void VNUpdateManager::checkForUpdates() { onMain(&VNUpdateManager::checkNow); }
void VNUpdateManager::probeForUpdate() { onMain(&VNUpdateManager::probeNow); }
void VNUpdateManager::scheduleAutomaticChecks() { onMain(&VNUpdateManager::scheduleNow); }

void VNUpdateManager::startNow() {
    // The count goes up before the didStart check, so requests made after a successful start are
    // counted too.
    ++startRequests_;
    if (didStart) return;
    auto& components = makeUpdaterComponents();
    std::string error;
    // On failure, didStart stays false, so a later request builds nothing new and tries to start
    // the same updater again.
    if (!components.updater->start(&error)) {
        std::cout << "Failed to start updater: " << error << std::endl;
        return;
    }
    didStart = true;
    components.updater->setAutomaticallyChecksForUpdates(true);
    removeObsoleteDefaults();
    scheduleAutomaticChecks();
}

void VNUpdateManager::checkNow() {
    // checkNow already runs on the main thread, so onMain runs the start at once, before the
    // check.
    startIfNeeded();
    makeUpdaterComponents().updater->checkForUpdates();
}

void VNUpdateManager::probeNow() {
    startIfNeeded();
    auto& updater = *makeUpdaterComponents().updater;
    // With no feed address, the probe ends silently.
    if (!updater.feedURL()) return;
    updater.checkForUpdateInformation();
}

void VNUpdateManager::scheduleNow() {
    // Dropping the old timer first means rescheduling never leaves two repeating timers.
    autoCheckTimer.reset();
    makeUpdaterComponents().updater->setAutomaticallyChecksForUpdates(true);
    startAutoCheckTimer();
}

void VNUpdateManager::startAutoCheckTimer() {
    // Probes once at once, then every autoCheckInterval (21600 s, which is six hours), with a
    // 60-second tolerance.
    probeForUpdate();
    autoCheckTimer = platform::Timer::scheduledRepeating(
        autoCheckInterval, platform::weakly(weak_from_this(), [](VNUpdateManager& self) { self.probeForUpdate(); }));
    autoCheckTimer->setTolerance(60);
}

void VNUpdateManager::removeObsoleteDefaults() {
    auto& defaults = UserDefaults::standard();
    for (const auto& key : obsoleteDefaultsKeys) {
        // Only keys that are present are removed.
        if (defaults.objectForKey(key)) defaults.removeObjectForKey(key);
    }
}

// Results.

void VNUpdateManager::handleFoundUpdate(const platform::update::UpdateItem& item) {
    const std::string version = versionString(item);
    auto& defaults = UserDefaults::standard();
    // A skip applies only to that exact version. If "2.1" was skipped and "2.2" is found, the skip
    // record is dropped and "2.2" becomes available.
    if (const auto skipped = defaults.stringForKey(skippedVersionDefaultsKey)) {
        if (*skipped == version) {
            setAvailableUpdateVersion(std::nullopt);
            return;
        }
        defaults.removeObjectForKey(skippedVersionDefaultsKey);
    }
    setAvailableUpdateVersion(version);
}

void VNUpdateManager::handleNoUpdateFound() { setAvailableUpdateVersion(std::nullopt); }

void VNUpdateManager::handleUserChoice(platform::update::UserChoice choice, const platform::update::UpdateItem& item) {
    if (choice != platform::update::UserChoice::skip) return;
    UserDefaults::standard().set(skippedVersionDefaultsKey, platform::PropertyList(versionString(item)));
    setAvailableUpdateVersion(std::nullopt);
}

void VNUpdateManager::setAvailableUpdateVersion(const std::optional<std::string>& version) {
    // Setting the same value again writes nothing and posts nothing.
    if (version == availableUpdateVersion) return;
    availableUpdateVersion = version;
    auto& defaults = UserDefaults::standard();
    if (version) {
        defaults.set(updateVersionDefaultsKey, platform::PropertyList(*version));
    } else {
        defaults.removeObjectForKey(updateVersionDefaultsKey);
        // The dismissal is cleared along with the version, so the next version found shows the
        // badge again.
        defaults.removeObjectForKey(badgeDismissedVersionDefaultsKey);
    }
    // The userInfo "version" holds the new version, or an empty value when the version was
    // cleared.
    platform::NotificationCenter::defaultCenter().post(
        updateAvailableNotificationName, nullptr,
        {{"version", version ? platform::NotificationValue(*version) : platform::NotificationValue()}});
}

// Badge.

bool VNUpdateManager::shouldShowUpdateBadge() const {
    if (!availableUpdateVersion || availableUpdateVersion->empty()) return false;
    const auto dismissed = UserDefaults::standard().stringForKey(badgeDismissedVersionDefaultsKey);
    // If "2.1" was dismissed and "2.2" is now available, the badge shows. It stays hidden only
    // while both are the same.
    return !dismissed || *dismissed != *availableUpdateVersion;
}

void VNUpdateManager::dismissUpdateBadge() {
    // With no available version there is nothing to dismiss, and the defaults are left unchanged.
    if (!availableUpdateVersion || availableUpdateVersion->empty()) return;
    UserDefaults::standard().set(badgeDismissedVersionDefaultsKey, platform::PropertyList(*availableUpdateVersion));
}
