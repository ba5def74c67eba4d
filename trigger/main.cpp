// Vennic: asks the launcher to show its overlay at launch and at every reopen.
//
// A second launch is this program's reopen: it finds the running copy on the
// trigger socket, hands the reopen over and exits, so only one copy runs. When
// no launcher listens, the request starts the installed one.

#include <cstdio>
#include <string>
#include <vector>

#include "platform/runloop/RunLoop.h"
#include "platform/services/LauncherSocket.h"
#include "platform/services/Workspace.h"
#include "trigger/AppDelegate.h"
#include "trigger/LauncherStarter.h"
#include "trigger/TriggerIdentity.h"

namespace {

// Kept for the life of the process, as the delegate of a running application is.
AppDelegate* gDelegate = nullptr;

}  // namespace

int main() {
    platform::ProgramIdentity::setCurrent(triggerIdentity());
    std::string error;
    auto path = platform::socketPath(kTriggerSocketName, &error);
    if (!path) {
        std::fprintf(stderr, "Vennic: %s\n", error.c_str());
        return 1;
    }

    static AppDelegate delegate;
    gDelegate = &delegate;

    platform::LauncherSocketServer reopenServer([](const std::string& url) {
        if (url == AppDelegate::kShowURL) gDelegate->applicationShouldHandleReopen(false);
    });
    switch (platform::claimSocket(reopenServer, *path, {AppDelegate::kShowURL}, platform::kSocketClaimRetrySeconds,
                                  &error)) {
    case platform::SocketClaim::handedOver:
        return 0;
    case platform::SocketClaim::alreadyRunning:
    case platform::SocketClaim::failed:
        std::fprintf(stderr, "Vennic: cannot take the trigger socket: %s\n", error.c_str());
        return 1;
    case platform::SocketClaim::listening:
        break;
    }

    platform::Workspace::shared().setLauncherStarter(&LauncherStarter::start);
    gDelegate->applicationDidFinishLaunching();
    platform::RunLoop::main().run();
    gDelegate->applicationWillTerminate();
    return 0;
}
