#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/base/Image.h"
#include "platform/ui/Event.h"

namespace platform {

class Window;

enum class TerminateReply { Now, Cancel };

// What the application tells its delegate. Every method has a do-nothing default.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual void applicationDidFinishLaunching() {}
    virtual void applicationDidBecomeActive() {}
    virtual void applicationDidResignActive() {}
    virtual void applicationOpenURLs(const std::vector<std::string>& urls) {}
    // The user opened the application again while it runs (a second launch or a Dock click).
    // Answering true lets the application do its default, which here is nothing.
    virtual bool applicationShouldHandleReopen(bool hasVisibleWindows) { return true; }
    virtual TerminateReply applicationShouldTerminate() { return TerminateReply::Now; }
    virtual void applicationWillTerminate() {}
};

// The one application object: its delegate, its windows, activation, termination, URL delivery and
// the beep. Main thread only.
class Application {
public:
    // Posted on the default notification centre, with no object, each time the application became
    // active (after the delegate was told).
    static constexpr const char* didBecomeActiveNotification = "ApplicationDidBecomeActive";

    static Application& shared();

    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::shared_ptr<ApplicationDelegate>& delegate() const { return delegate_; }

    // Tells the delegate that launching finished (once), then runs the main loop until terminate().
    void run();
    void finishLaunching();
    bool isRunning() const { return launched_ && !terminated_; }

    // Every live window, in creation order.
    std::vector<std::shared_ptr<Window>> windows() const;
    std::shared_ptr<Window> keyWindow() const;

    bool isActive() const { return active_; }
    // The delegate hears of the change on the next turn, as activation arrives from outside.
    void activate(bool ignoringOtherApps = true);
    void deactivate();

    // Asks the delegate; on Now, tells it that the application will terminate and stops the main loop.
    void terminate();
    bool isTerminated() const { return terminated_; }

    // The error sound. Counted so that tests can see it; the live backend also rings the display bell.
    void beep();
    int beepCount() const { return beepCount_; }

    // The program's icon, which alerts show; null until the program sets it.
    const ImageRef& applicationIconImage() const { return applicationIconImage_; }
    void setApplicationIconImage(ImageRef image) { applicationIconImage_ = std::move(image); }

    // URLs handed to the application (the launcher's socket delivers them here).
    void openURLs(const std::vector<std::string>& urls);
    void reopen();

    // Dispatches an event: through the local monitors, then to its window (key events without a
    // window go to the key window). Events for other applications go to EventMonitor::dispatchGlobal.
    void sendEvent(const Event& event);

    // Back to a fresh, not launched state with no delegate.
    void resetForTesting();

private:
    Application() = default;

    std::shared_ptr<ApplicationDelegate> delegate_;
    bool launched_ = false;
    bool terminated_ = false;
    bool active_ = false;
    int beepCount_ = 0;
    ImageRef applicationIconImage_;
};

}  // namespace platform
