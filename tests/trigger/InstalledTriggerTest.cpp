// Runs the trigger as it is installed, next to the launcher, on a temporary profile: its real wiring,
// not a copy of it. These are real processes, so every wait is a bounded poll.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>

#include "platform/foundation/ProcessLauncher.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Environment.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

#if defined(VENNIC_BUILD_DIR) && defined(VENNIC_CMAKE_COMMAND)

namespace {

namespace fs = std::filesystem;

// The programs installed by the README's install command, once for the whole program.
class InstalledTriggerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        prefix_ = std::make_unique<vntest::TempDir>();
        platform::ProcessLauncher::Options options;
        options.outputPath = (prefix_->path() / "install.log").string();
        installed_ = platform::ProcessLauncher::run(
                         VENNIC_CMAKE_COMMAND, {"--install", VENNIC_BUILD_DIR, "--prefix", prefix_->str()}, options) == 0;
    }
    static void TearDownTestSuite() { prefix_.reset(); }

    void SetUp() override {
        ASSERT_TRUE(installed_) << vntest::readFile(prefix_->path() / "install.log");
        for (const char* folder : {"home", "data", "config", "run", "snapshots"}) dir.mkdir(folder);
        ::chmod((dir.path() / "run").c_str(), 0700);
        environment.set("HOME", (dir.path() / "home").string());
        environment.set("XDG_DATA_HOME", (dir.path() / "data").string());
        environment.set("XDG_CONFIG_HOME", (dir.path() / "config").string());
        environment.set("XDG_DATA_DIRS", (dir.path() / "nowhere").string());
        environment.set("XDG_RUNTIME_DIR", (dir.path() / "run").string());
        environment.set("VENNIC_SNAPSHOT_DIR", (dir.path() / "snapshots").string());
        environment.set("VENNIC_SYSTEM_ROOT", (vntest::sourceRoot() / "examples").string());
        // The installed programs find their own resources.
        environment.unset("VENNIC_RESOURCES");
        environment.unset("VENNIC_SCREENS");
        environment.unset("UITEST_MODE");
    }

    // The trigger starts the launcher detached, so it is not our child: its pid comes from its socket.
    void TearDown() override {
        if (auto pid = launcherPid()) {
            ::kill(*pid, SIGTERM);
            vntest::waitUntil([&] { return ::kill(*pid, 0) != 0; });
        }
    }

    std::string program(const char* name) const { return (prefix_->path() / "bin" / name).string(); }
    fs::path socketPath() const { return dir.path() / "run" / "vennic" / "server.sock"; }
    fs::path layoutFile() const { return dir.path() / "data" / "Vennic" / "layout.json"; }

    std::optional<pid_t> launcherPid() const {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath().c_str(), sizeof address.sun_path - 1);
        std::optional<pid_t> pid;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            ucred credentials{};
            socklen_t length = sizeof credentials;
            if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.pid > 0)
                pid = credentials.pid;
        }
        ::close(fd);
        return pid;
    }

    // Window numbers of the pictures the launcher's headless display wrote.
    std::set<int> snapshotWindows() const {
        std::set<int> windows;
        static const std::regex picture(R"(window-(\d+)-\d+\.png)");
        for (const auto& entry : fs::directory_iterator(dir.path() / "snapshots")) {
            std::smatch match;
            const std::string name = entry.path().filename().string();
            if (std::regex_match(name, match, picture)) windows.insert(std::stoi(match[1]));
        }
        return windows;
    }

    static inline std::unique_ptr<vntest::TempDir> prefix_;
    static inline bool installed_ = false;
    vntest::ScopedEnvironment environment;
    vntest::TempDir dir;
};

// With no launcher running, the first launch of the trigger starts the one installed beside it, which
// shows its overlay for the trigger's request; a second launch reopens the running trigger, whose
// request reaches the launcher now running and closes the overlay.
TEST_F(InstalledTriggerTest, StartsTheInstalledLauncherWhenNoneRuns) {
    ASSERT_FALSE(launcherPid());
    vntest::Child trigger(program("Vennic"), {}, dir.path() / "trigger.log");
    ASSERT_TRUE(trigger.started());
    // The status item's window and the overlay's.
    ASSERT_TRUE(vntest::waitUntil([&] { return launcherPid() && snapshotWindows().size() == 2 && fs::exists(layoutFile()); }))
        << vntest::readFile(dir.path() / "trigger.log");
    const std::set<int> shown = snapshotWindows();
    EXPECT_FALSE(trigger.poll()) << "the trigger keeps running";

    const auto before = fs::last_write_time(layoutFile());
    vntest::Child second(program("Vennic"), {}, dir.path() / "second.log");
    EXPECT_EQ(second.wait(), 0);
    // Closing saves the arrangement and opens no new window.
    EXPECT_TRUE(vntest::waitUntil([&] { return fs::last_write_time(layoutFile()) != before; }))
        << vntest::readFile(dir.path() / "trigger.log");
    EXPECT_EQ(snapshotWindows(), shown);

    trigger.signal(SIGTERM);
    trigger.wait();
}

}  // namespace

#endif
