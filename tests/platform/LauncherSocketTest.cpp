/*
 * Tests the launcher socket: a server that listens on a Unix socket under the runtime folder and
 * hands each received URL line to a handler, along with the sender, the message parser and the
 * claim step that either listens or hands URLs to a copy already running. Each fixture test points
 * XDG_RUNTIME_DIR at a fresh temporary folder, switches the clock to manual time and resets the
 * shared main loop, so timeouts move only when a test advances the clock. The server reads only
 * while the loop turns, so blocking sends run on a second thread while the test thread serves the
 * loop. Raw-socket helpers send bytes the sender itself would refuse, to probe what the server
 * rejects.
 */
#include "platform/services/LauncherSocket.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "tests/support/Environment.h"
#include "tests/support/TempDir.h"

namespace {

using platform::LauncherSocketServer;
using ListenResult = LauncherSocketServer::ListenResult;

// Bound in real seconds on each runUntil wait, so a broken case fails its expectation instead of
// hanging the run.
constexpr double kRealTimeout = 5.0;

// Masks with 07777 so only permission bits are compared, not the file-type bits; lstat reads a
// symlink's own mode rather than its target's.
mode_t modeOf(const std::string& path) {
    struct stat info{};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// A raw client, for messages that the sending helper refuses to write.
int connectRaw(const std::string& path) {
    // Zero-initialised, and strncpy copies at most one byte less than sun_path, so the path stays
    // NUL-terminated even when too long to fit.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // EXPECT rather than ASSERT because the helper returns a value; after a failure the test goes
    // on with the bad descriptor.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    return fd;
}

// Loops because send may write fewer bytes than asked; MSG_NOSIGNAL turns a write to a closed peer
// into an error instead of a SIGPIPE that would kill the test process.
void sendRaw(const std::string& path, const std::string& bytes) {
    int fd = connectRaw(path);
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // the server hung up on an over-long message
        sent += static_cast<size_t>(n);
    }
    ::close(fd);
}

class LauncherSocketTest : public testing::Test {
protected:
    // The variable is set before socketPath is asked for, because the path is derived from the
    // runtime folder; after this, runtime/vennic exists, as the chmod in
    // LooseFolderOfOursIsTightened relies on.
    void SetUp() override {
        environment.set("XDG_RUNTIME_DIR", runtime.str());
        // Manual time: stall timeouts move only through advance or setManualTime, never through
        // real waiting.
        platform::Clock::useManual();
        // The main loop is one shared object, so it is reset here and in TearDown to keep one
        // test's posts and timers from reaching the next.
        loop().resetForTesting();
        auto path = platform::socketPath(platform::kLauncherSocketName);
        ASSERT_TRUE(path);
        socketPath = *path;
    }
    void TearDown() override { loop().resetForTesting(); }

    static platform::RunLoop& loop() { return platform::RunLoop::main(); }

    // The handler runs on the loop's thread, so received fills in the order the server delivers.
    LauncherSocketServer::URLHandler recorder() {
        return [this](const std::string& url) { received.push_back(url); };
    }

    // Drives the loop until every connection has been read and closed.
    void drainConnections(const LauncherSocketServer& server) {
        // Also waits for queued posts to run, so anything the server posted while reading has
        // happened before received is checked.
        loop().runUntil([&] { return server.pendingConnectionCountForTesting() == 0 && !loop().hasPendingPosts(); },
                        kRealTimeout);
    }

    // Runs a blocking send on a thread of its own while this thread serves the loop, as the
    // launcher's process does, and gives the send's result.
    template <typename Send>
    bool whileServing(Send send) {
        // done is atomic because the sender thread writes it while the loop thread polls it;
        // result is a plain bool, read only after join, which orders the two.
        std::atomic<bool> done{false};
        bool result = false;
        std::thread sender([&] {
            result = send();
            done = true;
        });
        // If this limit passes first, join below still blocks until the send returns.
        loop().runUntil([&] { return done.load(); }, 2 * kRealTimeout);
        sender.join();
        return result;
    }

    bool sendWhileServing(const std::vector<std::string>& urls, std::string* error = nullptr) {
        return whileServing([&] { return platform::sendURLsToLauncher(urls, error); });
    }

    // Clears received, then sends one URL and expects exactly it back, proving the server kept
    // serving after what the test did to it.
    void expectStillServes(LauncherSocketServer& server) {
        received.clear();
        ASSERT_TRUE(sendWhileServing({"vennic://toggle"}));
        EXPECT_TRUE(loop().runUntil([&] { return received.size() == 1; }, kRealTimeout));
        EXPECT_EQ(received, (std::vector<std::string>{"vennic://toggle"}));
    }

    vntest::ScopedEnvironment environment;
    vntest::TempDir runtime;
    std::string socketPath;
    std::vector<std::string> received;
};

// Two connections, three URLs: order holds both within one message and across messages.
TEST_F(LauncherSocketTest, RoundTripDeliversURLsInOrder) {
    LauncherSocketServer server(recorder());
    ASSERT_EQ(server.listen(socketPath), ListenResult::listening);

    std::string error;
    ASSERT_TRUE(sendWhileServing({"vennic://show", "vennic://hide?x=1"}, &error)) << error;
    ASSERT_TRUE(sendWhileServing({"vennic://toggle"}, &error)) << error;
    EXPECT_TRUE(loop().runUntil([&] { return received.size() == 3; }, kRealTimeout));
    EXPECT_EQ(received, (std::vector<std::string>{"vennic://show", "vennic://hide?x=1", "vennic://toggle"}));
}

// Folder 0700 and socket 0600; close also unlinks the socket file.
TEST_F(LauncherSocketTest, FolderAndSocketArePrivate) {
    LauncherSocketServer server(recorder());
    ASSERT_EQ(server.listen(socketPath), ListenResult::listening);
    EXPECT_EQ(modeOf(runtime.str() + "/vennic"), 0700u);
    EXPECT_EQ(modeOf(socketPath), 0600u);

    server.close();
    EXPECT_FALSE(std::filesystem::exists(socketPath));
}

// The folder is our own but world-writable; socketDirectory brings it back to 0700 rather than
// refusing it.
TEST_F(LauncherSocketTest, LooseFolderOfOursIsTightened) {
    ASSERT_EQ(::chmod((runtime.str() + "/vennic").c_str(), 0777), 0);
    ASSERT_TRUE(platform::socketDirectory());
    EXPECT_EQ(modeOf(runtime.str() + "/vennic"), 0700u);
}

// A symlink to another folder is refused, and sending fails as well; the ownership case needs
// chown, so it runs only as root, giving the folder to a uid other than root's.
TEST_F(LauncherSocketTest, RefusesAFolderThatIsNotOurs) {
    vntest::TempDir other;
    std::filesystem::remove(runtime.path() / "vennic");
    std::filesystem::create_directory_symlink(other.path(), runtime.path() / "vennic");
    std::string error;
    EXPECT_FALSE(platform::socketDirectory(&error));
    EXPECT_NE(error.find("not a folder owned by this user"), std::string::npos) << error;
    EXPECT_FALSE(platform::sendURLsToLauncher({"vennic://show"}));

    if (::geteuid() == 0) {
        std::filesystem::remove(runtime.path() / "vennic");
        std::filesystem::create_directory(runtime.path() / "vennic");
        ASSERT_EQ(::chown((runtime.str() + "/vennic").c_str(), 65534, 65534), 0);
        EXPECT_FALSE(platform::socketDirectory());
    }
}

TEST_F(LauncherSocketTest, GarbageIsRefusedAndTheServerGoesOn) {
    LauncherSocketServer server(recorder());
    ASSERT_EQ(server.listen(socketPath), ListenResult::listening);

    // The explicit lengths 10 and 16 keep the embedded NUL bytes, which a plain char pointer
    // constructor would stop at; each message goes over its own connection.
    const std::vector<std::string> garbage = {
        std::string("\xff\xfe\x00garbage", 10),  // not UTF-8
        "vennic://show\x01\n",                   // control byte
        std::string("vennic://show\n\0\n", 16),  // NUL
        "vennic://show\x1b[2J\n",                // terminal escape
    };
    for (const auto& message : garbage) sendRaw(socketPath, message);
    drainConnections(server);
    EXPECT_TRUE(received.empty());
    expectStillServes(server);
}

// The message is made only of valid lines, so its size alone is what gets it refused; the writer
// runs on a thread because sendRaw blocks once the socket buffers fill, until the server hangs up.
TEST_F(LauncherSocketTest, OneMebibyteMessageIsRefusedWithoutHarm) {
    LauncherSocketServer server(recorder());
    ASSERT_EQ(server.listen(socketPath), ListenResult::listening);

    // Grows by whole 14-byte lines until it reaches at least 1 MiB.
    std::string huge;
    while (huge.size() < 1024 * 1024) huge += "vennic://show\n";
    std::atomic<bool> written{false};
    std::thread writer([&] {
        sendRaw(socketPath, huge);
        written = true;
    });
    // The writer only returns once the server has hung up on it.
    bool refused = loop().runUntil([&] { return written && server.pendingConnectionCountForTesting() == 0; },
                                   kRealTimeout);
    writer.join();
    EXPECT_TRUE(refused);
    EXPECT_TRUE(received.empty());
    expectStillServes(server);
}

// A connected peer that never writes is held until the timeout and then dropped, with the server
// still serving afterwards.
TEST_F(LauncherSocketTest, StalledPeerIsDroppedAfterTimeout) {
    LauncherSocketServer server(recorder());
    ASSERT_EQ(server.listen(socketPath), ListenResult::listening);
    int fd = connectRaw(socketPath);
    ASSERT_TRUE(loop().runUntil([&] { return server.pendingConnectionCountForTesting() == 1; }, kRealTimeout));

    // At 1.9 seconds of manual time the peer is still held; 0.2 more, 2.1 in all, passes the limit
    // and it is dropped.
    loop().advance(1.9);
    EXPECT_EQ(server.pendingConnectionCountForTesting(), 1u);
    loop().advance(0.2);
    EXPECT_EQ(server.pendingConnectionCountForTesting(), 0u);
    ::close(fd);
    expectStillServes(server);
}

// A main loop busy for longer than the time a peer is given (a first show on a slow machine) finds
// the peer's whole message waiting: it is taken, not refused as stalled.
TEST_F(LauncherSocketTest, AMessageThatCameWhileTheLoopWasBusyIsTakenAfterTheTimeout) {
    // The posted task writes the whole message, shuts the write side and moves the clock 3 seconds
    // ahead, all before the loop polls again; the server must read what is waiting rather than
    // drop the peer as stalled.
    LauncherSocketServer server(recorder());
    ASSERT_EQ(server.listen(socketPath), ListenResult::listening);
    int fd = connectRaw(socketPath);
    ASSERT_TRUE(loop().runUntil([&] { return server.pendingConnectionCountForTesting() == 1; }, kRealTimeout));

    loop().post([&] {
        const std::string message = "vennic://toggle\n";
        ASSERT_EQ(::write(fd, message.data(), message.size()), static_cast<ssize_t>(message.size()));
        ::shutdown(fd, SHUT_WR);
        platform::Clock::setManualTime(platform::Clock::now() + 3.0);
    });
    loop().runUntilIdle();
    EXPECT_EQ(received, (std::vector<std::string>{"vennic://toggle"}));
    EXPECT_EQ(server.pendingConnectionCountForTesting(), 0u);
    ::close(fd);
}

// None of these sends runs while the loop is served, so each must return without any answer from
// the server: a URL with a line break that would split it into two, an empty URL, and one as long
// as the whole message limit are refused, while an empty list succeeds.
TEST_F(LauncherSocketTest, SenderRefusesWhatTheServerWouldRefuse) {
    LauncherSocketServer server(recorder());
    ASSERT_EQ(server.listen(socketPath), ListenResult::listening);
    std::string error;
    EXPECT_FALSE(platform::sendURLsToLauncher({"vennic://show\nvennic://hide"}, &error));
    EXPECT_FALSE(platform::sendURLsToLauncher({""}, &error));
    EXPECT_FALSE(platform::sendURLsToLauncher({std::string(platform::kMaxLauncherMessageBytes, 'a')}, &error));
    EXPECT_TRUE(platform::sendURLsToLauncher({}, &error));
    drainConnections(server);
    EXPECT_TRUE(received.empty());
}

// With no server, the error says that nothing is listening.
TEST_F(LauncherSocketTest, NoListenerIsAnError) {
    std::string error;
    EXPECT_FALSE(platform::sendURLsToLauncher({"vennic://show"}, &error));
    EXPECT_NE(error.find("nothing is listening"), std::string::npos) << error;
}

// A second listen on the same path gives alreadyRunning and leaves the first serving; once the
// first closes, the second can listen there.
TEST_F(LauncherSocketTest, SecondServerIsRefusedWhileTheFirstListens) {
    LauncherSocketServer first(recorder());
    ASSERT_EQ(first.listen(socketPath), ListenResult::listening);

    // This handler fails the test if the refused server ever delivers a URL.
    LauncherSocketServer second([](const std::string&) { FAIL() << "the second server must not hear anything"; });
    std::string error;
    EXPECT_EQ(second.listen(socketPath, &error), ListenResult::alreadyRunning);
    EXPECT_FALSE(second.isListening());
    // The refused copy must leave the first one's socket in place.
    expectStillServes(first);

    first.close();
    EXPECT_EQ(second.listen(socketPath), ListenResult::listening);
}

// The file is bound and its descriptor closed without an unlink, leaving a socket with no
// listener, which listen must replace.
TEST_F(LauncherSocketTest, StaleSocketFileIsReplaced) {
    {
        // A socket bound and never unlinked, as a crashed copy leaves it.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    ASSERT_TRUE(std::filesystem::exists(socketPath));
    LauncherSocketServer server(recorder());
    ASSERT_EQ(server.listen(socketPath), ListenResult::listening);
    expectStillServes(server);
}

// With no other copy, claimSocket listens; the second claim carries a URL, runs while serving so
// the first copy can read it, and reports handedOver.
TEST_F(LauncherSocketTest, ClaimHandsURLsToTheRunningCopy) {
    LauncherSocketServer first(recorder());
    ASSERT_EQ(platform::claimSocket(first, socketPath, {}), platform::SocketClaim::listening);

    LauncherSocketServer second([](const std::string&) {});
    EXPECT_TRUE(whileServing([&] {
        return platform::claimSocket(second, socketPath, {"vennic://show"}) == platform::SocketClaim::handedOver;
    }));
    EXPECT_TRUE(loop().runUntil([&] { return received.size() == 1; }, kRealTimeout));
}

// The wait callback replaces sleeping and sums the seconds asked for; with
// kSocketClaimRetrySeconds those waits total 2.0 before the claim gives up with alreadyRunning.
TEST_F(LauncherSocketTest, ClaimWithoutURLsWaitsForTheOldCopyThenGivesUp) {
    LauncherSocketServer first(recorder());
    ASSERT_EQ(first.listen(socketPath), ListenResult::listening);

    LauncherSocketServer second([](const std::string&) {});
    double waited = 0;
    std::string error;
    EXPECT_EQ(platform::claimSocket(second, socketPath, {}, platform::kSocketClaimRetrySeconds, &error,
                                    [&](double seconds) { waited += seconds; }),
              platform::SocketClaim::alreadyRunning);
    EXPECT_NEAR(waited, 2.0, 1e-9);
    EXPECT_NE(error.find("already listening"), std::string::npos) << error;

    // A relaunch: the old copy goes away while the new one waits.
    waited = 0;
    // Here the first copy closes once 0.5 seconds of waits are counted, and the claim then listens
    // in its place.
    EXPECT_EQ(platform::claimSocket(second, socketPath, {}, platform::kSocketClaimRetrySeconds, nullptr,
                                    [&](double seconds) {
                                        waited += seconds;
                                        if (waited >= 0.5) first.close();
                                    }),
              platform::SocketClaim::listening);
    EXPECT_TRUE(second.isListening());
}

// expected is nullopt when the whole message must be refused.
struct MessageCase {
    std::string message;
    std::optional<std::vector<std::string>> expected;
};

// An empty message is an empty list, not a refusal; CRLF line ends and blank lines are skipped, a
// last line without a newline is still taken, and non-ASCII bytes are kept as given; tab, lone CR,
// DEL and one byte over the limit refuse the message.
TEST(LauncherMessage, ParsesLinesAndRefusesMalformedBytes) {
    const std::vector<MessageCase> cases = {
        {"", std::vector<std::string>{}},
        {"a\nb\n", std::vector<std::string>{"a", "b"}},
        {"a\r\n\n\nb", std::vector<std::string>{"a", "b"}},
        {"vennic://show?name=\xe5\xa4\x87\n", std::vector<std::string>{"vennic://show?name=\xe5\xa4\x87"}},
        {"a\tb\n", std::nullopt},
        {"a\rb\n", std::nullopt},
        {"\xc2\x85\n", std::nullopt},  // C1 control
        {"\xc0\xaf\n", std::nullopt},  // overlong
        {"\x7f", std::nullopt},
        {std::string(platform::kMaxLauncherMessageBytes + 1, 'a'), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::parseLauncherMessage(c.message), c.expected) << testing::PrintToString(c.message);
    }
}

}  // namespace

namespace {

// Sixteen peers that connect and say nothing must not lock out the trigger: the oldest is pushed out
// (and told so by the close), the new message gets through, and the sender hears that it did.
TEST_F(LauncherSocketTest, AFullBoundPushesOutTheOldestIdleConnection) {
    // Sixteen idle peers fill the bound; each is awaited before the next connects, so the accept
    // order matches the connect order.
    LauncherSocketServer server(recorder());
    ASSERT_EQ(server.listen(socketPath), ListenResult::listening);
    std::vector<int> idle;
    for (int i = 0; i < 16; ++i) {
        idle.push_back(connectRaw(socketPath));
        // One at a time, so the accept order is the connect order.
        ASSERT_TRUE(loop().runUntil([&] { return server.pendingConnectionCountForTesting() == idle.size(); }, kRealTimeout));
    }

    ::testing::internal::CaptureStdout();
    // Stdout is captured to find the server's note about the dropped connection.
    std::string error;
    const bool delivered = sendWhileServing({"vennic://show"}, &error);
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(delivered) << error;
    EXPECT_EQ(received, std::vector<std::string>{"vennic://show"});
    EXPECT_NE(output.find("dropped the oldest pending connection"), std::string::npos) << output;

    // recv of 0 on the oldest means end of stream: it was closed without a reply; on the newest,
    // MSG_DONTWAIT gives an error because it is still open with nothing to read, and 16 idle minus
    // the one dropped leaves 15.
    char byte = 0;
    EXPECT_EQ(::recv(idle.front(), &byte, 1, MSG_DONTWAIT), 0) << "the oldest was closed unanswered";
    EXPECT_LT(::recv(idle.back(), &byte, 1, MSG_DONTWAIT), 0) << "the newest idle one still waits";
    EXPECT_EQ(server.pendingConnectionCountForTesting(), 15u);
    for (int fd : idle) ::close(fd);
}

// A listener that reads the message and closes without answering has not taken it.
TEST_F(LauncherSocketTest, SenderReportsAMessageClosedUnread) {
    // The test's own listener stands in for the server: it reads until the sender shuts its side,
    // then closes without a reply, so the sender must report failure; the reading runs on a thread
    // because the send blocks.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    std::thread closer([&] {
        const int peer = ::accept(listener, nullptr, nullptr);
        if (peer < 0) return;
        char chunk[256];
        while (::read(peer, chunk, sizeof chunk) > 0) {
        }
        ::close(peer);
    });
    std::string error;
    EXPECT_FALSE(platform::sendURLsToLauncher({"vennic://show"}, &error));
    EXPECT_NE(error.find("without taking the message"), std::string::npos) << error;
    closer.join();
    ::close(listener);
}

}  // namespace

namespace {

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    // Resuming at at + 1 counts overlapping matches too.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// A flood of refused messages from one peer is said once and then counted, so it cannot fill the
// launcher's output.
TEST_F(LauncherSocketTest, RefusalsAreSaidOncePerPeerThenCounted) {
    LauncherSocketServer server(recorder());
    ASSERT_EQ(server.listen(socketPath), ListenResult::listening);
    // Refusals name the sending process by pid; sendRaw runs in this process, so that is the
    // test's own.
    const std::string peer = "from process " + std::to_string(::getpid());
    constexpr int kFlood = 40;

    ::testing::internal::CaptureStdout();
    // Forty refused messages yield a single line in total: the first is named, the other 39 are
    // only counted.
    for (int i = 0; i < kFlood; ++i) {
        sendRaw(socketPath, "vennic://show\x01\n");
        drainConnections(server);
    }
    std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(occurrences(output, "[LauncherSocket] refused a message " + peer), 1u) << output;
    EXPECT_EQ(occurrences(output, "\n"), 1u) << output;

    // A minute on, the count is said; the peer's next refusal is named again.
    ::testing::internal::CaptureStdout();
    // After 60 seconds of manual time the next refusal first reports the 39 counted, then names
    // this peer again.
    loop().advance(60.0);
    sendRaw(socketPath, "\x7f");
    drainConnections(server);
    output = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("refused " + std::to_string(kFlood - 1) + " more messages " + peer), std::string::npos)
        << output;
    EXPECT_EQ(occurrences(output, "[LauncherSocket] refused a message " + peer), 1u) << output;

    // What is still uncounted is said when the server closes.
    sendRaw(socketPath, "\x7f");
    drainConnections(server);
    ::testing::internal::CaptureStdout();
    server.close();
    output = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("refused 1 more message " + peer), std::string::npos) << output;
    EXPECT_TRUE(received.empty());
}

// Two copies started together: the one that lost the lock hands its URL over once the winner
// listens, instead of giving up while the winner is still coming up.
TEST_F(LauncherSocketTest, ALosingStartHandsItsURLToTheWinnerOnceItListens) {
    // The winner holds the lock but does not listen yet.
    const std::string lockPath = socketPath + ".lock";
    // Holding an exclusive flock on the lock file stands for a winner that has started but does
    // not listen yet.
    int winnersLock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(winnersLock, 0);
    ASSERT_EQ(::flock(winnersLock, LOCK_EX | LOCK_NB), 0);
    LauncherSocketServer winner(recorder());

    // The loser's waits are counted, not slept; half a second in, the winner comes up (on the
    // thread that serves the loop) while the loser waits for it.
    enum Stage { waiting, comeUp, up };
    std::atomic<int> stage{waiting};
    std::atomic<bool> done{false};
    platform::SocketClaim claim = platform::SocketClaim::failed;
    std::string error;
    std::thread loser([&] {
        LauncherSocketServer second([](const std::string&) {});
        double waited = 0;
        claim = platform::claimSocket(second, socketPath, {"vennic://show"}, platform::kSocketClaimRetrySeconds,
                                      &error, [&](double seconds) {
                                          waited += seconds;
                                          // After 0.5 seconds of counted waits the loser asks the
                                          // loop thread to bring the winner up, then spins until
                                          // it is up, or until done is set so the spin cannot
                                          // outlast the test.
                                          if (waited < 0.5 || stage != waiting) return;
                                          stage = comeUp;
                                          while (stage != up && !done) std::this_thread::yield();
                                      });
        done = true;
    });
    loop().runUntil(
        [&] {
            // The winner comes up on the loop thread: its lock is let go, then it listens.
            if (stage == comeUp) {
                ::close(winnersLock);
                EXPECT_EQ(winner.listen(socketPath), ListenResult::listening);
                stage = up;
            }
            // Finishes only once the loser's claim has returned and its URL has been delivered.
            return done.load() && received.size() == 1;
        },
        2 * kRealTimeout);
    // Set again after the wait so a loser still spinning leaves if the loop gave up first.
    done = true;
    loser.join();
    EXPECT_EQ(claim, platform::SocketClaim::handedOver) << error;
    EXPECT_EQ(received, std::vector<std::string>{"vennic://show"});
}

}  // namespace
