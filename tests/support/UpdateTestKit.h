#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/update/Updater.h"
#include "tests/support/TempDir.h"

namespace vntest {

// A local HTTPS file server for update tests: python3's http.server over a self-signed certificate
// made for 127.0.0.1, serving `root()`, bound to a free loopback port. A plain HTTP server on a second
// port serves the same files. Special paths: "/stall/..." never answers; "/redirect-http/<path>"
// redirects to the plain server's <path>. The server stops itself after two minutes at the latest and
// is stopped (by its pid) when the object goes away.
class HttpsTestServer {
public:
    HttpsTestServer();
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    bool isRunning() const { return pid_ > 0 && port_ > 0; }
    const std::filesystem::path& root() const { return root_; }
    // The PEM file of the server's certificate, to trust in the test.
    std::string certificatePath() const { return (dir_.path() / "cert.pem").string(); }
    std::string url(const std::string& path) const;
    std::string plainURL(const std::string& path) const;

private:
    TempDir dir_;
    std::filesystem::path root_;
    pid_t pid_ = -1;
    int port_ = 0;
    int plainPort_ = 0;
};

// A server for a whole test suite whose certificate the updater trusts until it is stopped.
HttpsTestServer* startTrustedTestServer();
void stopTrustedTestServer(HttpsTestServer*& server);

// An Ed25519 key pair for signing test archives.
class SigningKey {
public:
    SigningKey();
    ~SigningKey();
    std::string publicKeyBase64() const;
    std::string signBase64(const std::string& message) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// One entry of a test archive.
struct ArchiveEntry {
    enum class Kind { file, directory, symlink, hardlink, device, fifo };
    ArchiveEntry(Kind k, std::string p, std::string c = {}, std::string l = {})
        : kind(k), path(std::move(p)), contents(std::move(c)), linkTarget(std::move(l)) {}
    Kind kind;
    std::string path;
    std::string contents;    // files
    std::string linkTarget;  // links
};

// Writes a gzip-compressed tar archive; false when it could not be written.
bool writeTarGz(const std::string& path, const std::vector<ArchiveEntry>& entries);

// An Info.plist of these keys (all strings) in `folder`, and its text.
void writeInfoPlist(const std::filesystem::path& folder, const std::vector<std::pair<std::string, std::string>>& keys);
std::string infoPlistText(const std::vector<std::pair<std::string, std::string>>& keys);

// Where an installed copy keeps its Info.plist, relative to its prefix.
inline constexpr const char* kInstalledBundleFolder = "share/vennic/resources";
// The entries of a release archive of `version`: its Info.plist where the install puts it, then `more`.
std::vector<ArchiveEntry> releaseEntries(const std::string& version, std::vector<ArchiveEntry> more = {});

// Every file and link under `root` (folders only through what they hold): its path, then its
// contents or "-> target". Hidden entries at the top (staging folders) are listed as well.
std::map<std::string, std::string> treeOf(const std::filesystem::path& root);

// Answers the alert with a fixed choice and remembers what it was asked to show.
struct ScriptedDriver : platform::update::UserDriver {
    platform::update::UserChoice answer = platform::update::UserChoice::dismiss;
    std::vector<std::string> offered;
    int notFound = 0;
    std::vector<std::string> errors;
    std::vector<std::string> unavailable;
    void showUpdateFound(const platform::update::UpdateItem& item, const std::string& current,
                         std::function<void(platform::update::UserChoice)> reply) override {
        offered.push_back(item.version + " over " + current);
        reply(answer);
    }
    void showUpdateNotFound(const std::string&) override { ++notFound; }
    void showUpdaterError(const std::string& message) override { errors.push_back(message); }
    void showInstallUnavailable(const platform::update::UpdateItem&, const std::string& reason) override {
        unavailable.push_back(reason);
    }
    size_t events() const { return offered.size() + notFound + errors.size() + unavailable.size(); }
};

}  // namespace vntest
