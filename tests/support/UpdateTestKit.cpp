/*
 * Helpers for update tests. HttpsTestServer makes a self-signed certificate with openssl, writes
 * an embedded Python server into its temporary folder, spawns it, and reads the two ports it
 * prints. startTrustedTestServer also tells HttpFetch to trust that certificate until
 * stopTrustedTestServer clears the setting. SigningKey holds an Ed25519 key through OpenSSL for
 * signing test data. writeTarGz, releaseEntries and the Info.plist writers build release archives,
 * and treeOf flattens a folder into a map from path to contents, for comparing what an install
 * left behind.
 */
#include "tests/support/UpdateTestKit.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/foundation/ProcessLauncher.h"
#include "platform/update/HttpFetch.h"
#include "platform/update/Signature.h"

extern char** environ;

namespace vntest {

namespace {

// Passed to the script as its fourth argument, where a timer ends the Python process after this
// many seconds even if nothing kills it.
constexpr int kServerLifetimeSeconds = 120;
// How long the constructor waits for the port line before giving up.
constexpr int kStartTimeoutMs = 15000;

// Binding to port 0 lets the system pick free ports. The plain port sits in a list so the handler
// can read a value that is filled in after the class is defined. With
// do_handshake_on_connect=False, the TLS handshake happens on the first read in the handler's
// thread rather than at accept. The line "secure plain" is printed only once both sockets are
// bound.
constexpr const char* kServerScript = R"PY(
import http.server, os, ssl, sys, threading, time
root, cert, key, lifetime = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
threading.Timer(lifetime, lambda: os._exit(0)).start()
plain_port = [0]
class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *a, **k):
        super().__init__(*a, directory=root, **k)
    def log_message(self, *a):
        pass
    def do_GET(self):
        if self.path.startswith('/stall/'):
            time.sleep(lifetime)
            return
        if self.path.startswith('/redirect-http/'):
            self.send_response(302)
            self.send_header('Location', 'http://127.0.0.1:%d/%s' % (plain_port[0], self.path[len('/redirect-http/'):]))
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        return super().do_GET()
plain = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
plain.daemon_threads = True
plain_port[0] = plain.server_address[1]
secure = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
secure.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
secure.socket = context.wrap_socket(secure.socket, server_side=True, do_handshake_on_connect=False)
# Clients that give up (timeouts, refused handshakes) are part of the tests, not errors to print.
plain.handle_error = secure.handle_error = lambda *a: None
threading.Thread(target=plain.serve_forever, daemon=True).start()
print('%d %d' % (secure.server_address[1], plain_port[0]), flush=True)
secure.serve_forever()
)PY";

}  // namespace

HttpsTestServer::HttpsTestServer() {
    // The root is made first, so root() is valid even when the server cannot start.
    root_ = dir_.mkdir("root");
    const std::string cert = certificatePath();
    const std::string key = (dir_.path() / "key.pem").string();
    const auto openssl = platform::ProcessLauncher::findExecutable("openssl");
    const auto python = platform::ProcessLauncher::findExecutable("python3");
    // Without either tool the object stays with pid_ -1 and port 0, and isRunning() is false.
    if (!openssl || !python) return;
    const auto made = platform::ProcessLauncher::run(
        *openssl, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                   key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
        {.workingDirectory = {}, .outputPath = (dir_.path() / "openssl.log").string()});
    // A nonzero exit means there is no usable certificate, so the server is not started.
    if (made != 0) return;
    const std::string script = dir_.write("server.py", kServerScript).string();

    int pipeFds[2];
    // Both ends are opened close-on-exec. The dup2 in the child gives it a stdout without that
    // flag, so the child holds only the write end, as its stdout.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    const std::string lifetime = std::to_string(kServerLifetimeSeconds);
    std::vector<std::string> args = {*python, script, root_.string(), cert, key, lifetime};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // The child runs python3 with this process's environment and arguments: script, root, cert,
    // key, lifetime.
    const int rc = posix_spawn(&pid, python->c_str(), &actions, nullptr, argv.data(), environ);
    // After this the parent closes its own write end. Once the child exits or closes stdout, poll
    // and read then report end of file instead of waiting out the deadline.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        return;
    }
    // The pid is kept before the port line is known, so the destructor kills the child even when
    // the start times out.
    pid_ = pid;
    // The server prints its two ports once it listens.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    // Reads until a newline arrives or the deadline passes. The 500 ms poll lets the deadline be
    // checked at least twice a second, and a read of zero or an error ends the wait early.
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{pipeFds[0], POLLIN, 0};
        if (::poll(&p, 1, 500) <= 0) continue;
        char buffer[64];
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        line.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    // For example, "43215 43216\n" gives port_ 43215 and plainPort_ 43216. Any line without two
    // numbers leaves port_ at 0, so isRunning() is false.
    if (std::sscanf(line.c_str(), "%d %d", &port_, &plainPort_) != 2) port_ = 0;
}

HttpsTestServer::~HttpsTestServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

std::string HttpsTestServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

std::string HttpsTestServer::plainURL(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(plainPort_) + "/" + path;
}

HttpsTestServer* startTrustedTestServer() {
    // The caller owns the server, which is returned even when it failed to start; isRunning()
    // tells which.
    auto* server = new HttpsTestServer();
    platform::update::HttpFetch::setTrustedCertificateFileForTesting(server->certificatePath());
    return server;
}

// Takes the pointer by reference so the caller's copy is nulled after deletion.
void stopTrustedTestServer(HttpsTestServer*& server) {
    // Trust is dropped before the server and its certificate folder go away.
    platform::update::HttpFetch::setTrustedCertificateFileForTesting({});
    delete server;
    server = nullptr;
}

struct SigningKey::Impl {
    // Stays null when key generation fails. Then publicKeyBase64 returns an empty string, and
    // signBase64 fails its init and returns one too.
    EVP_PKEY* key = nullptr;
};

SigningKey::SigningKey() : impl_(std::make_unique<Impl>()) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    // Any failure here leaves key null and is not reported apart from that.
    if (ctx && EVP_PKEY_keygen_init(ctx) == 1) EVP_PKEY_keygen(ctx, &impl_->key);
    EVP_PKEY_CTX_free(ctx);
}

SigningKey::~SigningKey() { EVP_PKEY_free(impl_->key); }

std::string SigningKey::publicKeyBase64() const {
    // Ed25519 public keys are 32 raw bytes; length is updated to the number actually written.
    unsigned char raw[32];
    size_t length = sizeof raw;
    if (!impl_->key || EVP_PKEY_get_raw_public_key(impl_->key, raw, &length) != 1) return {};
    return platform::update::encodeBase64(std::string(reinterpret_cast<char*>(raw), length));
}

std::string SigningKey::signBase64(const std::string& message) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char signature[64];
    size_t length = sizeof signature;
    // Ed25519 takes no separate digest, so the digest is null and the whole message is signed in
    // one EVP_DigestSign call. The 64-byte buffer holds one signature, and any failure gives an
    // empty string.
    bool ok = ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, impl_->key) == 1 &&
              EVP_DigestSign(ctx, signature, &length, reinterpret_cast<const unsigned char*>(message.data()),
                             message.size()) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok) return {};
    return platform::update::encodeBase64(std::string(reinterpret_cast<char*>(signature), length));
}

bool writeTarGz(const std::string& path, const std::vector<ArchiveEntry>& entries) {
    archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    if (archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK) {
        archive_write_free(a);
        return false;
    }
    bool ok = true;
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        // Every entry gets the same fixed modification time, so it does not depend on when the
        // test runs.
        archive_entry_set_mtime(entry, 1700000000, 0);
        switch (e.kind) {
        case ArchiveEntry::Kind::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0755);
            archive_entry_set_size(entry, static_cast<la_int64_t>(e.contents.size()));
            break;
        case ArchiveEntry::Kind::directory:
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, 0755);
            break;
        case ArchiveEntry::Kind::symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.linkTarget.c_str());
            break;
        // A hard link is a regular-file header with a link target and no size or data; it names
        // linkTarget, an earlier path in the archive.
        case ArchiveEntry::Kind::hardlink:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, e.linkTarget.c_str());
            break;
        case ArchiveEntry::Kind::device:
            archive_entry_set_filetype(entry, AE_IFCHR);
            archive_entry_set_perm(entry, 0644);
            archive_entry_set_rdev(entry, makedev(1, 3));
            break;
        case ArchiveEntry::Kind::fifo:
            archive_entry_set_filetype(entry, AE_IFIFO);
            archive_entry_set_perm(entry, 0644);
            break;
        }
        // After the first failure the && stops any further headers or data from being written, but
        // every entry is still freed.
        ok = ok && archive_write_header(a, entry) == ARCHIVE_OK;
        // Empty files need no data call; the header's size of zero is enough.
        if (ok && e.kind == ArchiveEntry::Kind::file && !e.contents.empty()) {
            ok = archive_write_data(a, e.contents.data(), e.contents.size()) == static_cast<la_ssize_t>(e.contents.size());
        }
        archive_entry_free(entry);
    }
    // Close runs first, even when ok is already false, so the archive is always finished before
    // being freed.
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    return ok;
}

std::string infoPlistText(const std::vector<std::pair<std::string, std::string>>& keys) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    // Keys and values go into the XML verbatim, so they must be plain text without markup
    // characters such as "<" or "&".
    for (const auto& [key, value] : keys) text += "\t<key>" + key + "</key>\n\t<string>" + value + "</string>\n";
    return text + "</dict>\n</plist>\n";
}

void writeInfoPlist(const std::filesystem::path& folder, const std::vector<std::pair<std::string, std::string>>& keys) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "Info.plist") << infoPlistText(keys);
}

std::vector<ArchiveEntry> releaseEntries(const std::string& version, std::vector<ArchiveEntry> more) {
    // The Info.plist always comes first, with the fixed identifier and the given version. For
    // example, releaseEntries("2.0") alone gives one entry, "share/vennic/resources/Info.plist".
    std::vector<ArchiveEntry> entries = {
        {ArchiveEntry::Kind::file, std::string(kInstalledBundleFolder) + "/Info.plist",
         infoPlistText({{"CFBundleIdentifier", "com.vennic.server"}, {"CFBundleVersion", version}})}};
    for (auto& entry : more) entries.push_back(std::move(entry));
    return entries;
}

std::map<std::string, std::string> treeOf(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> tree;
    std::error_code ec;
    // Any iteration error ends the walk quietly, so a missing root gives an empty map.
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // Paths are relative to root with forward slashes; for example, root/bin/app becomes
        // "bin/app".
        const std::string path = it->path().lexically_relative(root).generic_string();
        // Links are checked first, and the iterator does not follow directory links by default, so
        // a link to a folder becomes one "-> target" entry.
        if (it->is_symlink()) {
            tree[path] = "-> " + fs::read_symlink(it->path()).string();
        } else if (it->is_regular_file()) {
            std::ifstream in(it->path(), std::ios::binary);
            tree[path] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } else if (it->is_directory() && fs::is_empty(it->path())) {
            tree[path + "/"] = "";
        }
    }
    return tree;
}

}  // namespace vntest
