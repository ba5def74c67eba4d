#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// URL delivery between our programs over Unix sockets in a private folder.
//
// The folder is $XDG_RUNTIME_DIR/<folder> (or /tmp/<folder>-<uid> without a
// runtime folder), <folder> being the program's identity's folder name, so
// programs of one product find each other's sockets. It is mode 0700 and owned by us; sockets in it are mode 0600.
// A message is a list of URLs in UTF-8, one per line, at most
// kMaxLauncherMessageBytes per connection; the sender closes its side when
// done and waits for the one-byte answer that the server sends once it has
// read and accepted the whole message. Only peers running as our own user are
// heard. At most 16 connections wait at once: a new one pushes out the oldest.
// A connection dropped unread is logged the first time for each peer process;
// that peer's later ones are counted and the counts logged once a minute and
// when the server closes.

inline constexpr std::size_t kMaxLauncherMessageBytes = 64 * 1024;
inline constexpr std::string_view kLauncherSocketName = "server.sock";

// The private folder, created (0700) when missing. Nothing, with a reason in
// *error, when it cannot be made or is not a folder of ours.
std::optional<std::string> socketDirectory(std::string* error = nullptr);

// Full path of a socket named `name` in the private folder.
std::optional<std::string> socketPath(std::string_view name, std::string* error = nullptr);

// Hands URLs to the running launcher over its socket. Returns true once the
// launcher has answered that it read them; false (with a reason in *error)
// when no launcher listens, the message cannot be sent, or the launcher
// dropped it unread. Nothing is started in that case. Blocks for at most a few
// seconds, so the launcher must not be served by the calling thread.
// *nobodyListening tells a launcher that is not running from one that failed.
bool sendURLsToLauncher(const std::vector<std::string>& urls, std::string* error = nullptr,
                        bool* nobodyListening = nullptr);

// Same, to the socket at `path`.
bool sendURLsToSocket(const std::string& path, const std::vector<std::string>& urls,
                      std::string* error = nullptr, bool* nobodyListening = nullptr);

// Splits a received message into its URLs; nothing when the message is
// malformed (not UTF-8, a control byte other than the line breaks, or too long).
// Empty lines are dropped.
std::optional<std::vector<std::string>> parseLauncherMessage(std::string_view message);

// Listens on one socket of the private folder and calls `onURL` with every URL
// received, on the main run loop. Each process may hold a socket name once: a
// lock file next to the socket tells a live owner from a stale socket file,
// which is replaced.
class LauncherSocketServer {
public:
    enum class ListenResult {
        listening,
        alreadyRunning,  // another server holds this socket
        failed,
    };

    using URLHandler = std::function<void(const std::string& url)>;

    explicit LauncherSocketServer(URLHandler onURL);
    ~LauncherSocketServer();
    LauncherSocketServer(const LauncherSocketServer&) = delete;
    LauncherSocketServer& operator=(const LauncherSocketServer&) = delete;

    // Starts listening at `path` and registers with the main run loop.
    ListenResult listen(const std::string& path, std::string* error = nullptr);
    void close();

    bool isListening() const;
    const std::string& path() const;

    // Test hook: connections that are still open (not yet fully read).
    std::size_t pendingConnectionCountForTesting() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

enum class SocketClaim {
    listening,       // this process now holds the socket
    handedOver,      // another copy holds it and took the URLs
    alreadyRunning,  // another copy holds it and kept it for the whole wait
    failed,          // the socket cannot be taken at all (the reason says why)
};

inline constexpr double kSocketClaimRetrySeconds = 2.0;

// Start-up of a program that must run once per user. Listens at `path`; when
// another copy holds it, hands `urls` to that copy; with no URLs, or when the
// hand-over finds nobody listening, keeps trying to listen for `retrySeconds`,
// since a relaunched copy overlaps its predecessor's exit, and while nobody
// listens keeps trying the hand-over too, since a copy started at the same
// moment holds the socket's lock a little before it listens. A message that
// reached a listener is never sent again. `wait` sleeps for
// the given seconds between attempts (a real sleep when empty). A caller that
// ends up listening acts on `urls` itself.
SocketClaim claimSocket(LauncherSocketServer& server, const std::string& path,
                        const std::vector<std::string>& urls, double retrySeconds = kSocketClaimRetrySeconds,
                        std::string* error = nullptr, const std::function<void(double)>& wait = {});

}  // namespace platform
