#include "platform/update/Updater.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/base/Weak.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/ProgramIdentity.h"
#include "platform/services/Workspace.h"
#include "platform/update/ArchiveUnpacker.h"
#include "platform/update/HttpFetch.h"
#include "platform/update/Signature.h"
#include "platform/update/UpdateText.h"

namespace platform::update {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> trimmedInfoString(const std::shared_ptr<Bundle>& bundle, const char* key) {
    if (!bundle) return std::nullopt;
    auto value = bundle->infoString(key);
    if (!value) return std::nullopt;
    const char* space = " \t\r\n";
    const size_t first = value->find_first_not_of(space);
    if (first == std::string::npos) return std::nullopt;
    return value->substr(first, value->find_last_not_of(space) - first + 1);
}

// A folder only we can read, for one download.
std::optional<std::string> makePrivateFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = (fs::path(tmp && *tmp ? tmp : "/tmp") / (ProgramIdentity::current().folderName + "-update-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return std::nullopt;
    return pattern;
}

std::optional<std::string> readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool isHTTPS(const std::string& url) { return Workspace::urlScheme(url).value_or("") == "https"; }

}  // namespace

Updater::Updater(std::shared_ptr<Bundle> hostBundle, std::shared_ptr<Bundle> applicationBundle,
                 std::shared_ptr<UserDriver> userDriver, UpdaterDelegate* delegate)
    : host_(std::move(hostBundle)),
      application_(std::move(applicationBundle)),
      driver_(std::move(userDriver)),
      delegate_(delegate) {}

Updater::~Updater() {
    if (scheduleTimer_) scheduleTimer_->invalidate();
}

bool Updater::start(std::string* error) {
    if (started_) return true;
    if (!host_ || !application_) {
        if (error) *error = updateText("update.error.no_bundle", "The application bundle could not be found.");
        return false;
    }
    if (const auto key = trimmedInfoString(host_, kPublicEDKeyInfoKey); key && !isValidEd25519PublicKey(*key)) {
        if (error) *error = updateText("update.error.bad_key", "The update signing key is not a valid Ed25519 public key.");
        return false;
    }
    started_ = true;
    setAutomaticallyChecksForUpdates(automaticChecks_);
    return true;
}

void Updater::setAutomaticallyChecksForUpdates(bool on) {
    automaticChecks_ = on;
    if (!started_) return;
    if (!on) {
        if (scheduleTimer_) scheduleTimer_->invalidate();
        scheduleTimer_ = nullptr;
        return;
    }
    if (scheduleTimer_ && scheduleTimer_->isValid()) return;
    std::function<void()> fire = weakly(weak_from_this(), [](Updater& u) { u.check(Kind::scheduled); });
    scheduleTimer_ = Timer::scheduledRepeating(kScheduledCheckInterval, std::move(fire));
}

std::optional<std::string> Updater::feedURL() const {
    if (delegate_) {
        if (auto url = delegate_->feedURLString()) return url;
    }
    return trimmedInfoString(host_, kFeedURLInfoKey);
}

std::string Updater::currentVersion() const {
    if (auto version = trimmedInfoString(application_, "CFBundleVersion")) return *version;
    if (auto version = trimmedInfoString(application_, "CFBundleShortVersionString")) return *version;
    return "0";
}

std::string Updater::currentDisplayVersion() const {
    if (auto version = trimmedInfoString(application_, "CFBundleShortVersionString")) return *version;
    return currentVersion();
}

std::optional<std::string> Updater::publicKey() const {
    if (auto key = trimmedInfoString(host_, kPublicEDKeyInfoKey)) return key;
    return trimmedInfoString(application_, kPublicEDKeyInfoKey);
}

void Updater::setTimeoutsForTesting(double connect, double total) {
    connectTimeout_ = connect;
    feedTimeout_ = total;
    archiveTimeout_ = total;
}

void Updater::checkForUpdateInformation() { check(Kind::information); }

void Updater::checkForUpdates() { check(Kind::userInitiated); }

void Updater::check(Kind kind) {
    if (!started_ || installing_) return;
    if (fetch_) {
        // A check the user asked for replaces a silent one; anything else waits for the next chance.
        if (kind != Kind::userInitiated || running_ == Kind::userInitiated) return;
        fetch_->cancel();
        fetch_ = nullptr;
    }
    const auto url = feedURL();
    if (!url) {
        if (kind == Kind::userInitiated && driver_) {
            driver_->showUpdaterError(
                updateText("update.error.no_feed", "No update feed is set for this copy of {product}."));
        }
        if (delegate_) delegate_->didNotFindUpdate();
        return;
    }
    running_ = kind;
    HttpRequest request;
    request.url = *url;
    request.maximumBytes = kMaximumFeedBytes;
    request.connectTimeout = connectTimeout_;
    request.totalTimeout = feedTimeout_;
    fetch_ = HttpFetch::start(request, weakly(weak_from_this(), [kind](Updater& u, const HttpResult& result) {
                                  u.fetch_ = nullptr;
                                  u.finishCheck(kind, result.body, result.ok ? std::string() : result.error);
                              }));
}

void Updater::finishCheck(Kind kind, const std::string& body, const std::string& error) {
    std::string problem = error;
    std::optional<UpdateItem> item;
    if (problem.empty()) {
        std::string parseError;
        if (const auto appcast = Appcast::parse(body, &parseError)) {
            item = appcast->bestItemNewerThan(currentVersion());
        } else {
            problem = parseError;
        }
    }
    if (!item) {
        if (delegate_) delegate_->didNotFindUpdate();
        if (kind == Kind::userInitiated && driver_) {
            if (problem.empty()) {
                driver_->showUpdateNotFound(currentDisplayVersion());
            } else {
                driver_->showUpdaterError(
                    updateText("update.error.check_failed", "The update check failed: ") + problem);
            }
        }
        return;
    }
    if (delegate_) delegate_->didFindValidUpdate(*item);
    offer(*item, kind);
}

void Updater::offer(const UpdateItem& item, Kind kind) {
    if (!driver_ || kind == Kind::information) return;
    if (kind == Kind::scheduled && driver_->delegate &&
        !driver_->delegate->standardUserDriverShouldHandleShowingScheduledUpdate(item)) {
        return;
    }
    driver_->showUpdateFound(item, currentDisplayVersion(), weakly(weak_from_this(), [item](Updater& u, UserChoice choice) {
                                 if (u.delegate_) u.delegate_->userDidMakeChoice(choice, item);
                                 if (choice == UserChoice::install) u.install(item);
                             }));
}

std::string Updater::installPrefixOfRunningProgram() {
    std::error_code ec;
    const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    if (ec || executable.empty()) return {};
    return executable.parent_path().parent_path().string();
}

std::string Updater::installPrefix() const {
    return installPrefix_.empty() ? installPrefixOfRunningProgram() : installPrefix_;
}

void Updater::install(const UpdateItem& item) {
    if (installing_) return;
    const std::string prefix = installPrefix();
    if (prefix.empty() || ::access(prefix.c_str(), W_OK) != 0 ||
        (fs::exists(fs::path(prefix) / "bin") && ::access((fs::path(prefix) / "bin").c_str(), W_OK) != 0)) {
        // A copy installed by the system's packages is updated by them; the release page says how.
        if (!item.link.empty()) Workspace::shared().openURL(item.link);
        if (driver_) {
            driver_->showInstallUnavailable(
                item, updateText("update.install.not_writable",
                           "{product} is installed in a folder you cannot change, so it cannot update itself. "
                           "The release page was opened instead."));
        }
        return;
    }
    if (!publicKey()) {
        failInstall({}, updateText("update.error.no_key", "This copy of {product} has no key to check updates with."));
        return;
    }
    if (!isHTTPS(item.enclosureURL)) {
        failInstall({}, updateText("update.error.not_https", "The update is not offered over a secure connection."));
        return;
    }
    if (item.enclosureLength > kMaximumArchiveBytes) {
        failInstall({}, updateText("update.error.too_large", "The update is larger than {product} accepts."));
        return;
    }
    const auto folder = makePrivateFolder();
    if (!folder) {
        failInstall({}, updateText("update.error.no_space", "The update could not be downloaded."));
        return;
    }
    const std::string file = (fs::path(*folder) / "update.archive").string();
    HttpRequest request;
    request.url = item.enclosureURL;
    request.maximumBytes = item.enclosureLength > 0 ? item.enclosureLength : kMaximumArchiveBytes;
    request.connectTimeout = connectTimeout_;
    request.totalTimeout = archiveTimeout_;
    request.destinationPath = file;
    installing_ = true;
    fetch_ = HttpFetch::start(request, weakly(weak_from_this(), [item, directory = *folder, file](
                                                                    Updater& u, const HttpResult& result) {
                                  u.fetch_ = nullptr;
                                  std::string error = result.ok ? std::string() : result.error;
                                  if (error.empty() && item.enclosureLength > 0 &&
                                      result.receivedBytes != item.enclosureLength) {
                                      error = "the download's size differs from the feed's";
                                  }
                                  u.finishDownload(item, directory, file, error);
                              }));
}

void Updater::finishDownload(const UpdateItem& item, const std::string& directory, const std::string& file,
                             const std::string& error) {
    if (!error.empty()) {
        failInstall(directory, updateText("update.error.download_failed", "The update could not be downloaded: ") + error);
        return;
    }
    const auto bytes = readWhole(file);
    const auto key = publicKey();
    if (!bytes || !key || !verifyEd25519(*bytes, item.edSignature, *key)) {
        failInstall(directory, updateText("update.error.bad_signature",
                                    "The update's signature is not valid, so nothing was installed."));
        return;
    }
    std::string unpackError;
    if (!ArchiveUnpacker::unpack(file, installPrefix(), &unpackError)) {
        failInstall(directory, updateText("update.error.unpack_failed", "The update could not be installed: ") + unpackError);
        return;
    }
    std::error_code ec;
    fs::remove_all(directory, ec);
    installing_ = false;
    if (!onRelaunch || !onRelaunch()) {
        if (driver_) {
            driver_->showUpdaterError(
                updateText("update.error.relaunch_failed",
                           "The update was installed. Quit {product} and open it again to use it."));
        }
    }
}

void Updater::failInstall(const std::string& directory, const std::string& message) {
    if (!directory.empty()) {
        std::error_code ec;
        fs::remove_all(directory, ec);
    }
    installing_ = false;
    if (driver_) driver_->showUpdaterError(message);
}

}  // namespace platform::update
