/*
 * Runs the update cycle. start removes what killed runs left and arms the daily timer; check
 * fetches the feed; finishCheck picks an item newer than the running version; offer shows it.
 * install downloads the archive into a private folder, then a worker thread checks the signature
 * and unpacks it, and finishInstall or failInstall ends the cycle on the main loop. fetch_ is the
 * one request in flight, and installing_ blocks checks and second installs until it is cleared.
 * Callbacks are bound to weak_from_this(), which is empty unless a shared_ptr owns the Updater.
 */
#include "platform/update/Updater.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/base/Weak.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/ProgramIdentity.h"
#include "platform/foundation/ProgramPaths.h"
#include "platform/services/Workspace.h"
#include "platform/runloop/RunLoop.h"
#include "platform/update/HttpFetch.h"
#include "platform/update/Installer.h"
#include "platform/update/Signature.h"
#include "platform/update/UpdateText.h"

namespace platform::update {

namespace fs = std::filesystem;

namespace {

// Both a null bundle and a value that is empty or only white space count as absent, so a blank
// setting acts like a missing one.
std::optional<std::string> trimmedInfoString(const std::shared_ptr<Bundle>& bundle, const char* key) {
    if (!bundle) return std::nullopt;
    auto value = bundle->infoString(key);
    if (!value) return std::nullopt;
    std::string trimmed = trimmedText(*value);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

std::string temporaryFolder() {
    const char* tmp = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. makePrivateFolder and removeLeftoverDownloads
    // both call this, so they look in the same place.
    return tmp && *tmp ? tmp : "/tmp";
}

// The shared name start is how removeLeftoverDownloads recognises folders made by
// makePrivateFolder.
std::string downloadStem() { return ProgramIdentity::current().folderName + "-update-"; }

// A folder only we can read, for one download; named after this process, so that a later start
// knows it for left over once the process is gone.
std::optional<std::string> makePrivateFolder() {
    std::string pattern = (fs::path(temporaryFolder()) / Installer::privateFolderPattern(downloadStem())).string();
    // mkdtemp fills in the template inside pattern's own buffer and creates the folder with
    // owner-only permissions, so on success pattern holds the created folder's name.
    if (!::mkdtemp(pattern.data())) return std::nullopt;
    return pattern;
}

// Download folders of processes that ended before they could remove them.
void removeLeftoverDownloads() {
    const std::string stem = downloadStem();
    std::error_code ec;
    // Folders are collected first and removed after the loop, so the folder being iterated is not
    // changed during the iteration.
    std::vector<fs::path> leftovers;
    // If the temporary folder cannot be opened, ec is set and the loop runs zero times.
    for (const auto& entry : fs::directory_iterator(temporaryFolder(), ec)) {
        // Only real folders are taken; a symlink that happens to carry a matching name is left
        // alone.
        if (entry.is_directory(ec) && !entry.is_symlink(ec) && Installer::isLeftover(entry.path().string(), stem)) {
            leftovers.push_back(entry.path());
        }
    }
    for (const auto& folder : leftovers) fs::remove_all(folder, ec);
}

std::optional<std::string> readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A URL with no readable scheme counts as not https.
bool isHTTPS(const std::string& url) { return Workspace::urlScheme(url).value_or("") == "https"; }

// An https address with a host, and nothing in it that a program handed it could read otherwise.
bool isHTTPSLink(const std::string& url) {
    if (!isHTTPS(url)) return false;
    const size_t colon = url.find(':');
    if (url.compare(colon + 1, 2, "//") != 0) return false;
    const size_t host = colon + 3;
    if (host >= url.size() || url[host] == '/' || url[host] == '?' || url[host] == '#') return false;
    // A space, any control byte (including tab and newline) or DEL anywhere in the address rejects
    // it.
    return std::none_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
}

}  // namespace

Updater::Updater(std::shared_ptr<Bundle> hostBundle, std::shared_ptr<Bundle> applicationBundle,
                 std::shared_ptr<UserDriver> userDriver, UpdaterDelegate* delegate)
    : host_(std::move(hostBundle)),
      application_(std::move(applicationBundle)),
      driver_(std::move(userDriver)),
      delegate_(delegate) {}

// The install's work off the main loop: checking the signature, unpacking, the switch.
struct Updater::InstallJob {
    std::atomic<bool> cancelled{false};
    std::thread worker;
    // cancelled is set before the join so the worker can stop early. The join also keeps the raw
    // pointer the worker holds valid until the thread ends, so releasing the last reference blocks
    // until then.
    ~InstallJob() {
        cancelled = true;
        if (worker.joinable()) worker.join();
    }
};

Updater::~Updater() {
    // The timer is stopped first so no scheduled check starts while the install is torn down.
    scheduleTimer_.reset();
    cancelInstall();
}

void Updater::cancelInstall() {
    // While installing_ is set, fetch_ can only be the archive download, because check refuses to
    // run during an install. A feed check in flight is left alone.
    if (installing_ && fetch_) fetch_->cancel();
    if (installing_) fetch_ = nullptr;
    // The worker removes its staging folder and the download as it stops.
    job_ = nullptr;
    // This removes a download cancelled before finishDownload ran, when no worker exists yet to
    // remove it.
    if (!downloadFolder_.empty()) {
        std::error_code ec;
        fs::remove_all(downloadFolder_, ec);
        downloadFolder_.clear();
    }
    installing_ = false;
}

bool Updater::start(std::string* error) {
    if (started_) return true;
    if (!host_ || !application_) {
        if (error) *error = updateText("update.error.no_bundle", "The application bundle could not be found.");
        return false;
    }
    // What an earlier run left when it was killed half-way: its download, its staging folder (whose
    // install is undone). Done before anything else can fail, so a copy that cannot check for
    // updates still tidies up.
    removeLeftoverDownloads();
    // The prefix is empty when /proc/self/exe cannot be read, and then no staging leftovers are
    // looked for.
    if (const std::string prefix = installPrefix(); !prefix.empty()) Installer::removeLeftovers(prefix);
    // A missing or blank host key is allowed here; install refuses later through publicKey. Only a
    // host key that is set but malformed stops start.
    if (const auto key = trimmedInfoString(host_, kPublicEDKeyInfoKey); key && !isValidEd25519PublicKey(*key)) {
        if (error) *error = updateText("update.error.bad_key", "The update signing key is not a valid Ed25519 public key.");
        return false;
    }
    started_ = true;
    // Applies a setting made before start, which at that time was only stored.
    setAutomaticallyChecksForUpdates(automaticChecks_);
    return true;
}

void Updater::setAutomaticallyChecksForUpdates(bool on) {
    automaticChecks_ = on;
    if (!started_) return;
    if (!on) {
        scheduleTimer_.reset();
        return;
    }
    // An existing valid timer is kept, so turning checks on twice does not restart the day's wait.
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
    // The build number is preferred over the short version for comparing against feed items. The
    // fallback "0" ranks below any positive number.
    if (auto version = trimmedInfoString(application_, "CFBundleVersion")) return *version;
    if (auto version = trimmedInfoString(application_, "CFBundleShortVersionString")) return *version;
    return "0";
}

std::string Updater::currentDisplayVersion() const {
    if (auto version = trimmedInfoString(application_, "CFBundleShortVersionString")) return *version;
    return currentVersion();
}

std::optional<std::string> Updater::publicKey() const {
    // The host bundle's key is preferred; the application bundle's key is used only when the host
    // has none.
    if (auto key = trimmedInfoString(host_, kPublicEDKeyInfoKey)) return key;
    return trimmedInfoString(application_, kPublicEDKeyInfoKey);
}

void Updater::setTimeoutsForTesting(double connect, double total) {
    connectTimeout_ = connect;
    feedTimeout_ = total;
    // One total timeout is used for both the feed and the archive.
    archiveTimeout_ = total;
}

void Updater::checkForUpdateInformation() { check(Kind::information); }

void Updater::checkForUpdates() { check(Kind::userInitiated); }

void Updater::check(Kind kind) {
    // Nothing is checked before start or during an install, because fetch_ then holds the
    // download.
    if (!started_ || installing_) return;
    if (fetch_) {
        // A check the user asked for replaces a silent one; anything else waits for the next chance.
        if (kind != Kind::userInitiated || running_ == Kind::userInitiated) return;
        fetch_->cancel();
        fetch_ = nullptr;
    }
    const auto url = feedURL();
    if (!url) {
        // Only a user-initiated check shows the missing feed on screen, but every kind tells the
        // delegate that nothing was found.
        if (kind == Kind::userInitiated && driver_) {
            driver_->showUpdaterError(
                updateText("update.error.no_feed", "No update feed is set for this copy of {product}."));
        }
        if (delegate_) delegate_->didNotFindUpdate();
        return;
    }
    // running_ records the kind in flight so a later user-initiated check can tell whether it
    // would replace another user-initiated one.
    running_ = kind;
    HttpRequest request;
    request.url = *url;
    request.maximumBytes = kMaximumFeedBytes;
    request.connectTimeout = connectTimeout_;
    request.totalTimeout = feedTimeout_;
    fetch_ = HttpFetch::start(request, weakly(weak_from_this(), [kind](Updater& u, const HttpResult& result) {
                                  // fetch_ is cleared before finishCheck so isChecking is already
                                  // false. A failed fetch passes its error on; a successful one
                                  // passes an empty error.
                                  u.fetch_ = nullptr;
                                  u.finishCheck(kind, result.body, result.ok ? std::string() : result.error);
                              }));
}

void Updater::finishCheck(Kind kind, const std::string& body, const std::string& error) {
    std::string problem = error;
    std::optional<UpdateItem> item;
    // A fetch error skips parsing, and a parse error becomes the problem. A valid feed with
    // nothing newer leaves both item and problem empty.
    if (problem.empty()) {
        std::string parseError;
        if (const auto appcast = Appcast::parse(body, &parseError)) {
            item = appcast->bestItemNewerThan(currentVersion());
        } else {
            problem = parseError;
        }
    }
    // Failures and "nothing newer" both reach the delegate as didNotFindUpdate; only a
    // user-initiated check tells them apart on screen.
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
    // The delegate hears of the item for every kind of check, including the information check,
    // before offer decides whether to show it.
    if (delegate_) delegate_->didFindValidUpdate(*item);
    offer(*item, kind);
}

void Updater::offer(const UpdateItem& item, Kind kind) {
    // An information check never shows the alert. A scheduled one is held back only when the
    // driver's delegate answers false.
    if (!driver_ || kind == Kind::information) return;
    if (kind == Kind::scheduled && driver_->delegate &&
        !driver_->delegate->standardUserDriverShouldHandleShowingScheduledUpdate(item)) {
        return;
    }
    // The item is copied into the reply so it outlives this call. The delegate hears every choice,
    // and only install starts the download.
    driver_->showUpdateFound(item, currentDisplayVersion(), weakly(weak_from_this(), [item](Updater& u, UserChoice choice) {
                                 if (u.delegate_) u.delegate_->userDidMakeChoice(choice, item);
                                 if (choice == UserChoice::install) u.install(item);
                             }));
}

std::string Updater::installPrefixOfRunningProgram() {
    std::error_code ec;
    // /proc/self/exe links to the running executable, and two parent_path calls turn
    // /usr/local/bin/prog into /usr/local. Any error gives an empty prefix, which install treats
    // as not writable.
    const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    if (ec || executable.empty()) return {};
    return executable.parent_path().parent_path().string();
}

std::string Updater::installPrefix() const {
    // A prefix set for testing wins; otherwise it is read again on each call.
    return installPrefix_.empty() ? installPrefixOfRunningProgram() : installPrefix_;
}

void Updater::install(const UpdateItem& item) {
    if (installing_) return;
    const std::string prefix = installPrefix();
    // Both the prefix and its bin folder, when that exists, must be writable by this process;
    // otherwise the release page branch is taken.
    if (prefix.empty() || ::access(prefix.c_str(), W_OK) != 0 ||
        (fs::exists(fs::path(prefix) / "bin") && ::access((fs::path(prefix) / "bin").c_str(), W_OK) != 0)) {
        // A copy installed by the system's packages is updated by them; the release page says how.
        // Only a web page is opened: the feed's link reaches the desktop's opener, which would run
        // whatever handles any other scheme.
        const bool opened = isHTTPSLink(item.link) && Workspace::shared().openURL(item.link);
        if (driver_) {
            driver_->showInstallUnavailable(
                item, opened ? updateText("update.install.not_writable",
                                          "{product} is installed in a folder you cannot change, so it cannot update "
                                          "itself. The release page was opened instead.")
                             : updateText("update.install.not_writable_no_page",
                                          "{product} is installed in a folder you cannot change, so it cannot update "
                                          "itself."));
        }
        return;
    }
    // These refusals happen before anything is downloaded, so no folder exists yet and failInstall
    // gets an empty directory.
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
    // A feed length of 5000 caps the request at 5000 bytes. A length of 0, meaning the feed gave
    // none, caps it at kMaximumArchiveBytes (256 MiB).
    request.maximumBytes = item.enclosureLength > 0 ? item.enclosureLength : kMaximumArchiveBytes;
    request.connectTimeout = connectTimeout_;
    request.totalTimeout = archiveTimeout_;
    request.destinationPath = file;
    // installing_ and downloadFolder_ are set before the fetch starts, so cancelInstall can stop
    // it and remove the folder at any point.
    installing_ = true;
    downloadFolder_ = *folder;
    fetch_ = HttpFetch::start(request, weakly(weak_from_this(), [item, directory = *folder, file](
                                                                    Updater& u, const HttpResult& result) {
                                  u.fetch_ = nullptr;
                                  std::string error = result.ok ? std::string() : result.error;
                                  // A known feed length must match the received byte count
                                  // exactly, not just bound it.
                                  if (error.empty() && item.enclosureLength > 0 &&
                                      result.receivedBytes != item.enclosureLength) {
                                      error = "the download's size differs from the feed's";
                                  }
                                  u.finishDownload(item, directory, file, error);
                              }));
}

std::string Updater::bundleFolderInPrefix(const std::string& prefix) const {
    // The application bundle's place in the prefix; outside it (a run from the build tree), where an
    // installed copy keeps it.
    const fs::path inside = fs::path(application_->resourcePath()).lexically_normal().lexically_relative(
        fs::path(prefix).lexically_normal());
    // A relative path that is empty, "." or starts with ".." means the resources are not under the
    // prefix. For example, prefix /opt/app with resources in /opt/app/share/app/resources gives
    // share/app/resources.
    if (!inside.empty() && *inside.begin() != ".." && inside != ".") return inside.generic_string();
    const auto& paths = ProgramPaths::current();
    // The fallback joins the program folder's name, the installed data path and "resources". A
    // result that climbs out with ".." is refused as empty.
    const fs::path installed =
        (fs::path(paths.programFolder).filename() / paths.installedData / "resources").lexically_normal();
    return installed.empty() || *installed.begin() == ".." ? std::string() : installed.generic_string();
}

void Updater::finishDownload(const UpdateItem& item, const std::string& directory, const std::string& file,
                             const std::string& error) {
    if (!error.empty()) {
        failInstall(directory, updateText("update.error.download_failed", "The update could not be downloaded: ") + error);
        return;
    }
    const auto key = publicKey();
    const std::string prefix = installPrefix();
    const std::string bundleFolder = bundleFolderInPrefix(prefix);
    // From here on, failures pass the download folder to failInstall so that it is removed.
    if (!key) {
        failInstall(directory, updateText("update.error.no_key", "This copy of {product} has no key to check updates with."));
        return;
    }
    if (bundleFolder.empty()) {
        failInstall(directory, updateText("update.error.unpack_failed", "The update could not be installed: ") +
                                   "the program's own files are not in the install folder");
        return;
    }
    InstallRequest request;
    request.archivePath = file;
    request.prefix = prefix;
    request.bundleFolder = bundleFolder;
    // For example, share/app/resources gives the data folder share/app.
    request.dataFolder = fs::path(bundleFolder).parent_path().generic_string();
    request.expectedVersion = item.version;
    request.runningVersion = currentVersion();
    request.limits = unpackLimits_;

    // Reading, checking and unpacking take a while with a large archive; the main loop goes on.
    auto job = std::make_shared<InstallJob>();
    // job_ keeps the job alive so cancelInstall can drop it. The worker gets only a raw pointer,
    // which stays valid because the job's destructor joins the thread.
    job_ = job;
    // Everything the thread needs is copied into it, so it reads no Updater member and reaches the
    // Updater only through the weak pointer, on the main loop.
    job->worker = std::thread([raw = job.get(), request, signature = item.edSignature, key = *key, directory,
                               weak = weak_from_this()] {
        std::string failure;
        bool signatureHolds = false;
        // An unreadable archive leaves signatureHolds false, which is reported as a bad signature.
        if (const auto bytes = readWhole(request.archivePath)) signatureHolds = verifyEd25519(*bytes, signature, key);
        bool ok = false;
        // The cancel flag is passed by address so Installer can read it while it works.
        if (signatureHolds && !raw->cancelled) {
            ok = Installer::install(request, &failure, &raw->cancelled);
        }
        std::error_code ec;
        // The download folder is removed on every path, success or failure, before any result is
        // posted.
        fs::remove_all(directory, ec);
        // A cancelled job posts nothing, since cancelInstall has already reset the Updater's
        // state.
        if (raw->cancelled) return;
        RunLoop::main().post([weak, signatureHolds, ok, failure] {
            auto self = weak.lock();
            // The result is dropped when the Updater is gone or job_ was cleared by a cancel.
            if (!self || !self->job_) return;
            self->finishInstall(signatureHolds, ok, failure);
        });
    });
}

void Updater::finishInstall(bool signatureHolds, bool installed, const std::string& failure) {
    // The worker has ended or is about to: nothing is left for it to do.
    job_ = nullptr;
    // The worker removed the folder itself, so only the record of it is cleared.
    downloadFolder_.clear();
    if (!signatureHolds) {
        failInstall({}, updateText("update.error.bad_signature",
                                   "The update's signature is not valid, so nothing was installed."));
        return;
    }
    if (!installed) {
        failInstall({}, updateText("update.error.unpack_failed", "The update could not be installed: ") + failure);
        return;
    }
    // On the failure paths above, failInstall clears installing_. Here it is cleared before the
    // relaunch is asked for.
    installing_ = false;
    // With no onRelaunch set, or when it answers false, the user is told to restart by hand.
    if (!onRelaunch || !onRelaunch()) {
        if (driver_) {
            driver_->showUpdaterError(
                updateText("update.error.relaunch_failed",
                           "The update was installed. Quit {product} and open it again to use it."));
        }
    }
}

void Updater::failInstall(const std::string& directory, const std::string& message) {
    // An empty directory means nothing was downloaded yet, or the worker already removed it.
    if (!directory.empty()) {
        std::error_code ec;
        fs::remove_all(directory, ec);
    }
    downloadFolder_.clear();
    installing_ = false;
    // Every install failure ends in this error alert, whatever kind of check led to the install.
    if (driver_) driver_->showUpdaterError(message);
}

}  // namespace platform::update
