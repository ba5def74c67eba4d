#include "shell/VennicApp.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/AtomicFile.h"
#include "platform/paint/SnapshotDisplay.h"
#include "platform/runloop/RunLoop.h"
#include "platform/services/LauncherSocket.h"
#include "platform/services/AppearancePortal.h"
#include "platform/services/StatusNotifierItem.h"
#include "platform/ui/Application.h"
#include "platform/x11/X11Display.h"
#include "shell/AppDelegate.h"
#include "shell/VNRelaunch.h"
#include "shell/VNURLCommand.h"

namespace {

constexpr const char* kProgramName = "VennicServer";

// Turns SIGTERM and SIGINT into a readable descriptor on the main loop, so that the launcher ends
// through the application's ordinary termination instead of dying in a signal handler.
class TerminationSignals {
public:
    TerminationSignals() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGINT);
        if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) return;
        fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
        if (fd_ < 0) return;
        source_ = platform::RunLoop::main().addFdSource(fd_, POLLIN, [fd = fd_](short) {
            signalfd_siginfo info{};
            while (::read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            }
            platform::Application::shared().terminate();
            // A delegate may refuse to terminate; a signal still ends the loop.
            platform::RunLoop::main().stop();
        });
    }
    ~TerminationSignals() {
        if (source_) source_->cancel();
        if (fd_ >= 0) ::close(fd_);
    }
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    int fd_ = -1;
    platform::FdSourceRef source_;
};

}  // namespace

VennicApp::VennicApp(std::vector<std::string> arguments)
    : arguments_(std::move(arguments)), _appDelegate(std::make_shared<AppDelegate>(arguments_)) {}

VennicApp::~VennicApp() { stop(); }

int VennicApp::run() {
    // Under a file-size limit a write past it would end the process; ignored, the write fails with
    // EFBIG and goes down the path every other failed write takes.
    ::signal(SIGXFSZ, SIG_IGN);
    // Taken before anything else: a rebuild may replace the file while we run.
    setRelaunchExecutablePath(resolveOwnExecutablePath());
    // Signals are taken once this copy holds the socket, before the display comes up.
    std::optional<TerminationSignals> signals;
    if (const auto status = startUp([&signals] { signals.emplace(); })) return *status;
    platform::Application::shared().run();
    stop();
    return kExitSuccess;
}

std::optional<int> VennicApp::start() { return startUp({}); }

std::optional<int> VennicApp::startUp(const std::function<void()>& listening) {
    std::string error;
    const auto path = platform::socketPath(platform::kLauncherSocketName, &error);
    if (!path) {
        std::fprintf(stderr, "%s: cannot find the launcher socket: %s\n", kProgramName, error.c_str());
        return kExitFailure;
    }

    // Each URL arrives as the socket reads it; the application hands it to the delegate.
    auto server = std::make_unique<platform::LauncherSocketServer>(
        [](const std::string& url) { platform::Application::shared().openURLs({url}); });
    const auto urls = launcherURLArguments(arguments_);
    switch (platform::claimSocket(*server, *path, urls, platform::kSocketClaimRetrySeconds, &error)) {
    case platform::SocketClaim::handedOver:
        return kExitSuccess;
    case platform::SocketClaim::alreadyRunning:
        std::fprintf(stderr, "%s: another launcher is already running for this user (%s); exiting\n", kProgramName,
                     error.c_str());
        return kExitAlreadyRunning;
    case platform::SocketClaim::failed:
        std::fprintf(stderr, "%s: cannot take the launcher socket: %s\n", kProgramName, error.c_str());
        return kExitFailure;
    case platform::SocketClaim::listening:
        break;
    }
    server_ = std::move(server);
    if (listening) listening();

    // Pictures when asked for them, else the live display when there is one, else no display.
    if (platform::SnapshotDisplay::installFromEnvironment()) {
        std::printf("display: headless, pictures of the windows go to %s\n",
                    platform::SnapshotDisplay::shared()->directory().c_str());
    } else if (auto* live = platform::x11::X11Display::installFromEnvironment()) {
        std::printf("display: live X11 window on %s\n", live->displayName().c_str());
        // On a live desktop the status item goes to the desktop's tray, and the windows follow the
        // desktop's light or dark setting.
        platform::StatusNotifierTray::install();
        platform::AppearancePortal::start();
    } else {
        std::printf("display: headless, no display to show windows on\n");
    }
    std::fflush(stdout);

    auto& application = platform::Application::shared();
    application.setDelegate(_appDelegate);
    application.finishLaunching();
    // Started for URLs (as a desktop's scheme handler does): act on them as on a delivery.
    application.openURLs(urls);
    return std::nullopt;
}

void VennicApp::stop() {
    if (!server_) return;
    // The saves still on their way to the disk land before the socket goes: a launcher started in
    // our place waits for the socket, and reads the arrangement only after it.
    platform::waitForBackgroundWrites();
    server_->close();
    server_.reset();
    platform::SnapshotDisplay::uninstall();
    platform::x11::X11Display::uninstall();
    platform::StatusNotifierTray::uninstall();
    platform::AppearancePortal::stop();
    // The delegate's status item closes its window when it goes; that must happen now, while the
    // window list is alive, not among the static destructors at exit.
    platform::Application::shared().setDelegate(nullptr);
    _appDelegate.reset();
}
