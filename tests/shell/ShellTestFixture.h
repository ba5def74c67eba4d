/*
 * Base fixture for the launcher shell tests. SetUp installs the manual clock, a fresh run loop,
 * one screen, reset defaults and reset shared instances, and adds two applications to the app
 * tree. Tests then call launch() to run the delegate's start-up, and settle() to let queued work
 * and animations finish. TearDown closes every window, lets the closing run on the clock, and
 * resets the same state again, so no test sees another's leftovers. The helpers expose the
 * defaults, the overlay manager and a count of overlay windows that are not yet closed.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "catalogue/VNAppLoader.h"
#include "catalogue/VNDebugLogCenter.h"
#include "catalogue/VNLayoutStorage.h"
#include "overlay/model/VNDefine.h"
#include "overlay/window/VNOverlayWindow.h"
#include "overlay/window/VNOverlayWindowManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/services/Accessibility.h"
#include "platform/services/Workspace.h"
#include "platform/ui/Application.h"
#include "platform/ui/Event.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "shell/AppDelegate.h"
#include "shell/VNPinchGestureManager.h"
#include "shell/VNSettingsWindowController.h"
#include "shell/VNUpdateManager.h"
#include "tests/support/AppTreeFixture.h"

namespace vntest {

// A launcher on a fresh profile (temporary home, data, config and runtime folders, two installed
// applications), one 1440 x 900 screen and the manual clock. launch() runs start-up as the
// application would.
class ShellTest : public ::testing::Test {
protected:
    // Seconds of manual time that settle() and TearDown advance, so that pending timers inside
    // that span fire.
    static constexpr double kSettle = 1.0;

    void SetUp() override {
        // Set before the run loop reset, so every timer made afterwards runs on time that only
        // advance() moves.
        platform::Clock::useManual();
        platform::RunLoop::main().resetForTesting();
        platform::Screen::setScreens({{1, platform::Rect{0, 0, 1440, 900}, 1}});
        platform::Event::resetMouseLocationForTesting();
        platform::UserDefaults::resetStandardForTesting();
        resetShared();
        fixture.addApp("Alpha");
        fixture.addApp("Beta");
    }

    void TearDown() override {
        // Windows are closed while the shared instances still exist, and their closing runs for
        // kSettle before anything is reset.
        for (const auto& window : platform::Application::shared().windows()) window->close();
        platform::RunLoop::main().advance(kSettle);
        platform::Application::shared().resetForTesting();
        platform::RunLoop::main().resetForTesting();
        platform::Screen::resetForTesting();
        // Resetting again after the test keeps shared state from one test out of the next test's
        // SetUp.
        resetShared();
    }

    // Every shared instance the launcher uses starts afresh, tied to this test's folders.
    static void resetShared() {
        VNOverlayWindowManager::resetSharedForTesting();
        VNPinchGestureManager::resetSharedForTesting();
        VNUpdateManager::resetSharedForTesting();
        VNSettingsWindowController::resetSharedForTesting();
        VNAppLoader::resetSharedForTesting();
        VNLayoutStorage::resetSharedForTesting();
        VNLayoutMetrics::resetSharedForTesting();
        VNDebugLogCenter::resetSharedForTesting();
        platform::Workspace::shared().resetForTesting();
        platform::resetAccessibilityForTesting();
    }

    std::shared_ptr<AppDelegate> launch(std::vector<std::string> arguments = {}) {
        // Kept in the fixture, so tests can reach it and it stays alive for the whole test.
        delegate = std::make_shared<AppDelegate>(std::move(arguments));
        platform::Application::shared().setDelegate(delegate);
        platform::Application::shared().finishLaunching();
        // Runs the work that start-up queued at the current time; timers stay pending until
        // settle() or advance().
        platform::RunLoop::main().runUntilIdle();
        return delegate;
    }

    static platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }
    static VNOverlayWindowManager& overlay() { return VNOverlayWindowManager::shared(); }

    // Overlay windows still open (closing ones included).
    static int liveOverlayWindowCount() {
        int count = 0;
        for (const auto& window : platform::Application::shared().windows()) {
            // Only overlay windows are counted among all the application's windows; a window that
            // is still closing counts until isClosed reports true.
            if (dynamic_cast<VNOverlayWindow*>(window.get()) && !window->isClosed()) ++count;
        }
        return count;
    }

    // Lets queued requests run and animations finish.
    static void settle() {
        // Queued work runs first, then time jumps by kSettle, so timers that this work started
        // also fire.
        platform::RunLoop::main().runUntilIdle();
        platform::RunLoop::main().advance(kSettle);
    }

    AppTreeFixture fixture;
    std::shared_ptr<AppDelegate> delegate;
};

}  // namespace vntest
