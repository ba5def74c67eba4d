/*
 * Sets up every overlay window test with two screens, three applications from the app tree
 * fixture, a manual clock and a fresh window manager. SetUp puts the clock and run loop first,
 * then the screens and applications, then resets the manager and drains the run loop. TearDown
 * resets the manager and monitors, then the loop, screens and mouse location. The members are
 * built before SetUp and destroyed after TearDown.
 */
#pragma once

#include <gtest/gtest.h>

#include "overlay/window/VNOverlayWindowManager.h"
#include "platform/base/Geometry.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Event.h"
#include "platform/ui/EventMonitor.h"
#include "platform/ui/Screen.h"
#include "tests/overlay/OverlayTestState.h"
#include "tests/support/AppTreeFixture.h"

namespace vntest {

// Two screens side by side, three applications, a fresh window manager and the manual clock:
// what every overlay window test starts from.
class OverlayWindowFixture : public ::testing::Test {
protected:
    // The primary screen at the origin; the second screen starts at x 1440, so it sits directly to
    // the right of the primary.
    static constexpr platform::Rect kPrimary{0, 0, 1440, 900};
    static constexpr platform::Rect kRight{1440, 0, 1920, 1080};

    void SetUp() override {
        platform::Clock::useManual();
        loop().resetForTesting();
        platform::Screen::setScreens({{1, kPrimary, 2}, {2, kRight, 1}});
        for (const char* name : {"Alpha", "Bravo", "Charlie"}) {
            tree.addApp(name);
        }
        VNOverlayWindowManager::resetSharedForTesting();
        loop().runUntilIdle();
    }
    void TearDown() override {
        VNOverlayWindowManager::resetSharedForTesting();
        platform::EventMonitor::removeAllForTesting();
        loop().resetForTesting();
        platform::Screen::resetForTesting();
        platform::Event::resetMouseLocationForTesting();
    }

    static platform::RunLoop& loop() { return platform::RunLoop::main(); }
    static VNOverlayWindowManager& manager() { return VNOverlayWindowManager::shared(); }

    AppTreeFixture tree;
    // Declared after tree, so it is built after tree and destroyed before it, as OverlayTestState
    // asks.
    OverlayTestState state;
};

}  // namespace vntest
