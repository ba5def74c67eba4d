// Starts the real VennicServer and Vennic programs on a temporary profile and watches what they
// write: the server's standard output (debug log, snapshot paths, socket diagnostics) and the layout
// file. These are real processes, so every wait is a bounded poll.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/Environment.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualTouchpad.h"
#include "tests/support/Wait.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr double kTimeout = 20.0;
constexpr int kReopenAttempts = 5;
constexpr double kReopenWait = 2.0;

bool waitFor(const std::function<bool()>& done, double seconds = kTimeout) { return vntest::waitUntil(done, seconds); }

using vntest::Child;

class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* folder : {"home", "data", "config", "run", "snapshots"}) dir.mkdir(folder);
        ::chmod((dir.path() / "run").c_str(), 0700);
        environment.set("HOME", dir.path() / "home");
        environment.set("XDG_DATA_HOME", dir.path() / "data");
        environment.set("XDG_CONFIG_HOME", dir.path() / "config");
        environment.set("XDG_RUNTIME_DIR", dir.path() / "run");
        environment.set("VENNIC_SNAPSHOT_DIR", dir.path() / "snapshots");
        environment.set("VENNIC_SYSTEM_ROOT", vntest::sourceRoot() / "examples");
        environment.unset("VENNIC_SCREENS");
        environment.unset("UITEST_MODE");
    }

    fs::path layoutFile() const { return dir.path() / "data" / "Vennic" / "layout.json"; }
    fs::path serverLog() const { return dir.path() / "server.log"; }
    fs::path socketPath() const { return dir.path() / "run" / "vennic" / "server.sock"; }
    std::string log() const { return vntest::readFile(serverLog()); }

    // Window numbers of the pictures the headless display wrote, from the server's output.
    std::set<int> snapshotWindows() const {
        std::set<int> windows;
        const std::string text = log();
        static const std::regex picture(R"(window-(\d+)-\d+\.png)");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), picture); it != std::sregex_iterator(); ++it) {
            windows.insert(std::stoi((*it)[1]));
        }
        return windows;
    }

    size_t count(const std::string& needle) const {
        const std::string text = log();
        size_t n = 0;
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
        return n;
    }

    static std::optional<ino_t> inode(const fs::path& path) {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) return std::nullopt;
        return info.st_ino;
    }

    // Writes raw bytes to the launcher's socket, as a foreign program could.
    bool sendRaw(const std::string& bytes) const {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath().c_str(), sizeof address.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return false;
        }
        size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;  // the server may hang up once the message is too long
            sent += static_cast<size_t>(n);
        }
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
        return true;
    }

    vntest::ScopedEnvironment environment;
    vntest::TempDir dir;
};

TEST_F(EndToEndTest, TriggerOpensAndClosesTheOverlay) {
    Child server(VENNIC_SERVER_PATH, {}, serverLog());
    ASSERT_TRUE(server.started());
    ASSERT_TRUE(waitFor([&] { return count("[App] app list loaded") == 1; })) << log();
    // The status item's window is the only picture so far.
    ASSERT_TRUE(waitFor([&] { return snapshotWindows().size() == 1; })) << log();
    const std::set<int> before = snapshotWindows();

    // First launch of the trigger: the overlay opens and the arrangement is written.
    Child trigger(VENNIC_TRIGGER_PATH, {}, dir.path() / "trigger1.log");
    ASSERT_TRUE(waitFor([&] { return fs::exists(layoutFile()) && snapshotWindows().size() == 2; })) << log();
    const auto savedAtOpen = inode(layoutFile());
    const std::set<int> afterOpen = snapshotWindows();
    EXPECT_FALSE(trigger.poll()) << "the trigger keeps running";

    // Second launch: it hands the reopen to the running trigger and exits; the overlay closes,
    // which writes the arrangement again.
    Child second(VENNIC_TRIGGER_PATH, {}, dir.path() / "trigger2.log");
    EXPECT_EQ(second.wait(), 0);
    EXPECT_TRUE(waitFor([&] { return inode(layoutFile()) != savedAtOpen; })) << log();
    EXPECT_EQ(snapshotWindows(), afterOpen) << "closing opens nothing";

    // Garbage and an oversized message are refused; the server keeps serving.
    ASSERT_TRUE(sendRaw(std::string("\xff\xfe\x00garbage\x01\n", 12)));
    ASSERT_TRUE(sendRaw(std::string(1024 * 1024, 'a')));
    // Both came from this process: said once, the second counted.
    EXPECT_TRUE(waitFor([&] { return count("[LauncherSocket] refused a message") == 1; })) << log();
    EXPECT_FALSE(server.poll());

    // Another launch opens a new overlay window. A request that arrives while the previous window
    // is still fading out is dropped by design, so launch again until one lands.
    bool reopened = false;
    for (int attempt = 0; attempt < kReopenAttempts && !reopened; ++attempt) {
        Child again(VENNIC_TRIGGER_PATH, {}, dir.path() / "trigger3.log");
        EXPECT_EQ(again.wait(), 0);
        reopened = waitFor([&] { return snapshotWindows().size() == 3; }, kReopenWait);
    }
    EXPECT_TRUE(reopened) << log();

    // SIGTERM ends the server through its ordinary termination, and it gives up its socket.
    server.signal(SIGTERM);
    EXPECT_EQ(server.wait(), 0) << log();
    EXPECT_EQ(count("[LauncherSocket] refused 1 more message"), 1u) << log();
    EXPECT_FALSE(fs::exists(socketPath()));
    trigger.signal(SIGTERM);
    trigger.wait();
}

TEST_F(EndToEndTest, SecondLauncherHandsOverURLsOrGivesUp) {
    Child server(VENNIC_SERVER_PATH, {}, serverLog());
    ASSERT_TRUE(waitFor([&] { return count("[App] app list loaded") == 1 && snapshotWindows().size() == 1; }))
        << log();

    // Started for a URL, as a desktop's scheme handler starts it: the URL goes to the running copy.
    Child handler(VENNIC_SERVER_PATH, {"vennic://show"}, dir.path() / "handler.log");
    EXPECT_EQ(handler.wait(), 0);
    EXPECT_TRUE(waitFor([&] { return snapshotWindows().size() == 2; })) << log();

    // Started with nothing to hand over: it waits for the socket a while, then says why it stops.
    Child duplicate(VENNIC_SERVER_PATH, {}, dir.path() / "duplicate.log");
    EXPECT_EQ(duplicate.wait(), 1);
    EXPECT_NE(vntest::readFile(dir.path() / "duplicate.log").find("already running"), std::string::npos);
    EXPECT_EQ(count("[App] app list loaded"), 1u) << "the duplicate never started up";

    server.signal(SIGINT);
    EXPECT_EQ(server.wait(), 0) << log();
}

// Under a file-size limit smaller than the overlay's picture, the picture's write fails and the
// launcher keeps running instead of being ended by the limit's signal.
TEST_F(EndToEndTest, AFileSizeLimitFailsTheWriteInsteadOfEndingTheLauncher) {
    constexpr rlim_t kLimitBytes = 48 * 1024;
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit limited = before;
    limited.rlim_cur = kLimitBytes;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    Child server(VENNIC_SERVER_PATH, {}, serverLog());  // the limit is inherited
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
    ASSERT_TRUE(waitFor([&] { return count("[App] app list loaded") == 1 && snapshotWindows().size() == 1; }))
        << log();

    Child handler(VENNIC_SERVER_PATH, {"vennic://show"}, dir.path() / "handler.log");
    EXPECT_EQ(handler.wait(), 0);
    EXPECT_TRUE(waitFor([&] { return fs::exists(layoutFile()); })) << log();
    waitFor([&] { return server.poll().has_value(); }, kReopenWait);
    ASSERT_FALSE(server.poll()) << "ended by " << server.poll().value_or(0) - 128 << "\n" << log();
    for (const auto& entry : fs::directory_iterator(dir.path() / "snapshots")) {
        EXPECT_LE(fs::file_size(entry.path()), kLimitBytes) << entry.path();
    }

    server.signal(SIGTERM);
    EXPECT_EQ(server.wait(), 0) << log();
}

// A five-finger pinch on a virtual touchpad, made through the kernel where the machine allows it,
// opens the overlay of a real launcher.
TEST_F(EndToEndTest, PinchOnAVirtualTouchpadOpensTheOverlay) {
    std::string why;
    auto pad = vntest::VirtualTouchpad::create(&why);
    if (!pad) {
        GTEST_SKIP() << why;
    }
    {
        platform::UserDefaults settings(
            (dir.path() / "config" / "vennic" / "com.vennic.server.plist").string());
        settings.set("pinchGestureMode", platform::PropertyList(std::string("fiveFinger")));
        ASSERT_TRUE(settings.synchronize());
    }
    environment.unset("VENNIC_ACCESSIBILITY_TRUSTED");
    Child server(VENNIC_SERVER_PATH, {}, serverLog());
    ASSERT_TRUE(waitFor([&] { return count("[App] app list loaded") == 1 && snapshotWindows().size() == 1; }))
        << log();
    ASSERT_TRUE(waitFor([&] { return count("手势 CGEventTap 已启动") == 1; })) << log();

    // Each report waits for the launcher to have read the one before, so none is dropped.
    size_t seen = 0;
    for (int r : {2500, 2375, 2125, 1875, 1500, 1200}) {
        pad->fingers(5, r);
        waitFor([&] { return count("五指") > seen; }, kReopenWait);
        seen = count("五指");
    }
    pad->fingers(0, 0);
    EXPECT_TRUE(waitFor([&] { return snapshotWindows().size() == 2; })) << log();
    EXPECT_EQ(count("五指开始"), 1u) << log();
    EXPECT_EQ(count("五指合拢触发"), 1u) << log();

    server.signal(SIGTERM);
    EXPECT_EQ(server.wait(), 0) << log();
}

}  // namespace

namespace {

// Only a running copy is reported as one; any other reason the socket cannot be taken is named.
TEST_F(EndToEndTest, ASocketThatCannotBeTakenIsReportedForWhatItIs) {
    struct Case {
        const char* what;
        std::function<void()> plant;
        const char* reason;
    };
    const Case cases[] = {
        {"a folder at the socket", [&] { fs::create_directories(socketPath()); }, "cannot replace"},
        {"a linked lock file", [&] { fs::create_symlink(dir.path() / "elsewhere", socketPath().string() + ".lock"); },
         "cannot open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir.path() / "run" / "vennic");
        fs::create_directories(dir.path() / "run" / "vennic");
        ::chmod((dir.path() / "run" / "vennic").c_str(), 0700);
        c.plant();
        Child server(VENNIC_SERVER_PATH, {}, serverLog());
        EXPECT_EQ(server.wait(), 2);
        EXPECT_NE(log().find("cannot take the launcher socket"), std::string::npos) << log();
        EXPECT_NE(log().find(c.reason), std::string::npos) << log();
        EXPECT_EQ(log().find("already running"), std::string::npos) << log();
    }
}

}  // namespace
