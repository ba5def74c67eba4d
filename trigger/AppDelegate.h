#pragma once

#include <functional>
#include <string>
#include <utility>

#include "platform/services/Workspace.h"

// The trigger's whole behaviour: ask the launcher to show its overlay when the
// program starts and at every reopen. It keeps no state between requests, so
// repeated reopens alternate the overlay between shown and closed.
class AppDelegate {
public:
    static constexpr const char* kShowURL = "vennic://show";

    // Opens a URL without activating anything; the result is not observed.
    using URLOpener = std::function<void(const std::string& url)>;

    explicit AppDelegate(URLOpener opener = defaultOpener()) : opener_(std::move(opener)) {}

    void applicationDidFinishLaunching() { openShowURL(); }

    // A second launch (or any reopen) while we run; false: nothing else is done for it.
    bool applicationShouldHandleReopen(bool hasVisibleWindows) {
        openShowURL();
        return false;
    }

    void applicationWillTerminate() {}
    bool applicationSupportsSecureRestorableState() const { return true; }

    void openShowURL() {
        if (opener_) opener_(kShowURL);
    }

    static URLOpener defaultOpener() {
        return [](const std::string& url) {
            // Neither program comes to the front for this; when no launcher
            // takes the URL, nothing visible happens here.
            platform::Workspace::OpenConfiguration configuration;
            configuration.activates = false;
            platform::Workspace::shared().openURL(url, configuration);
        };
    }

private:
    URLOpener opener_;
};
