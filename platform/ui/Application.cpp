/*
 * Keeps the process-wide application state (launched, active, terminated) and relays launch,
 * activation, termination, reopen and URL events to the delegate. A local copy of the delegate
 * pointer is held during each delegate call. Activation changes are reported on a later run loop
 * turn and dropped if the state has flipped back by then. sendEvent runs the local event monitors
 * first. It then delivers whatever they pass to the event's window if that window still exists, or
 * delivers a key event to the key window.
 */
#include "platform/ui/Application.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/DisplayBackend.h"
#include "platform/ui/EventMonitor.h"
#include "platform/ui/Window.h"

namespace platform {

Application& Application::shared() {
    static Application application;
    return application;
}

void Application::finishLaunching() {
    // Launch happens once, so run can follow an explicit finishLaunching without a second delegate
    // call.
    if (launched_) {
        return;
    }
    launched_ = true;
    if (auto delegate = delegate_) {
        delegate->applicationDidFinishLaunching();
    }
}

void Application::run() {
    finishLaunching();
    // A terminate made during the launch delegate call keeps the main loop from starting.
    if (!terminated_) {
        RunLoop::main().run();
    }
}

std::vector<std::shared_ptr<Window>> Application::windows() const { return Window::allWindows(); }

std::shared_ptr<Window> Application::keyWindow() const { return Window::keyWindow(); }

void Application::activate(bool) {
    if (active_) {
        return;
    }
    active_ = true;
    RunLoop::main().post([this] {
        // If deactivate ran before this turn, nothing is reported.
        if (!active_) return;
        if (delegate_) {
            // The local copy keeps the delegate alive through the call even if delegate_ is
            // changed during it.
            auto delegate = delegate_;
            delegate->applicationDidBecomeActive();
        }
        NotificationCenter::defaultCenter().post(didBecomeActiveNotification);
    });
}

void Application::deactivate() {
    if (!active_) {
        return;
    }
    active_ = false;
    RunLoop::main().post([this] {
        // If activate ran before this turn, the resignation is not reported.
        if (!active_ && delegate_) {
            auto delegate = delegate_;
            delegate->applicationDidResignActive();
        }
    });
}

void Application::terminate() {
    if (terminated_) {
        return;
    }
    auto delegate = delegate_;
    // The delegate may cancel; then no state changes and a later terminate asks it again.
    if (delegate && delegate->applicationShouldTerminate() == TerminateReply::Cancel) {
        return;
    }
    if (delegate) {
        delegate->applicationWillTerminate();
    }
    terminated_ = true;
    RunLoop::main().stop();
}

void Application::beep() {
    // The beep is counted even when there is no display backend to sound it.
    ++beepCount_;
    if (auto* backend = DisplayBackend::current()) backend->beep();
}

void Application::openURLs(const std::vector<std::string>& urls) {
    if (urls.empty()) {
        return;
    }
    if (auto delegate = delegate_) {
        delegate->applicationOpenURLs(urls);
    }
}

void Application::reopen() {
    bool hasVisibleWindows = false;
    for (const auto& window : windows()) {
        // One visible window is enough to report true.
        hasVisibleWindows = hasVisibleWindows || window->isVisible();
    }
    if (auto delegate = delegate_) {
        delegate->applicationShouldHandleReopen(hasVisibleWindows);
    }
}

void Application::sendEvent(const Event& event) {
    auto passed = EventMonitor::dispatchLocal(event);
    if (!passed) {
        return;
    }
    std::shared_ptr<Window> target;
    if (passed->window) {
        // Only a window that is still alive; an event may outlive the window it was made for.
        for (auto& window : windows()) {
            // Windows are matched by pointer against the live ones only.
            if (window.get() == passed->window) {
                target = window;
            }
        }
    } else if (passed->isKey()) {
        target = keyWindow();
    }
    // A window that is still listed but already closed receives nothing.
    if (target && !target->isClosed()) {
        target->sendEvent(*passed);
    }
}

void Application::resetForTesting() {
    delegate_.reset();
    launched_ = false;
    terminated_ = false;
    active_ = false;
    beepCount_ = 0;
    applicationIconImage_.reset();
}

}  // namespace platform
