#include "platform/services/LauncherSocket.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <poll.h>

#include "platform/base/Utf8.h"
#include "platform/foundation/ProgramIdentity.h"
#include "platform/foundation/UserFolders.h"
#include "platform/runloop/RunLoop.h"

namespace platform {

namespace {

constexpr mode_t kDirectoryMode = 0700;
constexpr mode_t kSocketMode = 0600;
constexpr int kListenBacklog = 16;
// Bounds what unread connections may hold at once: 16 x 64 KiB. A new connection beyond it pushes
// out the oldest, which has had the longest to deliver, so idle peers cannot lock senders out.
constexpr std::size_t kMaxPendingConnections = 16;
// Sent back once a whole message has been read and accepted; a sender that gets no answer knows
// its URLs were dropped.
constexpr char kMessageAccepted = '\x06';
// Longer than the server's own patience with a connection, so a dropped one is told by its close.
constexpr int kAnswerTimeoutSeconds = 3;
// A peer that connects and then stalls is dropped after this long.
constexpr double kConnectionTimeout = 2.0;
// The sender gives up on a launcher that does not drain its socket.
constexpr int kSendTimeoutSeconds = 2;
constexpr std::size_t kReadChunk = 16 * 1024;
constexpr double kSocketClaimRetryInterval = 0.1;
// A peer's refusals after the first are counted, and the counts said at most this often.
constexpr double kRefusalReportInterval = 60.0;
// Peers remembered for their refusals; past this, refusals of new peers are counted together.
constexpr std::size_t kMaxRefusedPeers = 256;

void setError(std::string* error, std::string message) {
    if (error) *error = std::move(message);
}

std::string errnoText(int code) { return std::strerror(code); }

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

bool fillAddress(const std::string& path, sockaddr_un& address, std::string* error) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        setError(error, "socket path is too long: " + path);
        return false;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// The process at the other end; 0 when the system does not say.
pid_t peerProcess(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials) return 0;
    return credentials.pid;
}

bool peerIsOurUser(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    return length == sizeof credentials && credentials.uid == ::geteuid();
}

// Connects to `path`; -1 with errno set when nothing listens there.
int connectTo(const std::string& path, std::string* error) {
    sockaddr_un address;
    if (!fillAddress(path, address, error)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Also bounds connect(), which waits while the listener's backlog is full.
    timeval timeout{kSendTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

}  // namespace

std::optional<std::string> socketDirectory(std::string* error) {
    const std::string folder = ProgramIdentity::current().folderName;
    std::string directory;
    if (const std::string runtime = runtimeFolder(); !runtime.empty()) {
        directory = runtime + "/" + folder;
    } else {
        directory = "/tmp/" + folder + "-" + std::to_string(::geteuid());
    }
    if (::mkdir(directory.c_str(), kDirectoryMode) != 0 && errno != EEXIST) {
        setError(error, "cannot create " + directory + ": " + errnoText(errno));
        return std::nullopt;
    }
    struct stat info{};
    if (::lstat(directory.c_str(), &info) != 0) {
        setError(error, "cannot read " + directory + ": " + errnoText(errno));
        return std::nullopt;
    }
    // In a shared /tmp anyone may have made the folder first: only one that is
    // really ours (not a link, owned by us) may hold our sockets.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        setError(error, "refusing " + directory + ": not a folder owned by this user");
        return std::nullopt;
    }
    if ((info.st_mode & 07777) != kDirectoryMode && ::chmod(directory.c_str(), kDirectoryMode) != 0) {
        setError(error, "cannot restrict " + directory + ": " + errnoText(errno));
        return std::nullopt;
    }
    return directory;
}

std::optional<std::string> socketPath(std::string_view name, std::string* error) {
    auto directory = socketDirectory(error);
    if (!directory) return std::nullopt;
    return *directory + "/" + std::string(name);
}

std::optional<std::vector<std::string>> parseLauncherMessage(std::string_view message) {
    if (message.size() > kMaxLauncherMessageBytes || !utf8::isValid(message)) return std::nullopt;
    std::vector<std::string> urls;
    std::size_t start = 0;
    while (start <= message.size()) {
        std::size_t end = message.find('\n', start);
        if (end == std::string_view::npos) end = message.size();
        std::string_view line = message.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        for (char32_t c : utf8::decode(line)) {
            if (isControl(c)) return std::nullopt;
        }
        if (!line.empty()) urls.emplace_back(line);
        start = end + 1;
    }
    return urls;
}

bool sendURLsToSocket(const std::string& path, const std::vector<std::string>& urls, std::string* error,
                      bool* nobodyListening) {
    if (nobodyListening) *nobodyListening = false;
    std::string message;
    for (const auto& url : urls) {
        if (url.find_first_of("\r\n") != std::string::npos) {
            setError(error, "refusing to send: a URL holds a line break");
            return false;
        }
        message += url;
        message += '\n';
    }
    auto parsed = parseLauncherMessage(message);
    if (!parsed || parsed->size() != urls.size()) {
        setError(error, "refusing to send: a URL is empty, too long or holds a control character");
        return false;
    }
    if (urls.empty()) return true;

    int fd = connectTo(path, error);
    if (fd < 0) {
        int code = errno;
        if (code == ENAMETOOLONG) return false;
        if (code == ENOENT || code == ECONNREFUSED) {
            if (nobodyListening) *nobodyListening = true;
            setError(error, "nothing is listening on " + path);
        } else {
            setError(error, "cannot connect to " + path + ": " + errnoText(code));
        }
        return false;
    }
    // The folder is private already; checking the listener as well keeps a
    // socket planted by someone else from reading our URLs.
    if (!peerIsOurUser(fd)) {
        ::close(fd);
        setError(error, "refusing to send: " + path + " is held by another user");
        return false;
    }
    std::size_t sent = 0;
    while (sent < message.size()) {
        ssize_t n = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            int code = errno;
            ::close(fd);
            setError(error, "cannot send to " + path + ": " + errnoText(code));
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    timeval answerTimeout{kAnswerTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &answerTimeout, sizeof answerTimeout);
    char answer = 0;
    ssize_t n = 0;
    do {
        n = ::recv(fd, &answer, 1, 0);
    } while (n < 0 && errno == EINTR);
    const int code = errno;
    ::close(fd);
    if (n == 1 && answer == kMessageAccepted) return true;
    if (n < 0) {
        setError(error, "no answer from " + path + ": " + errnoText(code));
    } else {
        setError(error, path + " closed the connection without taking the message");
    }
    return false;
}

bool sendURLsToLauncher(const std::vector<std::string>& urls, std::string* error, bool* nobodyListening) {
    if (nobodyListening) *nobodyListening = false;
    auto path = socketPath(kLauncherSocketName, error);
    if (!path) return false;
    return sendURLsToSocket(*path, urls, error, nobodyListening);
}

// ---------------------------------------------------------------------------

struct LauncherSocketServer::State : std::enable_shared_from_this<LauncherSocketServer::State> {
    struct Connection {
        int fd = -1;
        pid_t peer = 0;
        std::uint64_t order = 0;  // accept order, to find the oldest
        std::string buffer;
        FdSourceRef source;
        WorkItemRef timeout;
    };

    URLHandler onURL;
    std::string path;
    int listenFd = -1;
    int lockFd = -1;
    FdSourceRef listenSource;
    std::map<int, Connection> connections;
    std::uint64_t accepted = 0;
    // Refusals not yet said, by peer: a flooding peer is named once, then only counted.
    std::map<pid_t, std::uint64_t> unsaidRefusals;
    std::uint64_t unsaidFromOthers = 0;
    WorkItemRef refusalReport;

    ~State() { close(); }

    void close() {
        while (!connections.empty()) drop(connections.begin()->first);
        reportRefusals();
        if (listenSource) listenSource->cancel();
        listenSource.reset();
        if (listenFd >= 0) {
            ::unlink(path.c_str());
            closeFd(listenFd);
        }
        // The lock file stays: removing it would let a waiting server lock a
        // file that a third one is about to recreate.
        closeFd(lockFd);
    }

    void drop(int fd) {
        auto it = connections.find(fd);
        if (it == connections.end()) return;
        if (it->second.source) it->second.source->cancel();
        if (it->second.timeout) it->second.timeout->cancel();
        ::close(it->second.fd);
        connections.erase(it);
    }

    void refuse(int fd, const char* reason) {
        auto it = connections.find(fd);
        noteRefusal(it == connections.end() ? 0 : it->second.peer, [&](const std::string& peer) {
            std::printf("[LauncherSocket] refused a message%s on %s: %s\n", peer.c_str(), path.c_str(), reason);
        });
        drop(fd);
    }

    static std::string fromPeer(pid_t peer) { return peer > 0 ? " from process " + std::to_string(peer) : ""; }

    // Says the first refusal of each peer with `say`; counts the later ones, said together later.
    template <typename Say>
    void noteRefusal(pid_t peer, Say say) {
        auto it = unsaidRefusals.find(peer);
        if (it != unsaidRefusals.end()) {
            ++it->second;
        } else if (unsaidRefusals.size() >= kMaxRefusedPeers) {
            ++unsaidFromOthers;
        } else {
            unsaidRefusals.emplace(peer, 0);
            say(fromPeer(peer));
            std::fflush(stdout);
        }
        if (!refusalReport) {
            std::weak_ptr<State> weak = weak_from_this();
            refusalReport = RunLoop::main().postAfter(kRefusalReportInterval, [weak] {
                if (auto self = weak.lock()) self->reportRefusals();
            });
        }
    }

    // Says how many refusals went unsaid since the last report, and forgets the peers, so a peer
    // that starts again is named again.
    void reportRefusals() {
        if (refusalReport) refusalReport->cancel();
        refusalReport.reset();
        for (const auto& [peer, count] : unsaidRefusals) {
            if (count == 0) continue;
            std::printf("[LauncherSocket] refused %llu more message%s%s on %s\n", static_cast<unsigned long long>(count),
                        count == 1 ? "" : "s", fromPeer(peer).c_str(), path.c_str());
        }
        if (unsaidFromOthers > 0) {
            std::printf("[LauncherSocket] refused %llu more message%s from other processes on %s\n",
                        static_cast<unsigned long long>(unsaidFromOthers), unsaidFromOthers == 1 ? "" : "s",
                        path.c_str());
        }
        std::fflush(stdout);
        unsaidRefusals.clear();
        unsaidFromOthers = 0;
    }

    void acceptAll() {
        for (;;) {
            int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR) continue;
                return;  // EAGAIN, or a connection that vanished before we took it
            }
            const pid_t peer = peerProcess(fd);
            if (!peerIsOurUser(fd)) {
                noteRefusal(peer, [&](const std::string& from) {
                    std::printf("[LauncherSocket] refused a peer of another user%s on %s\n", from.c_str(), path.c_str());
                });
                ::close(fd);
                continue;
            }
            if (connections.size() >= kMaxPendingConnections) {
                const auto oldest = std::min_element(connections.begin(), connections.end(), [](const auto& a, const auto& b) {
                    return a.second.order < b.second.order;
                });
                refuse(oldest->first, "dropped the oldest pending connection to make room");
            }
            std::weak_ptr<State> weak = weak_from_this();
            Connection connection;
            connection.fd = fd;
            connection.peer = peer;
            connection.order = ++accepted;
            connection.source = RunLoop::main().addFdSource(fd, POLLIN, [weak, fd](short) {
                if (auto self = weak.lock()) self->readFrom(fd);
            });
            connection.timeout = RunLoop::main().postAfter(kConnectionTimeout, [weak, fd] {
                if (auto self = weak.lock()) self->expire(fd);
            });
            connections.emplace(fd, std::move(connection));
        }
    }

    // A peer's time is up. A main loop that was busy all that time may find its whole message
    // waiting, which counts: only a message still unfinished is refused.
    void expire(int fd) {
        auto it = connections.find(fd);
        if (it == connections.end()) return;
        const std::uint64_t order = it->second.order;
        auto keepAlive = shared_from_this();
        readFrom(fd);
        it = connections.find(fd);
        if (it != connections.end() && it->second.order == order) refuse(fd, "timed out");
    }

    void readFrom(int fd) {
        auto it = connections.find(fd);
        if (it == connections.end()) return;
        std::string& buffer = it->second.buffer;
        char chunk[kReadChunk];
        for (;;) {
            ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n > 0) {
                if (buffer.size() + static_cast<std::size_t>(n) > kMaxLauncherMessageBytes) {
                    refuse(fd, "longer than 64 KiB");
                    return;
                }
                buffer.append(chunk, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            break;  // end of message, or a broken connection
        }
        std::string message = std::move(buffer);
        auto urls = parseLauncherMessage(message);
        if (!urls) {
            refuse(fd, "malformed");
            return;
        }
        // A sender that already went away has nothing to be told.
        (void)::send(fd, &kMessageAccepted, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        drop(fd);
        // The handler may close the server; keep the state alive until the loop ends.
        auto keepAlive = shared_from_this();
        for (const auto& url : *urls) {
            if (!onURL || listenFd < 0) break;
            onURL(url);
        }
    }
};

LauncherSocketServer::LauncherSocketServer(URLHandler onURL) : state_(std::make_shared<State>()) {
    state_->onURL = std::move(onURL);
}

LauncherSocketServer::~LauncherSocketServer() { state_->close(); }

LauncherSocketServer::ListenResult LauncherSocketServer::listen(const std::string& path, std::string* error) {
    State& s = *state_;
    if (s.listenFd >= 0) {
        setError(error, "already listening on " + s.path);
        return ListenResult::failed;
    }
    sockaddr_un address;
    if (!fillAddress(path, address, error)) return ListenResult::failed;

    std::string lockPath = path + ".lock";
    int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kSocketMode);
    if (lockFd < 0) {
        setError(error, "cannot open " + lockPath + ": " + errnoText(errno));
        return ListenResult::failed;
    }
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        int code = errno;
        ::close(lockFd);
        if (code == EWOULDBLOCK) {
            setError(error, "another copy is already listening on " + path);
            return ListenResult::alreadyRunning;
        }
        setError(error, "cannot lock " + lockPath + ": " + errnoText(code));
        return ListenResult::failed;
    }

    // We hold the lock, so whatever sits at the path was left by a copy that
    // is gone (or by one that predates the lock and still answers).
    struct stat info{};
    if (::lstat(path.c_str(), &info) == 0) {
        if (S_ISSOCK(info.st_mode)) {
            int probe = connectTo(path, nullptr);
            if (probe >= 0) {
                ::close(probe);
                ::close(lockFd);
                setError(error, "another copy is already listening on " + path);
                return ListenResult::alreadyRunning;
            }
        }
        if (S_ISDIR(info.st_mode) || ::unlink(path.c_str()) != 0) {
            ::close(lockFd);
            setError(error, "cannot replace " + path);
            return ListenResult::failed;
        }
    }

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        ::close(lockFd);
        setError(error, "cannot create a socket: " + errnoText(errno));
        return ListenResult::failed;
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.c_str(), kSocketMode) != 0 || ::listen(fd, kListenBacklog) != 0) {
        int code = errno;
        ::close(fd);
        ::unlink(path.c_str());
        ::close(lockFd);
        setError(error, "cannot listen on " + path + ": " + errnoText(code));
        return ListenResult::failed;
    }

    s.path = path;
    s.listenFd = fd;
    s.lockFd = lockFd;
    std::weak_ptr<State> weak = state_;
    s.listenSource = RunLoop::main().addFdSource(fd, POLLIN, [weak](short) {
        if (auto self = weak.lock()) self->acceptAll();
    });
    return ListenResult::listening;
}

void LauncherSocketServer::close() { state_->close(); }

bool LauncherSocketServer::isListening() const { return state_->listenFd >= 0; }

const std::string& LauncherSocketServer::path() const { return state_->path; }

std::size_t LauncherSocketServer::pendingConnectionCountForTesting() const { return state_->connections.size(); }

SocketClaim claimSocket(LauncherSocketServer& server, const std::string& path,
                        const std::vector<std::string>& urls, double retrySeconds, std::string* error,
                        const std::function<void(double)>& wait) {
    using Result = LauncherSocketServer::ListenResult;
    auto sleepFor = [&wait](double seconds) {
        if (wait) {
            wait(seconds);
            return;
        }
        timespec interval{static_cast<time_t>(seconds),
                          static_cast<long>((seconds - static_cast<double>(static_cast<time_t>(seconds))) * 1e9)};
        while (::nanosleep(&interval, &interval) != 0 && errno == EINTR) {
        }
    };

    std::string reason;
    Result result = server.listen(path, &reason);
    if (result == Result::listening) return SocketClaim::listening;
    if (result == Result::failed) {
        setError(error, reason);
        return SocketClaim::failed;
    }
    // A copy starting at the same moment may hold the lock before it listens: the hand-over is
    // tried again while it comes up. Once a message reached a listener, though, it is never sent
    // twice, since the listener may act on it even when its answer came too late.
    bool mayHandOver = !urls.empty();
    auto handOver = [&] {
        bool nobodyListening = false;
        std::string sendError;
        if (sendURLsToSocket(path, urls, &sendError, &nobodyListening)) return true;
        mayHandOver = nobodyListening;
        reason = sendError;
        return false;
    };
    if (mayHandOver && handOver()) return SocketClaim::handedOver;
    double waited = 0;
    while (waited < retrySeconds) {
        double step = std::min(kSocketClaimRetryInterval, retrySeconds - waited);
        sleepFor(step);
        waited += step;
        result = server.listen(path, &reason);
        if (result == Result::listening) return SocketClaim::listening;
        if (result == Result::failed) break;
        if (mayHandOver && handOver()) return SocketClaim::handedOver;
    }
    setError(error, reason);
    return result == Result::alreadyRunning ? SocketClaim::alreadyRunning : SocketClaim::failed;
}

}  // namespace platform
